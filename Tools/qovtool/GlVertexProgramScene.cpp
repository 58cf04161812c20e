// qovtool gl shot vertex-programs: rows 0-3 of scene "draw" (a strip from memory, indexed from memory, static
// buffers, an indexed batch), drawn through the engine's own vertex programs. Column 0 transforms by the tracked
// modelview-projection; column 1 by the matrix rows held in local parameters; column 2 (layout "PW1IC") takes
// squares built about the origin and places them with one influence matrix; column 3 takes its colour from a
// named local parameter instead of the vertex colour. The frame equals scene "draw" in rows 0-3.
#include "GlScenes.h"

#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/VertexBufferManager.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cstring>
#include <vector>

namespace QovTool
{
    namespace
    {
        // The 32-unit square sits centred in its 64-unit cell, which leaves a margin of 16 on each
        // side. The four columns span 4 * 64 = 256 units.
        constexpr int kVpsCell = 64;
        constexpr int kVpsSquare = 32;
        constexpr int kVpsColumns = 4;
        constexpr int kVpsRows = 4;
        // The projection is 5 * 64 = 320 units high although only rows 0 to 3 are drawn, so the
        // last 64 units get no square.
        constexpr int kVpsFrameRows = 5; // the frame of scene "draw"
        constexpr int kVpsLayouts[kVpsColumns] = {3, 18, 13, 19}; // PC, PCT, PW1IC, PCNT
        // Two triangles over the corner order of VpsCorners: 0, 1, 2 and 2, 1, 3 share the edge
        // from 1 to 2 and cover the same square as a strip over the four corners.
        const uint16_t kVpsIndices[6] = {0, 1, 2, 2, 1, 3};

        // The programs of the scene, one per column. ARB reads the conventional arrays by name.
        constexpr const char* kVpsPrograms = R"(version 2.0
// The vertex programs of qovtool gl shot vertex-programs.
vertexProgram(scene)
{
    program tracked(PC) = tracked;
    program locals(PCT) = locals;
    program influence(PW1IC) = influence;
    program tint(PCNT) = tint;
}
API(OpenGL || OpenGL_ARB || OpenGL_NV)
{
%ifdef tracked
    PARAM mvp[4] = { state.matrix.mvp };
    m4x4 result.position, vertex.position, mvp;
    MOV result.color, vertex.color;
%endif
%ifdef locals
    PARAM rows[4] = { program.local[0..3] };
    m4x4 result.position, vertex.position, rows;
    MOV result.color, vertex.color;
%endif
%ifdef influence
    PARAM mvp[4] = { state.matrix.mvp };
    PARAM bone[] = { state.matrix.influence[4..6] };
    TEMP p;
    DP4 p.x, bone[0], vertex.position;
    DP4 p.y, bone[1], vertex.position;
    DP4 p.z, bone[2], vertex.position;
    MOV p.w, vertex.position.w;
    m4x4 result.position, p, mvp;
    MOV result.color, vertex.color;
%endif
%ifdef tint
    PARAM mvp[4] = { state.matrix.mvp };
    PARAM tint = program.local[8];
    m4x4 result.position, vertex.position, mvp;
    MOV result.color, tint;
%endif
}
)";
        // Each name selects a program of the text above. The order must match kVpsLayouts and the
        // column numbers written out below: 1 for the local rows, 2 for the influence matrix, 3
        // for the tint.
        constexpr const char* kVpsNames[kVpsColumns] = {"tracked", "locals", "influence", "tint"};

        // Gives the square's corners in scene units, or about the origin for the column whose
        // matrix does the placing. Column 1, row 2 starts at x = 64 + 16 = 80 and y = 128 + 16 =
        // 144 and ends at 112 and 176.
        void VpsCorners(int column, int row, bool aboutOrigin, float corners[4][3])
        {
            float x0 = float(column * kVpsCell + (kVpsCell - kVpsSquare) / 2);
            float y0 = float(row * kVpsCell + (kVpsCell - kVpsSquare) / 2);
            if (aboutOrigin)
                x0 = y0 = -kVpsSquare / 2.0f;
            // x changes fastest, which gives the zigzag order a triangle strip needs; going round
            // the square instead would break both the strip and kVpsIndices.
            const float xs[4] = {x0, x0 + kVpsSquare, x0, x0 + kVpsSquare};
            const float ys[4] = {y0, y0, y0 + kVpsSquare, y0 + kVpsSquare};
            for (int i = 0; i < 4; ++i)
            {
                corners[i][0] = xs[i];
                corners[i][1] = ys[i];
                corners[i][2] = 0.0f;
            }
        }

