/*
 * Keeps vertices in one block of memory obtained through the WGL interface and registered as the
 * NV vertex array range, writing them with the CPU and using fences to avoid overwriting what the
 * GPU still reads. Initialise carves the dynamic ring from the front of the block; static buffers
 * follow from m_staticStart up to m_cursor, in the same order as in m_static. Releasing a static
 * buffer in the middle leaves a hole, which CompactStatic closes by moving later buffers down, one
 * per EndFrame or all at once when memory runs out. Moved buffers are not copied but marked for a
 * new upload.
 */
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGLNV.h"

#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayInterfaceWGL.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cstring>

namespace Qov
{
    namespace
    {
        // Indices stay in the caller's memory: index buffers are this one shared handle.
        class NvIndexPlaceholder : public StaticVertexBuffer
        {
        protected:
            ~NvIndexPlaceholder() override = default;
        };
    }

    VertexBufferManagerOpenGLNV::~VertexBufferManagerOpenGLNV()
    {
        if (m_indexPlaceholder)
            m_indexPlaceholder->Release();
        for (StaticBufferData* record : m_static)
            record->Release();
        if (m_block)
        {
            // The range is switched off before its memory is freed, so GL is not left with an
            // enabled range over freed memory.
            GL::glDisableClientState(GL::GL_VERTEX_ARRAY_RANGE_NV);
            if (m_displayGL && m_displayGL->GetInterface())
                m_displayGL->GetInterface()->FreeVertexMemory(m_block);
        }
    }

    void VertexBufferManagerOpenGLNV::ReadSettings(const Options* options)
    {
        VertexBufferManagerOpenGLPlugin::ReadSettings(options);
        if (!options)
            return;
        int count = static_cast<int>(m_dynamicCount);
        options->GetInt("NumDynamicVertexBuffers", count, count);
        m_dynamicCount = count < 0 ? 0u : count > int(kMaxDynamicBuffers) ? kMaxDynamicBuffers : uint32_t(count);
        // The minimum can come in bytes or in megabytes. The megabyte option is read last and wins
        // when both are given; its default is the byte value converted, so the first setting
        // carries over.
        int minimum = static_cast<int>(m_minimum);
        if (options->GetInt("MinAGPVertexBufferSize", minimum, minimum))
            m_minimum = minimum < 0 ? 0u : static_cast<uint32_t>(minimum);
        float megabytes = 0.0f;
        if (options->GetFloat("MinAGP", megabytes, static_cast<float>(m_minimum / 1048576.0)))
            m_minimum = MegabytesToBytes(megabytes);
    }

    bool VertexBufferManagerOpenGLNV::AllocateRange()
    {
        DisplayInterfaceWGL* wgl = m_displayGL ? m_displayGL->GetInterface() : nullptr;
        if (!wgl || m_maxAGPVertexBufferSize < m_minimum)
            return false;
        uint32_t size = m_maxAGPVertexBufferSize;
        void* block = nullptr;
        for (;;)
        {
            block = wgl->AllocateVertexMemory(size, 2);
            // Retries with less memory until a block is found or the next size would fall below
            // the minimum. With a step of 1 MB, a maximum of 8 MB and a minimum of 6 MB it tries
            // 8, 7 and 6. The comparison with the step comes first because the unsigned
            // subtraction would wrap for a smaller size.
            if (block || size < kAllocationStep || size - kAllocationStep < m_minimum)
                break;
            size -= kAllocationStep;
        }
        if (!block)
        {
            m_maxAGPVertexBufferSize = 0;
            return false;
        }
        m_maxAGPVertexBufferSize = size;
        m_block = static_cast<uint8_t*>(block);
        GL::glVertexArrayRangeNV(static_cast<GL::GLsizei>(size), block);
        GL::glEnableClientState(GL::GL_VERTEX_ARRAY_RANGE_NV);
        m_free = size;
        m_cursor = m_block;
        return true;
    }

