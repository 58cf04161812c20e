// qovtool world: loads a level into the game's render set-up, runs its per-frame update for a while and prints
// the scene tree under the level's roots, so that scripts can check what the scenery shows and where it is.
// Each line: DEPTH TYPE NAME X Y Z, then "object TYPE" for level objects (for scenery with an animation followed
// by "animation NAME POSITION", POSITION the fraction of its run played, or "animation -" when none plays),
// "mesh CHUNKS TRIANGLES RADIUS" for meshes followed by "lights NAME,..." (the lights the lighting system gave
// the mesh, "-" for none, "*" for an unnamed light), "light KIND R G B A on|off RANGE" for light objects,
// "shadow HEIGHT" for projected shadows, "group G" for meshes a mesh group draws and "hidden" for invisible
// nodes, "pfx SYSTEMTYPE EMITTERTYPE particles N" for particle effects, "spawner initial I wave W spawn S remaining
// R" for spawners (their countdowns and the objects left in the wave; what they released hangs below them). The
// level's water adds after its line "polygon I points N" per outline, "tile X Y X0 Y0 X1 Y1 NX NY" per tile in build
// order (its position, extents around it and vertex counts) and "water material KIND mode M". After the tree,
// "group G record MATERIAL LAYOUT members M vertices V" per merged record of each group, and with the kernel's haze
// cache "haze TEXTURE TU TV SU SV SPEED" (the shimmer texture's name or "-", its tiling, the current scale and the
// speed). The lighting system runs as in the game; --daytime T tells it the time of day before the run.
// --simulate S runs S steps of the load test first, the simulation root shown with its mirrors, splashes and dust.
// Then come the level's caustic projector: "caustic FRAME U V R G B A", the frame it projects, its scroll offsets
// and its colour; with a reflection camera for the level's water, "reflection X Y Z FAR", the mirrored camera's
// place and far distance.
#include "Commands.h"
#include "HeadlessHost.h"

