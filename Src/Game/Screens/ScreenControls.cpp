/*
 * Holds one fixed table of layout names with the control names that pages look up in them, and
 * finds a layout's row in it. FindScreenControls walks the table that GetScreenControls builds, so
 * both give out the same entries. The table does not change after it is built, and pointers into
 * it stay good while the program runs.
 */
#include "Game/Screens/ScreenControls.h"

#include <cstring>

namespace Trellan {

const std::vector<LayoutControls>& GetScreenControls()
{
    // Built at the first call and kept; later calls return the same object, so callers may hold
    // the reference.
    static const std::vector<LayoutControls> table = {
        {"Interface1", {"Top", "Bottom", "Left", "Right", "sLogo"}},
        {"MainMenuFull", {"wMainMenu", "StartGame", "LoadBridge", "LoadLevel", "Profiles", "Credits", "Exit"}},
        {"Message", {"wMessage", "Message", "Yes", "No", "Cancel"}},
        {"Loading", {"Bkg", "Top", "Bottom", "Left", "Right", "wHelp", "LoadingProgress", "LoadingBar"}},
        {"MapPack",
         {"wMapPack", "Back", "Desc", "PreviewImage", "lTutorial", "lEasy", "lMedium", "lHard", "lComplex"}},
        {"Level",
         {"wLevel", "Back", "PackName", "Desc", "PreviewImage", "TopScore", "Level0", "Level1", "Level2", "Level3",
          "Level4", "Level5", "Level6", "Level7"}},
        {"Credits", {"wCredits", "Version", "Back"}},
        {"Help", {"wHelp", "Help", "Back"}},
        {"ViewEnding", {"wEnding", "PackName", "Desc", "Back"}},
        {"EditModeFull",
         {"Exit",          "Simulate",      "btnHelp",     "btnDetails",    "btnSaveAs",   "LinkType",
          "btnUndo",       "btnRedo",       "btnCopy",     "btnDelete",     "btnPaste",    "btnFlipX",
          "btnCurrent",    "btnUp",         "btnDn",       "btnGridHD",     "btnCross",    "btnAutoDeck",
          "btnDeck",       "Cost",          "CostInc",     "Budget",        "CostFrame",   "lblCurrent",
          "ActiveMaterial", "PopupHeader",  "PopupActive", "sTitleMaterial", "wTopMenu",   "wStatus",
          "Panel",         "wNote",         "Note",        "wText",         "Text",        "lblIron",
          "lblSteel",      "lblCable",      "lblSuspCable", "lblHeavySteel", "lblHydraulics"}},
        {"Files",
         {"wFiles", "FileTitle", "FolderList", "Folder", "FileList", "FileName", "Desc", "Load", "Cancel", "dDummy"}},
        {"Profiles", {"wProfile", "profileList", "Profile", "ProfileName", "Create", "Back", "dDummy"}},
        {"Details",
         {"wDetails", "Title", "Desc", "eArchitect", "stScore", "stTopScore1", "stTopFile1", "stTopName1",
          "stTopScore2", "stTopFile2", "stTopName2", "stTopScore3", "stTopFile3", "stTopName3", "Back"}},
        {"Simulate",
         {"Edit",         "Play",         "Next",        "Reset",         "slSpeed",        "swPause",
          "chkStress",    "chkMax",       "chkShadows",  "chkLightning",  "chkGrassWind",   "rdExternal",
          "rdCinematic",  "rdObject1",    "rdObject2",   "rdObject3",     "rdObject4",      "btnUpEffects",
          "btnDnEffects", "btnUpView",    "btnDnView",   "btnCurrent",    "chkQuake",       "slEQS",
          "chkReflect",   "chkHaze",      "slDayTime",   "stStatus",      "stBrokenLinks",  "stTime",
          "grView",       "sTime",        "sEQS",        "sEQF",          "wStatus",        "Panel",
          "CostFrame",    "ActiveView",   "PopupHeaderEffects", "PopupHeaderView", "PopupEffects", "PopupView",
          "wDALVO",       "wNVIDIA",      "wText",       "wNote",         "Text",           "Note"}},
    };
    // Names are plain text with no check by the compiler: a control renamed in a page or a layout
    // has to be renamed in its row too. The row "Interface1", for example, repeats the five names
    // that Screen::Layout looks for in the frame dialog.
    return table;
}

const LayoutControls* FindScreenControls(const char* layout)
{
    // Compares the text, not the pointers, and case counts: "Profiles" finds its row, "profiles"
    // gives null. A null layout matches no row and also gives null. The search is linear, which is
    // enough for a table this short.
    for (const LayoutControls& entry : GetScreenControls())
        if (layout && !std::strcmp(entry.layout, layout))
            return &entry;
    return nullptr;
}

} // namespace Trellan
