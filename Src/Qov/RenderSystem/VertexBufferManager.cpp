/*
 * Bookkeeping shared by vertex buffer managers, followed by a manager that keeps static vertices
 * and indices in process memory. Settings give the budget and the buffer sizes; uploads pass
 * through CountUpload into running totals and frame counters, which EndFrame publishes and clears.
 * In the system-memory manager, setting vertices, a stream or indices with a buffer ends in Load,
 * which copies only when forced or when the buffer has not been filled yet. Without a buffer the
 * caller's own memory serves the draw, and nothing is copied.
 */
#include "Qov/RenderSystem/VertexBufferManager.h"

#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cmath>
#include <cstring>

namespace Qov
{
    // The size is multiplied in 64 bits so that large counts do not wrap. Zero elements still give
    // a one-byte allocation, and the memory starts zeroed, so elements that Fill has not reached
    // read as zero.
    MemoryVertexBuffer::MemoryVertexBuffer(uint32_t count, uint32_t elementSize)
        : m_count(count), m_elementSize(elementSize),
          m_data(new uint8_t[uint64_t(count) * elementSize > 0 ? uint64_t(count) * elementSize : 1]())
    {
    }

    MemoryVertexBuffer::~MemoryVertexBuffer() { delete[] m_data; }

    bool MemoryVertexBuffer::Fill(const void* source, uint32_t count)
    {
        // A null source passes only with a count of zero. A refused call changes neither the data
        // nor the loaded flag.
        if (count > m_count || (count && !source))
            return false;
        if (count)
            std::memcpy(m_data, source, uint64_t(count) * m_elementSize);
        // An empty fill counts as loaded too, so later unforced loads skip the buffer.
        m_loaded = true;
        return true;
    }

    // ---- the interface's own bodies ----

    bool VertexBufferManager::Initialise(Display* display, const Options* options)
    {
        // The display is kept as a plain pointer; this class does not delete it.
        m_display = display;
        ReadSettings(options);
        return true;
    }

    // Neutral bodies, so that a manager overrides just the hooks it needs. UnbindIndices hands its
    // value back unchanged, and IsAvailable says no unless a derived manager answers otherwise.
    bool VertexBufferManager::Reserved2() { return false; }
    bool VertexBufferManager::Reserved3() { return false; }
    intptr_t VertexBufferManager::UnbindIndices(intptr_t value) { return value; }
    void VertexBufferManager::SetClientStates(VertexType*) {}
    void VertexBufferManager::DrawCompleteStatic(StaticVertexBuffer*) {}
    void VertexBufferManager::DrawCompleteDynamic(VertexType*) {}
    void VertexBufferManager::Compact() {}
    void VertexBufferManager::DiscardDynamic() {}
    bool VertexBufferManager::IsAvailable() const { return false; }

    bool VertexBufferManager::FillBuffer(VertexType* type, StaticVertexBuffer* buffer, const void* source,
                                         uint32_t count)
    {
        // Forcing matters: in the system-memory manager an unforced call on a loaded buffer would
        // keep the old contents and still report success.
        int unused = 0;
        if (type)
            return SetVertices(type, buffer, source, count, true, unused, false);
        return BindIndices(buffer, source, count, true, unused) >= 0;
    }

    void VertexBufferManager::EndFrame()
    {
        // The frame counters must be copied before they are cleared below. The running totals are
        // left alone.
        m_statistics.lastDynamicUploads = m_frameDynamicUploads;
        m_statistics.lastStaticUploads = m_frameStaticUploads;
        m_statistics.lastDynamicBytes = m_frameDynamicBytes;
        m_statistics.lastStaticBytes = m_frameStaticBytes;
        m_statistics.lastDynamicSwaps = m_frameDynamicSwaps;
        m_frameDynamicUploads = m_frameStaticUploads = m_frameDynamicBytes = m_frameStaticBytes = 0;
        m_frameDynamicSwaps = 0;
    }

    uint32_t VertexBufferManager::GetUsedMemory() const
    {
        // The test keeps the unsigned subtraction from wrapping when the free figure exceeds the
        // budget. With the base GetFreeMemory, which reports the whole budget, the result is 0.
        uint32_t free = GetFreeMemory();
        return free < m_maxAGPVertexBufferSize ? m_maxAGPVertexBufferSize - free : 0;
    }

