// Mesh override files: the input is the "mesh.txt" of a fixed two-material mesh, parsed after each of its
// materials while it loads. Whatever the text, the mesh loads, and what it loaded saves and loads again.
#include "FuzzInput.h"
#include "FuzzMeshes.h"
#include "MeshFileBytes.h"

#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/RenderSystem/MaterialManager.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    const std::vector<uint8_t>& FuzzOverrideMesh()
    {
        static const std::vector<uint8_t> bytes = [] {
            MeshTest::Mesh m;
            m.chunks = {MeshTest::Quad(0, "grey.notex"), MeshTest::Quad(1, "steel.onetex")};
            m.attachments = {{"aHook", {0, 0, 1}}};
            return MeshTest::Write(m);
        }();
        return bytes;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MaterialManager* materials = QovFuzz::BasicMeshMaterials();
    const std::vector<uint8_t>& mesh = FuzzOverrideMesh();
    const std::string text(reinterpret_cast<const char*>(data), size);
    IndexedMeshDefinition overridden;
    if (overridden.LoadFromMemory(nullptr, materials, nullptr, mesh.data(), mesh.size(), ~0u, &text, "fuzz.mesh.txt") !=
        kMeshOk)
        std::abort();
    std::vector<uint8_t> saved;
    overridden.SaveToMemory(nullptr, saved);
    IndexedMeshDefinition again;
    if (again.LoadFromMemory(nullptr, materials, nullptr, saved.data(), saved.size(), ~0u) != kMeshOk)
        std::abort();
    return 0;
}
