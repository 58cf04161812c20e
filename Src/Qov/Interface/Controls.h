#pragma once
// The three bases of every standard control: UI::Base (the bordered region), UI::Value (a typed value that may be
// bound to a configuration item) and UI::GControl (drag callbacks and the group-item protocol).
//
// A control's pictures are GraphicRefs: a resource name and the resource it resolved to. A reference that did not
// resolve may borrow another reference's picture (its fallback), so a missing focus look shows the normal one.
#include "Qov/Interface/Region.h"
#include "Qov/Interface/Vocabulary.h"
#include "Qov/KernelResource/Resource.h"

#include <string>

namespace Qov::UI
{
    class Group;

    struct GraphicRef
    {
        PooledString name;
        ResourceRef ref;
        const GraphicRef* fallback = nullptr;

        // The picture to draw: the own resource, else the fallback's (never more than a short chain).
        Resource* Get() const;
        // Looks the stored name up; a miss leaves the reference unresolved.
        void Resolve(ResourceDatabase* database);
        // Takes a name and looks it up.
        void ResolveName(ResourceDatabase* database, const std::string& fullName);
        bool IsResolved() const { return ref.resource != nullptr; }
        // An unresolved reference shows another's picture.
        void FallBackTo(const GraphicRef& other)
        {
            if (!ref.resource && &other != this)
                fallback = &other;
        }
        void Reset()
        {
            ref.Clear();
            fallback = nullptr;
        }
    };

    class Base : public Region
    {
    public:
        Base();

        enum BorderState
        {
            kBorderNormal = 0,
            kBorderFocus = 1,
            kBorderDisabled = 2,
        };

        // ---- Region operations. ----
        bool BindParts() override;
        bool GotFocus(FocusChain& chain, int position) override;
        bool LostFocus(FocusChain& chain, int position) override;
        void SetDefaults() override;
        void ResolveGraphics() override;
        void ApplyDefaultGraphics() override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;
        void DrawBack(RegionCache* target, const Point& position, const Rect& clip) override;

        // ---- Base's own. ----
        // A border of one state from a name ("name" + ".bmborder"); an index no class knows changes nothing.
        virtual void SetBorder(int state, const char* name);
        // The three borders from a graphics base name.
        virtual void SetBorders(const char* baseName);
        virtual GraphicRef* CurrentBorder();

        // The border drawn now (null when none resolved).
        Resource* GetCurrentBorderResource() const { return m_currentBorder ? m_currentBorder->Get() : nullptr; }
        const GraphicRef& GetBorder(int state) const { return m_borders[state]; }
        // Sets "DefaultGraphics" to "Default" followed by the name.
        void SetGraphicsName(const char* name);
        // Redraws when something shown changed (the redraw guard).
        void Redraw() { InvalidateWhenShown(); }

    protected:
        ~Base() override;
        // Recomputes the current border; true when it changed to another picture.
        bool UpdateBorder();
        // The database of the default looks (the desktop's interface database), or null.
        static ResourceDatabase* DefaultDatabase();
        // The default graphics base name, or empty.
        std::string DefaultName() const;

        GraphicRef m_borders[3];
        GraphicRef* m_currentBorder = nullptr;
    };

    class Value : public Base
    {
    public:
        enum BindingKind
        {
            kUnbound = 0,
            kBoundItem = 2,
        };

        bool BindParts() override;

        virtual bool GetBool();
        virtual int32_t GetInt();
        virtual float GetFloat();
        virtual PooledString GetTextValue();
        virtual int32_t Reserved() { return 0; }
        virtual void SetBool(bool value);
        virtual void SetInt(int32_t value);
        virtual void SetFloat(float value);
        virtual void SetTextValue(const PooledString& text);
        virtual void LoadValue() {}

        PooledString GetText() { return GetTextValue(); }
        // Binds the value to a configuration item the caller keeps alive (null unbinds), then shows its value.
        void Bind(ConfigNode* item);
        bool IsBound() const { return m_binding == kBoundItem && m_item; }
        ConfigNode* GetBoundItem() const { return IsBound() ? m_item : nullptr; }

    protected:
        ~Value() override = default;

        int m_binding = kUnbound;
        ConfigNode* m_item = nullptr;
    };

    class GControl : public Value
    {
    public:
        GControl();

        // ---- Region operations. ----
        DragPayload* BeginDrag(const UIMouseEvent& event) override;
        bool AcceptDrop(DragPayload* payload, bool entering) override;
        void DragLeave(DragPayload* payload) override;
        void Drop(DragPayload*) override {}
        bool GotFocus(FocusChain& chain, int position) override;
        void OnResized() override;
        void OnMoved() override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;

        // ---- The group-item protocol. ----
        // Asks the parent group to select this item (no double click).
        virtual bool SelectInGroup();
        // The same with a double click.
        virtual bool ActivateInGroup();
        virtual void Select() {}
        virtual void Deselect() {}
        virtual void Hook(int32_t) {}
        virtual bool IsSelected() { return false; }
        virtual Size GetPreferredSize() { return GetSize(); }

        // The parent's "DoubleClick" setting; true without a parent group.
        bool GroupAcceptsDoubleClick();
        // The group this item belongs to, or null.
        Group* GetGroup() const;

    protected:
        ~GControl() override;

        SharedRef<CallBackBase> m_onDrag;
        SharedRef<CallBackBase> m_onDragGotFocus;
        SharedRef<CallBackBase> m_onDragLostFocus;
    };

    // Fires a callback when set; false when there is none.
    inline bool Fire(const SharedRef<CallBackBase>& callback) { return callback ? callback->Invoke() : false; }
}
