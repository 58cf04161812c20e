/*
 * Keeps a chunk's vertices and indices in system arrays and mirrors them into device buffers that
 * the display allocates and draws from. Upload makes and fills whichever buffers are missing, and
 * the draw calls pass both the arrays and the buffers, with changed bits telling the display what
 * is stale. Prepared drawing splits this into PrepareDraw, any number of DrawPrepared calls and
 * EndPrepared. Clones share arrays and buffers by reference count, so a chunk must take its own
 * copy before its vertices are written. Buffers are freed through the display held in m_display,
 * which therefore has to outlive them.
 */
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"

#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/VertexBufferManager.h"
#include "Qov/RenderSystem/VertexType.h"

#include <algorithm>
#include <cstring>

namespace Qov
{
    GeometryChunkSingleStream::~GeometryChunkSingleStream()
    {
        if (m_vertexType)
            m_vertexType->Release();
        // Both buffers go back through m_display, so the chunk's reference on the display is
        // dropped last.
        ReleaseVertexBuffer();
        ReleaseIndexBuffer();
        SetVertexProgram(nullptr);
        if (m_display)
            m_display->Release();
    }

    // The new display is referenced before the old one is released. Buffers still held are not
    // moved, so CopyTo releases the target's buffers before calling this.
    void GeometryChunkSingleStream::SetCurrentDisplay(Display* display)
    {
        if (display == m_display)
            return;
        if (display)
            display->AddRef();
        if (m_display)
            m_display->Release();
        m_display = display;
    }

    void GeometryChunkSingleStream::ReleaseVertexBuffer()
    {
        if (m_vertexBuffer && m_display)
            m_display->FreeVertexBuffer(&m_vertexBuffer);
        m_vertexBuffer = nullptr;
    }

    void GeometryChunkSingleStream::ReleaseIndexBuffer()
    {
        if (m_indexBuffer && m_display)
            m_display->FreeIndexBuffer(&m_indexBuffer);
        m_indexBuffer = nullptr;
    }

    // Referencing first makes it harmless to set the type already held, even when the chunk has
    // its last reference.
    void GeometryChunkSingleStream::SetVertexType(VertexType* type)
    {
        if (type)
            type->AddRef();
        if (m_vertexType)
            m_vertexType->Release();
        m_vertexType = type;
    }

    VertexType* GeometryChunkSingleStream::GetVertexTypeFor(Display& display)
    {
        // The display's type is looked up once and then kept; the result stays null if the display
        // has none for this layout, which Upload checks.
        if (!m_vertexType)
            SetVertexType(display.GetVertexType(GetLayout()));
        return m_vertexType;
    }

    // Without keepDeviceData the device copy is also marked invalid, which makes a later
    // RefreshInvalidParts act on this chunk.
    void GeometryChunkSingleStream::SetClientArrays(bool keepDeviceData)
    {
        m_flags |= kClientArrays;
        if (!keepDeviceData)
            m_flags |= kBufferMode | kDeviceDataInvalid;
    }

    void GeometryChunkSingleStream::SetBufferMode(int32_t mode, bool valid)
    {
        // A valid call only clears the invalid bit and ignores the mode. Otherwise mode -3 sets
        // buffer mode and leaves the invalid bit as it was, while other modes set both.
        if (valid)
            m_flags &= ~kDeviceDataInvalid;
        else if (mode == -3)
            m_flags |= kBufferMode;
        else
            m_flags |= kBufferMode | kDeviceDataInvalid;
    }

    uint32_t GeometryChunkSingleStream::VertexBufferFlags() const
    {
        // Bit 0 says the vertices changed, and chunk flags from bit 25 up move down to bit 8 up.
        // With kVerticesChanged and kCreatorBit set the result is 1 | 256 = 257.
        return ((m_flags & kVerticesChanged) ? 1u : 0u) | (m_flags >> 25) << 8;
    }

    uint32_t GeometryChunkSingleStream::IndexBufferFlags() const
    {
        return ((m_flags & kIndicesChanged) ? 1u : 0u) | (m_flags >> 17) << 8;
    }

    void GeometryChunkSingleStream::Draw(Display& display)
    {
        if (m_vertexCapacity == 0)
            return;
        VertexType* type = m_vertexType;
        if ((m_flags & kClientArrays) && (m_flags & kStatic))
        {
            // This path returns before the changed bits are cleared, so a later draw through the
            // buffers still sees them.
            display.DrawIndexedClient({type, GetPrimitiveKind(), m_primitiveCount, GetVertexData(), m_vertexCount,
                                       m_indices.Data(), m_indexCount});
            return;
        }
        display.DrawIndexed({type, GetPrimitiveKind(), m_primitiveCount, GetVertexData(), m_vertexCapacity,
                             m_indices.Data(), m_indexCount, m_vertexBuffer, VertexBufferFlags(), m_indexBuffer,
                             IndexBufferFlags()});
        MarkIndicesChanged(false);
        MarkChanged(false);
    }

