/*
 * Provides the fixture that lets scene tests run without a real display. Stage starts an AppCore
 * and a RecordingKernel, whose null display is a RecordingDisplay, and creates the plugin that
 * supplies ColourMaterial for "notex". A drawn chunk reaches ColourMaterial::Submit, which writes
 * to the Submissions journal and then draws, so a test can check both the journal and the
 * display's call log. The journal is shared by the whole program and cleared by each Stage, so
 * stages should not overlap.
 */
#pragma once
// Scene test helpers: a render kernel over a recording display with a stand-in "notex" material whose chunks
// are packed position-and-colour records and whose Submit draws at once and keeps a journal.
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <memory>
#include <string>
#include <vector>

namespace SceneTest
{
    // The chunk and view pointers are not owned and may outlive their objects; the material name
    // is a copy.
    struct Submission
    {
        Qov::GeometryChunk* chunk;
        Qov::Matrix4 matrix;
        Qov::Layer* view;
        std::string material;
    };

    // The static local in an inline function gives one journal to all source files that include
    // this header.
    inline std::vector<Submission>& Submissions()
    {
        static std::vector<Submission> journal;
        return journal;
    }

    class ColourMaterial : public Qov::Material
    {
    public:
        // Usage indexes the flag table, and a value outside 0 to 4 yields null. The extra 0x20 is
        // added only when info marks its flags as valid and bit 0 is set: usage 0 then gives 4 |
        // 0x20 = 0x24.
        Qov::GeometryChunk* CreateChunk(uint32_t vertices, uint32_t primitives, uint32_t indices, uint32_t,
                                        int32_t usage, const Qov::ChunkCreateInfo* info) override
        {
            static const uint32_t kinds[5] = {4, 8, 0x10, 1, 2};
            if (usage < 0 || usage > 4)
                return nullptr;
            uint32_t flags = kinds[usage];
            if (info && (info->valid & 1) && (info->flags & 1))
                flags |= 0x20;
            return new Qov::GeometryChunkPacked(3, vertices, primitives, indices, 0, flags);
        }
        // The world matrix has to be set before Draw for the draw to use it. A chunk that is not
        // single-stream is journalled but not drawn.
        void Submit(Qov::Display* display, Qov::Layer* view, Qov::GeometryChunk* chunk, const Qov::LightList*,
                    const Qov::Matrix4& matrix) override
        {
            Submissions().push_back({chunk, matrix, view, GetDecoratedName().Text()});
            display->SetWorldMatrix(matrix);
            if (auto* stream = dynamic_cast<Qov::GeometryChunkSingleStream*>(chunk))
                stream->Draw(*display);
        }
    };

    class ColourMaterialPlugin : public Qov::MaterialPlugin
    {
    public:
        ColourMaterialPlugin()
            : MaterialPlugin(Qov::PluginEntries::Render3DCore_notex.name, Qov::PluginEntries::Render3DCore_notex.classId,
                             Qov::PluginEntries::Render3DCore_notex.groupId)
        {
        }
        bool IsSupported(Qov::Display*, Qov::PooledString* kind) override { return *kind == Qov::PooledString("notex"); }
        Qov::Material* CreateMaterial(Qov::MaterialManager*, Qov::RenderKernel*) override
        {
            return new ColourMaterial();
        }
    };

    class RecordingKernel : public Qov::RenderKernel
    {
    public:
        RecordingKernel() : RenderKernel(nullptr, 8.0f) {}
        // The cast is unchecked, so it holds only while the display came from NewNullDisplay.
        Qov::RecordingDisplay* Recorder() const { return static_cast<Qov::RecordingDisplay*>(GetDisplay()); }

    protected:
        Qov::Display* NewNullDisplay() override { return new Qov::RecordingDisplay(); }
    };

    // A kernel on a recording display of the given size, with the stand-in material registered.
    struct Stage
    {
        // Options are parsed before Init, which receives the core holding them. The log is cleared
        // last so that tests count only their own display calls.
        explicit Stage(const char* options = "-NullRender -Width=800 -Height=600")
        {
            Submissions().clear();
            core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "Test");
            core->options->Parse(options);
            plugin = new ColourMaterialPlugin();
            kernel = std::make_unique<RecordingKernel>();
            ok = kernel->Init(core.get(), nullptr);
            Recorder()->ClearLog();
        }
        // The kernel goes before the plugin's reference is dropped, and core, a member, is
        // destroyed after this body.
        ~Stage()
        {
            kernel.reset();
            plugin->Release();
            Submissions().clear();
        }
        Stage(const Stage&) = delete;
        Stage& operator=(const Stage&) = delete;

        Qov::RecordingDisplay* Recorder() const { return kernel->Recorder(); }
        Qov::Display* GetDisplay() const { return kernel->GetDisplay(); }

        std::unique_ptr<Qov::AppCore> core;
        ColourMaterialPlugin* plugin = nullptr;
        std::unique_ptr<RecordingKernel> kernel;
        bool ok = false;
    };
}
