/*
 * Checks what ShowAboutBox shows, opens and returns, with recorders standing in for the message
 * box, the picture dialog and the file opener. The recorders append to one list of calls, so a
 * test can tell that a file was opened after the box had ended. With a picture in the folder the
 * picture dialog comes first, and the message box follows if the dialog answers -1; without a
 * picture the message box is used directly. Two further tests need no recorders: one checks the
 * clickable places as rectangles, the other checks the shipped picture's labels against them.
 */
#include "Game/App/AboutBox.h"
#include "Qov/KernelStandard/RunTool.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Platform/MessageBox.h"
#include "Qov/Platform/PictureDialog.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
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
// Global because the handlers are plain function pointers and get no context argument. A test that
// shows several boxes resets it before each one it checks.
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

// What the picture dialog was shown: its title, size and places; answers as told.
struct PictureRecord {
    std::string title;
    int width = 0, height = 0;
    std::vector<Qov::Platform::PictureHotSpot> spots;
    int answer = 1;
};
PictureRecord g_picture;

int RecordPicture(const char* title, const uint32_t* pixels, int width, int height,
                  const Qov::Platform::PictureHotSpot* spots, int count, int closeId)
{
    // Logged in the message box's list, not in g_picture, so that the order of picture, open and
    // box can be compared.
    g_box.calls.push_back("picture");
    g_picture.title = title;
    g_picture.width = width;
    g_picture.height = height;
    g_picture.spots.assign(spots, spots + count);
    EXPECT_NE(pixels, nullptr);
    EXPECT_EQ(closeId, kAboutOk);
    return g_picture.answer;
}

// An uncompressed 32-bit TGA of one colour, as the art tool writes the About picture.
std::string Tga(int width, int height)
{
    // The 18-byte TGA header: type 2 is uncompressed true colour, width and height are
    // little-endian pairs (83 is stored as 83, 0), and 0x28 means 8 alpha bits with the first row
    // at the top. Pixels follow as blue, green, red, alpha.
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = char(width & 255), out[13] = char(width >> 8);
    out[14] = char(height & 255), out[15] = char(height >> 8);
    out[16] = 32;
    out[17] = 0x28;
    for (int i = 0; i < width * height; ++i)
        out += std::string("\x30\x20\x10\xFF", 4);
    return out;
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
        Qov::Platform::SetPictureDialogHandler(nullptr);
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
        // A new folder for each row, so a licence written for one row cannot be found by the next.
        QovTest::TempFolder beside;
        if (row.licence)
            beside.Write(kLicenceFile, "GPL\n");
        // The answer is the index of the button: 1 is "Licence" and opens the file, 0 is "OK". An
        // answer of -1 is passed back and opens nothing.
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

TEST_F(AboutBoxFixture, ThePicturesPlacesOpenOurReadmeOrLicenceAfterTheBoxEnded)
{
    Qov::Platform::SetPictureDialogHandler(&RecordPicture);
    const struct {
        int answer;
        bool readme;
        const char* opened;
        bool messageBox;
    } rows[] = {
        {kAboutOk, true, nullptr, false},
        {1015, true, kReadmeFile, false},
        {1007, true, kReadmeFile, false},
        {1013, true, kLicenceFile, false},
        {1009, true, kLicenceFile, false},
        {1014, false, nullptr, false}, // no README beside the program: nothing opens
        {-1, true, nullptr, true},      // no window: the message box stands in
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.answer);
        g_box = BoxRecord{};
        g_picture = PictureRecord{};
        g_picture.answer = row.answer;
        QovTest::TempFolder beside;
        beside.Write("Resources/about122.tga", Tga(83, 50));
        // The licence is there in every row, so the row without a README also shows that a README
        // place does not fall back to the licence.
        beside.Write(kLicenceFile, "GPL\n");
        if (row.readme)
            beside.Write(kReadmeFile, "# Spanwright\n");
        // A place's id is returned even when its file is missing. When the dialog answers -1, the
        // result is the message box's own answer, which is 0 in a fresh BoxRecord.
        EXPECT_EQ(ShowAboutBox(true, beside.Path(), ""), row.messageBox ? 0 : row.answer);
        EXPECT_EQ(g_picture.title, "Spanwright");
        EXPECT_EQ(g_picture.width, 83);
        EXPECT_EQ(g_picture.height, 50);
        EXPECT_EQ(g_picture.spots.size(), 10u);
        std::vector<std::string> calls{"picture"};
        if (row.opened)
            calls.push_back("open " + beside.Path(row.opened));
        if (row.messageBox)
            calls.push_back("box");
        EXPECT_EQ(g_box.calls, calls);
    }
    // Without the picture the message box is the About box.
    g_box = BoxRecord{};
    // Nothing has been written to this folder yet. The picture recorder is still installed, so a
    // list holding only "box" proves that the dialog was not tried.
    ShowAboutBox(true, folder.Path(), "");
    EXPECT_EQ(g_box.calls, std::vector<std::string>{"box"});

    // The reason the game stops is in the picture's title.
    folder.Write("Resources/about122.tga", Tga(4, 4));
    // g_picture still answers -1 from the last row, so this call goes on to the message box as
    // well; the title is recorded before that answer is given.
    ShowAboutBox(true, folder.Path(), "the display did not open");
    EXPECT_EQ(g_picture.title, "Spanwright \xE2\x80\x94 the game could not start: the display did not open");
}

