#pragma once
// UI::Row: a group that is itself one selectable item of its parent group (a row of a list), with borders of its
// own for the selected state. UI::Cluster: a group framed under a "Title" caption (a labelled box of settings).
#include "Qov/Interface/Group.h"

namespace Qov::UI
{
    class Row : public Group
    {
    public:
        enum RowBorder
        {
            kBorderSelect = 3,
            kBorderSelectFocus = 4,
        };

        Row();

        bool OnLeftClick(FocusChain& chain, int position) override;
        bool OnLeftDoubleClick(FocusChain& chain, int position) override;
        bool OnLeftDown(FocusChain& chain, int position) override;
        bool OnLeftUp(FocusChain& chain, int position, bool over) override;
        bool GotFocus(FocusChain& chain, int position) override;
        bool LostFocus(FocusChain& chain, int position) override;
        void SetDefaults() override;
        void SetDefaultLook() override;
        void ResolveGraphics() override;
        void ApplyDefaultGraphics() override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;

        void SetBorder(int state, const char* name) override;
        void SetBorders(const char* baseName) override;
        GraphicRef* CurrentBorder() override;

        void Select() override { Mark(true); }
        void Deselect() override { Mark(false); }
        bool IsSelected() override { return m_selected != 0; }

        const GraphicRef& GetSelectBorder(bool focus) const { return focus ? m_selectFocusBorder : m_selectBorder; }

    protected:
        ~Row() override = default;

    private:
        void Mark(bool selected);
        void SelectFallbacks();

        GraphicRef m_selectBorder;
        GraphicRef m_selectFocusBorder;
        uint8_t m_selected = 0;
    };

    class Cluster : public Group
    {
    public:
        // The space under the title that a cluster always keeps.
        static constexpr int32_t kTitleMargin = 8;

        Cluster();

        void SetDefaults() override;
        void SetDefaultLook() override;
        bool BindParts() override;
        void ClampResize(Rect& rectangle, int edge) override;
        void ReleaseChild(Region* child) override;
        Rect GetClientRect() override;

        Region* GetTitle() const { return m_title; }

    protected:
        ~Cluster() override = default;

    private:
        Region* m_title = nullptr;
    };
}
