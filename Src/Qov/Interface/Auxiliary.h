#pragma once
// UI::Auxiliary: the transparent layer over a dialog that holds the controls dropped on it, each drawn through a
// cache of its own. UI::DragnDrop: an edit box offered by the Interface Kit for trying drag and drop.
// UI::Sep: a separator line, only its borders.
#include "Qov/Interface/EditBox.h"

namespace Qov::UI
{
    class Auxiliary : public Region
    {
    public:
        Auxiliary();

        void SetDefaults() override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;
        bool IsRealRegion() override { return false; }
        void AdoptChild(Region* child) override;
        void ReleaseChild(Region* child) override;
        void SetVisible(bool visible) override;

    protected:
        ~Auxiliary() override = default;
    };

    class DragnDrop : public EditBox
    {
    public:
        void SetDefaults() override;

    protected:
        ~DragnDrop() override = default;
    };

    class Sep : public GControl
    {
    public:
        static constexpr int32_t kMinSide = 4;

        void SetDefaults() override;
        void ClampResize(Rect& rectangle, int edge) override;

    protected:
        ~Sep() override = default;
    };
}