    uint32_t VertexBufferManager::MegabytesToBytes(float megabytes)
    {
        // A float option straight into 32 bits is undefined for negative, huge or non-finite values.
        if (!(megabytes > 0.0f))
            return 0;
        // 4095 MB is 4293918720 bytes, just below the 32-bit limit of 4294967296; 4096 MB would no
        // longer fit.
        if (megabytes > kMaxBudgetMegabytes)
            megabytes = kMaxBudgetMegabytes;
        return static_cast<uint32_t>(static_cast<double>(megabytes) * 1048576.0);
    }

    void VertexBufferManager::ReadSettings(const Options* options)
    {
        if (!options)
            return;
        // A value is stored only when GetInt reports success, and a negative one becomes 0 instead
        // of a huge unsigned size.
        auto readBytes = [options](const char* name, uint32_t& value) {
            int read = static_cast<int>(value);
            if (options->GetInt(name, read, read))
                value = read < 0 ? 0u : static_cast<uint32_t>(read);
        };
        // MaxAGP is read after the byte setting and wins when both are given. Its starting value
        // is the current budget in megabytes, 10 for the default 10485760. When it is absent, the
        // exact byte figure stays and does not go through float rounding.
        readBytes("MaxAGPVertexBufferSize", m_maxAGPVertexBufferSize);
        float megabytes = static_cast<float>(m_maxAGPVertexBufferSize / 1048576.0);
        if (options->GetFloat("MaxAGP", megabytes, megabytes))
            m_maxAGPVertexBufferSize = MegabytesToBytes(megabytes);
        readBytes("DynamicVertexBufferSize", m_dynamicVertexBufferSize);
        readBytes("StaticVertexBufferSize", m_staticVertexBufferSize);
        readBytes("DynamicIndexexBufferSize", m_dynamicIndexBufferSize);
        readBytes("StaticIndexexBufferSize", m_staticIndexBufferSize);
    }

    void VertexBufferManager::CountUpload(bool dynamic, uint32_t bytes)
    {
        if (dynamic)
        {
            ++m_statistics.dynamicUploads;
            ++m_frameDynamicUploads;
            m_statistics.dynamicBytes += bytes;
            m_frameDynamicBytes += bytes;
        }
        else
        {
            ++m_statistics.staticUploads;
            ++m_frameStaticUploads;
            m_statistics.staticBytes += bytes;
            m_frameStaticBytes += bytes;
        }
        if (bytes < m_statistics.smallestUpload)
            m_statistics.smallestUpload = bytes;
        else if (bytes > m_statistics.largestUpload)
            m_statistics.largestUpload = bytes;
    }

    // ---- system memory ----

    StaticVertexBuffer* SystemMemoryVertexBufferManager::Create(uint32_t count, uint32_t elementSize)
    {
        // At 4 bytes each, 67108864 elements make exactly 268435456 bytes, the limit, and pass;
        // one more is refused. In 32 bits, 1073741824 such elements would wrap to 0 and slip
        // through. A zero count is allowed, a zero element size is not.
        uint64_t bytes = uint64_t(count) * elementSize;
        if (elementSize == 0 || bytes > kMaxBytes)
            return nullptr;
        ++m_live;
        return new MemoryVertexBuffer(count, elementSize);
    }

    void SystemMemoryVertexBufferManager::Drop(StaticVertexBuffer*& buffer)
    {
        if (!buffer)
            return;
        // m_live counts buffers, not references. While others still hold the buffer, the count
        // stays and the caller's pointer is left set, although the caller's reference is gone.
        if (buffer->Release())
        {
            --m_live;
            buffer = nullptr;
        }
    }

    StaticVertexBuffer* SystemMemoryVertexBufferManager::CreateVertexBuffer(uint32_t count, uint32_t stride)
    {
        return Create(count, stride);
    }

    StaticVertexBuffer* SystemMemoryVertexBufferManager::CreateIndexBuffer(uint32_t count, bool wide)
    {
        return Create(count, wide ? 4 : 2);
    }

