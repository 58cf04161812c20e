#include "Game/Screens/ScreenControls.h"

#include <cstring>

namespace Trellan {

const std::vector<LayoutControls>& GetScreenControls()
{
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
    return table;
}

const LayoutControls* FindScreenControls(const char* layout)
{
    for (const LayoutControls& entry : GetScreenControls())
        if (layout && !std::strcmp(entry.layout, layout))
            return &entry;
    return nullptr;
}

} // namespace Trellan
