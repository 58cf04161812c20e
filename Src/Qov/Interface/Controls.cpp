/*
 * Implements what standard controls share: a border picture chosen by state, a value that may be
 * tied to a configuration item, and the dealings of an item with its parent group. Loading stores
 * only border names; resolving turns them into resources, and ApplyDefaultGraphics then fills the
 * gaps and links the fallbacks. That order matters, because resolving a reference drops its
 * fallback. Focus changes re-pick the current border and redraw only if the picture differs. Group
 * requests go to the parent, if it is a Group, and have a fixed answer otherwise.
 */
#include "Qov/Interface/Controls.h"

#include "Qov/Interface/BitmapBorderResource.h"
#include "Qov/Interface/ControlKeys.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/DragDrop.h"
#include "Qov/Interface/Group.h"
#include "Qov/Interface/RegionCache.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"

namespace Qov::UI
{
    // ---- GraphicRef. ----

    Resource* GraphicRef::Get() const
    {
        const GraphicRef* at = this;
        // Looks at this reference and at most three fallbacks, so a ring of references ends with
        // null instead of looping for ever.
        for (int hops = 0; at && hops < 4; ++hops, at = at->fallback)
            if (at->ref.resource)
                return at->ref.resource;
        return nullptr;
    }

    void GraphicRef::Resolve(ResourceDatabase* database)
    {
        // The old link goes first, since a reference that now resolves needs none. Callers that
        // want a fallback must call FallBackTo again after each Resolve.
        fallback = nullptr;
        if (!database || name.IsEmpty())
        {
            ref.Clear();
            return;
        }
        ref.Assign(database, name.Text());
    }

    void GraphicRef::ResolveName(ResourceDatabase* database, const std::string& fullName)
    {
        name = PooledString(fullName.c_str());
        Resolve(database);
    }

    // ---- Base. ----

    Base::Base() { m_currentBorder = &m_borders[kBorderNormal]; }

    Base::~Base() = default;

    ResourceDatabase* Base::DefaultDatabase()
    {
        // There may be no desktop, in which case the default looks have no database and their
        // lookups leave the borders unresolved.
        Desktop* desktop = Desktop::Get();
        return desktop ? desktop->GetResourceDatabase() : nullptr;
    }

    std::string Base::DefaultName() const
    {
        return GetDefaultGraphics().IsEmpty() ? std::string() : std::string(GetDefaultGraphics().Text());
    }

    void Base::SetGraphicsName(const char* name) { SetDefaultGraphics(PooledString(("Default" + std::string(name)).c_str())); }

    GraphicRef* Base::CurrentBorder()
    {
        // Disabled is tested before focus, so a control with both flags shows the disabled border.
        if (HasFlag(RegionFlag::kDisabled))
            return &m_borders[kBorderDisabled];
        if (HasFlag(RegionFlag::kFocus))
            return &m_borders[kBorderFocus];
        return &m_borders[kBorderNormal];
    }

    bool Base::UpdateBorder()
    {
        // Pictures are compared, not references: a focus border that falls back to the normal one
        // gives the same resource, so gaining focus then causes no redraw.
        Resource* before = GetCurrentBorderResource();
        m_currentBorder = CurrentBorder();
        return GetCurrentBorderResource() != before;
    }

    bool Base::BindParts()
    {
        m_currentBorder = CurrentBorder();
        return Region::BindParts();
    }

    bool Base::GotFocus(FocusChain& chain, int position)
    {
        // The region handles the focus change first, so that UpdateBorder judges the flags as they
        // stand afterwards.
        const bool answer = Region::GotFocus(chain, position);
        if (UpdateBorder())
            Redraw();
        return answer;
    }

    bool Base::LostFocus(FocusChain& chain, int position)
    {
        const bool answer = Region::LostFocus(chain, position);
        if (UpdateBorder())
            Redraw();
        return answer;
    }

    void Base::SetDefaults()
    {
        Region::SetDefaults();
        // Resolving here also drops the fallback links; ApplyDefaultGraphics or one of the border
        // setters puts them back.
        ResourceDatabase* database = GetResourceDatabase();
        for (GraphicRef& border : m_borders)
            border.Resolve(database);
    }

    void Base::ResolveGraphics()
    {
        ResourceDatabase* database = GetResourceDatabase();
        for (GraphicRef& border : m_borders)
            border.Resolve(database);
        Region::ResolveGraphics();
    }

