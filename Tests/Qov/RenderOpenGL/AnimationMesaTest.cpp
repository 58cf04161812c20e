// Skinning on Mesa's ARB vertex-program back end: every "animatedLit" program compiles there, and the sample
// crane posed by its animation draws the same through the skinning programs as skinned on the processor.
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/Render3DFoundation/AnimationModifier.h"
#include "Qov/Render3DFoundation/AnimationProgram.h"
#include "Qov/Render3DFoundation/AnimationResource.h"
#include "Qov/Render3DFoundation/DynamicIndexedMeshInstance.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/Render3DFoundation/SkeletonModifier.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/Programs/ExtendedGfxLanguage.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Side of the square frame in pixels. It has to agree with the Width and Height options parsed
    // in SkinDisplay, since the viewport and the read-back both use it.
    constexpr int kSkinShot = 128;

    // The kernel is initialised with a raw pointer to the core, so it is declared after it and
    // therefore destroyed first. A failed Init only leaves opened false, which is why the tests
    // assert it before they ask for the display.
    struct SkinDisplay
    {
        std::unique_ptr<AppCore> core;
        std::unique_ptr<RenderKernel> kernel;
        bool opened = false;

        SkinDisplay()
        {
            PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
            PluginSystem::Acquire();
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "TestRenderOpenGL");
            core->options->Parse(Options::kDefaultOptions);
            core->options->Parse(" -Windowed -Width=128 -Height=128 -HideWindow");
            kernel = std::make_unique<RenderKernel>(nullptr, 8.0f);
            opened = kernel->Init(core.get(), nullptr);
        }
        Display* GetDisplay() const { return kernel->GetDisplay(); }
    };

    // No separator is put before the name, so the data path has to end with one.
    std::string CraneFile(const char* name) { return QovTest::BesideProgram(CRANE_DATA_PATH) + name; }

    // The crane posed by its animation at t, skinned, drawn from above and aside in flat ambient light.
    std::vector<uint32_t> SkinShot(Display& display, RenderKernel& kernel, bool software, float t, bool& hardware)
    {
        // Both the value and its present mark are set, so the program run asks for an explicit 0
        // instead of leaving the choice open.
        MeshOverrides overrides;
        overrides.value[MeshOverrides::kSoftwareAnimation] = software ? 1 : 0;
        overrides.present[MeshOverrides::kSoftwareAnimation] = 1;
        IndexedMeshDefinition definition(overrides);
        EXPECT_EQ(definition.Load(&display, kernel.GetMaterialManager(), nullptr, CraneFile("crane.im").c_str(), ~0u),
                  kMeshOk)
            << definition.GetFault();
        // Reports the route the definition really took, for the caller to compare with the one it
        // asked for.
        hardware = definition.IsHardwareSkinned();
        definition.PrepareChunks(&display);
        auto* crane = new DynamicIndexedMeshInstance(&kernel);
        crane->Attach(nullptr, &definition);
        std::unique_ptr<AnimationModifier> prototype(AnimationFileReader::Load(CraneFile("crane.kin").c_str()));
        // An ASSERT cannot be used in a function that returns a value, so a missing animation is
        // recorded here and the null checks below carry on with an unposed crane.
        EXPECT_TRUE(prototype);
        {
            // This scope ends the modifier before the crane is skinned and released; the pose has
            // to remain on the crane's own bones.
            SkeletonModifier skeleton(crane, static_cast<ModifierHost*>(nullptr), 0.5f);
            AnimationModifier* play = prototype ? prototype->Clone(AnimationModifier::kLoop) : nullptr;
            if (play)
            {
                play->SetFadeInTime(PooledString(), 0.0f);
                EXPECT_EQ(play->SetHost(static_cast<ModifierHost*>(&skeleton)), kModifierOk);
                // Twelve steps of 0.05 make 0.6, and float rounding decides whether another
                // follows. Both skinning routes run the same sums, so they reach the same pose.
                // With t at 0 no step is taken.
                for (float done = 0; done < t; done += 0.05f)
                    skeleton.Update(0.05f);
                // The clone is detached and deleted while its host still exists.
                play->SetHost(nullptr);
                delete play;
            }
        }
        // Stamp 0 is the one InfluenceMesh does not take as already skinned. This has to follow
        // the posing and precede the draws.
        crane->Skin(0);

        display.SetViewport({0, 0, kSkinShot, kSkinShot});
        // Eight units across 128 pixels give 16 pixels to a unit.
        display.SetOrthographic(-4, 4, -4, 4, -20, 20);
        display.SetClearColour({0, 0, 0, 1});
        display.Clear(kClearColour | kClearDepth);
        display.EnableDepthTest(true);
        // The scene's ambient light as the kernel keeps it: in the display's context (the programs read it
        // there) and in the fixed-function state.
        display.GetContext()->ambient = {0.5f, 0.5f, 0.5f, 1};
        display.SetAmbientLight(display.GetContext()->ambient);
        DisplayLight light(DisplayLight::kParallel);
        light.ambient = {0.25f, 0.25f, 0.25f, 1};
        light.direction = Vector3(0, 0, -1);
        LightList lights;
        // The list is given the address of a local light, which therefore has to last through the
        // draws below.
        lights.PushBack(&light);
        // Tipped 60 degrees back about x, so that both the turn and the tip show.
        Matrix4 world;
        Quaternion::FromAxisAngle(-1.0471976f, Vector3(1, 0, 0)).ToMatrix(world, false);
        // Element 13 is the y translation: one unit, or 16 pixels, down.
        world.m[13] = -1.0f;
        for (uint32_t i = 0; i < crane->GetChunkCount(); ++i)
            if (Material* material = crane->GetMaterial(i))
                material->DrawChunk(display, nullptr, crane->GetChunk(i), &lights, world);
        std::vector<uint32_t> pixels(size_t(kSkinShot) * kSkinShot);
        EXPECT_TRUE(display.ReadPixels({0, 0, kSkinShot, kSkinShot}, pixels.data()));
        // The crane shares the local definition's unskinned chunks, so it is let go before the
        // definition is destroyed on return.
        crane->Release();
        return pixels;
    }

    // The largest difference in the three low bytes; the top byte is ignored. For 0xFF102030 and
    // 0x00152A30 the gaps are 0, 10 and 5, so the result is 10.
    int ChannelGap(uint32_t a, uint32_t b)
    {
        int gap = 0;
        // Each channel becomes an int before the subtraction, as an unsigned difference would wrap
        // when b is the larger.
        for (int shift = 0; shift < 24; shift += 8)
            gap = std::max(gap, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        return gap;
    }
}

