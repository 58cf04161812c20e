#pragma once
// Holds a lock for the length of a block.

namespace Qov
{
    class SyncObject;

    class ScopedLock
    {
    public:
        // With lockNow the object is locked at once (waiting for ever). A null object holds nothing.
        explicit ScopedLock(SyncObject* object, bool lockNow = true);
        explicit ScopedLock(SyncObject& object, bool lockNow = true) : ScopedLock(&object, lockNow) {}
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;
        ~ScopedLock();

        // Takes the lock when not held; true when held afterwards.
        bool Lock();
        // True when no longer held. A failed unlock leaves the lock recorded as held.
        bool Unlock();
        bool IsLocked() const { return m_locked; }

    private:
        SyncObject* m_object;
        bool m_locked = false;
    };
}
