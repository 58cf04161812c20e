/*
 * Loads the pack files and turns focus and clicks on the pack buttons into previews and a choice.
 * Each row of kPackTable ties a button to its hot key, file name and preview number, and the row
 * index is the pack number passed between the methods. Create binds that index into the callbacks,
 * Activate fills m_packs from the files, and ShowPack and ChoosePack then work from m_packs
 * without reading a file.
 */
#include "Game/Screens/MapPackScreen.h"

#include "Game/App/ScreenCache.h"
#include "Qov/Interface/Controls.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Run/Log.h"

namespace Trellan {

// The preview number is independent of the row: Tutorial is row 0 but uses picture 4, and Easy is
// row 1 with picture 0.
const MapPackScreen::PackEntry MapPackScreen::kPackTable[kPacks] = {
    {"lTutorial", "KC_T", "Tutorial", 4}, {"lEasy", "KC_E", "Easy", 0},         {"lMedium", "KC_M", "Medium", 1},
    {"lHard", "KC_H", "Hard", 2},         {"lComplex", "KC_C", "Complex", 3},
};

std::string MapPackScreen::PackFilePath(const char* database, const char* pack)
{
    return std::string(database ? database : "") + ":Levels/" + (pack ? pack : "") + ".pack.txt";
}

// PreviewName(0) takes 4 from the Tutorial row and gives "/Interface/Pack4Preview". The index is
// not checked here, so callers must keep it within 0 to kPacks - 1.
std::string MapPackScreen::PreviewName(int pack)
{
    return "/Interface/Pack" + std::to_string(kPackTable[pack].preview) + "Preview";
}

bool MapPackScreen::Create()
{
    if (!Screen::Create())
        return false;
    auto* back = new Qov::CallCpp<MapPackScreen>(this, &MapPackScreen::GoBack);
    BindEvent("Back", "OnClick", back);
    BindKey(HotKey("KC_Esc"), back);
    back->Release();
    for (int i = 0; i < kPacks; ++i)
    {
        auto* choose = new IndexedCall<MapPackScreen>(this, &MapPackScreen::ChoosePack, i);
        BindEvent(kPackTable[i].button, "OnClick", choose);
        BindKey(HotKey(kPackTable[i].key), choose);
        choose->Release();
    }
    for (int i = 0; i < kPacks; ++i)
    {
        auto* show = new IndexedCall<MapPackScreen>(this, &MapPackScreen::ShowPack, i);
        BindEvent(kPackTable[i].button, "OnGotFocus", show);
        show->Release();
    }
    return true;
}

bool MapPackScreen::Layout() { return LayoutOverFlyThrough("wMapPack"); }

void MapPackScreen::ReadPack(int pack)
{
    ScreenApplication* application = GetApplication();
    const std::string path = PackFilePath(application ? application->GetDatabaseName() : "Data", kPackTable[pack].name);
    Qov::ConfigParser parser;
    const int result = parser.Load(path.c_str());
    const Qov::ConfigNode* node = nullptr;
    if (result == Qov::ConfigParser::kLoaded && parser.GetRoot())
        node = parser.GetRoot()->FindChild(Qov::PooledString("MapPack").Handle());
    if (node)
    {
        // The parser lives only for this call, so the node is assigned into the member instead of
        // being kept as a pointer.
        m_packs[pack] = *node;
        return;
    }
    // A pack without its file is shown without levels; a broken one the same, and the log says which it was.
    Qov::LogSource* log = Qov::Log::GetSource("Trellan");
    // Only an unreadable file counts as missing; one that loads but has no "MapPack" node is
    // logged as an error, like one that fails to parse.
    log->SetLevel(result == Qov::ConfigParser::kUnreadable ? Qov::kLogDiag : Qov::kLogErr);
    Qov::Log::Print(log, result == Qov::ConfigParser::kUnreadable ? "The pack file \"%s\" is missing"
                                                                   : "The pack file \"%s\" is broken",
                    path.c_str());
}

bool MapPackScreen::Activate()
{
    const bool activated = Screen::Activate();
    for (int i = 0; i < kPacks; ++i)
        ReadPack(i);
    // Must follow the reads, because the description shown comes from m_packs.
    ShowPack(0);
    return activated;
}

bool MapPackScreen::ShowPack(int pack)
{
    if (pack < 0 || pack >= kPacks)
        return false;
    PlayFocusSound();
    // Starts empty so that a pack without a description clears the text of the pack shown before.
    Qov::PooledString description("");
    if (const Qov::ConfigNode* text = m_packs[pack].FindChild(Qov::PooledString("Description").Handle()))
        description = text->ToString();
    if (auto* desc = dynamic_cast<Qov::UI::EditBox*>(FindControl("Desc")))
        desc->SetTextValue(description);
    if (auto* preview = dynamic_cast<Qov::UI::Base*>(FindControl("PreviewImage")))
    {
        preview->SetBorders(PreviewName(pack).c_str());
        preview->Redraw();
    }
    return true;
}

bool MapPackScreen::ChoosePack(int pack)
{
    if (pack < 0 || pack >= kPacks)
        return false;
    PlayClickSound();
    ScreenApplication* application = GetApplication();
    if (!application)
        return false;
    // The pack is made current before the switch, so the level page opens with it already set.
    application->SetCurrentPack(kPackTable[pack].name, m_packs[pack]);
    ScreenCache* screens = application->GetScreens();
    return screens && screens->SwitchScreen(kLevelScreen, true, true);
}

bool MapPackScreen::GoBack()
{
    PlayClickSound();
    ScreenCache* screens = GetApplication() ? GetApplication()->GetScreens() : nullptr;
    return screens && screens->Back(kNoScreen);
}

} // namespace Trellan
