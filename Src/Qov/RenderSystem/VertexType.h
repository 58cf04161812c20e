#pragma once
// VertexType: the memory layout of one vertex, one or more interleaved streams of components with computed
// strides and offsets. Layouts 0 to 94 are the predefined ones every display builds when it opens; they are also
// found by name through a global registry.
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"

#include <cstdint>

namespace Qov
{
    class Display;

    enum VertexComponentKind : int32_t
    {
        kVcPosition = 1,
        kVcColour = 2,
        kVcColour2 = 3,
        kVcNormal = 4,
        kVcWeight1 = 5, // 5..8: one to four float weights
        kVcWeightBytes = 9,
        kVcBoneIndices = 10,
        kVcWeightVector2 = 11, // 11..13
        kVcFog = 14,
        kVcTexCoord0 = 15,  // 15..22
        kVcGeneric0 = 23,   // 23..38
        kVcKindCount = 39
    };

    enum VertexFormat : int32_t
    {
        kVfByte = 1,
        kVfUnsignedByte = 2,
        kVfShort = 3,
        kVfUnsignedShort = 4,
        kVfInt = 5,
        kVfUnsignedInt = 6,
        kVfFloat = 7,
        kVfPackedColour = 8
    };

    struct VertexComponent
    {
        int32_t kind = 0;
        int32_t offset = -1;
        int32_t count = 0;
        int32_t format = 0;
        int32_t alias = -1;
        uint8_t normalised = 0;
    };

    struct VertexStream
    {
        uint32_t stride = 0;
        uint32_t capacity = 0;
        uint32_t count = 0;
        VertexComponent* components = nullptr;
    };

    class VertexType : public ReferenceCount
    {
    public:
        static constexpr int kPredefinedCount = 95;
        static constexpr uint32_t kForPrograms = 0x80000000u;

        explicit VertexType(int32_t layout);
        VertexType(const VertexType& other);
        VertexType& operator=(const VertexType&) = delete;

        void SetStreamCount(uint32_t n);
        void SetComponentCount(uint32_t stream, uint32_t n);
        // count -1 and format 0 take the kind's defaults; normalised -1 the format's, 1 yes, other values no.
        void AddComponent(uint32_t stream, int32_t kind, int32_t count, int32_t format, int32_t offset,
                          int32_t normalised);
        int32_t FindComponentOffset(int32_t kind) const;
        // The first component of that kind in any stream, or null.
        const VertexComponent* FindComponent(int32_t kind, uint32_t* streamOut = nullptr) const;
        void SetDeviceData(Display* display, uint32_t value);

        int32_t GetLayout() const { return m_layout; }
        uint32_t GetStreamCount() const { return m_streamCount; }
        const VertexStream& GetStream(uint32_t i) const { return m_streams[i]; }
        uint32_t GetStride(uint32_t stream = 0) const { return stream < m_streamCount ? m_streams[stream].stride : 0; }
        uint32_t GetDeviceData() const { return m_deviceData; }
        uint32_t* DeviceDataWord() { return &m_deviceData; }
        uint32_t GetFlags() const { return m_flags; }
        void SetFlags(uint32_t flags) { m_flags = flags; }

        static int32_t FormatSize(int32_t format);
        static bool FormatNormalised(int32_t format);

        // The registry of named layouts.
        static bool Register(VertexType* type, const PooledString& name);
        static VertexType* Find(const PooledString& name);
        static VertexType* Find(const char* name) { return Find(PooledString(name)); }
        static void ClearRegistry();
        static uint32_t RegistryCount();

    protected:
        ~VertexType() override;

    private:
        void ComputeLayout(VertexStream& stream);
        void FreeStreams();

        int32_t m_layout;
        uint32_t m_streamCount = 0;
        VertexStream* m_streams = nullptr;
        uint32_t m_deviceData = 0;
        uint32_t m_flags = 0;
        Display* m_owner = nullptr;
    };
}

namespace Qov
{
    // The name and the stream strides ("12/12/8") of a predefined layout, or null above 94.
    const char* PredefinedVertexLayoutName(int layout);
    const char* PredefinedVertexLayoutStrides(int layout);
    // A new type (one reference) of a predefined layout, not registered and without device data; null above 94.
    VertexType* NewPredefinedVertexType(int layout);
}
