#pragma once
// Plain records the display interface passes around: modes, pixel formats, statistics, colours, materials and
// the four draw records.
#include <cstdint>

namespace Qov
{
    class VertexType;
    class StaticVertexBuffer;

    struct Colour
    {
        float r = 0, g = 0, b = 0, a = 0;
        bool operator==(const Colour&) const = default;
    };

    // Ambient, diffuse, specular and emissive colours and the shininess: 17 floats.
    struct DisplayMaterial
    {
        Colour ambient{0, 0, 0, 1};
        Colour diffuse{0, 0, 0, 1};
        Colour specular{0, 0, 0, 1};
        Colour emissive{0, 0, 0, 1};
        float shininess = 0;
        bool operator==(const DisplayMaterial&) const = default;
        // Copies the 17 words of another block.
        void Assign(const DisplayMaterial& other) { *this = other; }
    };
    static_assert(sizeof(DisplayMaterial) == 17 * sizeof(float), "material colour block layout");
    // The colour block as materials keep it.
    using MaterialColours = DisplayMaterial;

    struct DisplayRect
    {
        int32_t x = 0, y = 0, width = 0, height = 0;
        bool operator==(const DisplayRect&) const = default;
        bool IsZero() const { return x == 0 && y == 0 && width == 0 && height == 0; }
    };

    struct DisplayMode
    {
        int32_t width = 0, height = 0, colourBits = 0, refreshRate = 0;
        bool operator==(const DisplayMode&) const = default;
    };

    struct DisplayPixelFormat
    {
        uint32_t driverFormat = 0, driverData = 0;
        int32_t colourBits = 0, depthBits = 0, stencilBits = 0, alphaBits = 0, samples = 0;
        uint32_t flags = 0; // bit 0: the driver's secondary class of formats
        bool operator==(const DisplayPixelFormat&) const = default;
    };

    struct FrameStatistics
    {
        uint32_t staticPrimitives = 0;
        uint32_t dynamicPrimitives = 0;
        uint32_t mixedPrimitives = 0;
        uint32_t largestDraw = 0;
        uint32_t smallestDraw = 0xFFFFFFFFu;
        uint32_t drawsUnder100 = 0;
        uint32_t draws100To499 = 0;
        uint32_t staticDraws = 0;
        uint32_t dynamicDraws = 0;
        uint32_t mixedDraws = 0;
        uint32_t frameTimeBits = 0;
    };

    enum PrimitiveKind : int32_t
    {
        kPrimPoints = 0,
        kPrimLines = 1,
        kPrimLineStrip = 2,
        kPrimTriangles = 3,
        kPrimTriangleStrip = 4,
        kPrimTriangleFan = 5
    };

    struct DrawArraysRecord
    {
        VertexType* vertexType = nullptr;
        int32_t primitiveKind = 0;
        uint32_t primitiveCount = 0;
        const void* vertexData = nullptr;
        uint32_t vertexCount = 0;
    };

    struct DrawIndexedRecord
    {
        VertexType* vertexType = nullptr;
        int32_t primitiveKind = 0;
        uint32_t primitiveCount = 0;
        const void* vertexData = nullptr;
        uint32_t vertexCount = 0;
        const uint16_t* indexData = nullptr;
        uint32_t indexCount = 0;
        StaticVertexBuffer* vertexBuffer = nullptr;
        uint32_t vertexBufferFlags = 0;
        StaticVertexBuffer* indexBuffer = nullptr;
        uint32_t indexBufferFlags = 0;
    };

    struct DrawClientRecord
    {
        VertexType* vertexType = nullptr;
        int32_t primitiveKind = 0;
        uint32_t primitiveCount = 0;
        const void* vertexData = nullptr;
        uint32_t vertexCount = 0;
        const uint16_t* indexData = nullptr;
        uint32_t indexCount = 0;
    };

    // One stream of a draw: the caller's vertices in memory, the static buffer that holds a copy of them (or null:
    // drawn through the dynamic buffers) and, in bit 0 of changed, whether that copy must be filled again.
    struct VertexSource
    {
        const void* vertexData = nullptr;
        StaticVertexBuffer* vertexBuffer = nullptr;
        uint32_t changed = 0;
    };

    // A draw of a multi-stream vertex type: one source per stream of the type, in stream order. A record with
    // fewer sources than its type has streams draws nothing.
    struct DrawMixedRecord
    {
        VertexType* vertexType = nullptr;
        int32_t primitiveKind = 0;
        uint32_t primitiveCount = 0;
        const VertexSource* streams = nullptr;
        uint32_t streamCount = 0;
        uint32_t vertexCount = 0;
        const uint16_t* indexData = nullptr;
        StaticVertexBuffer* indexBuffer = nullptr;
        uint32_t indexCount = 0;
        uint32_t indexBufferFlags = 0;
    };

    // How a texture of one pixel-format kind goes to the device: directly with the three device values, or after
    // conversion to another kind (convertTo), whose record then gives the values.
    struct TextureFormatInfo
    {
        uint8_t uploadDirect = 0;
        uint8_t compressed = 0;
        uint32_t internalFormat = 0;
        uint32_t format = 0;
        uint32_t type = 0;
        uint32_t blockBytes = 0;   // bytes per 4 x 4 block of the compressed kinds
        int32_t convertTo = -1;    // the kind converted to, -1 for none
    };

    enum ClearFlags : uint32_t
    {
        kClearColour = 1,
        kClearDepth = 2,
        kClearStencil = 4
    };
}
