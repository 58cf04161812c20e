// qovtool anim pose: a skinned mesh posed by an animation, skinned on the processor, printed bone by bone and
// vertex by vertex. Both files are read through a resource database rooted at the mesh's folder.
#include "Commands.h"
#include "ToolFiles.h"
#include "ToolMeshes.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DFoundation/AnimationModifier.h"
#include "Qov/Render3DFoundation/Animator.h"
#include "Qov/Render3DFoundation/DynamicIndexedMeshInstance.h"
#include "Qov/Render3DFoundation/IndexedMeshResource.h"
#include "Qov/Render3DFoundation/SkeletonModifier.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace QovTool
{
    namespace
    {
        std::string PoseNumber(float f)
        {
            char text[32];
            std::snprintf(text, sizeof text, "%.6g", double(f));
            return text;
        }

        // Accepts the text only if the whole of it is a number: "1.5x" leaves characters over, an
        // empty string converts nothing, and "inf" and "nan" are not finite. On failure out keeps
        // its value.
        bool PoseFloat(const char* text, float& out)
        {
            char* end = nullptr;
            const double v = std::strtod(text, &end);
            if (!end || *end || end == text || !std::isfinite(v))
                return false;
            out = float(v);
            return true;
        }

        // Holds what the command opens, so that an early return cleans up as well. The order
        // matters: the destructor's body lets go of the mesh, then the kernel, then the database,
        // and only afterwards do the remaining members go, in reverse order of declaration, with
        // core last.
        struct PoseSession
        {
            std::unique_ptr<Qov::AppCore> core;
            std::unique_ptr<Qov::RenderKernel> kernel;
            Qov::Options resourceOptions;
            std::unique_ptr<Qov::ResourceSystem> resources;
            Qov::ResourceDatabase* database = nullptr;
            Qov::IndexedMeshResource* mesh = nullptr;

            ~PoseSession()
            {
                // A mesh still set here is taken to be locked as well as referenced. A path that
                // fails to lock it must therefore release it and clear the pointer itself.
                if (mesh)
                {
                    mesh->Unlock();
                    mesh->Release();
                }
                kernel.reset();
                delete database;
            }
        };
    }

    int AnimPose(int argc, char** argv)
    {
        if (argc < 4)
        {
            std::fprintf(stderr, "usage: qovtool anim pose MESH ANIM [--time T] [--step DT] [--flags F] [--speed S]\n");
            return 2;
        }
        float time = 0.0f, step = 0.02f, speed = 1.0f, flags = 0.0f;
        // Options come in pairs of name and value. An unknown name, a value that is no number and
        // a last name without a value end in the same message, and a repeated option keeps its
        // last value.
        for (int i = 4; i < argc; i += 2)
        {
            float* target = !std::strcmp(argv[i], "--time")    ? &time
                            : !std::strcmp(argv[i], "--step")  ? &step
                            : !std::strcmp(argv[i], "--flags") ? &flags
                            : !std::strcmp(argv[i], "--speed") ? &speed
                                                               : nullptr;
            if (!target || i + 1 >= argc || !PoseFloat(argv[i + 1], *target))
            {
                std::fprintf(stderr, "qovtool: anim pose: bad option \"%s\"\n", Printable(argv[i]).c_str());
                return 2;
            }
        }
        // The limit on time / step bounds the number of updates in the loop below. The flags are
        // parsed as a float like the other options, so they are checked to be whole and within 0
        // to 255 before the later cast.
        if (!(step > 0.0f) || time < 0.0f || time / step > 1e6f || flags < 0 || flags > 255 || flags != std::floor(flags))
        {
            std::fprintf(stderr, "qovtool: anim pose: --step above 0, --time from 0 (at most a million steps), "
                                 "--flags 0 to 255\n");
            return 2;
        }
        PoseSession s;
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        Qov::PluginSystem::Acquire();
        s.core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "qovtool");
        s.core->options->Parse(Qov::Options::kDefaultOptions);
        s.core->options->Parse("-NullRender");
        s.resourceOptions.Parse("-ResourceCaching=off");
        s.resources = std::make_unique<Qov::ResourceSystem>();
        s.resources->Init(&s.resourceOptions);
        s.resources->SetYieldToLoader(false);
        // Made absolute first because a bare file name has an empty parent path, and the database
        // needs a folder as its root.
        const std::filesystem::path meshFile = std::filesystem::absolute(argv[2]);
        const std::filesystem::path folder = meshFile.parent_path();
        s.database = NewFolderDatabase(folder);
        s.kernel = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
        if (!s.kernel->Init(s.core.get(), nullptr))
        {
            std::fprintf(stderr, "qovtool: anim pose: the display did not open\n");
            return 1;
        }
        Qov::Resource* found = s.database->Get(meshFile.filename().string().c_str());
        // The cast gives null both when nothing was found and when the resource is of another
        // kind. In the second case there is still a reference to give back, which the branch below
        // does through the original pointer.
        s.mesh = dynamic_cast<Qov::IndexedMeshResource*>(found);
        if (!s.mesh)
        {
            if (found)
                found->Release();
            return Fail(argv[2], MeshLoadFault(argv[2], s.kernel.get()).c_str());
        }
        // Software animation is asked for because the vertex listing at the end prints only chunks
        // flagged as skinned in software. The options and the kernel are set before Lock.
        Qov::MeshOverrides options;
        options.value[Qov::MeshOverrides::kSoftwareAnimation] = 1;
        options.present[Qov::MeshOverrides::kSoftwareAnimation] = 1;
        s.mesh->SetCreationOptions(options);
        s.mesh->SetKernel(s.kernel.get());
        if (s.mesh->Lock() != 0 || !s.mesh->GetDefinition())
        {
            // The lock was not gained, so the mesh is released here and the pointer cleared;
            // otherwise the session's destructor would unlock and release it again.
            s.mesh->Release();
            s.mesh = nullptr;
            return Fail(argv[2], MeshLoadFault(argv[2], s.kernel.get()).c_str());
        }
        ShowOverrideMessages(argv[2], s.mesh->GetDefinition()->GetOverrideMessages());
        Qov::Particle* node = s.mesh->CreateInstance();
        auto* instance = dynamic_cast<Qov::DynamicIndexedMeshInstance*>(node);
        if (!instance)
        {
            if (node)
                node->Release();
            return Fail(argv[2], "has no skeleton to pose");
        }
        int status = 0;
        {
            // The skeleton refers to the instance and the animator to the skeleton. The inner
            // scope destroys the animator first, then the skeleton, and both before the instance
            // is released at the end.
            Qov::SkeletonModifier skeleton(instance, static_cast<Qov::ModifierHost*>(nullptr), 0.5f);
            Qov::Animator animator(s.database, &skeleton);
            // Only the file name of the argument is used, so "walks/run.kin" is looked for as
            // "run.kin" beside the mesh.
            const std::string animName = std::filesystem::path(argv[3]).filename().string();
            if (animator.AddAnimation(nullptr, animName.c_str(), uint32_t(flags), speed, 0.0f, 0.0f, 0.0f, 1.0f) != 0)
            {
                // The animator says only that it failed: the file it looked for (beside the mesh), read again
                // alone, says why.
                const std::string looked = (folder / animName).string();
                std::unique_ptr<Qov::AnimationModifier> probe;
                std::string why = "does not load as an animation";
                ReadAnimation(looked, probe, why);
                status = Fail(looked.c_str(), why.c_str());
            }
            else
            {
                // The steps that fit in the time, and the rest as one last step.
                float done = 0.0f;
                // A time of 0.05 with a step of 0.02 runs as 0.02, 0.02 and 0.01. Adding floats
                // can leave a tiny remainder, so anything up to a thousandth of a step counts as
                // done and adds no extra update.
                while (time - done > step * 1e-3f)
                {
                    const float dt = std::min(step, time - done);
                    skeleton.Update(dt);
                    done += dt;
                }
                // With time 0 the loop above does not run at all, so one update of zero length is
                // made to apply the animation's pose at the start.
                if (time == 0.0f)
                    skeleton.Update(0.0f);
                // Comes after the last update and before the vertices are read, so that the
                // listing shows the final pose.
                instance->Skin(0);
                // A std::function, because the lambda has to name itself to recurse. Only nodes
                // whose names begin with "b." are printed, but the walk goes down through the
                // others too, so a bone below a differently named node is still found. A parent is
                // printed before its children.
                std::function<void(Qov::Particle*)> bones = [&](Qov::Particle* n) {
                    for (Qov::Particle* child : n->GetChildren())
                    {
                        const char* name = child->GetName().Text();
                        if (name && name[0] == 'b' && name[1] == '.')
                        {
                            const Qov::Vector3 p = child->GetWorldPosition();
                            std::printf("bone %s %s %s %s\n", Printable(name).c_str(), PoseNumber(p.x).c_str(),
                                        PoseNumber(p.y).c_str(), PoseNumber(p.z).c_str());
                        }
                        bones(child);
                    }
                };
                bones(instance);
                for (uint32_t c = 0; c < instance->GetChunkCount(); ++c)
                {
                    Qov::GeometryChunk* chunk = instance->GetChunk(c);
                    if (!(chunk->GetFlags() & Qov::InfluenceMesh::kSoftwareSkinnedChunk))
                        continue;
                    Qov::ComponentAccess p = chunk->GetComponent(Qov::kVcPosition);
                    // A chunk without position data prints nothing, as the pointer is tested in
                    // the loop's condition.
                    for (uint32_t v = 0; p.data && v < chunk->GetVertexCount(); ++v)
                    {
                        float xyz[3];
                        // Steps by the stride, since other components may lie between positions,
                        // and copies 12 bytes for three floats, which does not depend on how the
                        // data is aligned.
                        std::memcpy(xyz, p.data + size_t(v) * p.stride, 12);
                        std::printf("vertex %u %u %s %s %s\n", c, v, PoseNumber(xyz[0]).c_str(),
                                    PoseNumber(xyz[1]).c_str(), PoseNumber(xyz[2]).c_str());
                    }
                }
            }
        }
        instance->Release();
        return status;
    }
}
