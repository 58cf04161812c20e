#pragma once
// ShadowVolumeGeom: the light-independent part of a stencil shadow volume, built once per caster mesh and shared
// by every volume of it: welded positions, triangles with their face normals and the edge list with the two
// faces of each edge. Per light it finds the lit triangles and the silhouette and writes either 16-bit index
// lists over a shared vertex buffer (the vertex program extrudes) or a fully extruded mesh (the CPU extrudes)
// into the volume's ShadowVolumeRenderData. Everything is in the caster's object space.
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/Render3DCore/Sphere.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

namespace Qov
{
    class Display;
    class RenderKernel;
    class StaticVertexBuffer;
    class VertexProgram;

    struct ShadowTriangle
    {
        uint16_t v[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    };

    struct ShadowEdge
    {
        uint16_t a = 0, b = 0; // in the winding of the first face
        int32_t firstFace = -1;
        int32_t secondFace = -1;
        uint8_t split = 0;
    };

    // The program path's vertices: for welded vertex k, 2k = (p, 1) and 2k + 1 = (p, 0); the apex (0, 0, 0, 0)
    // last. The display buffer is filled on its first draw.
    struct ShadowVertexBuffer
    {
        ~ShadowVertexBuffer();
        std::vector<Vector4> vertices;
        uint8_t uploaded = 0;
        StaticVertexBuffer* handle = nullptr;
        Display* display = nullptr;
        uint32_t ApexIndex() const { return uint32_t(vertices.size()) - 1; }
    };

    // A growable list of 16-bit indices; capacity grows in steps of 128 and keeps what it held.
    class ShadowIndexList
    {
    public:
        void Reset() { m_length = 0; }
        void Reserve(uint32_t length);
        void Push(uint16_t a, uint16_t b, uint16_t c)
        {
            Reserve(m_length + 3);
            m_data[m_length] = a;
            m_data[m_length + 1] = b;
            m_data[m_length + 2] = c;
            m_length += 3;
        }
        uint32_t Length() const { return m_length; }
        uint32_t Capacity() const { return m_capacity; }
        const uint16_t* Data() const { return m_data.get(); }

    private:
        uint32_t m_length = 0;
        uint32_t m_capacity = 0;
        std::unique_ptr<uint16_t[]> m_data;
    };

    // One volume's draw data. Mode 1 positional (spot) light, 3 parallel light, 0 none. The constructor and
    // destructor live with the shadow rendering: they load and release the shared programs.
    struct ShadowVolumeRenderData
    {
        enum ProgramChoice : int32_t
        {
            kNoProgram = 0,
            kTriangleExtrude = 1,
            kQuadExtrudePoint = 2,
            kTriangleExtrudeCol = 3,
            kQuadExtrudePointCol = 4
        };

        ShadowVolumeRenderData(RenderKernel* kernel, int32_t mode);
        ~ShadowVolumeRenderData();
        ShadowVolumeRenderData(const ShadowVolumeRenderData&) = delete;
        ShadowVolumeRenderData& operator=(const ShadowVolumeRenderData&) = delete;

        // True when the vertex program extrudes this volume; else the CPU does.
        bool UsesPrograms() const { return programChoice[0] != kNoProgram; }

        int32_t mode;
        uint8_t zPass = 1;
        uint8_t zPassValid = 0, zFailValid = 0;
        ShadowIndexList zPassList, zFailList;
        ShadowVertexBuffer* programBuffer = nullptr;
        float lightVector[4] = {0, 0, 0, 0};
        float floorHeight = -FLT_MAX;
        Sphere casterSphere;
        float sphereExtra = 0;
        Vector3 lightDirection;
        int32_t programChoice[4] = {kNoProgram, kNoProgram, kNoProgram, kNoProgram};
        std::vector<Vector3> extrudedVertices;
        uint32_t extrudedVertexCount = 0;
        std::vector<ShadowTriangle> extrudedTriangles;
        uint32_t extrudedTriangleCount = 0;
        uint32_t capVertexStart = 0;
        uint32_t sideTriangleCount = 0;
    };

    class ShadowVolumeGeom : public ReferenceCount
    {
    public:
        // Welded vertices beyond this would push the program buffer's apex past a 16-bit index.
        static constexpr uint32_t kMaxWeldedVertices = 32767;
        static constexpr float kWeldTolerance = 0.001f;

        ShadowVolumeGeom();

        // Takes the positions (3 floats each) and the triangle-list indices. False, with the geometry left empty,
        // when an index lies outside the positions or the welded vertices are too many; the caller logs it.
        // With a display that runs vertex programs the program path's vertex buffer is built too, and, unless
        // noUpload, its display buffer made.
        bool Build(Display* display, std::vector<float> positions, std::vector<uint16_t> indices, bool noUpload);

        // One light's volume into the render data: light vector is the object-space direction (parallel, mode 3)
        // or position, direction the light's world direction.
        void BuildForLight(ShadowVolumeRenderData& data, const Sphere& casterSphere, float sphereExtra,
                           const Vector3& lightVector, const Vector3& lightDirection, float floorHeight,
                           float extrusionLength, bool zPass);

        // The steps, public for the tools and tests. Facing first, then either of the writers.
        void ComputeFacing(bool parallel, const Vector3& lightVector);
        void BuildProgramIndices(ShadowVolumeRenderData& data, bool parallel, bool zPass);
        void BuildExtrudedMesh(ShadowVolumeRenderData& data, bool parallel, const Vector3& lightVector,
                               float extrusionLength);
        // The silhouette edge i in the winding of its lit face; false when it is not a silhouette edge.
        bool SilhouetteEdge(uint32_t i, uint16_t& a, uint16_t& b) const;
        uint32_t CountLit() const;
        uint32_t CountSilhouette() const;
        uint32_t CountSplit() const;

        const Vector3& GetCentroid() const { return m_centroid; }
        const std::vector<Vector3>& GetVertices() const { return m_vertices; }
        const std::vector<ShadowTriangle>& GetTriangles() const { return m_triangles; }
        const std::vector<ShadowEdge>& GetEdges() const { return m_edges; }
        const std::vector<Vector3>& GetFaceNormals() const { return m_faceNormals; }
        const std::vector<uint8_t>& GetFacing() const { return m_facing; }
        ShadowVertexBuffer* GetProgramBuffer() const { return m_programBuffer.get(); }
        // Live geometries of the process.
        static uint32_t LiveCount();

    protected:
        ~ShadowVolumeGeom() override;
        void LastReleased() override { delete this; }

    private:
        void Clear();
        void Weld(const std::vector<float>& positions, std::vector<uint16_t>& indices);
        void BuildEdges();
        // Direction D of the facing and extrusion: the light's direction or from the light to the centroid.
        Vector3 LightDirection(bool parallel, const Vector3& lightVector) const;

        Vector3 m_centroid;
        std::unique_ptr<ShadowVertexBuffer> m_programBuffer;
        std::vector<Vector3> m_vertices;
        std::vector<ShadowTriangle> m_triangles;
        std::vector<ShadowEdge> m_edges;
        std::vector<Vector3> m_faceNormals;
        // Per light: one byte per triangle, 1 when it faces the light.
        std::vector<uint8_t> m_facing;
        // Per light: the extruded mesh's index of each vertex's first use, -1 before it.
        std::vector<int32_t> m_remap;
    };
}
