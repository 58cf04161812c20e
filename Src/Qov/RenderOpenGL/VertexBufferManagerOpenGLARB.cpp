/*
 * Puts vertex and index data into GL buffer objects and charges each one against a single byte
 * budget. Initialise must run first: it loads the budget and creates the dynamic ring, so static
 * buffers get what the ring leaves over. A set call with a static buffer binds it and uploads if
 * needed; one without a buffer appends the vertices to the current ring buffer and points the
 * arrays at that offset. Static records are listed in m_static, which lets the destructor delete
 * the GL objects of buffers that were never released.
 */
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGLARB.h"

#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderSystem/VertexType.h"

namespace Qov
{
    VertexBufferManagerOpenGLARB::~VertexBufferManagerOpenGLARB()
    {
        for (DynamicBuffer& d : m_dynamic)
            if (d.name)
                GL::glDeleteBuffersARB(1, &d.name);
        // Zeroing the name before the reference is dropped matters when someone else still holds
        // the record: it then outlives the manager without naming a deleted GL object. The list
        // adds no reference of its own, so this one Release per record balances its creation.
        for (StaticBufferData* record : m_static)
        {
            GL::glDeleteBuffersARB(1, &record->name);
            record->name = 0;
            record->Release();
        }
    }

    void VertexBufferManagerOpenGLARB::ReadSettings(const Options* options)
    {
        VertexBufferManagerOpenGLPlugin::ReadSettings(options);
        if (!options)
            return;
        // The clamp keeps every later index inside m_dynamic: -1 becomes 0 and 9 becomes 4. With a
        // count of 0 there is no ring, and WriteDynamic refuses all vertices. The settings must be
        // read before Initialise builds the ring from this count.
        int count = static_cast<int>(m_dynamicCount);
        options->GetInt("NumDynamicVertexBuffers", count, count);
        m_dynamicCount = count < 0 ? 0u : count > int(kMaxDynamicBuffers) ? kMaxDynamicBuffers : uint32_t(count);
    }

    bool VertexBufferManagerOpenGLARB::Initialise(Display* display, const Options* options)
    {
        if (!VertexBufferManagerOpenGLPlugin::Initialise(display, options))
            return false;
        // The budget has to be set before the first buffer is created, because CreateBufferObject
        // draws on it. Each buffer links to the following one and the last back to 0, so three
        // buffers run 0, 1, 2, 0. The static capacity is taken only after the ring is paid for: a
        // 16 MB budget with two 1 MB dynamic buffers leaves 14 MB.
        m_budgetLeft = m_maxAGPVertexBufferSize;
        for (uint32_t i = 0; i < m_dynamicCount; ++i)
            if (!CreateDynamicBuffer(i, m_dynamicVertexBufferSize, i + 1 < m_dynamicCount ? i + 1 : 0))
                return false;
        m_current = 0;
        m_statistics.staticCapacity = m_budgetLeft;
        m_statistics.staticInUse = 0;
        return true;
    }

    bool VertexBufferManagerOpenGLARB::CreateDynamicBuffer(uint32_t index, uint32_t size, uint32_t next)
    {
        if (index >= kMaxDynamicBuffers)
            return false;
        GL::GLuint name = CreateBufferObject(size, false, true);
        m_dynamic[index] = {name, size, 0, next};
        return name != 0;
    }

    GL::GLuint VertexBufferManagerOpenGLARB::CreateBufferObject(uint32_t size, bool isStatic, bool vertex)
    {
        GL::GLenum target = vertex ? GL::GL_ARRAY_BUFFER_ARB : GL::GL_ELEMENT_ARRAY_BUFFER_ARB;
        // Tested before a name is generated, so a refusal leaves nothing to undo. It also keeps
        // the unsigned subtraction further down from wrapping below zero.
        if (size > m_budgetLeft)
            return 0;
        GL::GLuint name = 0;
        GL::glGenBuffersARB(1, &name);
        if (!name)
            return 0;
        GL::glBindBufferARB(target, name);
        // Reads away an error left by an earlier call, which the check after glBufferDataARB would
        // otherwise blame on this allocation. The budget is charged only once that check has
        // passed.
        GL::glGetError();
        GL::glBufferDataARB(target, static_cast<GL::GLsizeiptr>(size), nullptr,
                            isStatic ? GL::GL_STATIC_DRAW_ARB : GL::GL_DYNAMIC_DRAW_ARB);
        if (GL::glGetError() != GL::GL_NO_ERROR)
        {
            GL::glDeleteBuffersARB(1, &name);
            return 0;
        }
        m_budgetLeft -= size;
        if (isStatic)
            m_statistics.staticInUse += size;
        return name;
    }