    void SystemMemoryVertexBufferManager::ReleaseVertexBuffer(StaticVertexBuffer*& buffer) { Drop(buffer); }
    void SystemMemoryVertexBufferManager::ReleaseIndexBuffer(StaticVertexBuffer*& buffer) { Drop(buffer); }

    const void* SystemMemoryVertexBufferManager::DataOf(const StaticVertexBuffer* buffer)
    {
        // The cast gives null for a null pointer and for a static buffer of another kind, so
        // neither is read as process memory.
        auto* memory = dynamic_cast<const MemoryVertexBuffer*>(buffer);
        return memory ? memory->GetData() : nullptr;
    }

    bool SystemMemoryVertexBufferManager::Load(StaticVertexBuffer* buffer, const void* source, uint32_t count,
                                               bool force)
    {
        auto* memory = dynamic_cast<MemoryVertexBuffer*>(buffer);
        if (!memory)
            return false;
        // A loaded buffer returns before source and count are looked at, so changed data gets in
        // only with force.
        if (!force && memory->IsLoaded())
            return true;
        if (!memory->Fill(source, count))
            return false;
        // The product fits 32 bits for buffers made by Create: Fill has checked count against the
        // buffer, and Create caps its size.
        CountUpload(false, count * memory->GetElementSize());
        return true;
    }

    bool SystemMemoryVertexBufferManager::SetVertices(VertexType*, StaticVertexBuffer* buffer, const void* source,
                                                      uint32_t vertexCount, bool forceUpload, int& out, bool)
    {
        out = 0;
        // The draw will read the caller's memory here, so it is enough that a source exists or
        // that there are no vertices.
        if (!buffer)
            return source != nullptr || vertexCount == 0;
        return Load(buffer, source, vertexCount, forceUpload);
    }

    bool SystemMemoryVertexBufferManager::SetDynamicVertices(VertexType* type, const void* source,
                                                             uint32_t vertexCount, int& out, bool)
    {
        out = 0;
        if (!source && vertexCount)
            return false;
        // Nothing is copied, but the data still counts as a dynamic upload. The size uses the
        // stride of stream 0, so 100 vertices of 24 bytes count as 2400; without a type the upload
        // counts as 0 bytes.
        CountUpload(true, type ? vertexCount * type->GetStride(0) : 0);
        return true;
    }

    bool SystemMemoryVertexBufferManager::SetStream(VertexType*, StaticVertexBuffer* buffer, const void* source,
                                                    uint32_t vertexCount, bool forceUpload, int& out, bool, uint32_t)
    {
        out = 0;
        if (!buffer)
            return source != nullptr || vertexCount == 0;
        return Load(buffer, source, vertexCount, forceUpload);
    }

    bool SystemMemoryVertexBufferManager::SetStreams(VertexType* type, const VertexSource* streams,
                                                     uint32_t vertexCount, int& out, bool setArrays)
    {
        // No type means no streams, and the call succeeds without reading the array; otherwise it
        // needs one entry per stream of the type. Bit 0 of changed forces a new copy. The first
        // failure ends the loop, and streams loaded before it stay loaded.
        out = 0;
        uint32_t count = type ? type->GetStreamCount() : 0;
        for (uint32_t i = 0; i < count; ++i)
            if (!SetStream(type, streams[i].vertexBuffer, streams[i].vertexData, vertexCount,
                           (streams[i].changed & 1) != 0, out, setArrays, i))
                return false;
        return true;
    }

    intptr_t SystemMemoryVertexBufferManager::BindIndices(StaticVertexBuffer* buffer, const void* indices,
                                                          uint32_t indexCount, bool forceUpload, int& out)
    {
        out = 0;
        // Without a buffer the result is the caller's address, so null indices give 0, which
        // differs from the -1 of a failed load. With a buffer it is the start of the buffer's own
        // copy.
        if (!buffer)
            return reinterpret_cast<intptr_t>(indices);
        if (!Load(buffer, indices, indexCount, forceUpload))
            return -1;
        return reinterpret_cast<intptr_t>(DataOf(buffer));
    }

    void SystemMemoryVertexBufferManager::EndFrame()
    {
        // An override has to call the base, which publishes and clears the frame counters.
        VertexBufferManager::EndFrame();
        ++m_frames;
    }
}
