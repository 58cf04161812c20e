/*
 * Shows the levels of the current pack as a column of buttons, with a title, preview picture and
 * best score for the one in focus, and starts the clicked level through the loading page. Activate
 * reads titles and ids from the pack's node and arranges the buttons; Activated then loads the
 * pictures and shows the first level. ShowLevel draws on those arrays, so it depends on both
 * having run. Deactivate detaches the picture and frees the buffers. Buttons, pack keys and arrays
 * count from 0, while level names, preview files and unlocking count from 1.
 */
#include "Game/Screens/LevelScreen.h"

#include "Game/App/Profile.h"
#include "Game/App/ScreenCache.h"
#include "Game/Level/ScoreTable.h"
#include "Game/Render/Preview.h"
#include "Game/Screens/LoadingScreen.h"
#include "Game/Screens/SpriteUI.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include <cstdio>
#include <vector>

namespace Trellan {

namespace {

std::string ButtonName(int index) { return "Level" + std::to_string(index); }

// Writes only to edit boxes: a missing control or one of another type is passed over silently, and
// a null text becomes an empty one.
void SetText(Qov::UI::Region* region, const char* text)
{
    if (auto* box = dynamic_cast<Qov::UI::EditBox*>(region))
        box->SetTextValue(Qov::PooledString(text ? text : ""));
}

// Null without an application, so a caller that got a cache may use the application without
// testing it again.
ScreenCache* Screens() { return Screen::GetApplication() ? Screen::GetApplication()->GetScreens() : nullptr; }

} // namespace

// The level counts from 1: the picture for button "Level2" is "Preview3.tga".
std::string LevelScreen::PreviewPath(const char* database, const char* profile, const char* pack, int level)
{
    return ProfileFolder(database, profile) + "/" + (pack ? pack : "") + "/Preview" + std::to_string(level) + ".tga";
}

bool LevelScreen::Create()
{
    if (!Screen::Create())
        return false;
    auto* back = new Qov::CallCpp<LevelScreen>(this, &LevelScreen::GoBack);
    BindEvent("Back", "OnClick", back);
    for (int i = 0; i < kLevels; ++i)
    {
        // Each button gets its own call object, which carries the index the handler receives.
        auto* choose = new IndexedCall<LevelScreen>(this, &LevelScreen::ChooseLevel, i);
        BindEvent(ButtonName(i).c_str(), "OnClick", choose);
        choose->Release();
    }
    // Focus alone updates the title, picture and score, so a level can be looked at without being
    // started.
    for (int i = 0; i < kLevels; ++i)
    {
        auto* show = new IndexedCall<LevelScreen>(this, &LevelScreen::ShowLevel, i);
        BindEvent(ButtonName(i).c_str(), "OnGotFocus", show);
        show->Release();
    }
    // Del leads to the question, not straight to the reset.
    auto* reset = new Qov::CallCpp<LevelScreen>(this, &LevelScreen::AskReset);
    BindKey(HotKey("KC_Del"), reset);
    reset->Release();
    BindKey(HotKey("KC_Esc"), back);
    back->Release();
    return true;
}

bool LevelScreen::Layout() { return LayoutOverFlyThrough("wLevel"); }

bool LevelScreen::Activate()
{
    if (!Screen::Activate())
        return false;
    ScreenApplication* application = GetApplication();
    const char* pack = application ? application->GetCurrentPack() : "";
    const std::string packLine = std::string("Current map pack: ") + (pack ? pack : "");
    SetText(FindControl("PackName"), packLine.c_str());
    const Qov::ConfigNode* node = application ? application->GetCurrentPackNode() : nullptr;
    int titled = 0;
    for (int i = 0; i < kLevels; ++i)
    {
        const std::string index = std::to_string(i);
        const Qov::ConfigNode* title = node ? node->FindChild(Qov::PooledString(("Level" + index).c_str()).Handle())
                                            : nullptr;
        // A level the pack does not name gets a null title, which replaces the one a previous pack
        // may have left in this slot.
        m_titles[i] = title ? title->ToString() : Qov::PooledString();
        const bool hasTitle = !m_titles[i].IsNull() && !m_titles[i].IsEmpty();
        // Adds 1 for each titled level; the sum later sets where the column starts.
        titled += hasTitle;
        if (Qov::UI::Region* button = FindControl(ButtonName(i).c_str()))
        {
            // A title can only come from a node, and a node only from an application, so the short
            // circuit keeps a null application from being used here. The unlock test takes the
            // level number, hence i + 1.
            button->SetDisabled(!hasTitle || !application->IsLevelUnlocked(i + 1));
            button->SetVisible(hasTitle);
            // A button without a level keeps its sprite: the pack has none to give it.
            if (auto* item = hasTitle ? dynamic_cast<SpriteUIItem*>(button) : nullptr)
            {
                // The sprite name uses the index from 0: pack "Easy" gives its first button
                // "Interface/Easy0.sprite".
                const std::string sprite = "Interface/" + std::string(pack ? pack : "") + index + ".sprite";
                item->SetSprites(true, sprite.c_str(), "");
            }
        }
        const Qov::ConfigNode* uid = node ? node->FindChild(Qov::PooledString(("UId" + index).c_str()).Handle())
                                          : nullptr;
        m_uids[i] = Qov::Guid{};
        // A malformed id is put back to the empty one, so nothing from a failed parse is used in
        // the score lookup.
        if (uid && !Qov::Guid::TryParse(uid->ToString().Text(), m_uids[i]))
            m_uids[i] = Qov::Guid{};
    }
    // The column of shown buttons is centred on the height eight buttons would take.
    int32_t y = (kLevels - titled) * kButtonStep / 2 + kColumnTop;
    for (int i = 0; i < kLevels; ++i)
        if (Qov::UI::Region* button = FindControl(ButtonName(i).c_str()))
            if (button->HasFlag(Qov::UI::RegionFlag::kVisible))
            {
                button->MoveTo({kButtonX, y});
                y += kButtonStep;
            }
    return true;
}

void LevelScreen::Activated(int32_t previousId)
{
    // The message page is told to ask this page for its position, which PlaceMessage gives.
    if (ScreenCache* screens = Screens())
        if (auto* message = dynamic_cast<MessageScreen*>(screens->GetScreen(kMessageScreen)))
            message->SetHost(this);
    // The pictures must be in place before ShowLevel, which points the preview control at one of
    // them.
    LoadPreviews();
    ShowLevel(0);
    Screen::Activated(previousId);
}

void LevelScreen::LoadPreviews()
{
    ScreenApplication* application = GetApplication();
    if (!application)
        return;
    for (int n = 1; n <= kLevels; ++n)
    {
        Qov::PixelBuffer& picture = m_previews[n - 1];
        // Freed before loading, so a picture from another pack or profile cannot remain when this
        // one has no file.
        picture.Free();
        const std::string path = PreviewPath(application->GetDatabaseName(), application->GetCurrentProfile(),
                                             application->GetCurrentPack(), n);
        // A picture that did not load whole is shown as none.
        if (!picture.Load(path.c_str()))
            picture.Free();
    }
}

void LevelScreen::Deactivate(bool hide)
{
    if (ScreenCache* screens = Screens())
        if (auto* message = dynamic_cast<MessageScreen*>(screens->GetSlot(kMessageScreen)))
            if (message->GetHost() == this)
                message->SetHost(nullptr);
    if (auto* preview = dynamic_cast<Preview*>(FindControl("PreviewImage")))
    {
        // The control holds a pointer into m_previews, so it must let go before the loop below
        // frees the buffers.
        preview->picture = nullptr;
        preview->Redraw();
    }
    // The buttons a pack left out are shown again for the next pack, but not while the page stays on screen under
    // a question: they would stand over the list at their layout's places.
    for (int i = 0; i < kLevels; ++i)
    {
        if (Qov::UI::Region* button = hide ? FindControl(ButtonName(i).c_str()) : nullptr)
            button->SetVisible(true);
        m_previews[i].Free();
    }
    Screen::Deactivate(hide);
}

bool LevelScreen::ShowLevel(int index)
{
    if (index < 0 || index >= kLevels)
        return false;
    PlayFocusSound();
    SetText(FindControl("Desc"), m_titles[index].IsNull() ? "" : m_titles[index].Text());
    if (auto* preview = dynamic_cast<Preview*>(FindControl("PreviewImage")))
    {
        // A buffer without data is passed as null, so the control is never pointed at an unloaded
        // picture.
        preview->picture = m_previews[index].GetData() ? &m_previews[index] : nullptr;
        preview->Redraw();
    }
    // Stays empty for a locked level or one without a record, which clears the score of the level
    // shown before.
    std::string score;
    ScreenApplication* application = GetApplication();
    if (application && application->IsLevelUnlocked(index + 1))
        if (ScoreTable* table = application->GetScoreTable())
        {
            // The player's own best: the records of the current profile's designs, not another profile's.
            const std::string folder = std::string("Profiles/") + application->GetCurrentProfile() + "/";
            std::vector<ScoreRecord> best;
            if (table->GetTopScores(m_uids[index], best, 1, folder.c_str()) == 1 && !best.empty())
                score = "Top Score : " + std::to_string(best[0].score);
        }
    SetText(FindControl("TopScore"), score.c_str());
    return true;
}

bool LevelScreen::ChooseLevel(int index)
{
    if (index < 0 || index >= kLevels)
        return false;
    PlayClickSound();
    ScreenApplication* application = GetApplication();
    ScreenCache* screens = Screens();
    // Made on demand: a picker reached before any load still loads its levels.
    auto* loading = screens ? dynamic_cast<LoadingScreen*>(screens->GetScreen(kLoadingScreen)) : nullptr;
    if (!loading)
        return false;
    // Level names count from 1: pack "Easy" and index 2 give "Easy3". The application is known to
    // exist here, since Screens would otherwise have returned null and ended the call above.
    const std::string name = std::string(application->GetCurrentPack()) + std::to_string(index + 1);
    return loading->LoadLevel(name.c_str(), kEditorScreen, true, nullptr);
}

bool LevelScreen::AskReset()
{
    ScreenCache* screens = Screens();
    if (!screens)
        return false;
    // Reset is handed over as the answer to Yes, so nothing is reset by asking. The local
    // reference is released whether or not the question could be shown.
    auto* yes = new Qov::CallCpp<LevelScreen>(this, &LevelScreen::Reset);
    const bool shown = screens->ShowMessage("Do you want reset levels for default profile?",
                                            MessageScreen::kYes | MessageScreen::kNo | MessageScreen::kCentred, yes,
                                            nullptr, nullptr);
    yes->Release();
    return shown;
}

bool LevelScreen::Reset()
{
    if (ScreenApplication* application = GetApplication())
        application->ResetDefaultProfileLevels();
    return true;
}

bool LevelScreen::GoBack()
{
    PlayClickSound();
    ScreenCache* screens = Screens();
    return screens && screens->Back(kNoScreen);
}

// Centres the message across the window and puts its top at the lower edge of the description. A
// window at x 100, 400 wide, places a message 200 wide at x 200.
Qov::Point LevelScreen::PlaceMessage(const Qov::Size& size)
{
    Qov::UI::Region* window = FindControl("wLevel");
    Qov::UI::Region* desc = FindControl("Desc");
    if (!window)
        return {0, 0};
    const int32_t x = window->GetX() + (window->GetWidth() - size.width) / 2;
    // The description's position is taken as relative to the window: window y 50, description y
    // 200 and height 40 give 290. Without a description the message starts at the window's top.
    const int32_t y = window->GetY() + (desc ? desc->GetY() + desc->GetHeight() : 0);
    return {x, y};
}

} // namespace Trellan
