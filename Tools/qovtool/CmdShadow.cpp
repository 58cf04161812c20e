// qovtool shadow info: the shadow-volume geometry a mesh casts, and what one light makes of it: welded vertices,
// triangles, edges (split ones among them), lit triangles, silhouette edges, the index counts of both vertex
// program lists and the counts of the CPU path's extruded mesh. Built on the null display, whatever the machine's.
#include "Commands.h"
#include "ToolMeshes.h"

#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/Render3DFoundation/ShadowCaster.h"
#include "Qov/Render3DFoundation/ShadowVolumeGeom.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace QovTool
{
    namespace
    {
        // Accepts the text only when strtof uses all of it and the value is finite, so an empty
        // word, "1.5x", "nan" and "1e99", which overflows to infinity, are refused. The output is
        // written even when the answer is false, so callers must test the result before they use
        // it.
        bool ShadowNumber(const char* text, float& out)
        {
            char* end = nullptr;
            out = std::strtof(text, &end);
            return end != text && *end == 0 && std::isfinite(out);
        }

        int ShadowInfo(int argc, char** argv)
        {
            const char* usage = "usage: shadow info MESH (--parallel DX DY DZ | --point X Y Z)";
            // The words count from the command name: argv[0] is "shadow", argv[1] "info", argv[2]
            // the mesh, argv[3] the kind of light and argv[4] to argv[6] its numbers, seven in
            // all. The count is tested first, which keeps the reads of argv[3] in range.
            if (argc != 7 || (std::strcmp(argv[3], "--parallel") && std::strcmp(argv[3], "--point")))
                return Fail("shadow info", usage);
            const bool parallel = !std::strcmp(argv[3], "--parallel");
            float v[3];
            for (int i = 0; i < 3; ++i)
                if (!ShadowNumber(argv[4 + i], v[i]))
                    return Fail(argv[4 + i], "is not a number");
            const Qov::Vector3 light(v[0], v[1], v[2]);
            // The same three numbers are a direction for a parallel light and a place for a point
            // light. A zero vector has no direction, but a point light at 0 0 0 is allowed.
            if (parallel && !(light.LengthSquared() > 0.0f))
                return Fail("shadow info", "a parallel light needs a direction");

            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            Qov::PluginSystem::Acquire();
            auto core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "qovtool");
            core->options->Parse(Qov::Options::kDefaultOptions);
            core->options->Parse("-NullRender");
            // The kernel is declared after the core whose pointer Init receives, and the mesh
            // after the kernel, so they are destroyed in the reverse order: mesh, kernel, core.
            // Keep the declarations in this order.
            auto kernel = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
            if (!kernel->Init(core.get(), nullptr))
                return Fail("shadow info", "the display did not open");
            Qov::IndexedMeshDefinition mesh;
            const int result = mesh.Load(kernel->GetDisplay(), kernel->GetMaterialManager(), nullptr, argv[2], ~0u);
            if (result != 0)
            {
                std::printf("result %d\n", result);
                return Fail(argv[2], MeshLoadFault(argv[2], kernel.get()).c_str());
            }
            ShowOverrideMessages(argv[2], mesh.GetOverrideMessages());
            // The two lists run in parallel: entry i of one belongs with entry i of the other, so
            // both must be filled in the same pass.
            std::vector<Qov::GeometryChunk*> chunks;
            std::vector<Qov::Material*> materials;
            for (uint32_t i = 0; i < mesh.GetChunkCount(); ++i)
            {
                chunks.push_back(mesh.GetChunk(i));
                materials.push_back(mesh.GetMaterial(i));
            }
            Qov::ShadowVolume volume(nullptr, kernel.get(), -3.4028235e38f);
            Qov::ShadowVolumeGeom* geometry = Qov::ShadowVolume::GatherGeometry(
                volume, 0, uint32_t(chunks.size()), chunks.data(), materials.data(), true);
            if (!geometry)
                return Fail(argv[2], "casts no shadow");
            // The calls that build the index lists and the later counts are not given the light
            // itself, so its effect has to reach them through the facing stored in the geometry
            // here. This step must therefore come first.
            geometry->ComputeFacing(parallel, light);
            Qov::ShadowVolumeRenderData data(nullptr, parallel ? 3 : 1);
            geometry->BuildProgramIndices(data, parallel, true);
            geometry->BuildProgramIndices(data, parallel, false);
            geometry->BuildExtrudedMesh(data, parallel, light, Qov::ShadowVolume::kStartExtrusion);
            std::printf("vertices %zu\ntriangles %zu\nedges %zu\nsplit %u\nlit %u\nsilhouette %u\n",
                        geometry->GetVertices().size(), geometry->GetTriangles().size(), geometry->GetEdges().size(),
                        geometry->CountSplit(), geometry->CountLit(), geometry->CountSilhouette());
            // The last number is what remains of the extruded triangles once the sides are taken
            // off: 20 triangles with 12 side ones print as 8.
            std::printf("program %u %u\nextruded %u %u %u\n", data.zPassList.Length(), data.zFailList.Length(),
                        data.extrudedVertexCount, data.sideTriangleCount,
                        data.extrudedTriangleCount - data.sideTriangleCount);
            // The geometry is released only after its last count has been printed. The early
            // return above has a null pointer and so nothing to release.
            geometry->Release();
            return 0;
        }
    }

    int CmdShadow(int argc, char** argv)
    {
        if (argc >= 2 && !std::strcmp(argv[1], "info"))
            return ShadowInfo(argc, argv);
        return Fail("shadow", "usage: shadow info MESH (--parallel DX DY DZ | --point X Y Z)");
    }
}
