#pragma once
// GeometryChunkSingleStream: a chunk with one vertex stream, its device buffers, its vertex type and the draw
// operations. GeometryChunkPacked keeps the vertices of one predefined layout in a shared array.
#include "Qov/RenderSystem/GeometryChunk.h"

namespace Qov
{
    class VertexProgram;

    class GeometryChunkSingleStream : public GeometryChunk
    {
    public:
        using GeometryChunk::GeometryChunk;

        // Creates missing device buffers on the display and fills them; false when one cannot be made.
        virtual bool Upload(Display& display) = 0;
        void Draw(Display& display);
        void DrawWith(Display& display, const uint16_t* indices, uint32_t indexCount, uint32_t primitiveCount,
                      int32_t primitiveKind);
        bool PrepareDraw(Display& display, const uint16_t* indices, uint32_t indexCount);
        void DrawPrepared(Display& display);
        void DrawPreparedWith(Display& display, uint32_t primitiveCount, int32_t primitiveKind);
        bool EndPrepared(Display& display);

        // ---- the chunk's own vertex program (counted) and the draws through a program ----
        void SetVertexProgram(VertexProgram* program);
        VertexProgram* GetVertexProgram() const { return m_vertexProgram; }
        // Draws through the program's vertex type; with beginAndEnd the program is begun with the chunk's matrix
        // palette (its user data) before and ended after, and its end answers. Without a program: Draw.
        bool Draw(Display& display, VertexProgram* program, bool beginAndEnd);
        bool DrawWith(Display& display, VertexProgram* program, const uint16_t* indices, uint32_t indexCount,
                      uint32_t primitiveCount, int32_t primitiveKind, bool beginAndEnd);
        // PrepareDraw with the given program begun (and handed the palette) instead of the chunk's own type.
        bool PrepareDrawWith(Display& display, VertexProgram* program, const uint16_t* indices, uint32_t indexCount);
        // Ends the first program and begins the second, handing it the palette when asked.
        void SwitchVertexProgram(VertexProgram* end, VertexProgram* begin, bool loadPalette);
        // Ends the program when given, then the prepared draws.
        bool EndPrepared(Display& display, VertexProgram* program);

        void SetClientArrays(bool keepDeviceData);
        bool UsesClientArrays() const { return (m_flags & kClientArrays) != 0; }
        void SetBufferMode(int32_t mode, bool valid);
        bool IsDeviceDataValid() const { return (m_flags & kDeviceDataInvalid) == 0; }
        void RefreshInvalidParts() override;
        GeometryChunkSingleStream* AsSingleStream() override { return this; }

        StaticVertexBuffer* GetVertexBuffer() const { return m_vertexBuffer; }
        StaticVertexBuffer* GetIndexBuffer() const { return m_indexBuffer; }
        void SetVertexType(VertexType* type);
        VertexType* GetVertexType() const { return m_vertexType; }
        // The chunk's type, taken from the display's predefined layout when it has none yet.
        VertexType* GetVertexTypeFor(Display& display);
        Display* GetCurrentDisplay() const { return m_display; }

        // The base copy, then shares the device buffers (one more reference each) and the vertex type.
        void CopyTo(GeometryChunkSingleStream& other) const;

    protected:
        // Frees the device buffers through the display that made them; the chunk holds a reference on that
        // display, so it can always do so.
        ~GeometryChunkSingleStream() override;
        void ReleaseIndexBuffer() override;
        void ReleaseVertexBuffer();
        void SetCurrentDisplay(Display* display);
        uint32_t VertexBufferFlags() const;
        uint32_t IndexBufferFlags() const;

        StaticVertexBuffer* m_vertexBuffer = nullptr;
        StaticVertexBuffer* m_indexBuffer = nullptr;
        VertexType* m_vertexType = nullptr;
        Display* m_display = nullptr;
        VertexProgram* m_vertexProgram = nullptr;

    private:
        void BeginProgram(VertexProgram* program);
    };

    class GeometryChunkPacked : public GeometryChunkSingleStream
    {
    public:
        // A chunk of the given predefined layout; vertices zeroed.
        GeometryChunkPacked(int32_t layout, uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                            uint32_t faceCount, uint32_t flags);

        GeometryChunk* Create(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                              uint32_t faceCount) const override;
        GeometryChunkPacked* Clone() const override;
        bool Upload(Display& display) override;
        uint8_t* GetVertexData() override { return m_vertices.Data(); }
        uint8_t* GetVertexDataForWrite() override;
        void MakeVerticesUnique() override;
        void SetVertexCount(uint32_t count) override;
        uint32_t GetStride() const override { return m_stride; }
        int32_t GetLayout() const override { return m_layout; }
        const VertexType* GetLayoutType() const override { return m_layoutType; }

    protected:
        // A record of its own stride over the layout (formats whose layout the display does not predefine).
        GeometryChunkPacked(int32_t layout, uint32_t stride, uint32_t vertexCount, uint32_t primitiveCount,
                            uint32_t indexCount, uint32_t faceCount, uint32_t flags);
        ~GeometryChunkPacked() override;
        // Shares this chunk's state, buffers and vertices with a new chunk of the same class.
        void ShareInto(GeometryChunkPacked& copy) const;

    private:
        int32_t m_layout;
        uint32_t m_stride;
        VertexType* m_layoutType;
        SharedArray<uint8_t> m_vertices;
    };
}
