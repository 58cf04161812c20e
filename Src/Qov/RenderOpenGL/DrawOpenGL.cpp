// The OpenGL display's draws. Every draw is counted first, then hands its vertices and indices to the buffer
// manager, which places them and sets the arrays; a draw the manager cannot take draws nothing. Compiled
// vertex arrays surround each draw but the batch draws, which reuse arrays and indices bound once.
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderSystem/VertexBufferManager.h"
#include "Qov/RenderSystem/VertexType.h"

namespace Qov
{
    namespace
    {
        // These three values only label a draw for CountDraw; they don't choose how it is drawn.
        // Batch draws count under kIndexedDraw too.
        constexpr int kMemoryDraw = 1;
        constexpr int kIndexedDraw = 0;
        constexpr int kMultiStreamDraw = 2;

        // The GL mode of a primitive kind; false for a kind outside the table.
        bool DrawModeOf(int32_t kind, GL::GLenum& mode)
        {
            // The primitive kind is the index into this table, so the order of entries is fixed by
            // the callers' numbering: kind 3 gives GL_TRIANGLES and kind 4 GL_TRIANGLE_STRIP.
            // Kinds -1 and 6 are refused and leave mode as it was.
            static constexpr GL::GLenum kModes[6] = {GL::GL_POINTS,    GL::GL_LINES,          GL::GL_LINE_STRIP,
                                                     GL::GL_TRIANGLES, GL::GL_TRIANGLE_STRIP, GL::GL_TRIANGLE_FAN};
            if (kind < 0 || kind > 5)
                return false;
            mode = kModes[kind];
            return true;
        }

        // Extra sources are accepted but missing ones are not: a type with two streams passes with
        // two or three sources and fails with one.
        bool HasEveryStream(const VertexType* type, const VertexSource* sources, uint32_t count)
        {
            return type && sources && count >= type->GetStreamCount();
        }

        // Expects the arrays and the element buffer binding to be set already. indices is whatever
        // glDrawElements takes as its last argument: a client address when no element buffer is
        // bound, a byte offset when one is. Indices are 16-bit and must stay below vertexCount,
        // because only that range is locked.
        void DrawLockedElements(GL::GLenum mode, uint32_t vertexCount, uint32_t indexCount, intptr_t indices)
        {
            GL::glLockArraysEXT(0, static_cast<GL::GLsizei>(vertexCount));
            GL::glDrawElements(mode, static_cast<GL::GLsizei>(indexCount), GL::GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(indices));
            // The lock has to end with the draw, since GL rejects a second glLockArraysEXT while
            // one is in force.
            GL::glUnlockArraysEXT();
        }
    }

    void DisplayOpenGL::DrawArrays(DrawArraysRecord r)
    {
        CountDraw(kMemoryDraw, r.primitiveCount);
        GL::GLenum mode = 0;
        VertexBufferManager* manager = m_vertexBufferManager;
        int out = 0;
        // The order matters: SetDynamicVertices comes last, so a missing type or an unknown
        // primitive kind is turned away before the manager places any vertices.
        if (!manager || !r.vertexType || !DrawModeOf(r.primitiveKind, mode) ||
            !manager->SetDynamicVertices(r.vertexType, r.vertexData, r.vertexCount, out, true))
            return;
        GL::glLockArraysEXT(0, static_cast<GL::GLsizei>(r.vertexCount));
        GL::glDrawArrays(mode, 0, static_cast<GL::GLsizei>(r.vertexCount));
        GL::glUnlockArraysEXT();
        manager->DrawCompleteDynamic(r.vertexType);
    }