    bool VertexBufferManagerOpenGLNV::Initialise(Display* display, const Options* options)
    {
        if (!VertexBufferManagerOpenGLPlugin::Initialise(display, options) || !AllocateRange())
            return false;
        for (uint32_t i = 0; i < m_dynamicCount; ++i)
            if (!CreateDynamicBuffer(i, m_dynamicVertexBufferSize, i + 1 < m_dynamicCount ? i + 1 : 0))
                return false;
        m_indexPlaceholder = new NvIndexPlaceholder();
        m_current = 0;
        // Carving the ring has counted its bytes as static use. Taking the capacity from what is
        // still free and setting the use to 0 leaves the ring out of the static figures.
        m_statistics.staticCapacity = m_free;
        m_statistics.staticInUse = 0;
        m_thread = std::this_thread::get_id();
        return true;
    }

    uint8_t* VertexBufferManagerOpenGLNV::CarveMemory(uint32_t size)
    {
        // Memory is only ever taken at the cursor, so a hole between static buffers cannot be used
        // until compaction has moved the cursor back. Setting m_moved makes the next CompactStatic
        // walk the list again.
        if (size > m_free)
            return nullptr;
        uint8_t* address = m_cursor;
        m_cursor += size;
        m_free -= size;
        m_statistics.staticInUse += size;
        m_moved = 1;
        return address;
    }

    bool VertexBufferManagerOpenGLNV::CreateDynamicBuffer(uint32_t index, uint32_t size, uint32_t next)
    {
        if (index >= kMaxDynamicBuffers)
            return false;
        DynamicBuffer& d = m_dynamic[index];
        d = {CarveMemory(size), size, 0, 0, next};
        if (!d.address)
            return false;
        GL::glGenFencesNV(1, &d.fence);
        // WriteDynamic tests a buffer's fence when it enters the buffer, so the fence must have
        // been set by then. Buffer 0 is the one written first and gets its fence set on leaving
        // it; the others are entered before they are ever left and need it here.
        if (index != 0)
            GL::glSetFenceNV(d.fence, GL::GL_ALL_COMPLETED_NV);
        return true;
    }

    StaticVertexBuffer* VertexBufferManagerOpenGLNV::CreateVertexBuffer(uint32_t count, uint32_t stride)
    {
        uint64_t bytes = uint64_t(count) * stride;
        if (bytes > UINT32_MAX || !m_block)
            return nullptr;
        uint32_t size = static_cast<uint32_t>(bytes);
        uint8_t* address = CarveMemory(size);
        if (!address)
        {
            // The free part may be too small only because of holes. A full compaction joins them
            // to it, and the second attempt decides. Every buffer that moves for this has to be
            // uploaded again before its next use.
            CompactStatic(true);
            address = CarveMemory(size);
            if (!address)
                return nullptr;
        }
        auto* record = new StaticBufferData();
        record->address = address;
        record->size = size;
        record->stride = stride;
        GL::glGenFencesNV(1, &record->fence);
        GL::glSetFenceNV(record->fence, GL::GL_ALL_COMPLETED_NV);
        m_static.PushBack(record);
        if (!m_staticStart)
            m_staticStart = address;
        return record;
    }

    StaticVertexBuffer* VertexBufferManagerOpenGLNV::CreateIndexBuffer(uint32_t, bool)
    {
        if (!m_indexPlaceholder)
            return nullptr;
        m_indexPlaceholder->AddRef();
        return m_indexPlaceholder;
    }

    void VertexBufferManagerOpenGLNV::ReleaseIndexBuffer(StaticVertexBuffer*& buffer)
    {
        // The manager's own reference stays, however often a caller releases.
        if (buffer && buffer == m_indexPlaceholder && m_indexPlaceholder->RefCount() > 1)
            m_indexPlaceholder->Release();
        buffer = nullptr;
    }