TEST(AboutBoxPicture, ThePlacesLieOnThePictureApartAndAClickFindsTheOneUnderIt)
{
    int count = 0;
    const AboutPlace* places = AboutPlaces(count);
    ASSERT_EQ(count, 10);
    std::vector<Qov::Platform::PictureHotSpot> spots;
    for (int i = 0; i < count; ++i)
    {
        const AboutPlace& p = places[i];
        SCOPED_TRACE(p.id);
        EXPECT_GE(p.x, 0);
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.x + p.width, 830);
        EXPECT_LE(p.y + p.height, 498);
        for (int j = 0; j < i; ++j)
        {
            const AboutPlace& q = places[j];
            // Rectangles are half open, so places may touch: one at x = 10 with width 20 covers 10
            // to 29, and a neighbour may start at 30.
            const bool apart = p.x + p.width <= q.x || q.x + q.width <= p.x || p.y + p.height <= q.y ||
                               q.y + q.height <= p.y;
            EXPECT_TRUE(apart) << "overlaps " << q.id;
        }
        spots.push_back({p.id, p.x, p.y, p.width, p.height});
        // The corners inside belong to the place; one past its far corner does not.
        EXPECT_EQ(Qov::Platform::HotSpotAt(spots.data(), int(spots.size()), p.x, p.y), p.id);
        EXPECT_EQ(Qov::Platform::HotSpotAt(spots.data(), int(spots.size()), p.x + p.width - 1, p.y + p.height - 1),
                  p.id);
        // Only the place's own id is ruled out, since another place may begin at this very point.
        EXPECT_NE(Qov::Platform::HotSpotAt(spots.data(), int(spots.size()), p.x + p.width, p.y + p.height), p.id);
    }
    EXPECT_EQ(Qov::Platform::HotSpotAt(spots.data(), count, 5, 5), -1);
    EXPECT_EQ(Qov::Platform::HotSpotAt(nullptr, 0, 5, 5), -1);
}

