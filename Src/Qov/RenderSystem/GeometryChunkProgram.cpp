// The single-stream chunk's vertex program: the counted slot and the draws that go through a program.
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"

#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Qov
{
    // Takes the new reference before dropping the old one and returns early when the program is
    // already held. Passing null empties the slot, which is how the destructor gives up its
    // reference.
    void GeometryChunkSingleStream::SetVertexProgram(VertexProgram* program)
    {
        if (program == m_vertexProgram)
            return;
        if (program)
            program->AddRef();
        if (m_vertexProgram)
            m_vertexProgram->Release();
        m_vertexProgram = program;
    }

    // Enables the program first, then hands it one matrix per user-data record, in record order,
    // so a record's position is its palette index.
    void GeometryChunkSingleStream::BeginProgram(VertexProgram* program)
    {
        program->Enable(true);
        // Each user-data record is one matrix of the palette.
        std::vector<Matrix4> palette;
        palette.reserve(m_userData.size());
        for (const UserData& record : m_userData)
        {
            Matrix4 m;
            // Copies at most 16 floats: a block of 12 fills the first 12 elements and leaves the
            // rest as Matrix4 constructs them, and a block of 20 loses its last 4. An empty block
            // still adds a matrix, so later indices don't shift.
            if (!record.block.empty())
                std::memcpy(m.m, record.block.data(), std::min<size_t>(record.block.size(), 16) * sizeof(float));
            palette.push_back(m);
        }
        program->SetInfluenceMatrices(palette);
    }

    bool GeometryChunkSingleStream::Draw(Display& display, VertexProgram* program, bool beginAndEnd)
    {
        if (!program)
        {
            Draw(display);
            return true;
        }
        if (m_vertexCapacity == 0)
            return true;
        if (beginAndEnd)
            BeginProgram(program);
        // The program's vertex type stands in for the chunk's for this draw.
        VertexType* own = m_vertexType;
        // The swap takes no reference, so the chunk's own pointer must be put back before
        // returning; the plain Draw reads m_vertexType.
        m_vertexType = program->GetVertexType();
        Draw(display);
        m_vertexType = own;
        // Without beginAndEnd the caller must have begun the program and must end it, for instance
        // through SwitchVertexProgram.
        return beginAndEnd ? program->End() : true;
    }

    bool GeometryChunkSingleStream::DrawWith(Display& display, VertexProgram* program, const uint16_t* indices,
                                             uint32_t indexCount, uint32_t primitiveCount, int32_t primitiveKind,
                                             bool beginAndEnd)
    {
        if (!program)
        {
            DrawWith(display, indices, indexCount, primitiveCount, primitiveKind);
            return true;
        }
        if (m_vertexCapacity == 0)
            return true;
        if (beginAndEnd)
            BeginProgram(program);
        VertexType* own = m_vertexType;
        m_vertexType = program->GetVertexType();
        DrawWith(display, indices, indexCount, primitiveCount, primitiveKind);
        m_vertexType = own;
        return beginAndEnd ? program->End() : true;
    }

    bool GeometryChunkSingleStream::PrepareDrawWith(Display& display, VertexProgram* program,
                                                    const uint16_t* indices, uint32_t indexCount)
    {
        if (!program)
            return PrepareDraw(display, indices, indexCount);
        // The program is still begun on return, so prepared draws can follow; EndPrepared or
        // SwitchVertexProgram ends it later.
        BeginProgram(program);
        VertexType* own = m_vertexType;
        m_vertexType = program->GetVertexType();
        const bool ok = PrepareDraw(display, indices, indexCount);
        m_vertexType = own;
        return ok;
    }

    void GeometryChunkSingleStream::SwitchVertexProgram(VertexProgram* end, VertexProgram* begin, bool loadPalette)
    {
        if (end)
            end->End();
        if (!begin)
            return;
        if (loadPalette)
            BeginProgram(begin);
        else
            begin->Enable(true);
    }

    // The program ends before the display's prepared draws do, and only the display's answer is
    // returned.
    bool GeometryChunkSingleStream::EndPrepared(Display& display, VertexProgram* program)
    {
        if (program)
            program->End();
        return EndPrepared(display);
    }
}