    void VertexBufferManagerOpenGLNV::ReleaseVertexBuffer(StaticVertexBuffer*& buffer)
    {
        auto* record = dynamic_cast<StaticBufferData*>(buffer);
        if (!record)
            return;
        if (record->RefCount() > 1)
        {
            record->Release();
            return;
        }
        bool followed = false;
        for (auto it = m_static.Begin(); !it.IsEnd(); ++it)
            if (*it == record)
            {
                // Erase returns the position after the removed record, so reaching the end means
                // this was the last record, the one with the highest address. Only a record with
                // others behind it leaves a hole.
                followed = !m_static.Erase(it).IsEnd();
                break;
            }
        if (followed)
            m_statistics.fragmentation += record->size;
        else if (m_static.IsEmpty())
        {
            // With no static buffer left, everything from the static start to the cursor is free,
            // old holes included.
            uint32_t gap = static_cast<uint32_t>(m_cursor - m_staticStart);
            m_cursor = m_staticStart;
            m_free += gap;
            m_statistics.staticInUse -= gap;
            m_statistics.fragmentation = 0;
        }
        else
        {
            // The newest buffer: its memory and the hole before it go back to the free part at once.
            StaticBufferData* last = *m_static.Last();
            // If the remaining last buffer starts at 1000 with 200 bytes and the released one at
            // 1500 with 300, the hole is 300 and 600 bytes go back, moving the cursor from 1800 to
            // 1200. The hole was counted as fragmentation when its buffer was released, so it is
            // taken off again.
            uint32_t hole = static_cast<uint32_t>(record->address - (last->address + last->size));
            m_statistics.fragmentation -= hole;
            uint32_t back = hole + record->size;
            m_cursor -= back;
            m_free += back;
            m_statistics.staticInUse -= back;
        }
        // A fence is a GL object of the context's thread; released elsewhere, it is left.
        if (std::this_thread::get_id() == m_thread)
            GL::glDeleteFencesNV(1, &record->fence);
        record->Release();
        buffer = nullptr;
        m_moved = 1;
    }

    bool VertexBufferManagerOpenGLNV::CompactStatic(bool full)
    {
        if (!m_staticStart || !m_moved)
            return true;
        uint8_t* expected = m_staticStart;
        StaticBufferData* last = m_static.IsEmpty() ? nullptr : *m_static.Last();
        for (StaticBufferData* record : m_static)
        {
            if (record->address != expected)
            {
                uint8_t* old = record->address;
                record->address = expected;
                // Only the address changes, not the contents. The next WriteStatic sees the flag
                // and copies from the caller's source, which must therefore still be available.
                record->notLoaded = 1;
                ++m_statistics.bufferMoves;
                if (record == last)
                {
                    // The cursor can follow only when the last buffer moves, and by then the
                    // distance is the sum of all holes. With A at 0, B at 150 and C at 250, each
                    // 100 long, B first moves to 100, then C to 200, and the cursor drops from 350
                    // to 300.
                    uint32_t d = static_cast<uint32_t>(old - expected);
                    m_cursor -= d;
                    m_free += d;
                    m_statistics.staticInUse -= d;
                    m_statistics.fragmentation -= d;
                }
                // One move per frame spreads the new uploads over several frames. m_moved stays
                // set, so the next frame walks on, until a pass that finds every buffer in place
                // clears it.
                if (!full)
                    return false;
            }
            expected += record->size;
        }
        m_moved = 0;
        return true;
    }

    void VertexBufferManagerOpenGLNV::EndFrame()
    {
        CompactStatic(false);
        VertexBufferManager::EndFrame();
    }

    bool VertexBufferManagerOpenGLNV::WriteDynamic(VertexType* type, const void* source, uint32_t vertexCount,
                                                   uint32_t stream, bool setArrays)
    {
        if (!type || m_dynamicCount == 0)
            return false;
        uint64_t length = uint64_t(vertexCount) * type->GetStride(stream);
        DynamicBuffer* current = &m_dynamic[m_current];
        if (length > current->size || (length && !source))
            return false;
        CountUpload(true, static_cast<uint32_t>(length));
        if (current->offset + length >= current->size)
        {
            // The fence goes behind the draws that read this buffer, so it must be set before
            // moving on. When the ring comes round, the test below tells whether the GPU has
            // passed it, and only if not does the CPU wait. A ring of one buffer waits for its own
            // draws in the same way.
            GL::glSetFenceNV(current->fence, GL::GL_ALL_COMPLETED_NV);
            m_current = current->next;
            current = &m_dynamic[m_current];
            ++m_statistics.dynamicSwaps;
            ++m_frameDynamicSwaps;
            if (!GL::glTestFenceNV(current->fence))
            {
                ++m_statistics.dynamicWaits;
                GL::glFinishFenceNV(current->fence);
            }
            current->offset = 0;
        }
        uint8_t* target = current->address + current->offset;
        if (length)
            std::memcpy(target, source, length);
        if (setArrays)
            SetVertexArrays(target, type, stream, stream == 0);
        current->offset += static_cast<uint32_t>(length);
        return true;
    }

