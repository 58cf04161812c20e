// The grass readers from any bytes, through one level's grass manager on the null display: the first byte chooses
// which file the rest becomes (0 the grass definition, 1 a grass scene file, 2 a grass geometry file); the other
// two are sound files. Whatever the bytes, no patch holds more blades than 16-bit indices allow, every placement
// answers, and the manager names each fault in one line.
#include "FuzzInput.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Render/GrassManager.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

using namespace Trellan;

namespace {

constexpr const char* kDefinition = "version 1.0\nMaterial = \"m.grass\";\nTexture = \"grass.tga\";\n"
                                    "GrassDensity = 0.05;\nMaxGrassPerPolygon = 40;\nViewPoint = 5, -20;\n";
constexpr const char* kScene =
    "version 1.0\nScenes { Scene { Node(Geometry) { Mesh { Soup { Vertices {\n"
    "Position { p = 0, 0, 0; p = 40, 0, 0; p = 0, 40, 0; }\nDiffuse { c = 0, 1, 0.5; }\n}\n"
    "Faces { NumFaces = 1; Position = 0, 1, 2; Diffuse = 0, 0, 0; } } } } } }\n";

// Builds the sound geometry file: 12 bytes of tag and two words, then three groups of seven
// floats, 96 bytes in all. The groups differ only in their first three values: (0, 0, 0), (30, 0,
// 0) and (0, 30, 0).
std::string Geometry()
{
    std::string bytes = "GEOM";
    // Writes the low byte first whatever the host's byte order, so 3 becomes 03 00 00 00.
    auto word = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char(w >> (8 * i)));
    };
    word(0);
    word(3);
    for (float f : {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 30.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 30.0f,
                    0.0f, 0.0f, 1.0f, 0.0f, 1.0f}) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        word(w);
    }
    return bytes;
}

void WriteFile(const std::string& path, const void* data, size_t size)
{
    // Opening with "wb" empties the file even when size is zero, so an empty input is read as an
    // empty file and not as the previous input's bytes.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static HeadlessMeshKernel* meshes = [] {
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        return new HeadlessMeshKernel;
    }();
    // Kept past the statics' destructors: the folder is removed at exit.
    static const std::string& folder = *[] {
        // The empty marker file is wanted only for its path, which is already unique to the
        // process. The trailing slash lets file names be appended directly.
        auto* f = new std::string(std::string(QovFuzz::WriteInput(nullptr, 0, "grass-folder-marker")) + ".d/");
        mkdir(f->c_str(), 0700);
        mkdir((*f + "Models").c_str(), 0700);
        mkdir((*f + "Objects").c_str(), 0700);
        // The placements below refer to their files through this name, not through the folder's
        // path.
        Qov::File::SetSubst("GrassFuzz", f->c_str(), true);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return f;
    }();
    static ApplicationServices application;
    if (!meshes->IsReady())
        QovFuzz::Fail("the null display does not open");

    // For example, a first byte of 7 gives 1, the scene file. An empty input gives kind 0 with
    // length 0, which tests an empty definition.
    const int kind = size ? data[0] % 3 : 0;
    const std::uint8_t* rest = size ? data + 1 : data;
    const size_t length = size ? size - 1 : 0;
    const std::string geometry = Geometry();
    // All three files are written again for each input, because the previous one may have left its
    // own bytes in any of them. The casts give both branches of the conditional a common pointer
    // type.
    WriteFile(folder + "Objects/fuzz.grass", kind == 0 ? static_cast<const void*>(rest) : kDefinition,
              kind == 0 ? length : std::strlen(kDefinition));
    WriteFile(folder + "Models/fuzz.scenetxt", kind == 1 ? static_cast<const void*>(rest) : kScene,
              kind == 1 ? length : std::strlen(kScene));
    WriteFile(folder + "Models/fuzz.geom", kind == 2 ? static_cast<const void*>(rest) : geometry.data(),
              kind == 2 ? length : geometry.size());

    // A new level for each input, so patches, results and problems start empty; only the
    // application and the kernel are shared.
    Level level(&application);
    GrassManager& grass = *level.grassManager;
    // A fixed seed makes a failing input fail the same way when it is replayed.
    grass.Seed(1);
    QovFuzz::Guarded([&] {
        for (const char* source : {"Models/fuzz.scenetxt", "Models/fuzz.geom"})
            grass.AddGrass("GrassFuzz", source, "Objects/fuzz.grass", Qov::Vector3(1, 2, 3), Qov::Quaternion());
    });
    // Two sources must give two results, even when the files are damaged. An engine exception
    // leaving AddGrass would be swallowed by Guarded but end the loop early, and this count would
    // then expose it.
    QovFuzz::Check(grass.GetResults().size() == 2, "a placement gave no answer");
    // The lower bound means that a patch without blades must not be recorded at all.
    for (const GrassManager::PatchRecord& patch : grass.GetPatches())
        QovFuzz::Check(patch.blades >= 1 && patch.blades <= uint32_t(GrassManager::kMaxBladesPerPatch),
                       "a patch holds more blades than its indices reach");
    QovFuzz::Check(grass.GetMaxGrassPerChunk() <= GrassManager::kMaxBladesPerPatch, "the patch budget is unbounded");
    size_t failed = 0;
    for (bool result : grass.GetResults())
        failed += !result;
    // At least, not exactly: one placement may report several faults, and one that succeeds may
    // still report some.
    QovFuzz::Check(grass.GetProblems().size() >= failed, "a placement failed without naming its fault");
    return 0;
}
