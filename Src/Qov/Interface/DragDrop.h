#pragma once
// Drag and drop: a payload (UI::DNDPack) carried over the regions by the desktop's state "DragNDrop", which asks
// the regions under the pointer whether they take it and ends with a drop on one that does, or a cancel.
// UI::DNDControlsPack is the payload of the interface itself: it moves controls while they are dragged.
#include "Qov/Interface/State.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace Qov
{
    class SelectionBox;
}

namespace Qov::UI
{
    class DNDPack
    {
    public:
        DNDPack() = default;
        DNDPack(const DNDPack&) = delete;
        DNDPack& operator=(const DNDPack&) = delete;
        virtual ~DNDPack() = default;

        // motion: the pointer's motion since the drag began.
        virtual void Move(const MouseState&, Point) {}
        // True: a drop where nothing takes the payload cancels the drag; false keeps it going.
        virtual bool CancelOnMiss() { return false; }
        virtual void Cancel() {}
        virtual void SetMode(int32_t) {}
        // The top-level region the drop target lies in, or null when the target is itself top-level or absent.
        virtual void SetTarget(Region*) {}
    };

    class DNDControlsPack : public DNDPack
    {
    public:
        enum EntryFlags : uint8_t
        {
            kCreated = 1u << 0,  // made for this drag: a cancel closes it
            kHadCache = 1u << 1, // had a drawing cache of its own before the drag
        };
        struct Entry
        {
            Region* control = nullptr;
            Point saved;
            Region* parent = nullptr;
            uint8_t flags = 0;
        };
        static constexpr float kDraggedOpacity = 0.5f;

        DNDControlsPack(Region* control, bool created);
        ~DNDControlsPack() override;

        void Add(Region* control, bool created);
        void Move(const MouseState& mouse, Point motion) override;
        void Cancel() override;
        void SetTarget(Region* target) override;

        // Takes the first control out of the pack (unlinked, its rectangle in screen coordinates); null when
        // the pack is empty. Internal parts are finished but not handed out.
        Region* PopControl();
        const std::deque<Entry>& GetEntries() const { return m_entries; }
        bool IsEmpty() const { return m_entries.empty(); }
        // True when every control is of class T (and there is at least one).
        template <class T>
        bool All() const
        {
            for (const Entry& entry : m_entries)
                if (!dynamic_cast<T*>(entry.control))
                    return false;
            return !m_entries.empty();
        }
        template <class T>
        bool Any() const
        {
            for (const Entry& entry : m_entries)
                if (dynamic_cast<T*>(entry.control))
                    return true;
            return false;
        }

        // A region is leaving the desktop: its entries (and those of its descendants) are dropped unfinished.
        void Forget(Region* region);

    private:
        void Finish(Entry& entry);

        std::deque<Entry> m_entries;
    };

    // An entry of the states' region selection: selecting shows a frame over the region.
    class SelectBase
    {
    public:
        virtual ~SelectBase() = default;
        virtual void Select() = 0;
        virtual void Unselect() = 0;
        virtual PooledString GetName() const = 0;
    };

    class RegionSelect : public SelectBase
    {
    public:
        // The layer order of a frame over a region without a dialog above it.
        static constexpr int32_t kTopLevelDepth = 3000;

        explicit RegionSelect(Region* region);
        ~RegionSelect() override;

        // Sets the region's SelectionShown bit and shows the frame "Selection" over its screen rectangle.
        void Select() override;
        void Unselect() override;
        // The region's name, or "Region" for one without.
        PooledString GetName() const override;

        Region* GetRegion() const { return m_region; }
        SelectionBox* GetBox() const { return m_box.get(); }

    private:
        Region* m_region;
        std::unique_ptr<SelectionBox> m_box;
    };

    class DragNDropState : public State
    {
    public:
        DragNDropState();

        // Drags a control (one created for the drag is closed by a cancel).
        void StartDrag(Region* control, bool created);
        // Drags a payload; the state owns it from here.
        void StartDragWith(DNDPack* payload);

        void Init() override;
        void Reset() override;
        void Enter(const MouseState& mouse, State* previous) override;
        void Leave(const MouseState&, State*) override {}
        void Update(float) override { ++m_frame; }
        void OnLeftClick() override { Drop(); }
        // A second click soon after the first is a double click: it drops all the same.
        void OnLeftDoubleClick() override { Drop(); }
        void OnRightClick() override { Cancel(); }
        void OnLeftUp() override { Record(m_leftClick); }
        void OnRightUp() override { Record(m_rightClick); }
        bool OnKey(EventId event) override;
        void OnMouseMove(const MouseState& mouse, Point delta) override;
        void OnDragEnd(Point position) override;
        void ForgetRegion(Region* region) override;
        bool AllowsSelection() override { return false; }
        bool TakeDrag(Region* region, Point position) override;

        DNDPack* GetPayload() const { return m_payload; }
        Region* GetTarget() const { return m_tracking.Focus(); }
        int32_t GetAcceptMode() const { return m_accept; }
        uint32_t GetFrame() const { return m_frame; }

    protected:
        ~DragNDropState() override;

    private:
        void Begin();
        Region* FindTarget(const Point& position);
        void SetTarget(Region* target);
        void Drop();
        void Cancel();
        void Finish();
        void Record(StateChain& chain)
        {
            chain.chain = m_tracking.chain;
            chain.flags = StateChain::kClickPending;
        }

        DNDPack* m_payload = nullptr;
        int32_t m_accept = 0;
        uint32_t m_startFrame = 0;
        uint32_t m_frame = 0;
    };
}