// The picture as netpbm's reader decodes it. A panel label's ink (its bright letters, far from the dark panels and
// the background) lies inside its place, none in a band around it; the labels of a row stand on one baseline: the
// row most of their letters end on.
TEST(AboutBoxPicture, EachRowsLabelsStandInsideTheirPlacesOnOneBaseline)
{
    std::string ppm;
    // The -plain option writes the pixels as decimal text, which the stream below can read word by
    // word. The tool's messages are dropped, as only its output and exit code matter.
    ASSERT_EQ(QovTest::RunCommand("tgatoppm -plain " + std::string(QOV_TEST_RESOURCES) + "about122.tga 2>/dev/null", ppm),
              0);
    std::istringstream words(ppm);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    words >> magic >> width >> height >> maxval;
    ASSERT_EQ(magic, "P3");
    ASSERT_EQ(width, 830);
    ASSERT_EQ(height, 498);
    std::vector<bool> ink;
    // Red alone decides what is ink. The loop ends at the first triple it cannot read, so the size
    // check below catches a short or damaged picture.
    for (unsigned r, g, b; words >> r >> g >> b;)
        ink.push_back(r >= 150);
    ASSERT_EQ(ink.size(), std::size_t(width) * std::size_t(height));
    // Points outside the picture count as blank, so the band around a place may run over the edge.
    const auto inked = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height && ink[std::size_t(y * width + x)]; };

    int count = 0;
    const AboutPlace* places = AboutPlaces(count);
    std::map<int, const AboutPlace*> byId;
    for (int i = 0; i < count; ++i)
        byId[places[i].id] = &places[i];
    // baseline: the lowest inked row of most of the label's inked columns; -1 without ink inside or with ink around.
    const auto baseline = [&](const AboutPlace& p) {
        constexpr int kBand = 6;
        for (int y = p.y - kBand; y < p.y + p.height + kBand; ++y)
            for (int x = p.x - kBand; x < p.x + p.width + kBand; ++x)
                if (inked(x, y) && (x < p.x || y < p.y || x >= p.x + p.width || y >= p.y + p.height))
                    return -1;
        // Counts, for each row, the columns whose lowest ink lies there. With 12 columns ending on
        // row 40 and 3 on row 43, where a descender reaches down, the baseline is 40. On a tie the
        // upper row wins, because the map runs in ascending order and the comparison is strict.
        std::map<int, int> ends;
        for (int x = p.x; x < p.x + p.width; ++x)
            for (int y = p.y + p.height - 1; y >= p.y; --y)
                if (inked(x, y))
                {
                    ++ends[y];
                    break;
                }
        int best = -1, most = 0;
        for (const auto& [row, columns] : ends)
            if (columns > most)
                best = row, most = columns;
        // Fewer than five columns agreeing on a row is too little to call a baseline, and a place
        // without ink ends here too.
        return most >= 5 ? best : -1;
    };
    // The link lines keep the box's own scattered places; the three panels stand side by side.
    const std::vector<std::vector<int>> rows = {{1012, 1013, 1014}};
    for (const std::vector<int>& row : rows)
    {
        const int first = baseline(*byId.at(row[0]));
        // Without this check three labels that all failed with -1 would pass as being on one
        // baseline.
        EXPECT_GE(first, 0) << row[0];
        for (int id : row)
            EXPECT_EQ(baseline(*byId.at(id)), first) << id << " beside " << row[0];
    }
}

TEST_F(AboutBoxFixture, TheReasonComesFirstAndWithoutABoxTheTextGoesToStandardError)
{
    ShowAboutBox(true, folder.Path(), "the display did not open");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with the reason.
    EXPECT_EQ(g_box.text.rfind("The game could not start: the display did not open.\n\nSpanwright ", 0), 0u)
        << g_box.text;
    g_box = BoxRecord{};
    testing::internal::CaptureStderr();
    // With false as the first argument no handler may be called: the result is -1, and both the
    // reason and the usual text must appear on standard error.
    EXPECT_EQ(ShowAboutBox(false, folder.Path(), "no adapter"), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_box.calls.empty());
    EXPECT_NE(err.find("The game could not start: no adapter."), std::string::npos) << err;
    EXPECT_NE(err.find(kAboutText), std::string::npos) << err;
}

} // namespace
