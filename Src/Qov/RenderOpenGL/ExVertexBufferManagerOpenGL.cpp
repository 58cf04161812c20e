/*
 * Serves vertex memory out of one driver-allocated block that GL uses as the vertex array range.
 * Initialise obtains the block, carves the dynamic buffers from its start and leaves the rest to a
 * size-class allocator, with m_cursor marking where uncarved memory begins. SetStream then sends
 * vertex data down one of two paths: into a static buffer's own block, or into the current buffer
 * of the dynamic ring. The CPU writes straight into memory the GPU reads, so draws are followed by
 * the draw-complete operations, which set a fence, and the write paths finish that fence before
 * they overwrite.
 */
#include "Qov/RenderOpenGL/ExVertexBufferManagerOpenGL.h"

#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayInterfaceWGL.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderSystem/VertexType.h"

#include <algorithm>
#include <cstring>

namespace Qov
{
    // ---- the block lists ----

    void AllocatorList::PushFront(AllocatorBlock* block)
    {
        PrevOf(block) = nullptr;
        NextOf(block) = m_first;
        if (m_first)
            PrevOf(m_first) = block;
        else
            m_last = block;
        m_first = block;
        ++m_count;
        m_total += block->blockSize;
    }

    void AllocatorList::PushBack(AllocatorBlock* block)
    {
        NextOf(block) = nullptr;
        PrevOf(block) = m_last;
        if (m_last)
            NextOf(m_last) = block;
        else
            m_first = block;
        m_last = block;
        ++m_count;
        m_total += block->blockSize;
    }

    void AllocatorList::InsertByAddress(AllocatorBlock* block)
    {
        // The walk starts at the tail and stops at the last block that does not lie above the new
        // one, which keeps the list in ascending address order. With blocks at offsets 0, 512 and
        // 2048, a new one at 1024 passes 2048 and goes in behind 512.
        AllocatorBlock* after = m_last;
        while (after && after->address > block->address)
            after = PrevOf(after);
        if (!after)
        {
            PushFront(block);
            return;
        }
        PrevOf(block) = after;
        NextOf(block) = NextOf(after);
        if (NextOf(after))
            PrevOf(NextOf(after)) = block;
        else
            m_last = block;
        NextOf(after) = block;
        ++m_count;
        m_total += block->blockSize;
    }

    void AllocatorList::Remove(AllocatorBlock* block)
    {
        // Both are references to the block's own links, so the neighbours have to be joined
        // through them before they are cleared. The clearing matters too: TryMerge reads the
        // size-class links to tell whether a block is still in a list.
        AllocatorBlock*& prev = PrevOf(block);
        AllocatorBlock*& next = NextOf(block);
        if (prev)
            NextOf(prev) = next;
        else
            m_first = next;
        if (next)
            PrevOf(next) = prev;
        else
            m_last = prev;
        prev = next = nullptr;
        --m_count;
        m_total -= block->blockSize;
    }

    AllocatorBlock* AllocatorList::PopFront()
    {
        AllocatorBlock* block = m_first;
        if (block)
            Remove(block);
        return block;
    }

    AllocatorBlock* AllocatorList::Next(AllocatorBlock* block) const { return block ? NextOf(block) : m_first; }

    // ---- the manager ----

    namespace
    {
        class ExIndexPlaceholder : public StaticVertexBuffer
        {
        protected:
            ~ExIndexPlaceholder() override = default;
        };

        void DeleteBlocks(AllocatorList& list)
        {
            while (AllocatorBlock* block = list.PopFront())
                delete block;
        }
    }

    ExVertexBufferManagerOpenGL::~ExVertexBufferManagerOpenGL()
    {
        // A free block is in a size-class list and in m_freeByAddress at once, so here it is only
        // unlinked and the address list deletes it. Unlinking comes first because Remove writes to
        // neighbouring blocks, which must still exist.
        for (AllocatorListBySize& list : m_bySize)
            while (list.PopFront())
            {
            }
        DeleteBlocks(m_allocated);
        DeleteBlocks(m_freeByAddress);
        DeleteBlocks(m_spare);
        if (m_indexPlaceholder)
            m_indexPlaceholder->Release();
        if (m_block)
        {
            // The range is disabled before its memory is given back, so GL does not keep an
            // enabled range over freed memory.
            GL::glDisableClientState(m_rangeForm);
            if (m_displayGL && m_displayGL->GetInterface())
                m_displayGL->GetInterface()->FreeVertexMemory(m_block);
        }
    }