        // Red follows the column and green the row, so a square drawn in the wrong cell shows. The
        // largest values, 240 and 200 of 255, stay below 1.
        Qov::Colour VpsCellColour(int column, int row)
        {
            return {60.0f * float(column + 1) / 255.0f, 50.0f * float(row + 1) / 255.0f, 200.0f / 255.0f, 1.0f};
        }

        // Fills four vertices in the layout's own stride and offsets. Components other than
        // position and colour stay zero; the four programs read neither texture coordinates,
        // normals nor weights.
        std::vector<uint8_t> VpsVertices(const Qov::VertexType& type, const float corners[4][3], uint32_t colour)
        {
            const Qov::VertexStream& s = type.GetStream(0);
            std::vector<uint8_t> bytes(size_t(s.stride) * 4, 0);
            for (uint32_t c = 0; c < s.count; ++c)
            {
                const Qov::VertexComponent& component = s.components[c];
                for (int v = 0; v < 4; ++v)
                {
                    // Copied by bytes, since a component's offset in the byte array need not suit
                    // a float's alignment.
                    uint8_t* at = bytes.data() + size_t(v) * s.stride + size_t(component.offset);
                    if (component.kind == Qov::kVcPosition)
                        std::memcpy(at, corners[v], sizeof(float) * 3);
                    else if (component.kind == Qov::kVcColour)
                        std::memcpy(at, &colour, 4);
                }
            }
            return bytes;
        }

        // Owns what the scene makes, so that each early return frees it as well as the normal end.
        // It keeps a reference to the display, which must outlive it.
        struct VpsResources
        {
            Qov::DisplayOpenGL& display;
            std::vector<Qov::StaticVertexBuffer*> vertexBuffers;
            std::vector<Qov::StaticVertexBuffer*> indexBuffers;
            Qov::VertexProgram* programs[kVpsColumns] = {};