    void Base::ApplyDefaultGraphics()
    {
        Region::ApplyDefaultGraphics();
        const std::string base = DefaultName();
        ResourceDatabase* database = DefaultDatabase();
        // Indexed by BorderState, so the order must match that enum. With the base name
        // "DefaultButton" the focus border is looked up as "DefaultButton,focus.bmborder".
        static const char* const kSuffixes[3] = {".bmborder", ",focus.bmborder", ",disable.bmborder"};
        if (!base.empty())
            for (int state = 0; state < 3; ++state)
                if (!m_borders[state].IsResolved())
                    m_borders[state].ResolveName(database, base + kSuffixes[state]);
        // Must come after the lookups: FallBackTo links only references that are still unresolved,
        // and each lookup clears the link. It runs even without a default name, so a lone normal
        // border serves all three states.
        m_borders[kBorderFocus].FallBackTo(m_borders[kBorderNormal]);
        m_borders[kBorderDisabled].FallBackTo(m_borders[kBorderNormal]);
        m_currentBorder = CurrentBorder();
    }

    void Base::SetBorder(int state, const char* name)
    {
        if (state < 0 || state > 2)
            return;
        m_borders[state].ResolveName(GetResourceDatabase(), std::string(name ? name : "") + ".bmborder");
        // The lookup above cleared the link of the border it changed, so both links are made
        // again; a border that resolved is left without one.
        m_borders[kBorderFocus].FallBackTo(m_borders[kBorderNormal]);
        m_borders[kBorderDisabled].FallBackTo(m_borders[kBorderNormal]);
        m_currentBorder = CurrentBorder();
        Redraw();
    }

    void Base::SetBorders(const char* baseName)
    {
        const std::string base = baseName ? baseName : "";
        ResourceDatabase* database = GetResourceDatabase();
        // All three names are replaced, even where a lookup fails; the focus and disabled borders
        // then show the normal one through the links below.
        m_borders[kBorderNormal].ResolveName(database, base + ".bmborder");
        m_borders[kBorderFocus].ResolveName(database, base + ",focus.bmborder");
        m_borders[kBorderDisabled].ResolveName(database, base + ",disable.bmborder");
        m_borders[kBorderFocus].FallBackTo(m_borders[kBorderNormal]);
        m_borders[kBorderDisabled].FallBackTo(m_borders[kBorderNormal]);
        m_currentBorder = CurrentBorder();
        Redraw();
    }

    bool Base::SaveToItem(ConfigNode& item, bool complete)
    {
        // Names are saved, not resources, so a border whose picture was not found still keeps its
        // name in the description.
        ControlKeys::WriteText(item, Words::kNormalBorder, m_borders[kBorderNormal].name, complete);
        ControlKeys::WriteText(item, Words::kFocusBorder, m_borders[kBorderFocus].name, complete);
        ControlKeys::WriteText(item, Words::kDisabledBorder, m_borders[kBorderDisabled].name, complete);
        return Region::SaveToItem(item, complete);
    }