#include "Game/Level/Level.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/ShadowObject.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Objects/TrxSpawner.h"
#include "Game/Render/LightObject.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Game/World/TrxTextureProjector.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DExtension/ParticleFXEmitter.h"
#include "Qov/Render3DExtension/ParticleFXSystem.h"
#include "Game/Sim/Sim.h"
#include "Game/World/TrxWater.h"
#include "Qov/Water/Water.h"
#include "Qov/Water/WaterGeometry.h"
#include "Qov/Water/WaterManager.h"
#include "Qov/Water/WaterMaterial.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/Render3DFoundation/Animator.h"
#include "Qov/Render3DFoundation/GroupedIndexedMesh.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/Render3DExtension/HazeMaterials.h"
#include "Qov/RenderSystem/Texture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Ten minutes of frames at most.
        constexpr double kMaxWorldTime = 600.0;

        int WorldUsage()
        {
            std::fprintf(stderr, "usage: qovtool world --data DIR --pack F --level N [--time T] [--step S] "
                                 "[--daytime T] [--simulate S] [--gl] [OPTION...]\n");
            return 2;
        }

        // The level's mesh groups, numbered as the level holds them.
        int GroupNumber(const Trellan::Level& level, const Qov::MeshMemberQueue* group)
        {
            for (size_t g = 0; g < level.meshGroups.size(); ++g)
                if (static_cast<const Qov::MeshMemberQueue*>(level.meshGroups[g].get()) == group)
                    return int(g);
            return -1;
        }

        void PrintWater(const Trellan::TrxWater& water)
        {
            for (int i = 0; i < water.GetOutlineCount(); ++i)
                std::printf("polygon %d points %d\n", i, water.GetOutline(i)->GetVertexCount());
            if (const Qov::Water* surface = water.GetSurface())
                for (const Qov::WaterTile* tile : surface->GetTiles())
                {
                    const Qov::Vector3& p = tile->GetPosition();
                    const Qov::WaterGeometry* g = tile->GetGeometry();
                    const Qov::Vector3 low = g ? g->GetBoxMinimum() : Qov::Vector3();
                    const Qov::Vector3 high = g ? g->GetBoxMaximum() : Qov::Vector3();
                    std::printf("tile %.9g %.9g %.9g %.9g %.9g %.9g %d %d\n", double(p.x), double(p.y), double(low.x),
                                double(low.y), double(high.x), double(high.y), g ? g->GetGridSize().width : 0,
                                g ? g->GetGridSize().height : 0);
                }
            const Qov::WaterMaterialFresWave* material = water.GetManager() ? water.GetManager()->GetMaterial() : nullptr;
            if (material)
                std::printf("water material %s mode %d\n", Printable(material->GetType().Text()).c_str(),
                            material->GetRenderMode());
        }

        // One line per node, depth first: DEPTH TYPE NAME X Y Z, then what the node is to the game.
        void PrintNode(const Trellan::Level& level, Qov::Particle* node, int depth)
        {
            const Qov::Vector3 p = node->GetWorldPosition();
            const char* name = node->GetName().IsNull() || node->GetName().IsEmpty() ? "-" : node->GetName().Text();
            std::printf("%d %d %s %.9g %.9g %.9g", depth, node->GetType(), Printable(name).c_str(), double(p.x),
                        double(p.y), double(p.z));
            if (auto* object = dynamic_cast<Trellan::TrxObject*>(node))
                std::printf(" object %s", Printable(object->GetTypeName().IsNull() ? "-" : object->GetTypeName().Text()).c_str());
            if (auto* scenery = dynamic_cast<Trellan::TrxSceneObject*>(node); scenery && scenery->GetAnimator())
            {
                // The animation playing and how far through its run it is; "-" when none loaded.
                const std::vector<Qov::AnimationModifier*>& playing = scenery->GetAnimator()->GetAnimations();
                if (playing.empty() || scenery->GetAnimationName().IsEmpty())
                    std::printf(" animation -");
                else
                    std::printf(" animation %s %.9g", Printable(scenery->GetAnimationName().Text()).c_str(),
                                double(playing.back()->GetPosition()));
            }
            if (auto* mesh = dynamic_cast<Qov::IndexedMeshInstance*>(node))
            {
                std::printf(" mesh %u %u %.9g", mesh->GetChunkCount(), mesh->GetTriangleCount(),
                            double(mesh->GetWorldSphere(true).m_radius));
                std::string names;
                for (Qov::Light* light : mesh->GetLights())
                {
                    const Qov::PooledString& n = light->GetName();
                    names += names.empty() ? "" : ",";
                    names += n.IsNull() || n.IsEmpty() ? std::string("*") : Printable(n.Text());
                }
                std::printf(" lights %s", names.empty() ? "-" : names.c_str());
                if (auto* grouped = dynamic_cast<Qov::GroupedIndexedMesh*>(node); grouped && grouped->GetGroup())
                    std::printf(" group %d", GroupNumber(level, grouped->GetGroup()));
            }
            if (auto* light = dynamic_cast<Trellan::LightObject*>(node))
            {
                Qov::Colour c{0, 0, 0, 0};
                light->GetColor(c);
                std::printf(" light %d %.9g %.9g %.9g %.9g %s %.9g", light->GetLightType(), double(c.r), double(c.g),
                            double(c.b), double(c.a), light->IsEnabled() ? "on" : "off",
                            light->GetLight() ? double(light->GetLight()->range) : 0.0);
            }
            if (auto* effect = dynamic_cast<Qov::ParticleFXSystem*>(node))
            {
                auto* system = dynamic_cast<Qov::ParticleFXBaseSystem*>(effect->GetPlugin());
                Qov::ParticleFXEmitter* emitter = system ? system->GetEmitter() : nullptr;
                std::printf(" pfx %d %d particles %d", effect->GetSystemType(), emitter ? emitter->TypeId() : 0,
                            system ? int(system->GetLiveCount()) : 0);
            }
            if (auto* spawner = dynamic_cast<Trellan::TrxSpawner*>(node))
                std::printf(" spawner initial %.9g wave %.9g spawn %.9g remaining %d",
                            double(spawner->GetInitialCountdown()), double(spawner->GetWaveCountdown()),
                            double(spawner->GetSpawnCountdown()), int(spawner->GetRemaining()));
            if (auto* shadow = dynamic_cast<Trellan::ShadowObject*>(node))
                std::printf(" shadow %.9g", double(shadow->GetShadowHeight()));
            if (!node->IsVisible())
                std::printf(" hidden");
            std::printf("\n");
            if (auto* water = dynamic_cast<Trellan::TrxWater*>(node))
                PrintWater(*water);
            for (int i = 0; i < node->ChildCount(); ++i)
                PrintNode(level, node->ChildAt(i), depth + 1);
        }
    }

    int CmdWorld(int argc, char** argv)
    {
        LevelCommandArgs args;
        double runTime = 0.0, step = 0.02, dayTime = 0.0;
        bool hasDayTime = false;
        long simulate = -1;
        for (int i = 1; i < argc; ++i)
        {
            const char* a = argv[i];
            const bool hasValue = i + 1 < argc;
            if (!std::strcmp(a, "--time") && hasValue)
            {
                if (!ParseBoundedNumber(argv[++i], 0.0, kMaxWorldTime, runTime))
                    return Fail(argv[i], "is not a number of seconds from 0 to 600");
            }
            else if (!std::strcmp(a, "--step") && hasValue)
            {
                if (!ParseBoundedNumber(argv[++i], 0.001, 1.0, step))
                    return Fail(argv[i], "is not a step of seconds from 0.001 to 1");
            }
            else if (!std::strcmp(a, "--daytime") && hasValue)
            {
                if (!ParseBoundedNumber(argv[++i], -1e6, 1e6, dayTime))
                    return Fail(argv[i], "is not a time of day");
                hasDayTime = true;
            }
            else if (!std::strcmp(a, "--simulate") && hasValue)
            {
                double steps = 0.0;
                if (!ParseBoundedNumber(argv[++i], 0.0, 30000.0, steps) || steps != std::floor(steps))
                    return Fail(argv[i], "is not a number of steps from 0 to 30000");
                simulate = long(steps);
            }
            else if (args.Take(argc, argv, i))
                continue;
            else if (a[0] == '-' && a[1] == '-')
                return Fail(a, "unknown argument");
            else
                return WorldUsage();
        }
        if (!args.Complete())
            return WorldUsage();
        HeadlessHost host;
        return RunLoadedLevel(host, "world", args.data, args.pack, args.level, args.DisplayOptions(),
                              [&](Trellan::Level& level) {
            if (hasDayTime)
                host.NotifyDayTime(static_cast<float>(dayTime));
            // The game's frame: the level, then the kernel's (whose modifiers play the skeletons' animations).
            Trellan::TrxRenderKernel& kernel = *host.GetGameKernel();
            if (simulate >= 0)
                RunLoadTestSteps(level, simulate, &kernel);
            const long frames = std::lround(runTime / step);
            for (long frame = 0; frame < frames; ++frame)
            {
                host.UpdateLevel(level, static_cast<float>(step));
                kernel.Update(static_cast<float>(step));
            }
            host.SettleLighting();
            for (int kind : {Trellan::Level::kCommon, Trellan::Level::kDesign, Trellan::Level::kSimulation})
                if (Qov::Particle* root = level.GetRoot(kind))
                    PrintNode(level, root, 0);
            // The caustics: the frame projected now, the scroll offsets and the projected colour.
            if (const Trellan::TrxTextureProjector* caustic = level.causticProjector)
                std::printf("caustic %d %.9g %.9g %.9g %.9g %.9g %.9g\n", caustic->GetProjectedFrame(),
                            double(caustic->GetUOffset()), double(caustic->GetVOffset()), double(caustic->colour.r),
                            double(caustic->colour.g), double(caustic->colour.b), double(caustic->colour.a));
            // The reflection camera, once the level's water has one: where it stands and how far it sees.
            if (const Trellan::TrxReflectionCamera* reflection = host.GetReflectionCamera())
            {
                const Qov::Vector3 p = reflection->GetCamera()->GetPosition();
                std::printf("reflection %.9g %.9g %.9g %.9g\n", double(p.x), double(p.y), double(p.z),
                            double(reflection->GetDistance()));
            }
            for (size_t g = 0; g < level.meshGroups.size(); ++g)
                for (const auto& record : level.meshGroups[g]->GetRecords())
                    std::printf("group %zu record %s %d members %zu vertices %u\n", g,
                                Printable(record->material->GetDecoratedName().Text()).c_str(), record->layout,
                                record->members.size(), record->VertexCount());
            if (auto* haze = dynamic_cast<Qov::HazeChunkCache*>(
                    kernel.FindCache(Qov::PooledString(Qov::HazeChunkCache::kName))))
            {
                // The name the texture was asked for, else the texture's own, else "-".
                const Qov::Texture* texture = haze->GetOffsetTexture();
                Qov::PooledString name = haze->GetOffsetTextureName();
                if ((name.IsNull() || name.IsEmpty()) && texture)
                    name = texture->GetName();
                std::printf("haze %s %.9g %.9g %.9g %.9g %.9g\n",
                            name.IsNull() || name.IsEmpty() ? "-" : Printable(name.Text()).c_str(), double(haze->tilingX),
                            double(haze->tilingY), double(haze->scaleX), double(haze->scaleY), double(haze->speed));
            }
            if (simulate >= 0)
            {
                Trellan::Sim_DestroyMirrors();
                level.SetViewMode(2);
            }
            return 0;
        });
    }
}
