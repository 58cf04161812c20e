#pragma once
// Texture: what the texture manager keeps of a shared texture. The texture objects and resources derive from
// it; the manager only needs the key, the flags, the memory size and the animation step.
#include "Qov/KernelStandard/PooledString.h"
#include "Qov/KernelStandard/ReferenceCount.h"

#include <cstdint>

namespace Qov
{
    class Texture : public ReferenceCount
    {
    public:
        enum Flags : uint32_t
        {
            kAnimated = 1
        };

        const PooledString& GetKey() const { return m_key; }
        uint32_t GetFlags() const { return m_flags; }
        virtual uint32_t GetMemorySize() const { return 0; }
        virtual void Update(float) {}

    protected:
        Texture(const PooledString& key, uint32_t flags) : m_key(key), m_flags(flags) {}
        ~Texture() override = default;

        PooledString m_key;
        uint32_t m_flags;
    };
}
