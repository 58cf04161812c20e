#pragma once
// A holder of one reference to a plugin-made object (a ReferenceCount subclass). Delete hands the reference
// back through the object's own release, which lets the object's factory outlive it as long as needed.

#include "Qov/KernelStandard/Memory/ReferenceCount.h"

#include <type_traits>
#include <utility>

namespace Qov
{
    template <class T>
    class OwnedObject
    {
        static_assert(std::is_base_of_v<ReferenceCount, T>, "owned objects are reference counted");

    public:
        OwnedObject() noexcept = default;
        explicit OwnedObject(T* object) noexcept : m_object(object) {}
        OwnedObject(const OwnedObject&) = delete;
        OwnedObject& operator=(const OwnedObject&) = delete;
        OwnedObject(OwnedObject&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
        OwnedObject& operator=(OwnedObject&& other)
        {
            if (this != &other)
            {
                Delete();
                m_object = std::exchange(other.m_object, nullptr);
            }
            return *this;
        }
        ~OwnedObject() { Delete(); }

        // Releases the held object, if any, and empties the holder.
        void Delete()
        {
            if (T* object = std::exchange(m_object, nullptr))
                static_cast<ReferenceCount*>(object)->Release();
        }

        T* Get() const noexcept { return m_object; }
        T* operator->() const noexcept { return m_object; }
        explicit operator bool() const noexcept { return m_object != nullptr; }

    private:
        T* m_object = nullptr;
    };
}
