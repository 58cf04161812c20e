/*
 * Implements a screen-sized layer whose children, menus apart, draw through caches of their own,
 * and two small controls beside it. The layer starts invisible and without input. Adopting a child
 * creates its cache, releasing it destroys the cache, and showing or hiding the layer is passed
 * down to the children that are not menus. The functions at the end register the three classes
 * with the plugin entry.
 */
#include "Qov/Interface/Auxiliary.h"

#include "Qov/Interface/DesktopLink.h"
#include "Qov/Interface/Menu.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/Interface/RegionList.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <algorithm>

namespace Qov::UI
{
    namespace
    {
        Rect ScreenRect()
        {
            const Size screen = DesktopLink::ScreenSize();
            return Rect{0, 0, screen.width, screen.height};
        }

        // Menus float in the pop-up container with caches of their own: the layer leaves them be.
        bool IsMenu(Region* region) { return dynamic_cast<Menu*>(region) != nullptr; }
    }

    // ---- Auxiliary. ----

    Auxiliary::Auxiliary()
    {
        SetFlag(RegionFlag::kVisible, false);
        SetFlag(RegionFlag::kInput, false);
        SetRect(ScreenRect());
    }

    void Auxiliary::SetDefaults()
    {
        SetName(PooledString("Aux"));
        Region::SetDefaults();
    }

    bool Auxiliary::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        const bool loaded = Region::LoadFromItem(item, list);
        // Set again after the base class has loaded, so that the layer covers the screen whatever
        // rectangle the item held.
        SetRect(ScreenRect());
        // Menus belong on the dialog: one here opens all the same, but draws without a layer of its own.
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
            if (IsMenu(child))
            {
                const char* name = LoadingDescriptionName();
                Log::Print(Log::GetSource("Interface"), "Dialog description %s: the auxiliary layer holds a menu\n",
                           name && *name ? name : "(none)");
                // One line in the log is enough, however many menus the layer holds.
                break;
            }
        return loaded;
    }

    void Auxiliary::AdoptChild(Region* child)
    {
        // A child that could not be added gets no cache.
        if (!child || !AddChild(child))
            return;
        // A cache the child already has is kept.
        if (!IsMenu(child) && !child->GetCache())
            child->CreateCache();
    }

    // Undoes the cache made by AdoptChild; the child is not taken out of the child list here.
    void Auxiliary::ReleaseChild(Region* child)
    {
        if (child && !IsMenu(child))
            child->DestroyCache();
    }

    void Auxiliary::SetVisible(bool visible)
    {
        Region::SetVisible(visible);
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
            if (!IsMenu(child))
                child->SetVisible(visible);
    }

    // ---- DragnDrop and Sep. ----

    void DragnDrop::SetDefaults()
    {
        EditBox::SetDefaults();
        SetTextValue(PooledString("Static"));
    }

    void Sep::SetDefaults()
    {
        GControl::SetDefaults();
        Resize(64, 4);
    }

    void Sep::ClampResize(Rect& rectangle, int edge)
    {
        // The base class clamps first, so the minimum has the last word: 64 by 2 becomes 64 by 4.
        GControl::ClampResize(rectangle, edge);
        rectangle.width = std::max(rectangle.width, kMinSide);
        rectangle.height = std::max(rectangle.height, kMinSide);
    }
}

namespace Qov::PluginRegistration
{
    void RegisterInterfaceAuxiliary(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Auxiliary>(entry); }
    void RegisterInterfaceDragnDrop(const PluginEntry& entry) { UI::RegisterRegionClass<UI::DragnDrop>(entry); }
    void RegisterInterfaceSep(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Sep>(entry); }
}
