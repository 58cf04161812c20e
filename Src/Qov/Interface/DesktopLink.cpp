/*
 * Answers region code's questions about the running desktop and about the dialog at the root of a
 * region's tree. Functions that need the desktop look it up again on each call and give a neutral
 * answer, or do nothing, while there is none. The dialog questions climb the parent links to the
 * root and test whether it is a Dialog. Neither pointer is kept, so an answer follows a region
 * that has moved to another tree.
 */
#include "Qov/Interface/DesktopLink.h"

#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/Region.h"
#include "Qov/KernelStandard/Run/Log.h"

namespace Qov::UI::DesktopLink
{
    namespace
    {
        RegionList g_desktopTopLevel;

        // The root of a region's tree (the region itself without parent) when it is a dialog.
        Dialog* RootDialog(Region* region)
        {
            while (region && region->GetParent())
                region = region->GetParent();
            return dynamic_cast<Dialog*>(region);
        }
    }

    // The result is a different list once a desktop exists, so fetch it for each use instead of
    // keeping the reference.
    RegionList& TopLevelList()
    {
        Desktop* desktop = Desktop::Get();
        return desktop ? desktop->GetTopLevelList() : g_desktopTopLevel;
    }

    Size ScreenSize()
    {
        Desktop* desktop = Desktop::Get();
        return desktop ? Size{desktop->GetWidth(), desktop->GetHeight()} : Size{};
    }

    // A root dialog without a database falls through to the desktop's, so null means that neither
    // has one.
    ResourceDatabase* ResourceDatabaseOf(Region* region)
    {
        if (Dialog* dialog = RootDialog(region))
            if (ResourceDatabase* database = dialog->GetDatabase())
                return database;
        Desktop* desktop = Desktop::Get();
        return desktop ? desktop->GetResourceDatabase() : nullptr;
    }

    bool IsDesignMode(Region* region)
    {
        Dialog* dialog = RootDialog(region);
        return dialog && dialog->IsDesign();
    }

    bool ShiftHeld()
    {
        Desktop* desktop = Desktop::Get();
        return desktop && (desktop->GetMouseState().modifiers & EventBits::kShift) != 0;
    }

    // Only the top-left corner is snapped; width and height stay as passed. True means a dialog
    // was asked, not that the rectangle changed, because SnapPoint's own result is dropped.
    bool DialogAdjustMove(Region* region, Rect& rectangle)
    {
        Dialog* dialog = RootDialog(region);
        if (!dialog)
            return false;
        Point corner{rectangle.x, rectangle.y};
        dialog->SnapPoint(corner);
        rectangle.x = corner.x;
        rectangle.y = corner.y;
        return true;
    }

    bool DialogAdjustCorner(Region* region, Point& corner)
    {
        Dialog* dialog = RootDialog(region);
        if (!dialog)
            return false;
        dialog->SnapPoint(corner);
        return true;
    }

    void MessageBox(const char* text)
    {
        if (Desktop* desktop = Desktop::Get())
            desktop->MessageBox(text);
        else
            Log::Print(Log::GetSource("Interface"), "%s\n", text);
    }

    void NoteClosed(Region*)
    {
        if (Desktop* desktop = Desktop::Get())
            desktop->NoteClosed();
    }

    void BringTopLevelForward(Region* topLevel)
    {
        if (Desktop* desktop = Desktop::Get())
            desktop->ReorderDialog(topLevel);
    }

    // Call this while the tree is still intact: the last step may link regions borrowed by the
    // pop-up container back into it.
    void ForgetTree(Region* region)
    {
        if (Desktop* desktop = Desktop::Get())
        {
            desktop->ForgetRegion(region);
            desktop->KillTimer(region);
            if (DialogPopup* popups = desktop->GetPopups())
                popups->ForgetTree(region);
        }
    }
}
