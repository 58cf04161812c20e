#pragma once
// What the mesh fuzz targets share: a bare material manager with the basic materials, and the checks that a loaded
// mesh has finite positions and saves to bytes that load again and settle.
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/VertexType.h"
#include "Qov/RenderSystem/MaterialManager.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <type_traits>
#include <vector>

namespace Qov::PluginRegistration
{
    void RegisterNoTextureMaterial(const PluginEntry& entry);
    void RegisterOneTextureMaterial(const PluginEntry& entry);
}

namespace QovFuzz
{
    // The "notex" and "onetex" kinds, registered once for the process.
    inline Qov::MaterialManager* BasicMeshMaterials()
    {
        static Qov::MaterialManager* manager = [] {
            Qov::PluginRegistration::RegisterNoTextureMaterial(Qov::PluginEntries::Render3DCore_notex);
            Qov::PluginRegistration::RegisterOneTextureMaterial(Qov::PluginEntries::Render3DCore_onetex);
            return new Qov::MaterialManager(nullptr);
        }();
        return manager;
    }

    // Every vertex position of the chunks is finite (a mesh with one that is not is refused).
    inline void CheckFinitePositions(const std::vector<Qov::GeometryChunk*>& chunks)
    {
        for (Qov::GeometryChunk* chunk : chunks)
        {
            const Qov::ComponentAccess p = chunk->GetComponent(Qov::kVcPosition);
            for (uint32_t v = 0; p.data && v < chunk->GetVertexCount(); ++v)
            {
                float xyz[3];
                std::memcpy(xyz, p.data + size_t(v) * p.stride, 12);
                if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
                    std::abort();
            }
        }
    }
    inline void CheckFinitePositions(const Qov::IndexedMeshDefinition& loaded)
    {
        std::vector<Qov::GeometryChunk*> chunks;
        for (uint32_t c = 0; c < loaded.GetChunkCount(); ++c)
            chunks.push_back(loaded.GetChunk(c));
        CheckFinitePositions(chunks);
    }

    // Saves `loaded`, and loads and saves the bytes twice more. The first save may still differ (counts are
    // recomputed from the bones and influences); from then on the bytes are fixed. Any failure aborts.
    template <class Definition>
    void CheckSavedBytesSettle(const Definition& loaded, Qov::MaterialManager* materials)
    {
        std::vector<uint8_t> first, second, last;
        if constexpr (std::is_same_v<decltype(loaded.SaveToMemory(nullptr, first)), int>)
        {
            if (loaded.SaveToMemory(nullptr, first) != Qov::kMeshOk)
                std::abort();
        }
        else
            loaded.SaveToMemory(nullptr, first);
        Definition again;
        if (again.LoadFromMemory(nullptr, materials, nullptr, first.data(), first.size(), 0xFFFFFFFFu) != Qov::kMeshOk)
            std::abort();
        again.SaveToMemory(nullptr, second);
        Definition third;
        if (third.LoadFromMemory(nullptr, materials, nullptr, second.data(), second.size(), 0xFFFFFFFFu) != Qov::kMeshOk)
            std::abort();
        third.SaveToMemory(nullptr, last);
        if (last != second)
            std::abort();
    }
}
