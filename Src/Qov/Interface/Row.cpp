/*
 * Implements a group that acts as one selectable item, and a group framed under a caption. The row
 * keeps a selected state and two borders for it beside those of its base; whatever changes the
 * state or the graphics ends by choosing the current border again or asking for a redraw. Mouse
 * input marks the row first and is then passed on to the base for what lies deeper in the focus
 * chain. The cluster makes its caption as an internal child, finds it again by name after loading,
 * and keeps it out of the client area and within the smallest size.
 */
#include "Qov/Interface/Row.h"

#include "Qov/Interface/ControlKeys.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include <algorithm>
#include <string>

namespace Qov::UI
{
    // ---- Row. ----

    Row::Row()
    {
        SetGroupFlag(kModeFixed, true);
        SetFlag(RegionFlag::kDragSource, true);
        SetFlag(RegionFlag::kDropTarget, true);
    }

    // Run after the borders are resolved or renamed, so that the select borders fall back to the
    // normal and focus borders as they stand by then. Calling it before the base has set its own
    // borders would use the old ones.
    void Row::SelectFallbacks()
    {
        m_selectBorder.FallBackTo(m_borders[kBorderNormal]);
        m_selectFocusBorder.FallBackTo(m_borders[kBorderFocus]);
    }

    void Row::Mark(bool selected)
    {
        // CurrentBorder reads this field, so it changes before UpdateBorder is asked whether the
        // border is another one; marking a row twice the same way then need not redraw it.
        m_selected = selected ? 1 : 0;
        if (UpdateBorder())
            Redraw();
    }

    // Disabled wins over selected, and selected over plain focus: a disabled row that is selected
    // shows the disabled border, a selected row with focus shows the select-focus one, and the
    // base decides for an unselected row.
    GraphicRef* Row::CurrentBorder()
    {
        if (HasFlag(RegionFlag::kDisabled))
            return &m_borders[kBorderDisabled];
        if (m_selected)
            return HasFlag(RegionFlag::kFocus) ? &m_selectFocusBorder : &m_selectBorder;
        return Group::CurrentBorder();
    }

    // The row is marked before the group is told, so IsSelected is already true while
    // SelectInGroup runs. The base handler runs just for a position above 0 with an entry there;
    // the click counts as handled whatever the base answers.
    bool Row::OnLeftClick(FocusChain& chain, int position)
    {
        Mark(true);
        SelectInGroup();
        if (position > 0 && chain.entries[position])
            Group::OnLeftClick(chain, position);
        return true;
    }

    bool Row::OnLeftDoubleClick(FocusChain& chain, int position)
    {
        Mark(true);
        ActivateInGroup();
        if (position > 0 && chain.entries[position])
            Group::OnLeftDoubleClick(chain, position);
        return true;
    }

    // Pressing does not select: marking waits for the click, and the press is merely passed down
    // the chain.
    bool Row::OnLeftDown(FocusChain& chain, int position)
    {
        if (position > 0 && chain.entries[position])
            Group::OnLeftDown(chain, position);
        return true;
    }

    bool Row::OnLeftUp(FocusChain& chain, int position, bool over)
    {
        if (position > 0 && chain.entries[position])
            Group::OnLeftUp(chain, position, over);
        return true;
    }

    bool Row::GotFocus(FocusChain& chain, int position)
    {
        // The flag decides between the two select borders, so it is set before the base runs.
        // Focus that is reported again while the flag is set causes no second redraw here.
        if (!HasFlag(RegionFlag::kFocus))
        {
            SetFlag(RegionFlag::kFocus, true);
            Redraw();
        }
        return Group::GotFocus(chain, position);
    }

    bool Row::LostFocus(FocusChain& chain, int position)
    {
        if (HasFlag(RegionFlag::kFocus))
        {
            SetFlag(RegionFlag::kFocus, false);
            Redraw();
        }
        return Group::LostFocus(chain, position);
    }

    void Row::SetDefaults()
    {
        Resize(100, 20);
        m_selectBorder.Resolve(GetResourceDatabase());
        m_selectFocusBorder.Resolve(GetResourceDatabase());
        Group::SetDefaults();
        // Comes after the base defaults, so the select borders fall back to the borders those
        // leave behind.
        SelectFallbacks();
    }

    void Row::SetDefaultLook() { SetGraphicsName("Row"); }

    void Row::ResolveGraphics()
    {
        m_selectBorder.Resolve(GetResourceDatabase());
        m_selectFocusBorder.Resolve(GetResourceDatabase());
        Group::ResolveGraphics();
        SelectFallbacks();
        // The pointer is chosen again last, because resolving and the fallbacks may change what
        // the row should show.
        m_currentBorder = CurrentBorder();
    }

    void Row::ApplyDefaultGraphics()
    {
        Group::ApplyDefaultGraphics();
        const std::string base = DefaultName();
        if (!base.empty())
        {
            // Borders that are already resolved keep their graphic. With a default name of "Row"
            // the missing ones are looked up as "Row,select.bmborder" and
            // "Row,select,focus.bmborder".
            if (!m_selectBorder.IsResolved())
                m_selectBorder.ResolveName(DefaultDatabase(), base + ",select.bmborder");
            if (!m_selectFocusBorder.IsResolved())
                m_selectFocusBorder.ResolveName(DefaultDatabase(), base + ",select,focus.bmborder");
        }
        SelectFallbacks();
        m_currentBorder = CurrentBorder();
    }