    StaticVertexBuffer* VertexBufferManagerOpenGLARB::CreateStatic(uint64_t bytes, uint32_t elementSize, bool vertex)
    {
        // Callers multiply in 64 bits so that this test sees the true size: 300,000,000 vertices
        // of 16 bytes are 4,800,000,000 bytes and are refused, where a 32-bit product would have
        // wrapped to 505,032,704 and made a buffer far too small.
        if (bytes > UINT32_MAX)
            return nullptr;
        GL::GLuint name = CreateBufferObject(static_cast<uint32_t>(bytes), true, vertex);
        if (!name)
            return nullptr;
        auto* record = new StaticBufferData();
        record->name = name;
        record->size = static_cast<uint32_t>(bytes);
        record->elementSize = elementSize;
        record->vertex = vertex;
        m_static.PushBack(record);
        return record;
    }

    StaticVertexBuffer* VertexBufferManagerOpenGLARB::CreateVertexBuffer(uint32_t count, uint32_t stride)
    {
        return CreateStatic(uint64_t(count) * stride, stride, true);
    }

    StaticVertexBuffer* VertexBufferManagerOpenGLARB::CreateIndexBuffer(uint32_t count, bool wide)
    {
        return CreateStatic(uint64_t(count) * (wide ? 4 : 2), wide ? 4 : 2, false);
    }

    void VertexBufferManagerOpenGLARB::ReleaseStatic(StaticVertexBuffer*& buffer)
    {
        auto* record = dynamic_cast<StaticBufferData*>(buffer);
        if (!record)
            return;
        // While others still hold the buffer only a reference is dropped; the GL object, the list
        // entry and the budget share go with the last one. In that last case the size and name are
        // read before Release, which may destroy the record.
        if (record->RefCount() > 1)
        {
            record->Release();
            return;
        }
        m_budgetLeft += record->size;
        m_statistics.staticInUse -= record->size;
        for (auto it = m_static.Begin(); !it.IsEnd(); ++it)
            if (*it == record)
            {
                m_static.Erase(it);
                break;
            }
        GL::glDeleteBuffersARB(1, &record->name);
        record->Release();
        buffer = nullptr;
    }

    void VertexBufferManagerOpenGLARB::ReleaseVertexBuffer(StaticVertexBuffer*& buffer) { ReleaseStatic(buffer); }
    void VertexBufferManagerOpenGLARB::ReleaseIndexBuffer(StaticVertexBuffer*& buffer) { ReleaseStatic(buffer); }

    bool VertexBufferManagerOpenGLARB::WriteDynamic(VertexType* type, const void* source, uint32_t vertexCount,
                                                    uint32_t stream, bool setArrays)
    {
        if (!type || m_dynamicCount == 0)
            return false;
        // Computed in 64 bits so that a huge count cannot wrap to a small length and pass the size
        // test. Data larger than one ring buffer is refused, since a write is never split over
        // two.
        uint64_t length = uint64_t(vertexCount) * type->GetStride(stream);
        DynamicBuffer* current = &m_dynamic[m_current];
        if (length > current->size || (length && !source))
            return false;
        CountUpload(true, static_cast<uint32_t>(length));
        // An exact fit moves on too: the buffer the draw will read is then never one the writer has just filled.
        if (current->offset + length >= current->size)
        {
            // With a size of 1000 and an offset of 600, 300 bytes stay in this buffer and end at
            // 900, while 400 bytes would reach 1000 and so start at offset 0 of the next one. The
            // reset discards what that buffer held from the previous round.
            m_current = current->next;
            current = &m_dynamic[m_current];
            current->offset = 0;
            ++m_statistics.dynamicSwaps;
            ++m_frameDynamicSwaps;
        }
        GL::glBindBufferARB(GL::GL_ARRAY_BUFFER_ARB, current->name);
        GL::glBufferSubDataARB(GL::GL_ARRAY_BUFFER_ARB, current->offset, static_cast<GL::GLsizeiptr>(length), source);
        // GL takes an array pointer as an offset into the array buffer bound at the time of the
        // call, so the bind above must come first. Stream 0 also applies the client-array mask and
        // should therefore be set before the other streams.
        if (setArrays)
            SetVertexArrays(reinterpret_cast<const void*>(uintptr_t(current->offset)), type, stream, stream == 0);
        current->offset += static_cast<uint32_t>(length);
        return true;
    }

