/*
 * Declares the block records, the intrusive lists that link them, and the manager that divides the
 * vertex array range among dynamic and static buffers. A block in use is in the allocated list; a
 * free one is in the address list and in one size-class list at the same time, which is why a
 * record has two pairs of links and the list class reaches them through virtual accessors. The
 * lists only link records: the manager creates, recycles and deletes them. Memory past m_cursor
 * belongs to no record until it is carved.
 */
#pragma once
// "NVidiaExcal": one block of vertex memory as the vertex array range, like "NVidiaBasic", but static buffers
// never move: they take power-of-two blocks from 256 bytes to 16 MB, and freed blocks wait in per-size free
// lists, merging with equal free neighbours. Fences are set after each draw (the draw-complete operations).
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGL.h"

namespace Qov
{
    // A block of the size-class allocator: where it lies, its power-of-two size and class, what was asked of it,
    // and two pairs of links (the allocated or address-ordered list, and its size-class list).
    struct AllocatorBlock
    {
        // Equals 256 shifted left by sizeClass for a block in use or free; requestedSize may be
        // smaller, and the difference is unused space.
        uint32_t blockSize = 0;
        uint32_t requestedSize = 0;
        uint32_t sizeClass = 0;
        uint8_t* address = nullptr;
        // Shared by the allocated, address-ordered and spare lists, so a block can be in only one
        // of those at a time.
        AllocatorBlock* prev = nullptr;
        AllocatorBlock* next = nullptr;
        // Used only while the block is free. Both are null in a list of one, so null links alone
        // do not prove that the block is in no list.
        AllocatorBlock* prevBySize = nullptr;
        AllocatorBlock* nextBySize = nullptr;
    };

    // A doubly linked list of blocks through their first pair of links, with the count and the total of the
    // block sizes.
    class AllocatorList
    {
    public:
        AllocatorList() = default;
        // A copy would share the same linked blocks, and a change through one list would leave the
        // other with stale ends and counts.
        AllocatorList(const AllocatorList&) = delete;
        AllocatorList& operator=(const AllocatorList&) = delete;
        // Does not delete the linked blocks; their owner has to empty the list first.
        virtual ~AllocatorList() = default;

        virtual void PushFront(AllocatorBlock* block);
        virtual void PushBack(AllocatorBlock* block);
        virtual void InsertByAddress(AllocatorBlock* block);
        // The block must be in this very list, as the count and total are lowered without a check.
        // Its blockSize must also be unchanged since it was added, or the total drifts.
        virtual void Remove(AllocatorBlock* block);
        virtual AllocatorBlock* PopFront();
        // The first block (after null) or the block after the given one.
        virtual AllocatorBlock* Next(AllocatorBlock* block) const;

        AllocatorBlock* First() const { return m_first; }
        AllocatorBlock* LastBlock() const { return m_last; }
        uint32_t Count() const { return m_count; }
        uint64_t TotalSize() const { return m_total; }
        bool IsEmpty() const { return m_count == 0; }

    protected:
        // Returned by reference so that the list code can relink through them. Overriding this
        // pair is enough to run the same code over other links.
        virtual AllocatorBlock*& PrevOf(AllocatorBlock* block) const { return block->prev; }
        virtual AllocatorBlock*& NextOf(AllocatorBlock* block) const { return block->next; }

        AllocatorBlock* m_first = nullptr;
        AllocatorBlock* m_last = nullptr;
        uint32_t m_count = 0;
        uint64_t m_total = 0;
    };

    // The free blocks of one size class, linked through the second pair.
    class AllocatorListBySize : public AllocatorList
    {
    public:
        explicit AllocatorListBySize(uint32_t blockSize = 0) : m_blockSize(blockSize) {}
        uint32_t GetBlockSize() const { return m_blockSize; }
        void SetBlockSize(uint32_t size) { m_blockSize = size; }

    protected:
        AllocatorBlock*& PrevOf(AllocatorBlock* block) const override { return block->prevBySize; }
        AllocatorBlock*& NextOf(AllocatorBlock* block) const override { return block->nextBySize; }

    private:
        uint32_t m_blockSize;
    };

    class ExVertexBufferManagerOpenGL : public VertexBufferManagerOpenGLPlugin
    {
    public:
        static constexpr uint32_t kMaxDynamicBuffers = 4;
        static constexpr uint32_t kDefaultMinimum = 1048576;
        static constexpr uint32_t kAllocationStep = 262144;
        static constexpr uint32_t kSmallestBlock = 256;
        static constexpr uint32_t kLargestBlock = 16777216;
        // Classes 0 to 16 cover 256 << 0 = 256 up to 256 << 16 = 16777216, so this must change
        // together with the smallest and largest block sizes.
        static constexpr uint32_t kClassCount = 17;
        static constexpr uint32_t kSpareRecords = 50;

