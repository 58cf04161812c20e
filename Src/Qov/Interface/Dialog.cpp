/*
 * Implements the screen-sized top-level region that holds a dialog's controls, and the container
 * that borrows menus and lists to show them above other dialogs. A dialog takes its rectangle from
 * the desktop, goes through loading and part binding, and may refuse to bind. The container works
 * through a list of records: adopting a region notes its parent, position and cache state, and
 * each way of giving it back removes the record before restoring from it. The container takes
 * input only while it holds something, so the code that empties the records also has to clear the
 * input flag.
 */
#include "Qov/Interface/Dialog.h"

#include "Qov/Interface/Auxiliary.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/DragDrop.h"
#include "Qov/Interface/Menu.h"
#include "Qov/Interface/RegionCache.h"
#include "Qov/Interface/Vocabulary.h"
#include "Qov/Interface/Window.h"
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <vector>

namespace Qov::UI
{
    namespace
    {
        Dialog* DialogOf(Region* region) { return dynamic_cast<Dialog*>(region); }

        // A dialog's canvases are named after its description and stacked by its depth.
        void InstallLayerInfo()
        {
            // The static's initializer runs once per process, so later dialogs pass through here
            // without installing the callbacks again.
            static const bool installed = [] {
                DialogLayerInfo info;
                info.name = [](Region* r) {
                    Dialog* d = DialogOf(r);
                    return d && !d->GetDescriptionName().IsEmpty() ? d->GetDescriptionName() : r->GetName();
                };
                info.depth = [](Region* r) {
                    Dialog* d = DialogOf(r);
                    return d ? d->GetDialogDepth() : 0;
                };
                SetDialogLayerInfo(info);
                return true;
            }();
            (void)installed;
        }

        Rect ScreenRect()
        {
            Desktop* desktop = Desktop::Get();
            return desktop ? Rect{0, 0, desktop->GetWidth(), desktop->GetHeight()} : Rect{};
        }
    }

    Dialog::Dialog() : Dialog(kDefaultDepth) {}

    // Without a desktop the rectangle is empty and the class name stays unset, which makes
    // GetClassName fall back to Region's. SetRect is used because Dialog overrides the two-integer
    // SetPosition and Resize to do nothing.
    Dialog::Dialog(int32_t depth) : m_depth(depth)
    {
        InstallLayerInfo();
        if (Desktop::Get())
            m_className = PooledString("IDialog");
        SetRect(ScreenRect());
        SetFlag(RegionFlag::kInput, false);
        SetFlag(RegionFlag::kPopup, false);
        SetFlag(RegionFlag::kDropTarget, true);
        Redraw(false);
    }

    Dialog::~Dialog() = default;

    bool Dialog::SaveToItem(ConfigNode& item, bool complete)
    {
        item.AddChild(W(Words::kClass).Handle())->SetString(m_className.Handle());
        // The class is written even for an incomplete save, which stops right after it.
        if (!complete)
            return true;
        item.AddChild(W(Words::kGameTransparent).Handle())->SetBool((m_dialogFlags & kGameTransparent) ? 1 : 0);
        return Region::SaveToItem(item, complete);
    }

