#pragma once
// GeometryChunkTemplate: a packed chunk whose vertices are records of one packed vertex format; it answers the
// format's stride, layout and component offsets from the record. GeometryChunkNmlTemplate adds a separate array
// of one normal per vertex for the colour formats whose colours are lit on the CPU: the lighting reads positions
// and those normals and writes the records' colours, and the normals never go to the display.
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/VertexType.h"

#include <algorithm>
#include <cstring>

namespace Qov
{
    // Base is the packed chunk, or a class over it with the same constructor whose ShareInto also copies what it
    // adds (the bridge pieces' chunks).
    template <class Record, class Base = GeometryChunkPacked>
    class GeometryChunkTemplate : public Base
    {
    public:
        using Traits = PackedVertexTraits<Record>;

        GeometryChunkTemplate(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount, uint32_t faceCount,
                              uint32_t flags)
            : Base(Traits::kLayout, sizeof(Record), vertexCount, primitiveCount, indexCount, faceCount, flags)
        {
        }

        GeometryChunk* Create(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                              uint32_t faceCount) const override
        {
            return new GeometryChunkTemplate(vertexCount, primitiveCount, indexCount, faceCount, this->m_flags);
        }

        GeometryChunkTemplate* Clone() const override
        {
            auto* copy = new GeometryChunkTemplate(0, 0, 0, 0, 0);
            this->ShareInto(*copy);
            return copy;
        }

        int32_t FindComponent(int32_t kind) const override { return Traits::kOffsets.Find(kind); }

        Record* GetRecords() { return reinterpret_cast<Record*>(this->GetVertexData()); }
        Record* GetRecordsForWrite() { return reinterpret_cast<Record*>(this->GetVertexDataForWrite()); }

    protected:
        ~GeometryChunkTemplate() override = default;
    };

    template <class Record>
    class GeometryChunkNmlTemplate : public GeometryChunkTemplate<Record>
    {
        static_assert(PackedVertexTraits<Record>::kNormalVariant, "the format has no normal-array variant");
        using Base = GeometryChunkTemplate<Record>;

    public:
        GeometryChunkNmlTemplate(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                 uint32_t faceCount, uint32_t flags)
            : Base(vertexCount, primitiveCount, indexCount, faceCount, flags),
              m_normals(SharedArray<float>::Create(std::max(vertexCount, 1u) * 3))
        {
        }

        GeometryChunk* Create(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                              uint32_t faceCount) const override
        {
            return new GeometryChunkNmlTemplate(vertexCount, primitiveCount, indexCount, faceCount, this->m_flags);
        }

        GeometryChunkNmlTemplate* Clone() const override
        {
            auto* copy = new GeometryChunkNmlTemplate(0, 0, 0, 0, 0);
            this->ShareInto(*copy);
            copy->m_normals = m_normals;
            return copy;
        }

        // Kind 4 comes from the normal array; every other kind from the record.
        ComponentAccess GetComponent(int32_t kind) override
        {
            if (kind == kVcNormal)
                return {12, reinterpret_cast<uint8_t*>(m_normals.Data())};
            return Base::GetComponent(kind);
        }

        ComponentAccess GetComponentForWrite(int32_t kind) override
        {
            if (kind == kVcNormal)
            {
                if (m_normals.ShareCount() > 1)
                    m_normals = SharedArray<float>::Create(m_normals.Data(), m_normals.Count());
                return {12, reinterpret_cast<uint8_t*>(m_normals.Data())};
            }
            return Base::GetComponentForWrite(kind);
        }

        void MakeVerticesUnique() override
        {
            Base::MakeVerticesUnique();
            m_normals = SharedArray<float>::Create(m_normals.Data(), m_normals.Count());
        }

        void SetVertexCount(uint32_t count) override
        {
            const uint32_t keep = std::min(count, this->m_vertexCapacity);
            Base::SetVertexCount(count);
            SharedArray<float> fresh = SharedArray<float>::Create(std::max(count, 1u) * 3);
            if (keep)
                std::memcpy(fresh.Data(), m_normals.Data(), keep * 3 * sizeof(float));
            m_normals = fresh;
        }

        float* GetNormals() { return m_normals.Data(); }

    protected:
        ~GeometryChunkNmlTemplate() override = default;

    private:
        SharedArray<float> m_normals;
    };
}
