/*
 * Builds a mesh instance with one material and at most one chunk from a "pfo" model. LoadPfo
 * finds, reads and parses the file and passes the mesh to BuildFromPfo, which makes material and
 * chunk first and swaps them in for the old arrays last. The failures shown here return before
 * that swap, so they leave the instance's earlier contents in place and a reason in m_fault.
 */
#include "Qov/Render3DFoundation/CLIndexedMeshInstance.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/Render3DFoundation/PfoMesh.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Qov
{
    namespace
    {
        std::string WithoutExtension(const std::string& name)
        {
            const size_t slash = name.find_last_of("/\\");
            const size_t dot = name.rfind('.');
            // A dot in front of the last slash belongs to a folder: "v1.2/arch" stays whole, while
            // "v1.2/arch.pfo" becomes "v1.2/arch".
            return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? name : name.substr(0, dot);
        }

        std::string BaseName(const std::string& name)
        {
            const size_t slash = name.find_last_of("/\\");
            return slash == std::string::npos ? name : name.substr(slash + 1);
        }
    }

    bool CLIndexedMeshInstance::LoadPfo(ResourceDatabase* database, const char* folder, const char* fileName)
    {
        m_fault.clear();
        if (!fileName || !*fileName)
        {
            m_fault = "no file name";
            return false;
        }
        const std::string relative = folder && *folder ? std::string(folder) + "/" + fileName : std::string(fileName);
        char path[kMaxPath];
        // Without a database the relative path is used as it is. snprintf returns the length it
        // wanted to write, so a path that would be cut off counts as unresolved.
        const bool resolved = database ? database->Qualify(path, sizeof path, relative.c_str())
                                       : std::snprintf(path, sizeof path, "%s", relative.c_str()) < int(sizeof path);
        std::vector<uint8_t> bytes;
        if (!resolved || !ReadWholeFile(path, bytes))
        {
            m_fault = "cannot read the file";
            return false;
        }
        PfoMesh mesh;
        if (!ReadPfoMesh(bytes.data(), bytes.size(), mesh, m_fault))
            return false;
        return BuildFromPfo(mesh, database, folder, fileName);
    }

    bool CLIndexedMeshInstance::BuildFromPfo(const PfoMesh& mesh, ResourceDatabase* database, const char* folder,
                                             const char* fileName)
    {
        m_fault.clear();
        MaterialManager* materials = m_kernel ? m_kernel->GetMaterialManager() : nullptr;
        if (!materials)
        {
            m_fault = "no material manager";
            return false;
        }
        // "arch.pfo" draws with the material "archm.onetex".
        const std::string file = fileName ? fileName : "";
        const std::string stem = WithoutExtension(BaseName(file));
        Material* material = nullptr;
        if (materials->GetMaterial(material, (stem + "m.onetex").c_str()) != kMaterialOk || !material)
        {
            m_fault = "cannot make the material";
            return false;
        }
        // The texture keeps the folder part that the material name drops: folder "models" with
        // "props/arch.pfo" gives the material "archm.onetex" and the texture
        // "models/props/arch.texture".
        const std::string texture =
            (folder && *folder ? std::string(folder) + "/" : std::string()) + WithoutExtension(file) + ".texture";
        // A texture that is not there leaves the material plain.
        material->SetTextureByName(Material::kDiffuseChannel, database, texture.c_str(), 0);
        material->SetTwoSided(true);

        const uint32_t V = uint32_t(mesh.vertices.size()), T = mesh.GetTriangleCount();
        // A mesh without vertices or triangles gets no chunk and still succeeds, ending with a
        // material alone. Otherwise the chunk is a triangle list with three indices and one face
        // normal per triangle.
        GeometryChunk* chunk = T > 0 && V > 0 ? material->CreateChunk(V, T, T * 3, T, 0, nullptr) : nullptr;
        if (T > 0 && V > 0 && !chunk)
        {
            // The material is not in m_materials yet, so its reference has to be given back here.
            material->Release();
            m_fault = "the material makes no chunk";
            return false;
        }
        // Nothing below returns false, so the old chunks and materials can go now.
        ReleaseArrays();
        m_materials.push_back(material);
        if (chunk)
        {
            // A component the material's vertex layout does not have comes back with null data,
            // and its copy is skipped below.
            ComponentAccess position = chunk->GetComponentForWrite(kVcPosition);
            ComponentAccess normal = chunk->GetComponentForWrite(kVcNormal);
            ComponentAccess uv = chunk->GetComponentForWrite(kVcTexCoord0);
            for (uint32_t v = 0; v < V; ++v)
            {
                const PfoVertex& p = mesh.vertices[v];
                if (position.data)
                    std::memcpy(position.data + size_t(v) * position.stride, &p.position, 12);
                if (normal.data)
                    std::memcpy(normal.data + size_t(v) * normal.stride, &p.normal, 12);
                const float coordinates[2] = {p.u, p.v};
                if (uv.data)
                    std::memcpy(uv.data + size_t(v) * uv.stride, coordinates, 8);
            }
            if (uint16_t* indices = chunk->GetIndicesForWrite())
                std::memcpy(indices, mesh.indices.data(), std::min<size_t>(chunk->GetIndexCount(), mesh.indices.size()) * 2);
            // The face array is sized and made the chunk's own first; the pointer to write through
            // is fetched after both calls.
            if (chunk->GetFaceCount() < T || !chunk->GetFaceNormals())
                chunk->SetFaceCount(T);
            chunk->MakeFaceNormalsUnique();
            if (float* faces = chunk->GetFaceNormals())
                std::memcpy(faces, mesh.faceNormals.data(), size_t(T) * 12);
            if (Display* display = m_kernel->GetDisplay())
            {
                GeometryChunkSingleStream* stream = chunk->AsSingleStream();
                // Failing display buffers do not undo the build: the chunk is kept and the result
                // is true, with m_fault as the one sign of it. A caller that cares must look at
                // GetFault even on success.
                if (!chunk->IsReady(0, 0, 0, 0) || (stream && !stream->Upload(*display)))
                    m_fault = "the chunk's display buffers could not be made";
            }
            m_chunks.push_back(chunk);
        }
        RecalculateExtents();
        return true;
    }

    Particle* CLIndexedMeshInstance::Clone() const
    {
        auto* copy = new CLIndexedMeshInstance(m_kernel);
        // The base's copy knows nothing of m_fault, so the copy starts without a fault text.
        CopyTo(*copy);
        return copy;
    }
}