    bool Dialog::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        item.FindChild(W(Words::kClass).Handle())->GetString(m_className);
        bool transparent = (m_dialogFlags & kGameTransparent) != 0;
        item.FindChild(W(Words::kGameTransparent).Handle())->GetBool(transparent);
        SetDialogFlag(kGameTransparent, transparent);
        const bool loaded = Region::LoadFromItem(item, list);
        // Whatever rectangle the description gave, the dialog covers the screen again; this has to
        // follow Region's load.
        SetRect(ScreenRect());
        return loaded;
    }

    // The closed flag is tested first so that closing a dialog already flagged as closed does not
    // invoke the callback again. The callback runs after Region's own closing.
    void Dialog::Close()
    {
        if (HasFlag(RegionFlag::kClosed))
            return;
        Region::Close();
        if (m_onClose)
            m_onClose->Invoke();
    }

    bool Dialog::DoClose()
    {
        Close();
        return true;
    }

    CallBackBase* Dialog::GetCallback(const PooledString& event)
    {
        if (event == W(Words::kDoClose))
        {
            // Built on first request and then reused. The dialog holds the reference and the
            // caller gets a plain pointer; the callback is bound to this dialog, so it must not be
            // invoked after the dialog is gone.
            if (!m_doClose)
                m_doClose = SharedRef<CallBackBase>::Adopt(new CallCpp<Dialog>(this, &Dialog::DoClose));
            return m_doClose.Get();
        }
        return Region::GetCallback(event);
    }

    void Dialog::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        if (event == W(Words::kOnClose))
            m_onClose = SharedRef<CallBackBase>(callback);
        else
            Region::SetCallback(event, callback);
    }

    // An unchanged state returns early, sparing the cache sync. On hiding, the desktop is also
    // told to forget the dialog, so that it keeps no reference to a region no longer on screen.
    void Dialog::SetVisible(bool visible)
    {
        if (HasFlag(RegionFlag::kVisible) == visible)
            return;
        SetFlag(RegionFlag::kVisible, visible);
        SyncCacheVisibility(visible);
        if (!visible)
            if (Desktop* desktop = Desktop::Get())
                desktop->ForgetRegion(this);
    }

    void Dialog::SetDefaults()
    {
        Region::SetDefaults();
        const Rect screen = ScreenRect();
        Region::Resize(Size{screen.width, screen.height});
    }

    bool Dialog::BindParts()
    {
        m_aux = GetChild(PooledString("Aux"), false);
        ShowAux(false);
        // Menus size themselves from what they hold, after their items are bound. One that came out larger than
        // a region can be drawn (nested deep, or given huge items) refuses the whole dialog: shown, it could not
        // be seen, and every layout of it would clear a buffer of that size.
        std::vector<Region*> stack{this};
        // An explicit stack walks the whole tree, this dialog included, so deep nesting does not
        // deepen the call stack. The first oversized menu ends the walk, and Region's binding is
        // then not reached.
        while (!stack.empty())
        {
            Region* region = stack.back();
            stack.pop_back();
            if (dynamic_cast<Menu*>(region) &&
                (region->GetWidth() > RegionCache::kMaxSide || region->GetHeight() > RegionCache::kMaxSide))
            {
                Log::Print(Log::GetSource("Interface"),
                           "Dialog description %s: menu %s lays out %d x %d px, more than a region may be (%d px a "
                           "side); the dialog is refused\n",
                           m_descriptionName.IsEmpty() ? "(none)" : m_descriptionName.Text(),
                           region->GetName().IsEmpty() ? "(unnamed)" : region->GetName().Text(), region->GetWidth(),
                           region->GetHeight(), int(RegionCache::kMaxSide));
                return false;
            }
            for (Region* child = region->GetFirstChild(); child; child = child->GetNext())
                stack.push_back(child);
        }
        return Region::BindParts();
    }

    void Dialog::Dump(TextBuffer& out)
    {
        Region::Dump(out);
        out.AppendFormat(" - Depth: %d\n", m_depth);
    }

    // The constructor clears kPopup, so a pack of controls gets this shortcut only after something
    // has set the flag; otherwise Region decides.
    bool Dialog::AcceptDrop(DragPayload* payload, bool entering)
    {
        if (HasFlag(RegionFlag::kPopup) && dynamic_cast<DNDControlsPack*>(payload))
            return true;
        return Region::AcceptDrop(payload, entering);
    }

    // Pops controls until the pack is empty, giving each one a parent at once. Region's Drop still
    // runs afterwards, with the pack already drained.
    void Dialog::Drop(DragPayload* payload)
    {
        if (auto* pack = dynamic_cast<DNDControlsPack*>(payload))
            while (Region* control = pack->PopControl())
            {
                // Windows and menus stand on the dialog itself; other controls go to the dropped-controls layer.
                if (dynamic_cast<Menu*>(control) || dynamic_cast<Window*>(control))
                {
                    AdoptChild(control);
                    continue;
                }
                if (!m_aux)
                {
                    auto* aux = new Auxiliary();
                    aux->SetDefaults();
                    aux->SetRect(GetRect());
                    // If the new layer cannot be added it is released and the control goes on the
                    // dialog itself. m_aux stays null, so the next such control tries again.
                    if (!AddChild(aux))
                    {
                        aux->Release();
                        AdoptChild(control);
                        continue;
                    }
                    m_aux = aux;
                    aux->SetVisible(true);
                }
                m_aux->AdoptChild(control);
                control->InvalidateWhenShown();
            }
        Region::Drop(payload);
    }

    void Dialog::Redraw(bool invalidate)
    {
        if (invalidate)
            InvalidateChildren();
        else
            SetFlag(RegionFlag::kPendingDraw, false);
    }

    // The depth is stored first because the installed layer callback reads it back through
    // GetDialogDepth; syncing the children earlier would use the old value.
    void Dialog::SetDepth(int32_t depth)
    {
        m_depth = depth;
        if (Desktop* desktop = Desktop::Get())
            desktop->ReorderDialog(this);
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
            child->SyncLayerDepth();
    }

    // The wish is recorded in the flag even when there is no auxiliary part, and the part is
    // touched only if its visibility differs.
    void Dialog::ShowAux(bool shown)
    {
        SetDialogFlag(kAuxShown, shown);
        if (m_aux && m_aux->HasFlag(RegionFlag::kVisible) != shown)
            m_aux->SetVisible(shown);
    }

    // A null name is stored as an empty description name, which makes the canvas name fall back to
    // the region's own name.
    void Dialog::SetDatabase(ResourceDatabase* database, const char* name)
    {
        m_description.Assign(database, name);
        m_descriptionName = PooledString(name ? name : "");
    }

    // Snapping is on in the default flags but design mode is not, so points pass unchanged until
    // kDesign is set.
    bool Dialog::SnapPoint(Point& point) const
    {
        if (!(m_dialogFlags & kDesign) || !(m_dialogFlags & kSnap))
            return false;
        const int32_t g = m_grid[1], s = m_grid[3];
        const Point before = point;
        // The step is g / s pixels, 32 / 8 = 4 by default. For v = 5: (40 + 16) / 32 = 1, then 32
        // / 8 = 4; for v = 6: (48 + 16) / 32 = 2, then 64 / 8 = 8, so a half rounds up. The 64-bit
        // products avoid overflow; g and s must not be zero.
        auto snap = [g, s](int32_t v) { return int32_t((int64_t(g) * ((int64_t(s) * v + (g + 1) / 2) / g)) / s); };
        point.x = snap(point.x);
        point.y = snap(point.y);
        return point.x != before.x || point.y != before.y;
    }

    // ---- DialogPopup. ----

    namespace
    {
        // While this is null, CloseAll treats no child as a sub-menu.
        bool (*g_isSubMenu)(Region*) = nullptr;
    }

    void DialogPopup::SetSubMenuTest(bool (*test)(Region*)) { g_isSubMenu = test; }

    // Depth 3000 against the default 1000 places the container above ordinary dialogs. Drop
    // targeting, switched on by Dialog's constructor, is switched off again here.
    DialogPopup::DialogPopup() : Dialog(kDepth)
    {
        SetFlag(RegionFlag::kDragSource, false);
        SetFlag(RegionFlag::kDropTarget, false);
    }

    // Borrowed regions go back to their parents here, before the base destructors run with them
    // still linked as children.
    DialogPopup::~DialogPopup() { RestoreAll(); }

    bool DialogPopup::IsAdopted(const Region* region) const
    {
        for (const Record& record : m_records)
            if (record.region == region)
                return true;
        return false;
    }

    // Moves a region here without changing where it appears. With position (10, 20) in its parent
    // and (310, 220) on screen, the record keeps (10, 20) and the new rectangle starts at (310,
    // 220). Parent, position, cache state and screen position must all be read before Unlink and
    // CreateCache change them. Null or an already adopted region is ignored, so a record never
    // gets overwritten by the container's own coordinates.
    void DialogPopup::AdoptChild(Region* region)
    {
        if (!region || IsAdopted(region))
            return;
        Record record{region, region->GetParent(), region->GetPosition(), region->GetCache() != nullptr};
        if (!record.hadCache)
            region->CreateCache();
        const Point screen = region->GetScreenPosition();
        region->InvalidateWhenShown();
        region->Unlink();
        m_records.push_back(record);
        region->SetRect(Rect{screen.x, screen.y, region->GetWidth(), region->GetHeight()});
        AddChild(region);
        region->OnMoved();
        region->BringToFront();
        SetFlag(RegionFlag::kLeftClicks, true);
        SetFlag(RegionFlag::kInput, true);
    }

    void DialogPopup::ReleaseChild(Region* region)
    {
        for (size_t i = 0; i < m_records.size(); ++i)
            if (m_records[i].region == region)
            {
                // Copied by value, because the erase below would invalidate a reference into the
                // vector.
                const Record record = m_records[i];
                m_records.erase(m_records.begin() + std::ptrdiff_t(i));
                region->Unlink();
                Restore(record);
                break;
            }
        // A region handed back twice (a sub-menu CloseAll already restored) finds no record: nothing to do.
        if (m_records.empty())
            SetFlag(RegionFlag::kInput, false);
    }

    // The caller has already erased the record and unlinked the region. Only a cache created by
    // AdoptChild is destroyed, the current size is kept, and a region that had no parent stays
    // unlinked.
    void DialogPopup::Restore(const Record& record)
    {
        Region* region = record.region;
        if (!record.hadCache)
            region->DestroyCache();
        region->SetRect(Rect{record.position.x, record.position.y, region->GetWidth(), region->GetHeight()});
        if (record.parent)
            record.parent->AddChild(region);
    }

    // Takes the front record anew on each turn, so the loop stays valid if a restore changes the
    // list. It leaves kInput as it is; CloseAll clears that itself.
    void DialogPopup::RestoreAll()
    {
        while (!m_records.empty())
        {
            const Record record = m_records.front();
            m_records.erase(m_records.begin());
            record.region->Unlink();
            Restore(record);
        }
    }

    // For a drop-down list borrowed from a dialog being removed, the list's present parent is this
    // container, so it is the recorded parent that lies inside the tree, and the list is put back
    // to leave with it. If the removed tree contains the borrowed region itself, only the record
    // goes and the links stay as they are.
    void DialogPopup::ForgetTree(Region* removed)
    {
        if (!removed || removed == this)
            return;
        auto inside = [removed](Region* r) { return r && (r == removed || r->IsDescendantOf(removed)); };
        // Counting down keeps the indices still to be visited valid across the erases.
        for (size_t i = m_records.size(); i-- > 0;)
        {
            const Record record = m_records[i];
            if (inside(record.region))
                m_records.erase(m_records.begin() + std::ptrdiff_t(i));
            else if (inside(record.parent))
            {
                m_records.erase(m_records.begin() + std::ptrdiff_t(i));
                record.region->Unlink();
                Restore(record);
            }
        }
        if (m_records.empty())
            SetFlag(RegionFlag::kInput, false);
    }

    void DialogPopup::CloseAll()
    {
        if (!GetFirstChild())
            return;
        // Closing one child may unlink others, so the loop runs over a copy of the list, and the
        // parent test skips those that have already left. The copied regions must stay alive until
        // the loop ends.
        std::vector<Region*> children;
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
            children.push_back(child);
        for (Region* child : children)
            if (child->GetParent() == this && !(g_isSubMenu && g_isSubMenu(child)))
                child->ClosePopup();
        // Takes back whatever is still recorded, such as sub-menus skipped above.
        RestoreAll();
        SetFlag(RegionFlag::kInput, false);
    }

    // A position above zero with an entry means the click reached something inside the container;
    // anything else closes all pop-ups. Position is tested first, so the entry is not read for
    // zero or below.
    bool DialogPopup::OnLeftDown(FocusChain& chain, int position)
    {
        if (position > 0 && chain.entries[position])
            return Dialog::OnLeftDown(chain, position);
        CloseAll();
        return false;
    }

    bool DialogPopup::OnLeftUp(FocusChain& chain, int position, bool over)
    {
        if (position > 0 && chain.entries[position])
            return Dialog::OnLeftUp(chain, position, over);
        CloseAll();
        return true;
    }

    // Reacts to event code 1 only when the down bit is clear, despite the method's name; every
    // other event is reported as unhandled.
    bool DialogPopup::OnKeyDown(EventId code)
    {
        if (EventCode(code) == 1 && !(code & EventBits::kDown))
        {
            CloseAll();
            return true;
        }
        return false;
    }
}