    bool Base::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        // The results are ignored on purpose of the contract: a missing or rejected border key
        // keeps the old name and does not fail the load. The names take effect at the next
        // resolve.
        ControlKeys::ReadGraphic(item, Words::kNormalBorder, m_borders[kBorderNormal]);
        ControlKeys::ReadGraphic(item, Words::kFocusBorder, m_borders[kBorderFocus]);
        ControlKeys::ReadGraphic(item, Words::kDisabledBorder, m_borders[kBorderDisabled]);
        return Region::LoadFromItem(item, list);
    }

    void Base::DrawBack(RegionCache* target, const Point& position, const Rect& clip)
    {
        // The cast gives null for no resource as well as for one of another type, and either way
        // no border is drawn.
        auto* border = dynamic_cast<BitmapBorderResource*>(GetCurrentBorderResource());
        if (!border || !target)
            return;
        // The border spans the control's full size at the given position; clip limits what is
        // painted without changing the border's geometry.
        border->Draw(target->GetPixels(), Rect{position.x, position.y, GetWidth(), GetHeight()}, clip);
    }

    // ---- Value. ----

    bool Value::BindParts()
    {
        // LoadValue runs after the base has bound its parts, so an override can rely on them.
        const bool bound = Base::BindParts();
        LoadValue();
        return bound;
    }

    bool Value::GetBool() { return IsBound(); }

    int32_t Value::GetInt() { return IsBound() ? m_item->ToInt() : 0; }

    float Value::GetFloat() { return IsBound() ? m_item->ToFloat() : 0.0f; }

    PooledString Value::GetTextValue() { return IsBound() ? m_item->ToString() : PooledString(); }

    void Value::SetBool(bool) {}

    void Value::SetInt(int32_t) {}

    void Value::SetFloat(float) {}

    void Value::SetTextValue(const PooledString& text)
    {
        // Unbound, the text is dropped here; a control that keeps its own text has to override
        // this.
        if (IsBound())
            m_item->SetString(text.Handle());
    }

    void Value::Bind(ConfigNode* item)
    {
        // An empty node counts as no item, so the kind and the pointer agree. The pointer is kept
        // as it is, so the caller must unbind before the item goes away. Unbinding does not call
        // LoadValue.
        m_item = item && !item->IsEmpty() ? item : nullptr;
        m_binding = m_item ? kBoundItem : kUnbound;
        if (m_item)
            LoadValue();
    }

    // ---- GControl. ----

    GControl::GControl() { SetFlag(RegionFlag::kDragSource, true); }

    GControl::~GControl() = default;

    Group* GControl::GetGroup() const { return dynamic_cast<Group*>(GetParent()); }

    DragPayload* GControl::BeginDrag(const UIMouseEvent&)
    {
        // In design mode the control itself moves, between dialogs too.
        if (IsDesignMode())
            return new DNDControlsPack(this, false);
        // Outside design mode a drag only notifies: the null result means there is no payload to
        // carry.
        Fire(m_onDrag);
        return nullptr;
    }

    bool GControl::AcceptDrop(DragPayload* payload, bool entering)
    {
        Region* top = GetTopLevel();
        // Inside a popup, or without a top level, the region decides about the drop. Elsewhere the
        // callback fires and the payload is refused, whatever entering says.
        if (!top || top->HasFlag(RegionFlag::kPopup))
            return Region::AcceptDrop(payload, entering);
        Fire(m_onDragGotFocus);
        return false;
    }

    void GControl::DragLeave(DragPayload*)
    {
        Region* top = GetTopLevel();
        // A popup gets no callback on leaving, just as AcceptDrop fires none on entering one.
        if (!top || !top->HasFlag(RegionFlag::kPopup))
            Fire(m_onDragLostFocus);
    }

    bool GControl::GotFocus(FocusChain& chain, int position)
    {
        // The group hears of the focus before the control's own border is updated.
        if (Group* group = GetGroup())
            group->ItemFocused(this);
        return Base::GotFocus(chain, position);
    }

    void GControl::OnResized()
    {
        Region* parent = GetParent();
        // A parent that is arranging resizes its children itself; reporting those changes back
        // would start another arrangement inside the running one.
        if (parent && !(parent->GetStateWord() & RegionState::kArranging))
            parent->OnChildrenChanged(this);
        Region::OnResized();
    }

    void GControl::OnMoved()
    {
        // Only a Group parent reacts to a move, whereas a resize is reported to a parent of any
        // type.
        if (Group* group = GetGroup())
            group->Rearrange();
        Region::OnMoved();
    }

    void GControl::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        // Setting an event again replaces its callback, and null removes it, after which Fire
        // returns false. Events not known here are passed down to Base.
        if (event == W(Words::kOnDrag))
            m_onDrag = SharedRef<CallBackBase>(callback);
        else if (event == W(Words::kOnDragGotFocus))
            m_onDragGotFocus = SharedRef<CallBackBase>(callback);
        else if (event == W(Words::kOnDragLostFocus))
            m_onDragLostFocus = SharedRef<CallBackBase>(callback);
        else
            Base::SetCallback(event, callback);
    }

    bool GControl::SelectInGroup()
    {
        Group* group = GetGroup();
        return group ? group->Select(this, false) : false;
    }

    bool GControl::ActivateInGroup()
    {
        Group* group = GetGroup();
        return group ? group->Select(this, true) : false;
    }

    bool GControl::GroupAcceptsDoubleClick()
    {
        Group* group = GetGroup();
        // Without a group nothing restricts double clicks, hence true, while the two selection
        // requests above answer false.
        return group ? group->AcceptsDoubleClick() : true;
    }
}