    void Row::SetBorder(int state, const char* name)
    {
        // States 3 and 4 belong to the row; any other state goes to the base, which knows nothing
        // of the two extra borders.
        GraphicRef* border = state == kBorderSelect ? &m_selectBorder
                             : state == kBorderSelectFocus ? &m_selectFocusBorder
                                                           : nullptr;
        if (!border)
            return Group::SetBorder(state, name);
        border->ResolveName(GetResourceDatabase(), std::string(name ? name : "") + ".bmborder");
        SelectFallbacks();
        m_currentBorder = CurrentBorder();
        Redraw();
    }

    void Row::SetBorders(const char* baseName)
    {
        Group::SetBorders(baseName);
        const std::string base = baseName ? baseName : "";
        m_selectBorder.ResolveName(GetResourceDatabase(), base + ",select.bmborder");
        m_selectFocusBorder.ResolveName(GetResourceDatabase(), base + ",select,focus.bmborder");
        SelectFallbacks();
        m_currentBorder = CurrentBorder();
        Redraw();
    }

    // The border names are written under the row's own keys, and the result is that of the base,
    // which writes the rest.
    bool Row::SaveToItem(ConfigNode& item, bool complete)
    {
        using namespace ControlKeys;
        WriteText(item, Words::kSelectNormalBorder, m_selectBorder.name, complete);
        WriteText(item, Words::kSelectFocusBorder, m_selectFocusBorder.name, complete);
        return Group::SaveToItem(item, complete);
    }

    bool Row::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        using namespace ControlKeys;
        ReadGraphic(item, Words::kSelectNormalBorder, m_selectBorder);
        ReadGraphic(item, Words::kSelectFocusBorder, m_selectFocusBorder);
        return Group::LoadFromItem(item, list);
    }

    // ---- Cluster. ----

    Cluster::Cluster()
    {
        SetFlag(RegionFlag::kDropTarget, true);
        m_arrange = kArrangeNone;
    }

    void Cluster::SetDefaults()
    {
        Group::SetDefaults();
        Resize(100, 100);
        // Set again after the base defaults, so that these do not decide how a cluster arranges
        // its children.
        m_arrange = kArrangeNone;
        // A second call keeps the title that is there instead of adding another.
        if (!m_title)
        {
            Desktop* desktop = Desktop::Get();
            Region* title = desktop ? desktop->CreatePart("Static") : CreateRegionByClassName("Static");
            // Without a desktop the part comes straight from the class registry and gets its
            // defaults here; one from CreatePart is used as it comes.
            if (title && !desktop)
                title->SetDefaults();
            if (title && AddChild(title))
            {
                // BindParts looks the title up under this very name in a loaded cluster, so the
                // two must stay the same.
                title->SetName(PooledString("Title"));
                title->SetFlag(RegionFlag::kInternalPart, true);
                if (auto* text = dynamic_cast<Value*>(title))
                    text->SetTextValue(W(Words::kCluster));
                // Stored once the child has been added and set up. When AddChild refuses it, the
                // tree is released below and the cluster goes on without a title.
                m_title = title;
            }
            else if (title)
                ReleaseTree(title);
        }
        SetFlag(RegionFlag::kSelectablePart, true);
    }

    void Cluster::SetDefaultLook()
    {
        SetGraphicsName("Cluster");
        if (auto* title = dynamic_cast<Base*>(m_title))
        {
            title->SetGraphicsName("ClusterCaption");
            title->FitToContent();
        }
    }

    bool Cluster::BindParts()
    {
        // A cluster built from a description has the title as a child but not yet the pointer. A
        // missing title is no error.
        if (!m_title)
            m_title = GetChild(PooledString("Title"), false);
        if (m_title)
            m_title->FitToContent();
        return Group::BindParts();
    }

    Rect Cluster::GetClientRect()
    {
        const Size client = GetClientSize();
        if (!m_title)
            return Rect{0, 0, client.width, client.height};
        const int32_t title = m_title->GetHeight();
        // Leaves 2 free at the sides, under the title and at the bottom: a client of 100 by 100
        // with a title 20 high gives {2, 22, 96, 76}. A client too small for this gives a size of
        // 0, not a negative one.
        return Rect{2, title + 2, std::max(0, client.width - 4), std::max(0, client.height - title - 4)};
    }

    void Cluster::ClampResize(Rect& rectangle, int edge)
    {
        Group::ClampResize(rectangle, edge);
        if (!m_title)
            return;
        rectangle.width = std::max(rectangle.width, m_title->GetWidth());
        // A title 20 high keeps the cluster at least 28 high. The sum is made in 64 bits and
        // capped, so a huge title cannot wrap to a negative height.
        rectangle.height = std::max<int32_t>(rectangle.height, int32_t(std::min<int64_t>(
                                                                   int64_t(m_title->GetHeight()) + kTitleMargin, INT32_MAX)));
    }

    void Cluster::ReleaseChild(Region* child)
    {
        // The title is not handed to the base. The pointer must be cleared, as the layout methods
        // would otherwise go on using a region that has left the cluster.
        if (child && child == m_title)
        {
            m_title = nullptr;
            return;
        }
        Group::ReleaseChild(child);
    }
}

namespace Qov::PluginRegistration
{
    void RegisterInterfaceRow(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Row>(entry); }
    void RegisterInterfaceCluster(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Cluster>(entry); }
}
