#pragma once
// The display's keeper of vertex and index memory. Every draw hands its data to the one manager of the display,
// which places it where the device reads it and sets the arrays of the draw. Device drivers bring their own
// managers; SystemMemoryVertexBufferManager keeps everything in process memory, for displays without a device
// and for drivers that have no buffer objects.
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/RenderSystem/DisplayTypes.h"

#include <cstdint>

namespace Qov
{
    class Display;
    class Options;
    class VertexType;

    // A counted handle of one static vertex or index buffer. Callers treat it as opaque and give it back to the
    // manager that made it.
    class StaticVertexBuffer : public ReferenceCount
    {
    protected:
        ~StaticVertexBuffer() override = default;
    };

    // A static buffer in process memory: count elements of elementSize bytes.
    class MemoryVertexBuffer : public StaticVertexBuffer
    {
    public:
        MemoryVertexBuffer(uint32_t count, uint32_t elementSize);
        MemoryVertexBuffer(const MemoryVertexBuffer&) = delete;
        MemoryVertexBuffer& operator=(const MemoryVertexBuffer&) = delete;

        uint32_t GetCount() const { return m_count; }
        uint32_t GetElementSize() const { return m_elementSize; }
        uint8_t* GetData() const { return m_data; }
        bool IsLoaded() const { return m_loaded; }
        // Copies count elements from the first; false when they do not fit.
        bool Fill(const void* source, uint32_t count);

    protected:
        ~MemoryVertexBuffer() override;

    private:
        uint32_t m_count;
        uint32_t m_elementSize;
        uint8_t* m_data;
        bool m_loaded = false;
    };

    // Upload counters, totals and the last finished frame. The render-statistics console prints them in this order.
    struct VertexBufferStatistics
    {
        uint32_t dynamicUploads = 0;
        uint32_t staticUploads = 0;
        uint32_t dynamicBytes = 0;
        uint32_t staticBytes = 0;
        uint32_t smallestUpload = 0xFFFFFFFFu;
        uint32_t largestUpload = 0;
        uint32_t bufferMoves = 0;
        uint32_t dynamicWaits = 0;
        uint32_t staticWaits = 0;
        uint32_t dynamicSwaps = 0;
        uint32_t staticCapacity = 0;
        uint32_t staticInUse = 0;
        uint32_t staticWastage = 0;
        uint32_t fragmentation = 0;
        uint32_t lastDynamicUploads = 0;
        uint32_t lastStaticUploads = 0;
        uint32_t lastDynamicBytes = 0;
        uint32_t lastStaticBytes = 0;
        uint32_t lastDynamicSwaps = 0;
    };
    static_assert(sizeof(VertexBufferStatistics) == 19 * sizeof(uint32_t), "statistics record layout");

    class VertexBufferManager
    {
    public:
        static constexpr uint32_t kDefaultBudget = 10485760;       // 10 MB
        static constexpr uint32_t kDefaultDynamicSize = 1081344;
        static constexpr uint32_t kDefaultStaticSize = 450560;
        static constexpr uint32_t kDefaultDynamicIndexSize = 65535;
        static constexpr uint32_t kDefaultStaticIndexSize = 30000;
        // The largest budget "MaxAGP" and "MinAGP" may ask for, in megabytes.
        static constexpr float kMaxBudgetMegabytes = 4095.0f;

        VertexBufferManager() = default;
        VertexBufferManager(const VertexBufferManager&) = delete;
        VertexBufferManager& operator=(const VertexBufferManager&) = delete;
        virtual ~VertexBufferManager() = default;

        // Keeps the display, reads the settings and reserves memory; false: this manager cannot be used.
        virtual bool Initialise(Display* display, const Options* options);
        virtual bool Reserved2();
        virtual bool Reserved3();
        virtual StaticVertexBuffer* CreateVertexBuffer(uint32_t count, uint32_t stride) = 0;
        virtual StaticVertexBuffer* CreateIndexBuffer(uint32_t count, bool wide) = 0;
        // Drops one reference; the last frees the memory and clears the handle.
        virtual void ReleaseVertexBuffer(StaticVertexBuffer*& buffer) = 0;
        virtual void ReleaseIndexBuffer(StaticVertexBuffer*& buffer) = 0;
        virtual bool SetStreams(VertexType* type, const VertexSource* streams, uint32_t vertexCount, int& out,
                                bool setArrays) = 0;
        virtual bool SetVertices(VertexType* type, StaticVertexBuffer* buffer, const void* source,
                                 uint32_t vertexCount, bool forceUpload, int& out, bool setArrays) = 0;
        virtual bool SetDynamicVertices(VertexType* type, const void* source, uint32_t vertexCount, int& out,
                                        bool setArrays) = 0;
        virtual bool SetStream(VertexType* type, StaticVertexBuffer* buffer, const void* source, uint32_t vertexCount,
                               bool forceUpload, int& out, bool setArrays, uint32_t stream) = 0;
        // The value to pass as the index pointer of the draw; -1 when the indices do not fit.
        virtual intptr_t BindIndices(StaticVertexBuffer* buffer, const void* indices, uint32_t indexCount,
                                     bool forceUpload, int& out) = 0;
        virtual intptr_t UnbindIndices(intptr_t value);
        virtual void SetClientStates(VertexType* type);
        virtual void DrawCompleteStatic(StaticVertexBuffer* buffer);
        virtual void DrawCompleteDynamic(VertexType* type);
        virtual void Compact();
        virtual void DiscardDynamic();
        // Rolls the frame counters into the last-frame record.
        virtual void EndFrame();
        virtual uint32_t GetUsedMemory() const;
        virtual void ReadSettings(const Options* options);
        virtual bool IsAvailable() const;