    void GeometryChunkSingleStream::DrawWith(Display& display, const uint16_t* indices, uint32_t indexCount,
                                             uint32_t primitiveCount, int32_t primitiveKind)
    {
        if (m_vertexCapacity == 0)
            return;
        if (m_flags & kClientArrays)
        {
            display.DrawIndexedClient(
                {m_vertexType, primitiveKind, primitiveCount, GetVertexData(), m_vertexCount, indices, indexCount});
            return;
        }
        // The caller's indices have no device buffer, hence the null. The chunk's own indices are
        // not drawn, so only the vertex bit is cleared and kIndicesChanged stays pending.
        display.DrawIndexed({m_vertexType, primitiveKind, primitiveCount, GetVertexData(), m_vertexCapacity, indices,
                             indexCount, m_vertexBuffer, VertexBufferFlags(), nullptr, 0});
        MarkChanged(false);
    }

    bool GeometryChunkSingleStream::PrepareDraw(Display& display, const uint16_t* indices, uint32_t indexCount)
    {
        // Null indices select the chunk's own index array and buffer; otherwise the caller's
        // indices go without a buffer.
        VertexSource source{GetVertexData(), m_vertexBuffer, (m_flags & kVerticesChanged) ? 1u : 0u};
        bool ok = indices ? display.PrepareDraw(m_vertexType, &source, 1, m_vertexCapacity, nullptr, indices,
                                                indexCount, IndexBufferFlags())
                          : display.PrepareDraw(m_vertexType, &source, 1, m_vertexCapacity, m_indexBuffer,
                                                m_indices.Data(), m_indexCount, IndexBufferFlags());
        // A failed prepare leaves the changed bits set, so the next attempt still reports them.
        if (!ok)
            return false;
        if ((m_flags & kStatic) && !(m_flags & kClientArrays))
            m_flags &= ~(kVerticesChanged | kIndicesChanged);
        return true;
    }

    void GeometryChunkSingleStream::DrawPrepared(Display& display)
    {
        display.DrawPrepared(GetPrimitiveKind(), m_primitiveCount);
    }

    void GeometryChunkSingleStream::DrawPreparedWith(Display& display, uint32_t primitiveCount, int32_t primitiveKind)
    {
        display.DrawPrepared(primitiveKind, primitiveCount);
    }

    bool GeometryChunkSingleStream::EndPrepared(Display& display) { return display.EndPreparedDraws(); }

    void GeometryChunkSingleStream::CopyTo(GeometryChunkSingleStream& other) const
    {
        GeometryChunk::CopyTo(other);
        // The target's old buffers must go while it still holds the display that made them, so
        // this comes before SetCurrentDisplay.
        other.ReleaseVertexBuffer();
        other.ReleaseIndexBuffer();
        // The copy holds its own reference on each buffer, so either chunk may go first.
        if (m_vertexBuffer)
            m_vertexBuffer->AddRef();
        if (m_indexBuffer)
            m_indexBuffer->AddRef();
        other.SetCurrentDisplay(m_display);
        other.m_vertexBuffer = m_vertexBuffer;
        other.m_indexBuffer = m_indexBuffer;
        other.SetVertexType(m_vertexType);
        other.SetVertexProgram(m_vertexProgram);
    }

    GeometryChunkPacked::GeometryChunkPacked(int32_t layout, uint32_t vertexCount, uint32_t primitiveCount,
                                             uint32_t indexCount, uint32_t faceCount, uint32_t flags)
        : GeometryChunkSingleStream(vertexCount, primitiveCount, indexCount, faceCount, flags), m_layout(layout),
          m_layoutType(NewPredefinedVertexType(layout))
    {
        // A layout without a predefined type gives stride 0. The array never has zero size: 0
        // vertices of stride 32 still allocate 32 bytes, and stride 0 counts as 1 byte.
        m_stride = m_layoutType ? m_layoutType->GetStride(0) : 0;
        m_vertices = SharedArray<uint8_t>::Create(std::max(vertexCount, 1u) * std::max(m_stride, 1u));
    }

    // The stride comes from the caller instead of the layout's type, so a record may differ in
    // size from the predefined one.
    GeometryChunkPacked::GeometryChunkPacked(int32_t layout, uint32_t stride, uint32_t vertexCount,
                                             uint32_t primitiveCount, uint32_t indexCount, uint32_t faceCount,
                                             uint32_t flags)
        : GeometryChunkSingleStream(vertexCount, primitiveCount, indexCount, faceCount, flags), m_layout(layout),
          m_stride(stride), m_layoutType(NewPredefinedVertexType(layout))
    {
        m_vertices = SharedArray<uint8_t>::Create(std::max(vertexCount, 1u) * std::max(m_stride, 1u));
    }