    bool VertexBufferManagerOpenGLARB::WriteStatic(VertexType* type, StaticBufferData* buffer, const void* source,
                                                   uint32_t vertexCount, bool force, uint32_t stream, bool setArrays)
    {
        GL::glBindBufferARB(GL::GL_ARRAY_BUFFER_ARB, buffer->name);
        if (setArrays)
            SetVertexArrays(nullptr, type, stream, stream == 0);
        if (force || buffer->notLoaded)
        {
            uint64_t length = uint64_t(vertexCount) * buffer->elementSize;
            if (length > buffer->size || (length && !source))
                return false;
            CountUpload(false, static_cast<uint32_t>(length));
            GL::glBufferSubDataARB(GL::GL_ARRAY_BUFFER_ARB, 0, static_cast<GL::GLsizeiptr>(length), source);
            // Cleared only after the upload, so a call that failed on its length or source tries
            // again next time. The length uses the stride given at creation, not that of the type.
            buffer->notLoaded = 0;
        }
        return true;
    }

    bool VertexBufferManagerOpenGLARB::SetDynamicVertices(VertexType* type, const void* source, uint32_t vertexCount,
                                                          int& out, bool setArrays)
    {
        out = 0;
        return WriteDynamic(type, source, vertexCount, 0, setArrays);
    }

    bool VertexBufferManagerOpenGLARB::SetVertices(VertexType* type, StaticVertexBuffer* buffer, const void* source,
                                                   uint32_t vertexCount, bool forceUpload, int& out, bool setArrays)
    {
        return SetStream(type, buffer, source, vertexCount, forceUpload, out, setArrays, 0);
    }

    bool VertexBufferManagerOpenGLARB::SetStream(VertexType* type, StaticVertexBuffer* buffer, const void* source,
                                                 uint32_t vertexCount, bool forceUpload, int& out, bool setArrays,
                                                 uint32_t stream)
    {
        out = 0;
        if (!buffer)
            return WriteDynamic(type, source, vertexCount, stream, setArrays);
        auto* record = dynamic_cast<StaticBufferData*>(buffer);
        return record && record->vertex && WriteStatic(type, record, source, vertexCount, forceUpload, stream, setArrays);
    }

    intptr_t VertexBufferManagerOpenGLARB::BindIndices(StaticVertexBuffer* buffer, const void* indices,
                                                       uint32_t indexCount, bool forceUpload, int& out)
    {
        out = 0;
        if (!buffer)
        {
            // With an element buffer still bound, GL would read the caller's address as an offset
            // into it. The result is what the draw passes as its index pointer: the address here,
            // 0 for a buffer object, and -1 for failure.
            GL::glBindBufferARB(GL::GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
            return indices || !indexCount ? reinterpret_cast<intptr_t>(indices) : -1;
        }
        auto* record = dynamic_cast<StaticBufferData*>(buffer);
        if (!record || record->vertex)
            return -1;
        // The draw reads indexCount indices from the buffer whether or not they are uploaded now.
        uint64_t length = uint64_t(indexCount) * record->elementSize;
        if (length > record->size)
            return -1;
        GL::glBindBufferARB(GL::GL_ELEMENT_ARRAY_BUFFER_ARB, record->name);
        if (forceUpload || record->notLoaded)
        {
            if (length && !indices)
                return -1;
            CountUpload(false, static_cast<uint32_t>(length));
            GL::glBufferSubDataARB(GL::GL_ELEMENT_ARRAY_BUFFER_ARB, 0, static_cast<GL::GLsizeiptr>(length), indices);
            record->notLoaded = 0;
        }
        return 0;
    }

    intptr_t VertexBufferManagerOpenGLARB::UnbindIndices(intptr_t value)
    {
        GL::glBindBufferARB(GL::GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        return value;
    }

    void VertexBufferManagerOpenGLARB::DiscardDynamic()
    {
        // A full offset makes the next write, whatever its length, fail to fit and move to the
        // following buffer, where the offset restarts at 0.
        for (uint32_t i = 0; i < m_dynamicCount; ++i)
            m_dynamic[i].offset = m_dynamic[i].size;
    }
}