            ~VpsResources()
            {
                for (Qov::StaticVertexBuffer*& b : vertexBuffers)
                    display.FreeVertexBuffer(&b);
                for (Qov::StaticVertexBuffer*& b : indexBuffers)
                    display.FreeIndexBuffer(&b);
                // Entries are null for the columns not reached when an earlier program could not
                // be made.
                for (Qov::VertexProgram* p : programs)
                    if (p)
                        p->Release();
            }
        };
    }

    bool DrawVertexProgramScene(Qov::DisplayOpenGL& d, std::string& failure)
    {
        d.SetOrthographic(0.0f, float(kVpsColumns * kVpsCell), 0.0f, float(kVpsFrameRows * kVpsCell), -1.0f, 1.0f);
        // Columns 0, 2 and 3 read the tracked matrix when they draw, while column 1 uses a copy
        // taken once below. The matrices must therefore not change after this point, or column 1
        // would land elsewhere.
        d.ResetWorldMatrix();
        d.EnableLighting(false);
        d.EnableTexture(false);
        d.EnableDepthTest(false);
        d.SetCullMode(0);
        d.EnableBlend(false);
        VpsResources resources{d, {}, {}};
        for (int column = 0; column < kVpsColumns; ++column)
        {
            Qov::VertexProgram* program = d.CreateVertexProgram(d.GetVertexType(kVpsLayouts[column]));
            // Stored before the checks, so that a program that fails to compile is still released.
            resources.programs[column] = program;
            if (!program)
            {
                failure = "the display makes no vertex programs";
                return false;
            }
            if (!program->CompileText(Qov::PooledString(kVpsNames[column]), kVpsPrograms, nullptr))
            {
                failure = std::string("program ") + kVpsNames[column] + " did not compile";
                return false;
            }
        }
        // Column 1's rows: the modelview-projection, row by row, into local parameters 0 to 3.
        Qov::Matrix4 mvp, modelview;
        d.GetProjectionMatrix(mvp);
        d.GetMatrix(0, modelview);
        mvp.MultiplyInPlace(modelview);
        float rows[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                rows[r * 4 + c] = mvp.At(r, c);
        // Set once for all four cells of the column, unlike the tint, which changes with each
        // cell. rows[4] to rows[7] hold row 1 and go to local parameter 1.
        resources.programs[1]->SetParameterArray({false, 0, 4}, rows);
        // Looked up by name, so the register number stands only in the program text. A negative
        // index means that the name was not found.
        const int tintIndex = resources.programs[3]->FindRegisterIndex(Qov::PooledString("tint"));
        if (tintIndex < 0)
        {
            failure = "program tint has no parameter \"tint\"";
            return false;
        }

        for (int row = 0; row < kVpsRows; ++row)
            for (int column = 0; column < kVpsColumns; ++column)
            {
                Qov::VertexProgram* program = resources.programs[column];
                float corners[4][3];
                VpsCorners(column, row, column == 2, corners);
                const Qov::Colour cell = VpsCellColour(column, row);
                Qov::VertexType* type = d.GetVertexType(kVpsLayouts[column]);
                if (!type)
                {
                    failure = "a layout is missing";
                    return false;
                }
                std::vector<uint8_t> vertices = VpsVertices(*type, corners, d.PackColour(cell));
                program->Enable(true);
                if (column == 2)
                {
                    // One influence matrix: a translation to the cell's centre.
                    Qov::Matrix4 place;
                    // Column 2, row 1 moves to (160, 96); the corners at -16 and 16 then span 144
                    // to 176 across, just where VpsCorners would have put them.
                    place.m[12] = float(column * kVpsCell + kVpsCell / 2);
                    place.m[13] = float(row * kVpsCell + kVpsCell / 2);
                    program->SetInfluenceMatrices({place});
                }
                else if (column == 3)
                {
                    // The vertices carry the cell's colour here too, but this program ignores it,
                    // so the square takes its colour from this parameter alone.
                    const float tint[4] = {cell.r, cell.g, cell.b, cell.a};
                    program->SetParameter({false, tintIndex, 1}, tint);
                }
                // The row picks the draw path: rows 0 and 1 read the vertices from memory, rows 2
                // and 3 go through static buffers. Four strip vertices make the two triangles.
                if (row == 0)
                    d.DrawArrays({type, Qov::kPrimTriangleStrip, 2, vertices.data(), 4});
                else if (row == 1)
                    d.DrawIndexedClient({type, Qov::kPrimTriangles, 2, vertices.data(), 4, kVpsIndices, 6});
                else
                {
                    // Each cell of rows 2 and 3 makes its own pair, kept until the function
                    // returns. Nothing is written into the buffers here; the memory copies go
                    // along with the draw call.
                    Qov::StaticVertexBuffer* vb = d.AllocateVertexBuffer(4, type->GetStride(0));
                    Qov::StaticVertexBuffer* ib = d.AllocateIndexBuffer(6, false);
                    // Kept before the check below, so that when only one of the two could be made,
                    // that one is still freed.
                    if (vb)
                        resources.vertexBuffers.push_back(vb);
                    if (ib)
                        resources.indexBuffers.push_back(ib);
                    if (!vb || !ib)
                    {
                        program->End();
                        failure = "a vertex or index buffer could not be made";
                        return false;
                    }
                    if (row == 2)
                        d.DrawIndexed({type, Qov::kPrimTriangles, 2, vertices.data(), 4, kVpsIndices, 6, vb, 1, ib, 1});
                    else
                    {
                        Qov::VertexSource source{vertices.data(), vb, 1};
                        // The batch is drawn and ended only when its preparation succeeded.
                        if (d.PrepareDraw(type, &source, 1, 4, ib, kVpsIndices, 6, 1))
                        {
                            d.DrawPrepared(Qov::kPrimTriangles, 2);
                            d.EndPreparedDraws();
                        }
                    }
                }
                program->End();
            }
        return true;
    }
}
