#pragma once
// Counted callbacks: what a control event, a command, a key binding or a message-box answer calls. Holders keep a
// reference (SharedRef<CallBackBase>) and the last release deletes the callback.
#include "Qov/KernelStandard/Memory/ReferenceCount.h"

#include <cstdint>

namespace Qov
{
    class CallBackBase : public ReferenceCount
    {
    public:
        // True when the callee handled the call.
        virtual bool Invoke() = 0;
        virtual bool Invoke(int32_t argument) = 0;

    protected:
        ~CallBackBase() override = default;
    };

    // A member operation of an object, without argument, with an integer argument, or both. The object is not
    // counted: whoever binds the callback removes it before the object goes.
    template <class T>
    class CallCpp : public CallBackBase
    {
    public:
        using Plain = bool (T::*)();
        using WithArgument = bool (T::*)(int32_t);

        CallCpp(T* object, Plain plain, WithArgument withArgument = nullptr)
            : m_object(object), m_plain(plain), m_withArgument(withArgument)
        {
        }
        CallCpp(T* object, WithArgument withArgument) : m_object(object), m_withArgument(withArgument) {}

        bool Invoke() override { return m_object && m_plain ? (m_object->*m_plain)() : false; }

        // The one-argument member when there is one, else the plain member.
        bool Invoke(int32_t argument) override
        {
            if (!m_object)
                return false;
            if (m_withArgument)
                return (m_object->*m_withArgument)(argument);
            return m_plain ? (m_object->*m_plain)() : false;
        }

        T* Object() const { return m_object; }

    protected:
        ~CallCpp() override = default;

    private:
        T* m_object;
        Plain m_plain = nullptr;
        WithArgument m_withArgument = nullptr;
    };
}
