#pragma once
// ReflectObject<Base>: a scene node that says in which mirrored passes it draws: reflected (bit 0), reflected
// without the clip plane (bit 1), refracted (bit 2). Level objects read these in their render steps.
#include <cstdint>

namespace Qov
{
    template <class Base>
    class ReflectObject : public Base
    {
    public:
        enum ReflectFlags : uint8_t
        {
            kReflect = 1,
            kNoClipReflect = 2,
            kRefract = 4
        };

        ReflectObject() = default;

        virtual bool IsReflected() const { return (m_reflectFlags & kReflect) != 0; }
        virtual bool IsRefracted() const { return (m_reflectFlags & kRefract) != 0; }
        virtual bool IsNoClipReflect() const { return (m_reflectFlags & kNoClipReflect) != 0; }

        uint8_t GetReflectFlags() const { return m_reflectFlags; }
        void SetReflectFlags(uint8_t flags) { m_reflectFlags = flags & (kReflect | kNoClipReflect | kRefract); }

    protected:
        uint8_t m_reflectFlags = 0;
    };
}
