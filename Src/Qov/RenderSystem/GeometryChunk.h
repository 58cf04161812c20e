#pragma once
// GeometryChunk: one drawable batch: vertices in one layout, 16-bit indices, per-face normals, the primitive
// kind and a flags word. Arrays are shared between copies and copied on the first write (copy-on-write).
// GeometryChunkSingleStream adds the device buffers, the vertex type and drawing; GeometryChunkPacked holds
// the vertices of one predefined layout.
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/KernelStandard/Memory/SharedArray.h"
#include "Qov/RenderSystem/DisplayTypes.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class Display;
    class GeometryChunkSingleStream;
    class VertexType;
    class StaticVertexBuffer;

    struct ComponentAccess
    {
        uint32_t stride = 0;
        uint8_t* data = nullptr;
    };

    class GeometryChunk : public ReferenceCount
    {
    public:
        enum Flags : uint32_t
        {
            kPrimitiveMask = 0x1F,
            kLitOnProcessor = 1u << 5,
            kStatic = 1u << 8,
            kIndicesChanged = 1u << 9,
            kBufferMode = 1u << 12,
            kClientArrays = 1u << 16,
            kVerticesChanged = 1u << 17,
            kDeviceDataInvalid = 1u << 18,
            kCreatorBit = 1u << 25
        };
        struct UserData
        {
            std::vector<float> block;
            uint32_t key = 0;
        };

        GeometryChunk();
        GeometryChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount, uint32_t faceCount,
                      uint32_t flags);

        // The display's primitive kind for the flags: 0 points, 1 lines ... 5 triangle fan.
        int32_t GetPrimitiveKind() const;
        static uint32_t PrimitiveFlag(int32_t kind) { return kind <= 0 ? 0 : 1u << (kind - 1); }

        virtual void SetStatic() { m_flags |= kStatic; }
        virtual bool IsStatic() const { return (m_flags & kStatic) != 0; }
        virtual void MarkIndicesChanged(bool on) { SetFlag(kIndicesChanged, on); }
        virtual bool AreIndicesChanged() const { return (m_flags & kIndicesChanged) != 0; }
        virtual void MarkChanged(bool on) { SetFlag(kVerticesChanged, on); }
        virtual bool IsChanged() const { return (m_flags & kVerticesChanged) != 0; }

        // A new chunk of the same format and flags; no vertex data copied. Null where the class cannot say.
        virtual GeometryChunk* Create(uint32_t /*vertexCount*/, uint32_t /*primitiveCount*/,
                                      uint32_t /*indexCount*/, uint32_t /*faceCount*/) const
        {
            return nullptr;
        }
        // A new chunk sharing every array and buffer.
        virtual GeometryChunk* Clone() const { return nullptr; }
        // Whether the vertex data is complete; formats that derive data from it (tangents) finish it here.
        virtual bool IsReady(uint32_t, uint32_t, uint32_t, uint32_t) { return true; }
        // Remakes the device data of every part marked invalid.
        virtual void RefreshInvalidParts() {}
        // The chunk as a single-stream chunk (every chunk that draws), or null; cheaper than a dynamic cast.
        virtual GeometryChunkSingleStream* AsSingleStream() { return nullptr; }
        virtual void SetVertexCount(uint32_t) {}

        virtual uint8_t* GetVertexData() = 0;
        virtual uint8_t* GetVertexDataForWrite() = 0;
        virtual void MakeVerticesUnique() = 0;
        virtual uint32_t GetStride() const = 0;
        virtual int32_t GetLayout() const = 0;
        // The layout of the vertex record.
        virtual const VertexType* GetLayoutType() const = 0;
        // Offset of a component kind in the vertex record, or -1.
        virtual int32_t FindComponent(int32_t kind) const;
        // {stride, address in the first vertex} of a component, {0, null} without it.
        virtual ComponentAccess GetComponent(int32_t kind);
        virtual ComponentAccess GetComponentForWrite(int32_t kind);

        void MakeIndicesUnique();
        void MakeFaceNormalsUnique();
        void SetIndexCount(uint32_t n);
        void SetFaceCount(uint32_t n);
        uint16_t* GetIndices() { return m_indices.Data(); }
        uint16_t* GetIndicesForWrite();
        float* GetFaceNormals() { return m_faceNormals.Data(); }
        const SharedArray<uint16_t>& IndexArray() const { return m_indices; }

        int32_t FindOrAddUserData(uint32_t key);
        bool SetUserData(uint32_t key, const float* data, uint32_t count);
        const std::vector<UserData>& GetUserData() const { return m_userData; }

        void SetVertexAlpha(Display& display, float alpha);
        void ApplyAmbientLighting(Display& display, const DisplayMaterial& material, const Colour& ambient);

        // Component transfers from a source chunk: kinds used only when both chunks have them alike.
        void CopyVertices(GeometryChunk& source, uint32_t firstSource, uint32_t firstTarget, uint32_t count,
                          const std::vector<int32_t>& kinds);
        void InterpolateAlongEdge(GeometryChunk& source, uint32_t a, uint32_t b, uint32_t target, const float position[3],
                                  const std::vector<int32_t>& kinds);
        void InterpolateEdgeRange(GeometryChunk& source, uint32_t a, uint32_t b, const float* weightPairs,
                                  uint32_t first, uint32_t count, const std::vector<int32_t>& kinds);
        void InterpolateInTriangleRange(GeometryChunk& source, uint32_t a, uint32_t b, uint32_t c,
                                        const float* weights, uint32_t first, uint32_t count,
                                        const std::vector<int32_t>& kinds);
        // Places every target vertex on the edge a-b by its position: t = |position - a| / |b - a|, not clamped.
        void ProjectOntoEdge(GeometryChunk& source, uint32_t a, uint32_t b, const std::vector<int32_t>& kinds);
        // Takes every target vertex's weights from where a ray from its position along the unit normal of the
        // source triangle a-b-c meets that triangle's plane; a degenerate triangle leaves the vertices as they are.
        void ProjectIntoTriangle(GeometryChunk& source, uint32_t a, uint32_t b, uint32_t c,
                                 const std::vector<int32_t>& kinds);
        void ScaleVertexRange(GeometryChunk& source, uint32_t a, const float* factors, uint32_t first, uint32_t count,
                              const std::vector<int32_t>& kinds);

        void CopyTo(GeometryChunk& other) const;

        // Draws the display's debug switches as lines: bit 0 triangle edges, bit 1 vertex normals, bit 2 face
        // normals, bit 3 axes. Lighting and texturing are off meanwhile and restored after.
        void DrawDebug(Display& display);

        uint32_t GetFlags() const { return m_flags; }
        void SetFlags(uint32_t flags) { m_flags = flags; }
        uint32_t GetVertexCount() const { return m_vertexCount; }
        uint32_t GetVertexCapacity() const { return m_vertexCapacity; }
        uint32_t GetPrimitiveCount() const { return m_primitiveCount; }
        void SetPrimitiveCount(uint32_t n) { m_primitiveCount = n; }
        uint32_t GetIndexCount() const { return m_indexCount; }
        uint32_t GetFaceCount() const { return m_faceCount; }
        float GetAlpha() const { return m_alpha; }
        // A per-chunk value that meshes scale by their camera factor for the chunk's material (SetDrawValue).
        float GetStoredValue() const { return m_storedValue; }
        void SetStoredValue(float value) { m_storedValue = value; }

    protected:
        ~GeometryChunk() override;
        void SetFlag(uint32_t bit, bool on) { m_flags = on ? m_flags | bit : m_flags & ~bit; }
        // Releases the device index buffer (single-stream chunks have one).
        virtual void ReleaseIndexBuffer() {}
        void Transfer(GeometryChunk& source, const uint32_t* sources, int sourceCount, const float* weights,
                      uint32_t target, const std::vector<int32_t>& kinds);

        std::vector<UserData> m_userData;
        float m_alpha = 1.0f;
        float m_storedValue = 0.0f;
        uint32_t m_flags = 0;
        uint32_t m_vertexCount = 0;
        uint32_t m_vertexCapacity = 0;
        uint32_t m_primitiveCount = 0;
        uint32_t m_indexCount = 0;
        uint32_t m_faceCount = 0;
        SharedArray<uint16_t> m_indices;
        SharedArray<float> m_faceNormals;
        SharedArray<uint8_t> m_third;
    };
}