    void ExVertexBufferManagerOpenGL::ReadSettings(const Options* options)
    {
        VertexBufferManagerOpenGLPlugin::ReadSettings(options);
        if (!options)
            return;
        int count = static_cast<int>(m_dynamicCount);
        options->GetInt("NumDynamicVertexBuffers", count, count);
        // Clamped to the length of m_dynamic: -3 becomes 0 and 9 becomes 4. With zero buffers
        // WriteDynamic refuses every write.
        m_dynamicCount = count < 0 ? 0u : count > int(kMaxDynamicBuffers) ? kMaxDynamicBuffers : uint32_t(count);
        int minimum = static_cast<int>(m_minimum);
        if (options->GetInt("MinAGPVertexBufferSize", minimum, minimum))
            m_minimum = minimum < 0 ? 0u : static_cast<uint32_t>(minimum);
        // This value is in megabytes and is read last, so when GetFloat succeeds it replaces the
        // byte count read just above.
        float megabytes = 0.0f;
        if (options->GetFloat("MinAGP", megabytes, static_cast<float>(m_minimum / 1048576.0)))
            m_minimum = MegabytesToBytes(megabytes);
    }

    bool ExVertexBufferManagerOpenGL::AllocateRange()
    {
        DisplayInterfaceWGL* wgl = m_displayGL ? m_displayGL->GetInterface() : nullptr;
        if (!wgl || m_maxAGPVertexBufferSize < m_minimum)
            return false;
        uint32_t size = m_maxAGPVertexBufferSize;
        void* block = nullptr;
        // Asks for less and less until the driver agrees. From 2097152 bytes with a minimum of
        // 1048576, the tries are 2097152, 1835008, 1572864, 1310720 and 1048576. The test against
        // kAllocationStep comes before the subtraction, which would otherwise wrap around for a
        // small unsigned size.
        for (;;)
        {
            block = wgl->AllocateVertexMemory(size, 2);
            if (block || size < kAllocationStep || size - kAllocationStep < m_minimum)
                break;
            size -= kAllocationStep;
        }
        if (!block)
            return false;
        m_maxAGPVertexBufferSize = size;
        m_block = static_cast<uint8_t*>(block);
        GL::glVertexArrayRangeNV(static_cast<GL::GLsizei>(size), block);
        m_rangeForm = wgl->HasExtension("GL_NV_vertex_array_range2") ? GL::GL_VERTEX_ARRAY_RANGE_WITHOUT_FLUSH_NV
                                                                     : GL::GL_VERTEX_ARRAY_RANGE_NV;
        GL::glEnableClientState(m_rangeForm);
        m_free = size;
        m_cursor = m_block;
        return true;
    }

    bool ExVertexBufferManagerOpenGL::Initialise(Display* display, const Options* options)
    {
        // The range must exist before the loop below, since CreateDynamicBuffer takes its memory
        // from m_cursor.
        if (!VertexBufferManagerOpenGLPlugin::Initialise(display, options) || !AllocateRange())
            return false;
        // The next indices close a ring: with three buffers they are 1, 2 and 0, and a single
        // buffer follows itself.
        for (uint32_t i = 0; i < m_dynamicCount; ++i)
            if (!CreateDynamicBuffer(i, m_dynamicVertexBufferSize, i + 1 < m_dynamicCount ? i + 1 : 0))
                return false;
        m_indexPlaceholder = new ExIndexPlaceholder();
        m_current = 0;
        for (uint32_t i = 0; i < kSpareRecords; ++i)
            m_spare.PushBack(new AllocatorBlock());
        for (uint32_t k = 0; k < kClassCount; ++k)
            m_bySize[k].SetBlockSize(kSmallestBlock << k);
        return true;
    }

    // Bump allocation from the uncarved tail of the range. A request that does not fit returns
    // null and changes nothing; m_cursor and m_free move together, so their sum stays the end of
    // the range.
    uint8_t* ExVertexBufferManagerOpenGL::CarveMemory(uint32_t size)
    {
        if (size > m_free)
            return nullptr;
        uint8_t* address = m_cursor;
        m_cursor += size;
        m_free -= size;
        return address;
    }

