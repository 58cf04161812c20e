#pragma once
// UI::Timer: the desktop's timed events, one per region at most, kept in ascending due time on the input clock.
// Each frame the due ones fire; the region's OnTimer answers whether its event is finished.
#include <cstdint>

namespace Qov
{
    class TextBuffer;
}

namespace Qov::UI
{
    class Region;

    class Timer
    {
    public:
        class RegionEvent
        {
        public:
            RegionEvent(Region* region, int32_t interval, uint32_t due)
                : interval(interval), due(due), region(region)
            {
            }
            virtual ~RegionEvent() = default;
            // Moves the due time on by the interval and calls OnTimer; true when the event is finished.
            virtual bool Fire();
            virtual Region* GetRegion() const { return region; }
            virtual void Dump(TextBuffer& out) const;

            RegionEvent* next = nullptr;
            RegionEvent* previous = nullptr;
            int32_t interval;
            uint32_t due;
            Region* region; // not counted: removing the region cancels its events
        };

        Timer() = default;
        ~Timer();
        Timer(const Timer&) = delete;
        Timer& operator=(const Timer&) = delete;

        // Replaces the region's event by a new one.
        RegionEvent* SetRegionEvent(Region* region, int32_t interval, uint32_t due);
        // The region's event gets a new due time where it stands (the list is not re-sorted).
        void ResetRegionEvent(Region* region, uint32_t due);
        // Deletes the events of the region and of its descendants, also while they are being fired.
        void CancelRegion(Region* region);
        // Fires, once each, the events due strictly before now (the input clock), then re-inserts the kept ones.
        void Update();
        void Update(uint32_t now);
        void Clear();

        const RegionEvent* First() const { return m_first; }
        uint32_t GetCount() const { return m_count; }
        // The region's pending event, or null.
        RegionEvent* Find(Region* region) const;

    private:
        void Insert(RegionEvent* event);
        void Unlink(RegionEvent* event);

        RegionEvent* m_first = nullptr;
        RegionEvent* m_last = nullptr;
        uint32_t m_count = 0;
        // While Update runs: the events fired and kept, and the one being fired (null once cancelled).
        RegionEvent* m_kept = nullptr;
        RegionEvent* m_keptLast = nullptr;
        RegionEvent* m_firing = nullptr;
        bool m_firingCancelled = false;
    };
}