        struct DynamicBuffer
        {
            uint8_t* address = nullptr;
            uint32_t size = 0;
            // Where the next write goes; data before it may still be read by the GPU. Setting it
            // to size forces a swap.
            uint32_t offset = 0;
            GL::GLuint fence = 0;
            uint32_t next = 0;
        };

        class StaticBufferData : public StaticVertexBuffer
        {
        public:
            uint8_t* address = nullptr;
            // The exact byte count asked for, which bounds uploads; the block behind it may be
            // larger.
            uint32_t requestedSize = 0;
            uint32_t stride = 0;
            GL::GLuint fence = 0;
            // Starts at 1 so that the first SetStream uploads without being forced, and is cleared
            // only after a successful copy.
            uint8_t notLoaded = 1;
            // Allocator record behind address, handed back to Free when the last reference is
            // released.
            AllocatorBlock* block = nullptr;

        protected:
            ~StaticBufferData() override = default;
        };

        ExVertexBufferManagerOpenGL() = default;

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
        // BindIndices returns a plain client address, so there is nothing to undo and the value
        // passes through.
        intptr_t UnbindIndices(intptr_t value) override { return value; }
        void DrawCompleteStatic(StaticVertexBuffer* buffer) override;
        void DrawCompleteDynamic(VertexType* type) override;
        // Static buffers keep fixed addresses, so there is nothing to move together.
        void Compact() override {}
        void DiscardDynamic() override;
        void EndFrame() override { VertexBufferManager::EndFrame(); }

        virtual bool CreateDynamicBuffer(uint32_t index, uint32_t size, uint32_t next);
        virtual uint8_t* CarveMemory(uint32_t size);
        virtual bool AllocateRange();

        // The size-class allocator: a block for size bytes (null when none can be had), and its release.
        AllocatorBlock* Allocate(uint32_t size);
        // Pass true only for a block that came from Allocate. The record may be merged away or
        // recycled, so it must not be used afterwards.
        void Free(AllocatorBlock* block, bool allocated);

        uint8_t* GetBlock() const { return m_block; }
        uint8_t* GetCursor() const { return m_cursor; }
        // Counts only uncarved memory; blocks waiting in the free lists are not included.
        uint32_t GetFreeBytes() const { return m_free; }
        GL::GLenum GetRangeForm() const { return m_rangeForm; }
        uint32_t GetDynamicBufferCount() const { return m_dynamicCount; }
        // The index wraps, so 5 reads slot 1. A slot at or past the dynamic count holds only
        // defaults.
        const DynamicBuffer& GetDynamicBuffer(uint32_t index) const { return m_dynamic[index % kMaxDynamicBuffers]; }
        uint32_t GetCurrentDynamic() const { return m_current; }
        uint32_t GetLargestFreeClass() const { return m_largestFreeClass; }
        const AllocatorList& GetAllocated() const { return m_allocated; }
        const AllocatorList& GetFreeByAddress() const { return m_freeByAddress; }
        const AllocatorList& GetSpare() const { return m_spare; }
        const AllocatorListBySize& GetSizeClass(uint32_t k) const { return m_bySize[k % kClassCount]; }

    protected:
        ~ExVertexBufferManagerOpenGL() override;
        uint32_t GetFreeMemory() const override { return m_free; }

    private:
        bool WriteDynamic(VertexType* type, const void* source, uint32_t vertexCount, uint32_t stream, bool setArrays);
        bool WriteStatic(VertexType* type, StaticBufferData* buffer, const void* source, uint32_t vertexCount,
                         bool force, uint32_t stream, bool setArrays);
        AllocatorBlock* NewBlock(uint8_t* address, uint32_t size, uint32_t sizeClass);
        AllocatorBlock* Split(uint32_t sizeClass, uint32_t blockSize);
        bool TryMerge(AllocatorBlock* first, AllocatorBlock* second);

        uint8_t* m_block = nullptr;
        uint8_t* m_cursor = nullptr;
        // Bytes from m_cursor to the end of the range.
        uint32_t m_free = 0;
        uint32_t m_minimum = kDefaultMinimum;
        // Kept so that the destructor disables the same client state that AllocateRange enabled.
        GL::GLenum m_rangeForm = 0;
        uint32_t m_dynamicCount = 2;
        StaticVertexBuffer* m_indexPlaceholder = nullptr;
        uint32_t m_current = 0;
        DynamicBuffer m_dynamic[kMaxDynamicBuffers];
        // The highest class a block has been freed into. It is raised but not lowered, so the
        // lists up to it may be empty.
        uint32_t m_largestFreeClass = 0;
        AllocatorList m_allocated;
        // Holds every free block in ascending address order, which makes the merge candidates
        // direct neighbours.
        AllocatorList m_freeByAddress;
        // Records without memory, kept for reuse by NewBlock.
        AllocatorList m_spare;
        AllocatorListBySize m_bySize[kClassCount];
    };
}
