#pragma once
// One-word handle to a ReferenceCount object. Copies add a reference, destruction and Release drop one.
// Works the same for classes that inherit ReferenceCount virtually: the conversion finds the shared base.

#include "Qov/KernelStandard/Memory/ReferenceCount.h"

#include <cstddef>
#include <utility>

namespace Qov
{
    template <class T>
    class SharedRef
    {
    public:
        SharedRef() noexcept = default;
        SharedRef(std::nullptr_t) noexcept {}
        // Takes a new reference on the object; use Adopt to take over the creator's reference instead.
        explicit SharedRef(T* object) noexcept : m_object(object) { AddRef(); }
        SharedRef(const SharedRef& other) noexcept : m_object(other.m_object) { AddRef(); }
        SharedRef(SharedRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
        template <class U>
        SharedRef(const SharedRef<U>& other) noexcept : m_object(other.Get()) { AddRef(); }
        ~SharedRef() { Release(); }

        // Wraps a freshly made object without adding a reference (its count of 1 becomes the handle's).
        static SharedRef Adopt(T* object) noexcept
        {
            SharedRef ref;
            ref.m_object = object;
            return ref;
        }
        template <class... Args>
        static SharedRef Make(Args&&... args) { return Adopt(new T(std::forward<Args>(args)...)); }

        // The new object gains its reference before the old one loses its own, so assigning a handle to
        // itself, or to another handle of the same object, never frees it.
        SharedRef& operator=(const SharedRef& other)
        {
            Assign(other.m_object);
            return *this;
        }
        SharedRef& operator=(SharedRef&& other)
        {
            if (this != &other)
            {
                T* old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
                if (old)
                    Counted(old)->Release();
            }
            return *this;
        }
        SharedRef& operator=(std::nullptr_t)
        {
            Release();
            return *this;
        }

        void Assign(T* object)
        {
            if (object)
                Counted(object)->AddRef();
            T* old = std::exchange(m_object, object);
            if (old)
                Counted(old)->Release();
        }

        void AddRef() noexcept
        {
            if (m_object)
                Counted(m_object)->AddRef();
        }

        // Drops the handle's reference and clears the handle, so a later release cannot drop it twice.
        void Release()
        {
            if (T* old = std::exchange(m_object, nullptr))
                Counted(old)->Release();
        }

        // Gives up the handle's reference to the caller without releasing it.
        T* Detach() noexcept { return std::exchange(m_object, nullptr); }

        T* Get() const noexcept { return m_object; }
        T* operator->() const noexcept { return m_object; }
        T& operator*() const noexcept { return *m_object; }
        explicit operator bool() const noexcept { return m_object != nullptr; }
        friend bool operator==(const SharedRef& a, const SharedRef& b) noexcept { return a.m_object == b.m_object; }
        friend bool operator==(const SharedRef& a, std::nullptr_t) noexcept { return a.m_object == nullptr; }

    private:
        static ReferenceCount* Counted(T* object) noexcept { return object; }

        T* m_object = nullptr;
    };
}
