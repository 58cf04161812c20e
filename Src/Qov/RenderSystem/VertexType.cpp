/*
 * Describes how vertices lie in memory, as streams of components with offsets and a stride, and
 * keeps a process-wide table of such layouts by name. A layout is built in order: SetStreamCount,
 * then SetComponentCount for a stream, then AddComponent until that stream is full, which is when
 * ComputeLayout fixes its offsets and stride. A layout may also carry a device value tied to a
 * display, which is told when the layout is copied or destroyed. The table holds a reference to
 * each registered layout until ClearRegistry lets go.
 */
#include "Qov/RenderSystem/VertexType.h"

#include "Qov/RenderSystem/Display.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Qov
{
    namespace
    {
        // Element count and format that AddComponent fills in when its caller leaves them open.
        struct DefaultComponent
        {
            int32_t count;
            int32_t format;
        };

        DefaultComponent DefaultFor(int32_t kind)
        {
            if (kind == kVcColour || kind == kVcColour2 || kind == kVcWeightBytes || kind == kVcBoneIndices)
                return {4, kVfPackedColour};
            // The count follows from the distance to the first kind: kVcWeight1 + 2 gives 3
            // floats, and in the next test kVcWeightVector2 + 1 also gives 3.
            if (kind >= kVcWeight1 && kind <= kVcWeight1 + 3)
                return {kind - kVcWeight1 + 1, kVfFloat};
            if (kind >= kVcWeightVector2 && kind <= kVcWeightVector2 + 2)
                return {kind - kVcWeightVector2 + 2, kVfFloat};
            if (kind == kVcFog)
                return {1, kVfFloat};
            // These range tests depend on the order of the kind values: texture coordinates lie
            // below kVcGeneric0, and generic kinds run from there up to kVcKindCount.
            if (kind >= kVcTexCoord0 && kind < kVcGeneric0)
                return {2, kVfFloat};
            if (kind >= kVcGeneric0 && kind < kVcKindCount)
                return {4, kVfFloat};
            return {3, kVfFloat}; // position, normal
        }

        // An entry owns one reference to its type, taken in Register and given back in
        // ClearRegistry.
        struct RegistryEntry
        {
            VertexType* type;
            PooledString name;
        };

        constexpr uint32_t kBuckets = 97;

        struct Registry
        {
            std::vector<RegistryEntry> buckets[kBuckets];
            uint32_t count = 0;
        };

        Registry& TheRegistry()
        {
            // Never destroyed: its names must not outlive the string pool at exit; displays empty it.
            static Registry* registry = new Registry;
            return *registry;
        }

        uint32_t VertexTypeBucketOf(const PooledString& name)
        {
            // The bucket comes from the handle, not from the text, so a lookup works only while
            // equal names share one handle.
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name.Handle()) % kBuckets);
        }
    }

    VertexType::VertexType(int32_t layout) : m_layout(layout) {}

    // A copy has its own reference count and component arrays but shares the device data with the
    // original. It is not entered in the registry.
    VertexType::VertexType(const VertexType& other)
        : ReferenceCount(), m_layout(other.m_layout), m_deviceData(other.m_deviceData), m_flags(other.m_flags),
          m_owner(other.m_owner)
    {
        SetStreamCount(other.m_streamCount);
        for (uint32_t s = 0; s < m_streamCount; ++s)
        {
            const VertexStream& from = other.m_streams[s];
            VertexStream& to = m_streams[s];
            to.stride = from.stride;
            to.capacity = from.capacity;
            to.count = from.count;
            if (from.capacity)
            {
                // The full capacity is copied, not just the filled part, and count comes along, so
                // a half-built stream can be completed in the copy.
                to.components = new VertexComponent[from.capacity];
                std::copy(from.components, from.components + from.capacity, to.components);
            }
        }
        // The copy needs its own hold on the shared device value, because both destructors will
        // release it.
        if (m_deviceData && m_owner)
            m_owner->RetainVertexTypeData(&m_deviceData);
    }

    VertexType::~VertexType()
    {
        FreeStreams();
        if (m_deviceData && m_owner)
            m_owner->ReleaseVertexTypeData(&m_deviceData);
    }

    void VertexType::FreeStreams()
    {
        // The component arrays go first, since they are reached only through the stream array. The
        // null and zero set afterwards make a second call do nothing.
        for (uint32_t s = 0; s < m_streamCount; ++s)
            delete[] m_streams[s].components;
        delete[] m_streams;
        m_streams = nullptr;
        m_streamCount = 0;
    }

    void VertexType::SetStreamCount(uint32_t n)
    {
        // Earlier streams and their components are discarded even when the number stays the same.
        FreeStreams();
        if (n == 0)
            return;
        m_streams = new VertexStream[n];
        m_streamCount = n;
    }

    void VertexType::SetComponentCount(uint32_t stream, uint32_t n)
    {
        if (stream >= m_streamCount)
            return;
        VertexStream& s = m_streams[stream];
        // Pointers that FindComponent gave into this stream become invalid here. The stride stays
        // 0 until AddComponent has filled all n places.
        delete[] s.components;
        s.components = n ? new VertexComponent[n] : nullptr;
        s.capacity = n;
        s.count = 0;
        s.stride = 0;
    }

    int32_t VertexType::FormatSize(int32_t format)
    {
        switch (format)
        {
        case kVfByte:
        case kVfUnsignedByte:
        case kVfPackedColour:
            return 1;
        case kVfShort:
        case kVfUnsignedShort:
            return 2;
        case kVfInt:
        case kVfUnsignedInt:
        case kVfFloat:
            return 4;
        default:
            // An unknown format has size 0, so it takes no room in a layout and FormatNormalised
            // answers false for it.
            return 0;
        }
    }

    bool VertexType::FormatNormalised(int32_t format) { return format != kVfFloat && FormatSize(format) != 0; }

    void VertexType::AddComponent(uint32_t stream, int32_t kind, int32_t count, int32_t format, int32_t offset,
                                  int32_t normalised)
    {
        if (stream >= m_streamCount)
            return;
        VertexStream& s = m_streams[stream];
        // A full stream ignores further components, so its capacity must match the number of
        // AddComponent calls.
        if (s.count >= s.capacity)
            return;
        DefaultComponent d = DefaultFor(kind);
        if (count == -1)
            count = d.count;
        if (format == 0)
            format = d.format;
        // Packed colour overrides even an explicit count, as it consists of four one-byte parts.
        if (format == kVfPackedColour)
            count = 4;
        VertexComponent& c = s.components[s.count++];
        c.kind = kind;
        c.offset = offset;
        c.count = count;
        c.format = format;
        c.alias = -1;
        // With -1 the format decides: integer formats are normalised, float is not. 1 turns it on,
        // and other values turn it off.
        c.normalised = normalised == -1 ? FormatNormalised(format) : normalised == 1;
        if (s.count == s.capacity)
            ComputeLayout(s);
    }

    void VertexType::ComputeLayout(VertexStream& stream)
    {
        // Three floats, a packed colour and two floats, all with offset -1, land at 0, 12 and 16
        // and give a stride of 24. An explicit offset is kept, and the next open one continues
        // after it. The stride is the furthest end reached, so a component placed back at a lower
        // offset does not shrink it. No padding is added.
        int32_t running = 0;
        int32_t stride = 0;
        for (uint32_t i = 0; i < stream.count; ++i)
        {
            VertexComponent& c = stream.components[i];
            if (c.alias == -1)
            {
                if (c.offset == -1)
                    c.offset = running;
                running = c.offset + FormatSize(c.format) * c.count;
                stride = std::max(stride, running);
                continue;
            }
            // An aliased component takes the offset of an earlier one in the same stream, so it
            // leaves running and stride alone.
            for (uint32_t j = 0; j < i; ++j)
            {
                if (stream.components[j].kind == c.alias)
                {
                    c.offset = stream.components[j].offset;
                    c.alias -= 15;
                    break;
                }
            }
        }
        stream.stride = static_cast<uint32_t>(stride);
    }

    const VertexComponent* VertexType::FindComponent(int32_t kind, uint32_t* streamOut) const
    {
        // The first match wins, going stream by stream. streamOut is left untouched when nothing
        // is found.
        for (uint32_t s = 0; s < m_streamCount; ++s)
            for (uint32_t i = 0; i < m_streams[s].count; ++i)
                if (m_streams[s].components[i].kind == kind)
                {
                    if (streamOut)
                        *streamOut = s;
                    return &m_streams[s].components[i];
                }
        return nullptr;
    }

    int32_t VertexType::FindComponentOffset(int32_t kind) const
    {
        const VertexComponent* c = FindComponent(kind);
        // -1 also comes back for a component whose offset is still open because its stream is not
        // yet full.
        return c ? c->offset : -1;
    }

    void VertexType::SetDeviceData(Display* display, uint32_t value)
    {
        if (m_deviceData && display)
            display->ReleaseVertexTypeData(&m_deviceData);
        // The value is taken over without a retain call. m_owner is the display that later copies
        // and the destructor turn to.
        m_deviceData = value;
        m_owner = display;
    }

    bool VertexType::Register(VertexType* type, const PooledString& name)
    {
        if (!type || name.IsNull())
            return false;
        Registry& r = TheRegistry();
        auto& bucket = r.buckets[VertexTypeBucketOf(name)];
        // A taken name is refused before AddRef, so a failed call leaves the reference count as it
        // was.
        for (const RegistryEntry& e : bucket)
            if (e.name == name)
                return false;
        type->AddRef();
        bucket.push_back({type, name});
        ++r.count;
        return true;
    }

    VertexType* VertexType::Find(const PooledString& name)
    {
        Registry& r = TheRegistry();
        for (const RegistryEntry& e : r.buckets[VertexTypeBucketOf(name)])
            if (e.name == name)
            {
                // The caller gets a reference of its own and must release it.
                e.type->AddRef();
                return e.type;
            }
        return nullptr;
    }

    void VertexType::ClearRegistry()
    {
        Registry& r = TheRegistry();
        for (auto& bucket : r.buckets)
        {
            // Types referenced elsewhere live on. For the others this release runs the destructor,
            // which may call the owning display, so the registry has to be cleared while that
            // display still exists.
            for (RegistryEntry& e : bucket)
                e.type->Release();
            bucket.clear();
        }
        r.count = 0;
    }

    uint32_t VertexType::RegistryCount() { return TheRegistry().count; }
}
