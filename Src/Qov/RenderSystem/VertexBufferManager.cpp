#include "Qov/RenderSystem/VertexBufferManager.h"

#include <cstring>

namespace Qov
{
    DisplayBuffer::DisplayBuffer(uint32_t count, uint32_t elementSize)
        : m_count(count), m_elementSize(elementSize),
          m_data(new uint8_t[uint64_t(count) * elementSize > 0 ? uint64_t(count) * elementSize : 1]())
    {
    }

    DisplayBuffer::~DisplayBuffer() { delete[] m_data; }

    bool DisplayBuffer::Fill(const void* source, uint32_t count)
    {
        if (count > m_count || (count && !source))
            return false;
        if (count)
            std::memcpy(m_data, source, uint64_t(count) * m_elementSize);
        return true;
    }

    DisplayBuffer* HeapVertexBufferManager::Allocate(uint32_t count, uint32_t elementSize)
    {
        uint64_t bytes = uint64_t(count) * elementSize;
        if (elementSize == 0 || bytes > kMaxBytes)
            return nullptr;
        ++m_live;
        return new DisplayBuffer(count, elementSize);
    }

    void HeapVertexBufferManager::Free(DisplayBuffer** buffer)
    {
        if (!buffer || !*buffer)
            return;
        delete *buffer;
        *buffer = nullptr;
        --m_live;
    }

    DisplayBuffer* HeapVertexBufferManager::AllocateVertexBuffer(uint32_t vertexCount, uint32_t stride)
    {
        return Allocate(vertexCount, stride);
    }

    void HeapVertexBufferManager::FreeVertexBuffer(DisplayBuffer** buffer) { Free(buffer); }

    DisplayBuffer* HeapVertexBufferManager::AllocateIndexBuffer(uint32_t indexCount, bool indices32)
    {
        return Allocate(indexCount, indices32 ? 4 : 2);
    }

    void HeapVertexBufferManager::FreeIndexBuffer(DisplayBuffer** buffer) { Free(buffer); }

    bool HeapVertexBufferManager::FillBuffer(DisplayBuffer* buffer, const void* data, uint32_t count)
    {
        return buffer && buffer->Fill(data, count);
    }
}
