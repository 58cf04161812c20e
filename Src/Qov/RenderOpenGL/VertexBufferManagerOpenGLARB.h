#pragma once
// "ARB": every vertex and index buffer is a GL buffer object. A ring of equally sized dynamic buffers takes the
// data that changes every draw; static buffers are filled from the caller's memory when forced or not yet
// loaded. The budget bounds the total of all buffer objects.
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGL.h"

namespace Qov
{
    class VertexBufferManagerOpenGLARB : public VertexBufferManagerOpenGLPlugin
    {
    public:
        static constexpr uint32_t kMaxDynamicBuffers = 4;

        struct DynamicBuffer
        {
            GL::GLuint name = 0;
            uint32_t size = 0;
            uint32_t offset = 0;
            uint32_t next = 0;
        };

        class StaticBufferData : public StaticVertexBuffer
        {
        public:
            GL::GLuint name = 0;
            uint32_t size = 0;
            uint32_t elementSize = 0;   // the vertex stride, or 2 or 4 for indices
            uint8_t notLoaded = 1;
            uint8_t vertex = 1;         // array buffer; element-array buffer when 0

        protected:
            ~StaticBufferData() override = default;
        };

        VertexBufferManagerOpenGLARB() = default;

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
        intptr_t UnbindIndices(intptr_t value) override;
        void DiscardDynamic() override;
        void EndFrame() override { VertexBufferManager::EndFrame(); }

        // Fills dynamic record index with a buffer object of size bytes; false when none can be had.
        virtual bool CreateDynamicBuffer(uint32_t index, uint32_t size, uint32_t next);
        // A buffer object of size bytes within the budget, or 0.
        virtual GL::GLuint CreateBufferObject(uint32_t size, bool isStatic, bool vertex);

        uint32_t GetDynamicBufferCount() const { return m_dynamicCount; }
        const DynamicBuffer& GetDynamicBuffer(uint32_t index) const { return m_dynamic[index % kMaxDynamicBuffers]; }
        uint32_t GetCurrentDynamic() const { return m_current; }
        uint32_t GetBudgetLeft() const { return m_budgetLeft; }
        uint64_t GetStaticBufferCount() const { return m_static.Size(); }

    protected:
        ~VertexBufferManagerOpenGLARB() override;
        uint32_t GetFreeMemory() const override { return m_budgetLeft; }

    private:
        bool WriteDynamic(VertexType* type, const void* source, uint32_t vertexCount, uint32_t stream, bool setArrays);
        bool WriteStatic(VertexType* type, StaticBufferData* buffer, const void* source, uint32_t vertexCount,
                         bool force, uint32_t stream, bool setArrays);
        StaticVertexBuffer* CreateStatic(uint64_t bytes, uint32_t elementSize, bool vertex);
        void ReleaseStatic(StaticVertexBuffer*& buffer);

        uint32_t m_budgetLeft = 0;
        uint32_t m_dynamicCount = 2;
        uint32_t m_current = 0;
        DynamicBuffer m_dynamic[kMaxDynamicBuffers];
        SegmentedList<StaticBufferData*, 13> m_static;
    };
}
