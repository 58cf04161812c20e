#pragma once
// Handle to a plain heap record that carries its own share count in a 32-bit member 'shareCount' (the
// record's second word). Copies share the record; the last release frees it.

#include <atomic>
#include <cstdint>
#include <utility>

namespace Qov
{
    template <class R>
    class CountedRecord
    {
    public:
        CountedRecord() noexcept = default;
        // Takes over a record made with new whose shareCount is 1.
        static CountedRecord Adopt(R* record) noexcept
        {
            CountedRecord c;
            c.m_record = record;
            return c;
        }
        CountedRecord(const CountedRecord& other) noexcept : m_record(other.m_record) { AddShare(); }
        CountedRecord(CountedRecord&& other) noexcept : m_record(std::exchange(other.m_record, nullptr)) {}
        CountedRecord& operator=(const CountedRecord& other)
        {
            R* record = other.m_record;
            if (record)
                Shares(record).fetch_add(1, std::memory_order_relaxed);
            Release();
            m_record = record;
            return *this;
        }
        CountedRecord& operator=(CountedRecord&& other)
        {
            if (this != &other)
            {
                Release();
                m_record = std::exchange(other.m_record, nullptr);
            }
            return *this;
        }
        ~CountedRecord() { Release(); }

        // Drops this handle's share and clears the handle; the last share frees the record.
        void Release()
        {
            R* record = std::exchange(m_record, nullptr);
            if (record && Shares(record).fetch_sub(1, std::memory_order_acq_rel) == 1)
                delete record;
        }

        R* Get() const noexcept { return m_record; }
        R* operator->() const noexcept { return m_record; }
        explicit operator bool() const noexcept { return m_record != nullptr; }

    private:
        static std::atomic_ref<uint32_t> Shares(R* record) noexcept { return std::atomic_ref<uint32_t>(record->shareCount); }
        void AddShare() noexcept
        {
            if (m_record)
                Shares(m_record).fetch_add(1, std::memory_order_relaxed);
        }

        R* m_record = nullptr;
    };
}
