#include "Game/App/AboutBox.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Platform/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Trellan;

// What the message-box layer was asked, in order: "box" with its title, text and buttons, "open" with the path.
struct BoxRecord {
    std::vector<std::string> calls;
    std::string title, text;
    std::vector<std::string> buttons;
    int answer = 0;
};
BoxRecord g_box;

int RecordBox(const char* title, const char* text, const char* const* buttons, int count, bool)
{
    g_box.calls.push_back("box");
    g_box.title = title;
    g_box.text = text;
    g_box.buttons.assign(buttons, buttons + count);
    return g_box.answer;
}

bool RecordOpen(const char* path)
{
    g_box.calls.push_back(std::string("open ") + path);
    return true;
}

class AboutBoxFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_box = BoxRecord{};
        Qov::Platform::SetMessageBoxHandler(&RecordBox);
        Qov::Platform::SetFileOpener(&RecordOpen);
    }
    void TearDown() override
    {
        Qov::Platform::SetMessageBoxHandler(nullptr);
        Qov::Platform::SetFileOpener(nullptr);
    }
    QovTest::TempFolder folder;
};

TEST_F(AboutBoxFixture, TheBoxOffersTheLicenceOnlyWhenItIsThereAndOpensItAfterTheBoxEnded)
{
    const struct {
        bool licence;
        int answer;
        std::vector<std::string> buttons;
        bool opens;
    } rows[] = {
        {false, 0, {"OK"}, false},
        {true, 0, {"OK", "Licence"}, false},
        {true, 1, {"OK", "Licence"}, true},
        {true, -1, {"OK", "Licence"}, false}, // the box could not be shown
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.licence) + " " + std::to_string(row.answer));
        g_box = BoxRecord{};
        g_box.answer = row.answer;
        QovTest::TempFolder beside;
        if (row.licence)
            beside.Write(kLicenceFile, "GPL\n");
        EXPECT_EQ(ShowAboutBox(true, beside.Path(), ""), row.answer);
        EXPECT_EQ(g_box.title, "Spanwright");
        EXPECT_EQ(g_box.text, "Spanwright \xE2\x80\x94 a bridge-building game on the Qov engine. Version 74.1.39091. "
                              "Free software under the GNU General Public License, version 2 or later.");
        EXPECT_EQ(g_box.buttons, row.buttons);
        std::vector<std::string> calls{"box"};
        if (row.opens)
            calls.push_back("open " + beside.Path(kLicenceFile));
        EXPECT_EQ(g_box.calls, calls);
    }
}

TEST_F(AboutBoxFixture, TheReasonComesFirstAndWithoutABoxTheTextGoesToStandardError)
{
    ShowAboutBox(true, folder.Path(), "the display did not open");
    EXPECT_EQ(g_box.text.rfind("The game could not start: the display did not open.\n\nSpanwright ", 0), 0u)
        << g_box.text;
    g_box = BoxRecord{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowAboutBox(false, folder.Path(), "no adapter"), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_box.calls.empty());
    EXPECT_NE(err.find("The game could not start: no adapter."), std::string::npos) << err;
    EXPECT_NE(err.find(kAboutText), std::string::npos) << err;
}

} // namespace