TEST(MesaSkinning, EveryAnimatedLitProgramCompilesOnTheArbBackEnd)
{
    SkinDisplay mesa;
    ASSERT_TRUE(mesa.opened);
    auto* gl = dynamic_cast<DisplayOpenGL*>(mesa.GetDisplay());
    ASSERT_TRUE(gl);
    // On another back end the loop below would prove nothing about ARB programs.
    ASSERT_EQ(gl->GetVertexProgramBackEnd(), "ARB");
    const std::vector<std::string> names = AnimationProgramNames();
    // Without a fixed count, a shortened list would pass unnoticed.
    ASSERT_EQ(names.size(), 80u);
    // The largest palette a mesh may have: 25 bones.
    const StringPairArray defines{{"%MAXCONST", "97"}};
    int compiled = 0;
    for (const std::string& name : names)
    {
        VertexProgram* program = gl->CreateVertexProgram(nullptr);
        ASSERT_TRUE(program);
        if (program->CompileText(PooledString(name.c_str()), AnimationProgramText(), &defines))
            ++compiled;
        else
        {
            std::string why;
            for (const std::string& line : TakeGfxDiagnostics())
                why += line + "\n";
            // Does not end the test, so one run names every program that fails.
            ADD_FAILURE() << name << " did not compile: " << why;
        }
        program->Release();
    }
    EXPECT_EQ(compiled, 80);
}

TEST(MesaSkinning, ThePosedCraneLooksTheSameSkinnedInTheProgramAndOnTheProcessor)
{
    SkinDisplay mesa;
    ASSERT_TRUE(mesa.opened);
    Display& display = *mesa.GetDisplay();
    // Each flag starts opposite to the value expected later, so it passes only if SkinShot writes
    // it.
    bool hardware = false, software = true;
    const std::vector<uint32_t> program = SkinShot(display, *mesa.kernel, false, 0.6f, hardware);
    const std::vector<uint32_t> processor = SkinShot(display, *mesa.kernel, true, 0.6f, software);
    const std::vector<uint32_t> rest = SkinShot(display, *mesa.kernel, true, 0.0f, software);
    EXPECT_TRUE(hardware) << "the display runs vertex programs: the crane is skinned in them";
    EXPECT_FALSE(software);
    int drawn = 0, differ = 0, moved = 0;
    for (size_t i = 0; i < program.size(); ++i)
    {
        // The mask drops the top byte, leaving a non-black colour as the sign of the crane against
        // the black clear.
        drawn += (processor[i] & 0xFFFFFF) != 0;
        // A gap of 24 is still accepted; 25 counts as different.
        differ += ChannelGap(program[i], processor[i]) > 24;
        moved += ChannelGap(rest[i], processor[i]) > 24;
    }
    EXPECT_GT(drawn, 400) << "the crane covers part of the frame";
    // Otherwise the two routes could agree merely because neither had been posed.
    EXPECT_GT(moved, 100) << "the pose differs from the bind pose";
    // Edges may fall on either side of a pixel centre.
    EXPECT_LT(differ, drawn / 50) << differ << " of " << drawn << " pixels differ";
}
