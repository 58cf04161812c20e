#pragma once
// What regions ask of the desktop and of their top-level dialog. Until the desktop is running these answer as a
// desktop without dialogs would: a top-level list of its own, no screen size, no resource database, no Shift, no
// design mode, and misses reported to the log.
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Math/Point.h"

namespace Qov
{
    class ResourceDatabase;
}

namespace Qov::UI
{
    class Region;
    struct RegionList;

    namespace DesktopLink
    {
        // The desktop's list of top-level regions.
        RegionList& TopLevelList();
        // The screen (desktop) size in pixels.
        Size ScreenSize();
        // The database graphics are resolved in: the top-level dialog's, else the desktop's interface database.
        ResourceDatabase* ResourceDatabaseOf(Region* region);
        // The design flag of the region's top-level dialog.
        bool IsDesignMode(Region* region);
        // Shift held in the desktop's current mouse state.
        bool ShiftHeld();
        // The top-level dialog's adjustment of a moved rectangle or of a resized corner (its design-grid snap);
        // false when the region has no dialog to ask.
        bool DialogAdjustMove(Region* region, Rect& rectangle);
        bool DialogAdjustCorner(Region* region, Point& corner);
        // The desktop's message box.
        void MessageBox(const char* text);
        // A region was closed: the desktop removes closed regions on its next update.
        void NoteClosed(Region* region);
        // The desktop's part of BringToFront: the top-level region is re-inserted by depth.
        void BringTopLevelForward(Region* topLevel);
        // A tree is about to be released: the desktop's timers and input state let go of it first.
        void ForgetTree(Region* region);
    }
}