    bool VertexBufferManagerOpenGLNV::WriteStatic(VertexType* type, StaticBufferData* buffer, const void* source,
                                                  uint32_t vertexCount, bool force, uint32_t stream, bool setArrays)
    {
        if (setArrays)
            SetVertexArrays(buffer->address, type, stream, stream == 0);
        if (force || buffer->notLoaded)
        {
            uint64_t length = uint64_t(vertexCount) * buffer->stride;
            if (length > buffer->size || (length && !source))
                return false;
            CountUpload(false, static_cast<uint32_t>(length));
            // The copy goes straight into memory the GPU may still be reading for an earlier draw.
            // The fence is the one DrawCompleteStatic sets after a draw, so waiting for it keeps
            // that draw's vertices intact.
            if (!GL::glTestFenceNV(buffer->fence))
            {
                ++m_statistics.staticWaits;
                ++buffer->waitCount;
                GL::glFinishFenceNV(buffer->fence);
            }
            if (length)
                std::memcpy(buffer->address, source, length);
            buffer->notLoaded = 0;
        }
        return true;
    }

    bool VertexBufferManagerOpenGLNV::SetDynamicVertices(VertexType* type, const void* source, uint32_t vertexCount,
                                                         int& out, bool setArrays)
    {
        out = 0;
        return WriteDynamic(type, source, vertexCount, 0, setArrays);
    }

    bool VertexBufferManagerOpenGLNV::SetVertices(VertexType* type, StaticVertexBuffer* buffer, const void* source,
                                                  uint32_t vertexCount, bool forceUpload, int& out, bool setArrays)
    {
        return SetStream(type, buffer, source, vertexCount, forceUpload, out, setArrays, 0);
    }

    bool VertexBufferManagerOpenGLNV::SetStream(VertexType* type, StaticVertexBuffer* buffer, const void* source,
                                                uint32_t vertexCount, bool forceUpload, int& out, bool setArrays,
                                                uint32_t stream)
    {
        out = 0;
        if (!buffer)
            return WriteDynamic(type, source, vertexCount, stream, setArrays);
        auto* record = dynamic_cast<StaticBufferData*>(buffer);
        return record && WriteStatic(type, record, source, vertexCount, forceUpload, stream, setArrays);
    }

    intptr_t VertexBufferManagerOpenGLNV::BindIndices(StaticVertexBuffer*, const void* indices, uint32_t indexCount,
                                                      bool, int& out)
    {
        out = 0;
        // The handle plays no part, as indices are drawn from the caller's memory. A null pointer
        // is accepted only with a count of 0; otherwise -1 reports failure.
        return indices || !indexCount ? reinterpret_cast<intptr_t>(indices) : -1;
    }

    void VertexBufferManagerOpenGLNV::DrawCompleteStatic(StaticVertexBuffer* buffer)
    {
        // Has to be called after the draw has been issued: a fence set earlier could complete
        // while the buffer is still being read. Null and handles of another kind are ignored.
        if (auto* record = dynamic_cast<StaticBufferData*>(buffer))
            GL::glSetFenceNV(record->fence, GL::GL_ALL_COMPLETED_NV);
    }

    void VertexBufferManagerOpenGLNV::DiscardDynamic()
    {
        // Leaves each buffer looking full, so the next write takes the normal swap path, including
        // its fence wait, instead of overwriting the current buffer in place.
        for (uint32_t i = 0; i < m_dynamicCount; ++i)
            m_dynamic[i].offset = m_dynamic[i].size;
    }
}
