#pragma once
// "NVidiaBasic": one block of vertex memory declared as the vertex array range, carved from the front. A ring
// of dynamic buffers comes first, static buffers follow in creation order; a released buffer leaves a hole that
// compaction closes (one buffer per frame, or all at once after a level), re-marking moved buffers not loaded so
// they are filled again from the caller's memory. Fences tell when the GPU no longer reads a buffer. Indices
// stay in the caller's memory.
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGL.h"

#include <thread>

namespace Qov
{
    class VertexBufferManagerOpenGLNV : public VertexBufferManagerOpenGLPlugin
    {
    public:
        static constexpr uint32_t kMaxDynamicBuffers = 4;
        static constexpr uint32_t kDefaultMinimum = 1048576;
        static constexpr uint32_t kAllocationStep = 1048576;

        struct DynamicBuffer
        {
            uint8_t* address = nullptr;
            uint32_t size = 0;
            uint32_t offset = 0;
            GL::GLuint fence = 0;
            uint32_t next = 0;
        };

        class StaticBufferData : public StaticVertexBuffer
        {
        public:
            uint8_t* address = nullptr;
            uint32_t size = 0;
            uint32_t stride = 0;
            GL::GLuint fence = 0;
            uint8_t notLoaded = 1;
            uint32_t waitCount = 0;

        protected:
            ~StaticBufferData() override = default;
        };

        VertexBufferManagerOpenGLNV() = default;

        bool Initialise(Display* display, const Options* options) override;
        void ReadSettings(const Options* options) override;
        bool IsAvailable() const override { return true; }
        StaticVertexBuffer* CreateVertexBuffer(uint32_t count, uint32_t stride) override;
        StaticVertexBuffer* CreateIndexBuffer(uint32_t count, bool wide) override;
        void ReleaseVertexBuffer(StaticVertexBuffer*& buffer) override;
        void ReleaseIndexBuffer(StaticVertexBuffer*& buffer) override;
        bool SetVertices(VertexType* type, StaticVertexBuffer* buffer, const void* source, uint32_t vertexCount,
                         bool forceUpload, int& out, bool setArrays) override;
        bool SetDynamicVertices(VertexType* type, const void* source, uint32_t vertexCount, int& out,
                                bool setArrays) override;
        bool SetStream(VertexType* type, StaticVertexBuffer* buffer, const void* source, uint32_t vertexCount,
                       bool forceUpload, int& out, bool setArrays, uint32_t stream) override;
        intptr_t BindIndices(StaticVertexBuffer* buffer, const void* indices, uint32_t indexCount, bool forceUpload,
                             int& out) override;
        intptr_t UnbindIndices(intptr_t value) override { return value; }
        void DrawCompleteStatic(StaticVertexBuffer* buffer) override;
        void DrawCompleteDynamic(VertexType*) override {}
        void Compact() override { CompactStatic(true); }
        void DiscardDynamic() override;
        void EndFrame() override;

        virtual bool CreateDynamicBuffer(uint32_t index, uint32_t size, uint32_t next);
        // An address in the block for size bytes, or null.
        virtual uint8_t* CarveMemory(uint32_t size);
        virtual bool AllocateRange();
        // Closes the holes of the static area: all of them, or up to the first buffer that moves. True when the
        // walk went through.
        bool CompactStatic(bool full);

        uint8_t* GetBlock() const { return m_block; }
        uint8_t* GetCursor() const { return m_cursor; }
        uint32_t GetFreeBytes() const { return m_free; }
        uint8_t* GetStaticStart() const { return m_staticStart; }
        uint32_t GetMinimum() const { return m_minimum; }
        uint32_t GetDynamicBufferCount() const { return m_dynamicCount; }
        const DynamicBuffer& GetDynamicBuffer(uint32_t index) const { return m_dynamic[index % kMaxDynamicBuffers]; }
        uint32_t GetCurrentDynamic() const { return m_current; }
        const SegmentedList<StaticBufferData*, 13>& GetStaticBuffers() const { return m_static; }

    protected:
        ~VertexBufferManagerOpenGLNV() override;
        uint32_t GetFreeMemory() const override { return m_free; }

    private:
        bool WriteDynamic(VertexType* type, const void* source, uint32_t vertexCount, uint32_t stream, bool setArrays);
        bool WriteStatic(VertexType* type, StaticBufferData* buffer, const void* source, uint32_t vertexCount,
                         bool force, uint32_t stream, bool setArrays);

        uint8_t* m_block = nullptr;
        uint8_t* m_cursor = nullptr;
        uint32_t m_free = 0;
        uint32_t m_minimum = kDefaultMinimum;
        std::thread::id m_thread;
        uint8_t m_moved = 0;
        uint8_t* m_staticStart = nullptr;
        uint32_t m_dynamicCount = 2;
        StaticVertexBuffer* m_indexPlaceholder = nullptr;
        uint32_t m_current = 0;
        DynamicBuffer m_dynamic[kMaxDynamicBuffers];
        SegmentedList<StaticBufferData*, 13> m_static;
    };
}