        // Pre-loads a static buffer from the caller's memory, as chunks do when they upload: count vertices of the
        // type's first stream, or count indices when no type is given. Forced, with no arrays set; false when
        // the data does not fit.
        bool FillBuffer(VertexType* type, StaticVertexBuffer* buffer, const void* source, uint32_t count);

        Display* GetDisplay() const { return m_display; }
        const VertexBufferStatistics& GetStatistics() const { return m_statistics; }
        uint32_t GetBudget() const { return m_maxAGPVertexBufferSize; }
        uint32_t GetDynamicBufferSize() const { return m_dynamicVertexBufferSize; }
        uint32_t GetStaticBufferSize() const { return m_staticVertexBufferSize; }
        uint32_t GetDynamicIndexBufferSize() const { return m_dynamicIndexBufferSize; }
        uint32_t GetStaticIndexBufferSize() const { return m_staticIndexBufferSize; }

        // Counts one upload of the given bytes (dynamic or static) in the totals, the frame and the extremes.
        void CountUpload(bool dynamic, uint32_t bytes);
        // A budget in megabytes as bytes: clamped to 0 ... kMaxBudgetMegabytes; not-a-number gives 0.
        static uint32_t MegabytesToBytes(float megabytes);

    protected:
        // Free bytes of the budget, for GetUsedMemory.
        virtual uint32_t GetFreeMemory() const { return m_maxAGPVertexBufferSize; }

        Display* m_display = nullptr;
        uint32_t m_maxAGPVertexBufferSize = kDefaultBudget;
        uint32_t m_dynamicVertexBufferSize = kDefaultDynamicSize;
        uint32_t m_staticVertexBufferSize = kDefaultStaticSize;
        uint32_t m_dynamicIndexBufferSize = kDefaultDynamicIndexSize;
        uint32_t m_staticIndexBufferSize = kDefaultStaticIndexSize;
        VertexBufferStatistics m_statistics;
        uint32_t m_frameDynamicUploads = 0;
        uint32_t m_frameStaticUploads = 0;
        uint32_t m_frameDynamicBytes = 0;
        uint32_t m_frameStaticBytes = 0;
        uint32_t m_frameDynamicSwaps = 0;
    };

    // Vertex and index data in process memory, without a budget: it always initialises. Static buffers are
    // MemoryVertexBuffer records; dynamic vertices are drawn from where the caller keeps them.
    class SystemMemoryVertexBufferManager : public VertexBufferManager
    {
    public:
        // Sizes above this many bytes are refused (null), as a device would refuse them.
        static constexpr uint64_t kMaxBytes = uint64_t(256) << 20;

        StaticVertexBuffer* CreateVertexBuffer(uint32_t count, uint32_t stride) override;
        StaticVertexBuffer* CreateIndexBuffer(uint32_t count, bool wide) override;
        void ReleaseVertexBuffer(StaticVertexBuffer*& buffer) override;
        void ReleaseIndexBuffer(StaticVertexBuffer*& buffer) override;
        bool SetStreams(VertexType* type, const VertexSource* streams, uint32_t vertexCount, int& out,
                        bool setArrays) override;
        bool SetVertices(VertexType* type, StaticVertexBuffer* buffer, const void* source, uint32_t vertexCount,
                         bool forceUpload, int& out, bool setArrays) override;
        bool SetDynamicVertices(VertexType* type, const void* source, uint32_t vertexCount, int& out,
                                bool setArrays) override;
        bool SetStream(VertexType* type, StaticVertexBuffer* buffer, const void* source, uint32_t vertexCount,
                       bool forceUpload, int& out, bool setArrays, uint32_t stream) override;
        intptr_t BindIndices(StaticVertexBuffer* buffer, const void* indices, uint32_t indexCount, bool forceUpload,
                             int& out) override;
        void EndFrame() override;
        bool IsAvailable() const override { return true; }

        uint32_t GetLiveBuffers() const { return m_live; }
        uint32_t GetFrames() const { return m_frames; }
        // Where a static buffer's vertices are read from (the caller's memory for dynamic data).
        static const void* DataOf(const StaticVertexBuffer* buffer);

    protected:
        uint32_t GetFreeMemory() const override { return m_maxAGPVertexBufferSize; }
        // Fills a static buffer when forced or not yet loaded; false when the data does not fit.
        bool Load(StaticVertexBuffer* buffer, const void* source, uint32_t count, bool force);

    private:
        StaticVertexBuffer* Create(uint32_t count, uint32_t elementSize);
        void Drop(StaticVertexBuffer*& buffer);

        uint32_t m_live = 0;
        uint32_t m_frames = 0;
    };

    // The system-memory manager under the name the null display has always used.
    using HeapVertexBufferManager = SystemMemoryVertexBufferManager;
}
