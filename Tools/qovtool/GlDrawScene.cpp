// qovtool gl shot draw: one square per cell, drawn through every path of the display's vertex path. Row 0 draws
// from memory as a strip, row 1 indexed from memory, row 2 from a static vertex and index buffer, row 3 as an
// indexed batch over static buffers, row 4 from a static buffer per stream of the split layout "SPCT". The
// columns use the layouts "PC", "PCT", "PWC" and "PCNT". Each square has its cell's colour at every vertex.
#include "GlScenes.h"

#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderSystem/VertexBufferManager.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Cells are 64 pixels wide and squares 32, so each square keeps a 16 pixel margin, and 4
        // columns by 5 rows fill a frame of 256 x 320. Changing the cell size or either count
        // changes the frame the caller has to provide.
        constexpr int kSceneCell = 64;
        constexpr int kSceneSquare = 32;
        constexpr int kSceneColumns = 4;
        constexpr int kSceneRows = 5;
        constexpr int kSceneColumnLayouts[kSceneColumns] = {3, 18, 6, 19};   // PC, PCT, PWC, PCNT
        constexpr int kSceneSplitLayout = 94;                                 // SPCT
        // Two triangles over corners in strip order, 0-1-2 and then 2-1-3. Both wind the same way,
        // and together they cover exactly what the strip of row 0 covers.
        const uint16_t kSceneIndices[6] = {0, 1, 2, 2, 1, 3};

        // The four corners of the cell's square, in strip order.
        void SquareCorners(int column, int row, float corners[4][3])
        {
            // For column 2, row 1 this gives x0 = 2 * 64 + 16 = 144 and y0 = 64 + 16 = 80, so the
            // square spans 144 to 176 by 80 to 112. The corners run lower left, lower right, upper
            // left, upper right, the order that both the strip and kSceneIndices rely on.
            float x0 = float(column * kSceneCell + (kSceneCell - kSceneSquare) / 2);
            float y0 = float(row * kSceneCell + (kSceneCell - kSceneSquare) / 2);
            const float xs[4] = {x0, x0 + kSceneSquare, x0, x0 + kSceneSquare};
            const float ys[4] = {y0, y0, y0 + kSceneSquare, y0 + kSceneSquare};
            for (int i = 0; i < 4; ++i)
            {
                corners[i][0] = xs[i];
                corners[i][1] = ys[i];
                corners[i][2] = 0.0f;
            }
        }

        uint32_t CellColour(const Qov::DisplayOpenGL& display, int column, int row)
        {
            // Red rises by 60 per column and green by 50 per row, so no two cells share a colour:
            // cell (0, 0) is 60, 50, 200 and cell (3, 4) is 240, 250, 200. A fifth column or a
            // sixth row would reach 300, past the 255 a channel holds.
            return display.PackColour({60.0f * float(column + 1) / 255.0f, 50.0f * float(row + 1) / 255.0f,
                                       200.0f / 255.0f, 1.0f});
        }

        // Four interleaved vertices of one stream: position and colour where the stream has them, the rest 0.
        std::vector<uint8_t> StreamVertices(const Qov::VertexType& type, uint32_t stream, const float corners[4][3],
                                            uint32_t colour)
        {
            const Qov::VertexStream& s = type.GetStream(stream);
            // The zero fill is what normals, weights and texture coordinates end up with, since
            // the loop below writes positions and colours only. A stream holding neither stays all
            // zero but still has the right size for four vertices.
            std::vector<uint8_t> bytes(size_t(s.stride) * 4, 0);
            for (uint32_t c = 0; c < s.count; ++c)
            {
                const Qov::VertexComponent& component = s.components[c];
                for (int v = 0; v < 4; ++v)
                {
                    // Vertex v starts at v * stride and the component lies at its offset inside
                    // that vertex. Copying bytes with memcpy puts no alignment demand on the
                    // offset.
                    uint8_t* at = bytes.data() + size_t(v) * s.stride + size_t(component.offset);
                    if (component.kind == Qov::kVcPosition)
                        std::memcpy(at, corners[v], sizeof(float) * 3);
                    else if (component.kind == Qov::kVcColour)
                        std::memcpy(at, &colour, 4);
                }
            }
            return bytes;
        }

        // Owns the static buffers the scene makes and frees them when it goes out of scope, so
        // each early return in DrawVertexPathScene cleans up without code of its own. It holds the
        // display by reference, so the display has to outlive it. Vertex and index buffers sit in
        // separate lists because they are freed through different calls.
        struct SceneBuffers
        {
            Qov::DisplayOpenGL& display;
            std::vector<Qov::StaticVertexBuffer*> vertexBuffers;
            std::vector<Qov::StaticVertexBuffer*> indexBuffers;

            ~SceneBuffers()
            {
                for (Qov::StaticVertexBuffer*& b : vertexBuffers)
                    display.FreeVertexBuffer(&b);
                for (Qov::StaticVertexBuffer*& b : indexBuffers)
                    display.FreeIndexBuffer(&b);
            }

            Qov::StaticVertexBuffer* Vertices(uint32_t stride)
            {
                Qov::StaticVertexBuffer* b = display.AllocateVertexBuffer(4, stride);
                // A null buffer is handed back but not recorded, so the destructor only sees
                // buffers that were made. The caller has to test the result.
                if (b)
                    vertexBuffers.push_back(b);
                return b;
            }

            Qov::StaticVertexBuffer* Indices()
            {
                Qov::StaticVertexBuffer* b = display.AllocateIndexBuffer(6, false);
                if (b)
                    indexBuffers.push_back(b);
                return b;
            }
        };
    }

    bool DrawVertexPathScene(Qov::DisplayOpenGL& d)
    {
        // One unit is one pixel with row 0 at the bottom, and the corners' z of 0 lies inside the
        // -1 to 1 depth range. Lighting and texturing go off because the normals and texture
        // coordinates are zero and the plain vertex colour should show. The viewport and the clear
        // are left to the caller.
        d.SetOrthographic(0.0f, float(kSceneColumns * kSceneCell), 0.0f, float(kSceneRows * kSceneCell), -1.0f, 1.0f);
        d.ResetWorldMatrix();
        d.EnableLighting(false);
        d.EnableTexture(false);
        d.EnableDepthTest(false);
        d.SetCullMode(0);
        d.EnableBlend(false);
        // Declared outside the loops so that every buffer lives until all cells are drawn. A full
        // run makes 20 vertex buffers (8 for rows 2 and 3, 12 for row 4) and 12 index buffers.
        SceneBuffers buffers{d, {}, {}};
        for (int row = 0; row < kSceneRows; ++row)
            for (int column = 0; column < kSceneColumns; ++column)
            {
                float corners[4][3];
                SquareCorners(column, row, corners);
                uint32_t colour = CellColour(d, column, row);
                // Row 4 uses the split layout in all four columns, so its cells differ only in
                // place and colour.
                Qov::VertexType* type = d.GetVertexType(row == 4 ? kSceneSplitLayout : kSceneColumnLayouts[column]);
                if (!type)
                    return false;
                // One byte array per stream of the layout. The draws below take raw pointers into
                // these arrays, so they have to stay alive and unresized until the cell is drawn.
                // Rows 0 to 3 use the first array alone.
                std::vector<std::vector<uint8_t>> streams;
                for (uint32_t s = 0; s < type->GetStreamCount(); ++s)
                    streams.push_back(StreamVertices(*type, s, corners, colour));
                const uint8_t* vertices = streams[0].data();
                if (row == 0)
                    d.DrawArrays({type, Qov::kPrimTriangleStrip, 2, vertices, 4});
                else if (row == 1)
                    d.DrawIndexedClient({type, Qov::kPrimTriangles, 2, vertices, 4, kSceneIndices, 6});
                else if (row == 2 || row == 3)
                {
                    Qov::StaticVertexBuffer* vb = buffers.Vertices(type->GetStride(0));
                    Qov::StaticVertexBuffer* ib = buffers.Indices();
                    if (!vb || !ib)
                        return false;
                    if (row == 2)
                        d.DrawIndexed({type, Qov::kPrimTriangles, 2, vertices, 4, kSceneIndices, 6, vb, 1, ib, 1});
                    else
                    {
                        // DrawPrepared is given only the primitive type and count, so the layout,
                        // vertices and indices come from the PrepareDraw before it, and
                        // EndPreparedDraws closes the batch before the next cell draws in another
                        // way.
                        Qov::VertexSource source{vertices, vb, 1};
                        if (!d.PrepareDraw(type, &source, 1, 4, ib, kSceneIndices, 6, 1))
                            return false;
                        d.DrawPrepared(Qov::kPrimTriangles, 2);
                        d.EndPreparedDraws();
                    }
                }
                else
                {
                    // The split layout has to supply three streams, as strides and arrays are
                    // indexed up to 2 and the draw is told 3. Each stream gets a buffer with its
                    // own stride, while one index buffer serves them all.
                    Qov::VertexSource sources[3];
                    for (uint32_t s = 0; s < 3; ++s)
                    {
                        Qov::StaticVertexBuffer* vb = buffers.Vertices(type->GetStride(s));
                        if (!vb)
                            return false;
                        sources[s] = {streams[s].data(), vb, 1};
                    }
                    Qov::StaticVertexBuffer* ib = buffers.Indices();
                    if (!ib)
                        return false;
                    d.DrawIndexedBuffer({type, Qov::kPrimTriangles, 2, sources, 3, 4, kSceneIndices, ib, 6, 1});
                }
            }
        return true;
    }

    void PrintDrawStatistics(const Qov::DisplayOpenGL& d) { PrintFrameStatistics(d, d.GetCurrentStatistics()); }

    void PrintFrameStatistics(const Qov::Display& d, const Qov::FrameStatistics& f)
    {
        // Pairs each printed key with its value, and the output follows the order of the table.
        // The braces reject narrowing, so a field of a wider type would fail to compile instead of
        // being cut to 32 bits.
        const struct
        {
            const char* key;
            uint32_t value;
        } frame[] = {{"staticPrimitives", f.staticPrimitives}, {"dynamicPrimitives", f.dynamicPrimitives},
                     {"mixedPrimitives", f.mixedPrimitives},   {"largestDraw", f.largestDraw},
                     {"smallestDraw", f.smallestDraw},         {"drawsUnder100", f.drawsUnder100},
                     {"draws100To499", f.draws100To499},       {"staticDraws", f.staticDraws},
                     {"dynamicDraws", f.dynamicDraws},         {"mixedDraws", f.mixedDraws},
                     {"frameTimeBits", f.frameTimeBits}};
        for (const auto& line : frame)
            std::printf("%s: %u\n", line.key, line.value);
        // These figures come from the display's manager and not from f, so they show the manager's
        // present state even when f describes another frame. Without a manager the output ends
        // after the 11 frame lines.
        const Qov::VertexBufferManager* manager = d.GetVertexBufferManager();
        if (!manager)
            return;
        const Qov::VertexBufferStatistics& s = manager->GetStatistics();
        const struct
        {
            const char* key;
            uint32_t value;
        } buffers[] = {{"dynamicUploads", s.dynamicUploads},       {"staticUploads", s.staticUploads},
                       {"dynamicBytes", s.dynamicBytes},           {"staticBytes", s.staticBytes},
                       {"smallestUpload", s.smallestUpload},       {"largestUpload", s.largestUpload},
                       {"bufferMoves", s.bufferMoves},             {"dynamicWaits", s.dynamicWaits},
                       {"staticWaits", s.staticWaits},             {"dynamicSwaps", s.dynamicSwaps},
                       {"staticCapacity", s.staticCapacity},       {"staticInUse", s.staticInUse},
                       {"staticWastage", s.staticWastage},         {"fragmentation", s.fragmentation},
                       {"lastDynamicUploads", s.lastDynamicUploads}, {"lastStaticUploads", s.lastStaticUploads},
                       {"lastDynamicBytes", s.lastDynamicBytes},   {"lastStaticBytes", s.lastStaticBytes},
                       {"lastDynamicSwaps", s.lastDynamicSwaps}};
        for (const auto& line : buffers)
            std::printf("%s: %u\n", line.key, line.value);
    }
}