    bool ExVertexBufferManagerOpenGL::CreateDynamicBuffer(uint32_t index, uint32_t size, uint32_t next)
    {
        if (index >= kMaxDynamicBuffers)
            return false;
        DynamicBuffer& d = m_dynamic[index];
        d = {CarveMemory(size), size, 0, 0, next};
        if (!d.address)
            return false;
        GL::glGenFencesNV(1, &d.fence);
        // WriteDynamic tests a buffer's fence on swapping into it, which can happen before a draw
        // has set one. Buffer 0 is current from the start, so the others are the ones first
        // reached by a swap.
        if (index != 0)
            GL::glSetFenceNV(d.fence, GL::GL_ALL_COMPLETED_NV);
        return true;
    }

    AllocatorBlock* ExVertexBufferManagerOpenGL::NewBlock(uint8_t* address, uint32_t size, uint32_t sizeClass)
    {
        // Records are recycled through m_spare, and the heap is used only when that list is empty.
        // A recycled record is reset before it is filled, so no old links or sizes survive.
        AllocatorBlock* block = m_spare.PopFront();
        if (!block)
            block = new AllocatorBlock();
        *block = AllocatorBlock();
        block->address = address;
        block->blockSize = size;
        block->sizeClass = sizeClass;
        return block;
    }

    AllocatorBlock* ExVertexBufferManagerOpenGL::Allocate(uint32_t size)
    {
        if (size > kLargestBlock)
            return nullptr;
        // Rounds up to a power of two: 1000 bytes give 256, 512, 1024, so a 1024-byte block of
        // class 2. A size of zero still gets a 256-byte block.
        uint32_t blockSize = kSmallestBlock, sizeClass = 0;
        while (blockSize < size)
        {
            blockSize *= 2;
            ++sizeClass;
        }
        AllocatorBlock* block = nullptr;
        if (!m_bySize[sizeClass].IsEmpty())
        {
            block = m_bySize[sizeClass].PopFront();
            m_freeByAddress.Remove(block);
        }
        else
        {
            // Larger free blocks are tried smallest first, and fresh memory is carved only when
            // none exists. m_largestFreeClass is an upper bound, not an exact value, so each list
            // is still checked for being empty.
            for (uint32_t j = sizeClass + 1; j <= m_largestFreeClass && j < kClassCount && !block; ++j)
                if (!m_bySize[j].IsEmpty())
                    block = Split(j, blockSize);
            if (!block)
            {
                uint8_t* address = CarveMemory(blockSize);
                if (!address)
                    return nullptr;
                block = NewBlock(address, blockSize, sizeClass);
            }
        }
        block->requestedSize = size;
        m_allocated.PushBack(block);
        return block;
    }

    // Cuts a free block into equal pieces and returns the first, which is then in no list. Cutting
    // 2048 bytes for a 512-byte request frees the pieces at offsets 512, 1024 and 1536; the first
    // two of these merge, leaving 1024 bytes at 512 and 512 bytes at 1536, if no outside neighbour
    // joins in. The caller must know that the list of sizeClass is not empty.
    AllocatorBlock* ExVertexBufferManagerOpenGL::Split(uint32_t sizeClass, uint32_t blockSize)
    {
        AllocatorBlock* big = m_bySize[sizeClass].PopFront();
        m_freeByAddress.Remove(big);
        uint32_t bigSize = big->blockSize;
        uint32_t pieceClass = 0;
        while ((kSmallestBlock << pieceClass) < blockSize)
            ++pieceClass;
        big->blockSize = blockSize;
        big->sizeClass = pieceClass;
        // The caller's part stays at the front; the rest goes back piece by piece and merges as it goes.
        for (uint32_t offset = blockSize; offset < bigSize; offset += blockSize)
            Free(NewBlock(big->address + offset, blockSize, pieceClass), false);
        return big;
    }

    bool ExVertexBufferManagerOpenGL::TryMerge(AllocatorBlock* first, AllocatorBlock* second)
    {
        // Both blocks must already be in m_freeByAddress. Only equal, touching blocks below the
        // top class join: 256 bytes at offset 0 and 256 at 256 become 512 at 0. The record of
        // second is recycled on success, so the caller must go on with first.
        if (!first || !second || first->blockSize != second->blockSize || first->sizeClass + 1 >= kClassCount ||
            first->address + first->blockSize != second->address)
            return false;
        m_freeByAddress.Remove(second);
        // Of the two, the one not being freed right now sits in its size-class list.
        for (AllocatorBlock* b : {first, second})
            if (b->prevBySize || b->nextBySize || m_bySize[b->sizeClass].First() == b)
                m_bySize[b->sizeClass].Remove(b);
        // The address list's total follows the block's size.
        m_freeByAddress.Remove(first);
        // Size and class change together, keeping blockSize equal to kSmallestBlock shifted by
        // sizeClass. The merged block is left out of the size-class lists; Free adds it once
        // merging has ended.
        first->blockSize *= 2;
        ++first->sizeClass;
        m_freeByAddress.InsertByAddress(first);
        *second = AllocatorBlock();
        m_spare.PushBack(second);
        return true;
    }

