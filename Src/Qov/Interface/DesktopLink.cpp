#include "Qov/Interface/DesktopLink.h"

#include "Qov/Interface/Region.h"
#include "Qov/KernelStandard/Run/Log.h"

namespace Qov::UI::DesktopLink
{
    namespace
    {
        RegionList g_desktopTopLevel;
    }

    RegionList& TopLevelList() { return g_desktopTopLevel; }

    Size ScreenSize() { return Size{}; }

    ResourceDatabase* ResourceDatabaseOf(Region*) { return nullptr; }

    bool IsDesignMode(Region*) { return false; }

    bool ShiftHeld() { return false; }

    bool DialogAdjustMove(Region*, Rect&) { return false; }

    bool DialogAdjustCorner(Region*, Point&) { return false; }

    void MessageBox(const char* text) { Log::Print(Log::GetSource("Interface"), "%s\n", text); }

    void NoteClosed(Region*) {}

    void BringTopLevelForward(Region*) {}
}
