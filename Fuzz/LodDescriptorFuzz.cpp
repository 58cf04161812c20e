// Level-of-detail descriptors: the input is read as a ".lm.txt" descriptor over fixed mesh files ("low.im",
// "mid.im", "high.im", "boned.im", "boned2.im", "lamp.im") in a resource database of their own; a descriptor that
// loads is saved as an "LODM" file, which must load and save again to the same bytes.
#include "FuzzInput.h"
#include "FuzzMeshes.h"
#include "Qov/Render3DFoundation/MeshFileBytes.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/Render3DFoundation/IndexedMeshLODResource.h"
#include "Qov/Render3DFoundation/IndexedMeshLODDefinition.h"
#include "Qov/RenderSystem/MaterialManager.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

using namespace Qov;

namespace
{
    std::string g_lodFuzzFolder;

    void RemoveLodFuzzFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(g_lodFuzzFolder, ignored);
    }

    void WriteLodFuzzMesh(const std::string& name, const MeshTest::Mesh& mesh)
    {
        const std::vector<uint8_t> bytes = MeshTest::Write(mesh);
        std::ofstream(g_lodFuzzFolder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The resource whose database (the fresh folder) the descriptors' mesh names resolve in.
    Resource* g_lodFuzzResource = nullptr;

    // The mesh files, written once into a fresh folder.
    MaterialManager* LodFuzzSetup()
    {
        static MaterialManager* manager = [] {
            PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
            std::string pattern = (std::filesystem::temp_directory_path() / "qovlodfuzz-XXXXXX").string();
            std::vector<char> buffer(pattern.begin(), pattern.end());
            buffer.push_back(0);
            if (!mkdtemp(buffer.data()))
                std::abort();
            g_lodFuzzFolder = buffer.data();
            std::atexit(RemoveLodFuzzFolder);
            MeshTest::Mesh low, mid, high, boned, boned2, lamp;
            low.chunks = {MeshTest::Quad(0)};
            mid.chunks = {MeshTest::Quad(0), MeshTest::Quad(1, "red.notex")};
            high.chunks = {MeshTest::Quad(0), MeshTest::Quad(1, "red.notex"), MeshTest::Quad(2, "blue.notex")};
            boned.chunks = {MeshTest::Quad(0)};
            boned.bones.resize(2);
            boned.bones[0].name = "b.root";
            boned.bones[1].name = "b.top";
            boned.bones[1].parent = "b.root";
            boned.bones[1].lists = {{0, {1, 2}}};
            boned.chunks[0].weights = 1;
            boned2 = boned;
            boned2.chunks.push_back(MeshTest::Quad(3));
            boned2.bones[0].lists = {{1, {0}}};
            lamp.chunks = {MeshTest::Quad(0)};
            lamp.attachments = {{"aLamp", {0, 0, 1}}};
            WriteLodFuzzMesh("low.im", low);
            WriteLodFuzzMesh("mid.im", mid);
            WriteLodFuzzMesh("high.im", high);
            WriteLodFuzzMesh("boned.im", boned);
            WriteLodFuzzMesh("boned2.im", boned2);
            WriteLodFuzzMesh("lamp.im", lamp);
            const std::filesystem::path folder(g_lodFuzzFolder);
            auto* database = new ResourceDatabase(folder.filename().string().c_str(), folder.parent_path().string().c_str());
            g_lodFuzzResource = new IndexedMeshLODResource(PooledString("fuzz.lm"), database);
            return new MaterialManager(nullptr);
        }();
        return manager;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MaterialManager* materials = LodFuzzSetup();
    IndexedMeshLODDefinition lod;
    if (lod.LoadDescriptorFromText(nullptr, materials, g_lodFuzzResource, reinterpret_cast<const char*>(data), size, "fuzz.lm.txt",
                                   0xFFFFFFFFu) != kMeshOk)
        return 0;
    // The level selector's numbers of a descriptor that loads are finite, the multiplier not negative.
    if (!std::isfinite(lod.GetOffset()) || !std::isfinite(lod.GetMultiplier()) || lod.GetMultiplier() < 0.0f ||
        !std::isfinite(lod.GetAnimationCutOff()))
        std::abort();
    for (const LodChunkEntry& level : lod.GetLevels())
        QovFuzz::CheckFinitePositions(level.chunks->items);
    QovFuzz::CheckSavedBytesSettle(lod, materials);
    return 0;
}