    void ExVertexBufferManagerOpenGL::Free(AllocatorBlock* block, bool allocated)
    {
        // Split passes false because its pieces were never in the allocated list, and removing
        // them would spoil that list's count and total.
        if (allocated)
            m_allocated.Remove(block);
        // A block that ends at the cursor goes back to the uncarved tail instead of a free list,
        // so it can later be carved in any size.
        if (block->address + block->blockSize == m_cursor)
        {
            m_cursor -= block->blockSize;
            m_free += block->blockSize;
            *block = AllocatorBlock();
            m_spare.PushBack(block);
            return;
        }
        m_freeByAddress.InsertByAddress(block);
        // Each merge doubles the block and may make it match a neighbour that did not fit before,
        // so the loop runs until neither side joins. Freeing 256 bytes at 256, between free blocks
        // of 256 at 0 and 512 at 512, first gives 512 at 0 and then 1024 at 0.
        for (bool merged = true; merged;)
        {
            merged = TryMerge(block, m_freeByAddress.Next(block));
            AllocatorBlock* previous = block->prev;
            if (TryMerge(previous, block))
            {
                block = previous;
                merged = true;
            }
        }
        m_bySize[block->sizeClass].PushBack(block);
        m_largestFreeClass = std::max(m_largestFreeClass, block->sizeClass);
    }

    StaticVertexBuffer* ExVertexBufferManagerOpenGL::CreateVertexBuffer(uint32_t count, uint32_t stride)
    {
        // The product is formed in 64 bits, so a large count times stride cannot wrap to a small
        // size and pass the limit.
        uint64_t bytes = uint64_t(count) * stride;
        if (bytes > kLargestBlock || !m_block)
            return nullptr;
        AllocatorBlock* block = Allocate(static_cast<uint32_t>(bytes));
        if (!block)
            return nullptr;
        auto* record = new StaticBufferData();
        record->address = block->address;
        record->requestedSize = static_cast<uint32_t>(bytes);
        record->stride = stride;
        record->block = block;
        GL::glGenFencesNV(1, &record->fence);
        // The first upload finishes this fence before any draw has set it, so it is set at
        // creation.
        GL::glSetFenceNV(record->fence, GL::GL_ALL_COMPLETED_NV);
        return record;
    }

    StaticVertexBuffer* ExVertexBufferManagerOpenGL::CreateIndexBuffer(uint32_t, bool)
    {
        if (!m_indexPlaceholder)
            return nullptr;
        m_indexPlaceholder->AddRef();
        return m_indexPlaceholder;
    }

    void ExVertexBufferManagerOpenGL::ReleaseIndexBuffer(StaticVertexBuffer*& buffer)
    {
        // The last reference belongs to the manager and is released in its destructor, so surplus
        // calls here cannot destroy the shared placeholder. The caller's pointer is cleared in any
        // case.
        if (buffer && buffer == m_indexPlaceholder && m_indexPlaceholder->RefCount() > 1)
            m_indexPlaceholder->Release();
        buffer = nullptr;
    }

    void ExVertexBufferManagerOpenGL::ReleaseVertexBuffer(StaticVertexBuffer*& buffer)
    {
        auto* record = dynamic_cast<StaticBufferData*>(buffer);
        if (!record)
            return;
        // While others hold the buffer, only one reference is dropped, and neither the block nor
        // the caller's pointer is touched.
        if (record->RefCount() > 1)
        {
            record->Release();
            return;
        }
        // The block and the fence are given back before the final Release, since the record that
        // names them may not outlive it.
        Free(record->block, true);
        GL::glDeleteFencesNV(1, &record->fence);
        record->Release();
        buffer = nullptr;
    }