    void GeometryChunkSingleStream::RefreshInvalidParts()
    {
        if (!IsDeviceDataValid())
            MakeVerticesUnique();
    }

    GeometryChunk* GeometryChunkPacked::Create(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                               uint32_t faceCount) const
    {
        return new GeometryChunkPacked(m_layout, vertexCount, primitiveCount, indexCount, faceCount, m_flags);
    }

    // The vertex array is shared, not copied; whichever chunk first asks for write access through
    // GetVertexDataForWrite separates itself.
    void GeometryChunkPacked::ShareInto(GeometryChunkPacked& copy) const
    {
        CopyTo(copy);
        copy.m_vertices = m_vertices;
    }

    GeometryChunkPacked::~GeometryChunkPacked()
    {
        if (m_layoutType)
            m_layoutType->Release();
    }

    GeometryChunkPacked* GeometryChunkPacked::Clone() const
    {
        // The counts of zero are placeholders: ShareInto replaces the chunk's state and its
        // one-record array.
        auto* copy = new GeometryChunkPacked(m_layout, 0, 0, 0, 0, 0);
        ShareInto(*copy);
        return copy;
    }

    uint8_t* GeometryChunkPacked::GetVertexDataForWrite()
    {
        // Pointers obtained earlier from GetVertexData may refer to the shared array after this,
        // so writers should use the returned one.
        if (m_vertices.ShareCount() > 1)
            MakeVerticesUnique();
        return m_vertices.Data();
    }

    // Copies the array even when nobody shares it. A device buffer may be shared with a clone too,
    // so this chunk gives up its handle and uploads a new one from its own copy; a chunk that had
    // no buffer gets none here.
    void GeometryChunkPacked::MakeVerticesUnique()
    {
        m_vertices = SharedArray<uint8_t>::Create(m_vertices.Data(), m_vertices.Count());
        if (m_vertexBuffer)
        {
            ReleaseVertexBuffer();
            if (m_display)
                Upload(*m_display);
        }
    }

    void GeometryChunkPacked::SetVertexCount(uint32_t count)
    {
        ReleaseVertexBuffer();
        SharedArray<uint8_t> fresh = SharedArray<uint8_t>::Create(std::max(count, 1u) * std::max(m_stride, 1u));
        // Growing from 8 to 12 keeps 8 records and shrinking to 3 keeps 3. The data goes into a
        // new array, so clones keep the old one at its old size. The device buffer was released
        // because it was sized for the old capacity, and a new one needs another Upload.
        uint32_t keep = std::min(m_vertexCapacity, count);
        if (keep)
            std::memcpy(fresh.Data(), m_vertices.Data(), uint64_t(keep) * m_stride);
        m_vertices = fresh;
        m_vertexCount = m_vertexCapacity = count;
    }

    bool GeometryChunkPacked::Upload(Display& display)
    {
        // Set before allocating, so that the buffers made below can be freed through this display.
        SetCurrentDisplay(&display);
        VertexBufferManager* buffers = display.GetVertexBufferManager();
        // A buffer that already exists is neither refilled nor resized here.
        if (!(m_flags & kClientArrays) && !m_vertexBuffer)
        {
            VertexType* type = GetVertexTypeFor(display);
            if (!type || !buffers)
                return false;
            // The buffer is sized for the capacity, but only m_vertexCount records are filled.
            m_vertexBuffer = display.AllocateVertexBuffer(m_vertexCapacity, type->GetStride(0));
            if (!m_vertexBuffer)
                return false;
            if (!buffers->FillBuffer(type, m_vertexBuffer, m_vertices.Data(), m_vertexCount))
            {
                // An unfilled buffer left in the handle would pass the next upload with nothing in it.
                display.FreeVertexBuffer(&m_vertexBuffer);
                m_vertexBuffer = nullptr;
                return false;
            }
        }
        if (!(m_flags & kStatic) && !m_indexBuffer && !m_indices.IsNull())
        {
            if (!buffers)
                return false;
            m_indexBuffer = display.AllocateIndexBuffer(m_indices.Count(), false);
            if (!m_indexBuffer)
                return false;
            if (!buffers->FillBuffer(nullptr, m_indexBuffer, m_indices.Data(), m_indexCount))
            {
                // The vertex buffer made above stays when the index part fails, so a repeated
                // Upload retries only the indices.
                display.FreeIndexBuffer(&m_indexBuffer);
                m_indexBuffer = nullptr;
                return false;
            }
        }
        return true;
    }
}
