#pragma once
// The display's allocator of device vertex and index buffers. Drivers supply their own; HeapVertexBufferManager
// keeps the buffers in process memory for displays without a device.
#include <cstdint>

namespace Qov
{
    class DisplayBuffer
    {
    public:
        DisplayBuffer(uint32_t count, uint32_t elementSize);
        virtual ~DisplayBuffer();
        DisplayBuffer(const DisplayBuffer&) = delete;
        DisplayBuffer& operator=(const DisplayBuffer&) = delete;

        uint32_t GetCount() const { return m_count; }
        uint32_t GetElementSize() const { return m_elementSize; }
        uint8_t* GetData() const { return m_data; }
        // Copies count elements from the first; false when they do not fit.
        bool Fill(const void* source, uint32_t count);

    private:
        uint32_t m_count;
        uint32_t m_elementSize;
        uint8_t* m_data;
    };

    class VertexBufferManager
    {
    public:
        virtual ~VertexBufferManager() = default;
        virtual DisplayBuffer* AllocateVertexBuffer(uint32_t vertexCount, uint32_t stride) = 0;
        // Frees the buffer and clears the caller's pointer.
        virtual void FreeVertexBuffer(DisplayBuffer** buffer) = 0;
        virtual DisplayBuffer* AllocateIndexBuffer(uint32_t indexCount, bool indices32) = 0;
        virtual void FreeIndexBuffer(DisplayBuffer** buffer) = 0;
        // Copies count elements into the buffer; false when they do not fit.
        virtual bool FillBuffer(DisplayBuffer* buffer, const void* data, uint32_t count) = 0;
        virtual void EndFrame() {}
    };

    class HeapVertexBufferManager : public VertexBufferManager
    {
    public:
        // Sizes above this many bytes are refused (null), as a device would refuse them.
        static constexpr uint64_t kMaxBytes = uint64_t(256) << 20;

        DisplayBuffer* AllocateVertexBuffer(uint32_t vertexCount, uint32_t stride) override;
        void FreeVertexBuffer(DisplayBuffer** buffer) override;
        DisplayBuffer* AllocateIndexBuffer(uint32_t indexCount, bool indices32) override;
        void FreeIndexBuffer(DisplayBuffer** buffer) override;
        bool FillBuffer(DisplayBuffer* buffer, const void* data, uint32_t count) override;
        void EndFrame() override { ++m_frames; }

        uint32_t GetLiveBuffers() const { return m_live; }
        uint32_t GetFrames() const { return m_frames; }

    private:
        DisplayBuffer* Allocate(uint32_t count, uint32_t elementSize);
        void Free(DisplayBuffer** buffer);

        uint32_t m_live = 0;
        uint32_t m_frames = 0;
    };
}