    bool ExVertexBufferManagerOpenGL::WriteDynamic(VertexType* type, const void* source, uint32_t vertexCount,
                                                   uint32_t stream, bool setArrays)
    {
        if (!type || m_dynamicCount == 0)
            return false;
        uint64_t length = uint64_t(vertexCount) * type->GetStride(stream);
        DynamicBuffer* current = &m_dynamic[m_current];
        if (length > current->size || (length && !source))
            return false;
        CountUpload(true, static_cast<uint32_t>(length));
        // An exact fit also swaps, so a write as large as the whole buffer starts at offset 0 of
        // the next one. With a size of 65536 and an offset of 60000, 6000 more bytes reach 66000
        // and swap.
        if (current->offset + length >= current->size)
        {
            m_current = current->next;
            current = &m_dynamic[m_current];
            ++m_statistics.dynamicSwaps;
            ++m_frameDynamicSwaps;
            // The test lets a wait be counted only when the GPU has not yet passed the buffer's
            // last fence; finishing it then makes the whole buffer free to overwrite from offset
            // 0.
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

    bool ExVertexBufferManagerOpenGL::WriteStatic(VertexType* type, StaticBufferData* buffer, const void* source,
                                                  uint32_t vertexCount, bool force, uint32_t stream, bool setArrays)
    {
        // The arrays can be set before the upload because a static buffer's address stays the same
        // for its lifetime.
        if (setArrays)
            SetVertexArrays(buffer->address, type, stream, stream == 0);
        if (force || buffer->notLoaded)
        {
            uint64_t length = uint64_t(vertexCount) * buffer->stride;
            if (length > buffer->requestedSize || (length && !source))
                return false;
            // Waits until draws that read the old contents are done. A failed size or source check
            // above leaves notLoaded set, so the next call tries the upload again.
            GL::glFinishFenceNV(buffer->fence);
            if (length)
                std::memcpy(buffer->address, source, length);
            buffer->notLoaded = 0;
        }
        return true;
    }

    bool ExVertexBufferManagerOpenGL::SetDynamicVertices(VertexType* type, const void* source, uint32_t vertexCount,
                                                         int& out, bool setArrays)
    {
        out = 0;
        return WriteDynamic(type, source, vertexCount, 0, setArrays);
    }

    bool ExVertexBufferManagerOpenGL::SetVertices(VertexType* type, StaticVertexBuffer* buffer, const void* source,
                                                  uint32_t vertexCount, bool forceUpload, int& out, bool setArrays)
    {
        return SetStream(type, buffer, source, vertexCount, forceUpload, out, setArrays, 0);
    }

    bool ExVertexBufferManagerOpenGL::SetStream(VertexType* type, StaticVertexBuffer* buffer, const void* source,
                                                uint32_t vertexCount, bool forceUpload, int& out, bool setArrays,
                                                uint32_t stream)
    {
        // The arrays are pointed at the data itself rather than at the start of the range, so the
        // first vertex is index 0.
        out = 0;
        if (!buffer)
            return WriteDynamic(type, source, vertexCount, stream, setArrays);
        auto* record = dynamic_cast<StaticBufferData*>(buffer);
        return record && WriteStatic(type, record, source, vertexCount, forceUpload, stream, setArrays);
    }

    intptr_t ExVertexBufferManagerOpenGL::BindIndices(StaticVertexBuffer*, const void* indices, uint32_t indexCount,
                                                      bool, int& out)
    {
        out = 0;
        // Indices stay in the caller's memory and their address is the result. A null pointer
        // gives 0 when no indices are wanted and -1 when some are.
        return indices || !indexCount ? reinterpret_cast<intptr_t>(indices) : -1;
    }

    void ExVertexBufferManagerOpenGL::DrawCompleteStatic(StaticVertexBuffer* buffer)
    {
        // A null buffer means the draw came from the dynamic ring, so the current dynamic buffer
        // gets the fence.
        if (auto* record = dynamic_cast<StaticBufferData*>(buffer))
            GL::glSetFenceNV(record->fence, GL::GL_ALL_COMPLETED_NV);
        else if (m_dynamicCount)
            GL::glSetFenceNV(m_dynamic[m_current].fence, GL::GL_ALL_COMPLETED_NV);
    }

    void ExVertexBufferManagerOpenGL::DrawCompleteDynamic(VertexType*)
    {
        if (m_dynamicCount)
            GL::glSetFenceNV(m_dynamic[m_current].fence, GL::GL_ALL_COMPLETED_NV);
    }

    void ExVertexBufferManagerOpenGL::DiscardDynamic()
    {
        // A full offset makes the next WriteDynamic swap, and so pass through the fence test,
        // instead of appending.
        for (uint32_t i = 0; i < m_dynamicCount; ++i)
            m_dynamic[i].offset = m_dynamic[i].size;
    }
}