    void DisplayOpenGL::DrawIndexedClient(DrawClientRecord r)
    {
        CountDraw(kMemoryDraw, r.primitiveCount);
        GL::GLenum mode = 0;
        VertexBufferManager* manager = m_vertexBufferManager;
        int out = 0;
        // Null index data is refused only when there are indices to read; a count of zero passes
        // and draws no elements.
        if (!manager || !r.vertexType || (!r.indexData && r.indexCount) || !DrawModeOf(r.primitiveKind, mode) ||
            !manager->SetDynamicVertices(r.vertexType, r.vertexData, r.vertexCount, out, true))
            return;
        // With a buffer left bound, GL would read the client address below as an offset into that
        // buffer.
        GL::glBindBufferARB(GL::GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        DrawLockedElements(mode, r.vertexCount, r.indexCount, reinterpret_cast<intptr_t>(r.indexData));
        manager->DrawCompleteDynamic(r.vertexType);
    }

    void DisplayOpenGL::DrawIndexed(DrawIndexedRecord r)
    {
        CountDraw(kIndexedDraw, r.primitiveCount);
        GL::GLenum mode = 0;
        VertexBufferManager* manager = m_vertexBufferManager;
        int out = 0;
        if (!manager || !r.vertexType || !DrawModeOf(r.primitiveKind, mode) ||
            !manager->SetVertices(r.vertexType, r.vertexBuffer, r.vertexData, r.vertexCount,
                                  (r.vertexBufferFlags & 1) != 0, out, true))
            return;
        intptr_t indices = reinterpret_cast<intptr_t>(r.indexData);
        if (r.indexBuffer)
        {
            indices = manager->BindIndices(r.indexBuffer, r.indexData, r.indexCount, (r.indexBufferFlags & 1) != 0,
                                           out);
            // Only -1 means refusal. Any other value, 0 included, is passed on to glDrawElements.
            if (indices == -1)
                return;
        }
        else
        {
            if (!r.indexData && r.indexCount)
                return;
            GL::glBindBufferARB(GL::GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        }
        DrawLockedElements(mode, r.vertexCount, r.indexCount, indices);
        // Completion is reported for the vertex buffer here, while the draws from client memory
        // report it by vertex type.
        manager->DrawCompleteStatic(r.vertexBuffer);
    }

    void DisplayOpenGL::DrawIndexedBuffer(DrawMixedRecord r)
    {
        CountDraw(kMultiStreamDraw, r.primitiveCount);
        GL::GLenum mode = 0;
        VertexBufferManager* manager = m_vertexBufferManager;
        int out = 0;
        if (!manager || !HasEveryStream(r.vertexType, r.streams, r.streamCount) ||
            !DrawModeOf(r.primitiveKind, mode) || !manager->SetStreams(r.vertexType, r.streams, r.vertexCount, out, true))
            return;
        intptr_t indices = reinterpret_cast<intptr_t>(r.indexData);
        if (r.indexBuffer)
        {
            indices = manager->BindIndices(r.indexBuffer, r.indexData, r.indexCount, (r.indexBufferFlags & 1) != 0,
                                           out);
            if (indices == -1)
                return;
        }
        else
        {
            if (!r.indexData && r.indexCount)
                return;
            GL::glBindBufferARB(GL::GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        }
        DrawLockedElements(mode, r.vertexCount, r.indexCount, indices);
        manager->DrawCompleteDynamic(r.vertexType);
    }

    // Sets arrays and indices once for a run of DrawPrepared calls, closed by EndPreparedDraws.
    // Other draws must not come in between: they set their own arrays and index binding but leave
    // m_batchPrepared true.
    bool DisplayOpenGL::PrepareDraw(VertexType* type, const VertexSource* sources, uint32_t sourceCount,
                                    uint32_t vertexCount, StaticVertexBuffer* indexBuffer, const uint16_t* indexData,
                                    uint32_t indexCount, uint32_t indexBufferFlags)
    {
        // Cleared before any check, so a failure on any path below leaves no earlier batch to be
        // drawn by mistake.
        m_batchPrepared = false;
        m_batchVertexBuffer = nullptr;
        VertexBufferManager* manager = m_vertexBufferManager;
        int out = 0;
        if (!manager || !HasEveryStream(type, sources, sourceCount) ||
            !manager->SetStreams(type, sources, vertexCount, out, true))
            return false;
        // Only the first stream's buffer is remembered, and it is the one EndPreparedDraws reports
        // as complete.
        m_batchVertexBuffer = sources[0].vertexBuffer;
        if (indexBuffer)
        {
            m_batchIndices = manager->BindIndices(indexBuffer, indexData, indexCount, (indexBufferFlags & 1) != 0, out);
            if (m_batchIndices == -1)
                return false;
        }
        else
        {
            if (!indexData && indexCount)
                return false;
            GL::glBindBufferARB(GL::GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
            m_batchIndices = reinterpret_cast<intptr_t>(indexData);
        }
        m_batchIndexCount = indexCount;
        m_batchPrepared = true;
        return true;
    }

    void DisplayOpenGL::DrawPrepared(int32_t primitiveKind, uint32_t primitiveCount)
    {
        CountDraw(kIndexedDraw, primitiveCount);
        GL::GLenum mode = 0;
        // After a batch that could not be set up, the arrays are not this batch's: nothing is drawn.
        if (!m_batchPrepared || !DrawModeOf(primitiveKind, mode))
            return;
        // The number of elements comes from PrepareDraw, not from primitiveCount, which is only
        // counted. A batch prepared with 36 indices and drawn as kind 3 gives 12 triangles
        // whatever count is passed.
        GL::glDrawElements(mode, static_cast<GL::GLsizei>(m_batchIndexCount), GL::GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(m_batchIndices));
    }

    bool DisplayOpenGL::EndPreparedDraws()
    {
        // A batch whose setup failed is not reported, even if its vertex buffer had already been
        // recorded.
        if (DrawCompleteNotifications() && m_vertexBufferManager && m_batchPrepared)
            m_vertexBufferManager->DrawCompleteStatic(m_batchVertexBuffer);
        m_batchVertexBuffer = nullptr;
        m_batchPrepared = false;
        return true;
    }
}
