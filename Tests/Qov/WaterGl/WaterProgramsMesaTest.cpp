// The water material's built-in programs on the system's GL: every one the material fetches compiles on the
// display's back ends, and the constants the material looks up by name sit at the indices it sets.
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/Water/WaterMaterial.h"
#include "Qov/Water/WaterPrograms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Qov;

namespace
{
    // Joins the lines into one text for a failure message, each ended by a newline; with no lines
    // the text is empty.
    std::string Diagnostics()
    {
        std::string out;
        for (const std::string& line : TakeGfxDiagnostics())
            out += line + "\n";
        return out;
    }
}

TEST(WaterProgramsMesa, EveryProgramTheMaterialFetchesCompilesWithItsConstantsInPlace)
{
    // Registered before the display, as the plugin's registration does: its managers compile them when made.
    RegisterBuiltinWaterPrograms();
    PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
    auto core = std::make_unique<AppCore>(nullptr, "", nullptr, "TestWaterGl");
    // The defaults go in first, then the test's own options for a hidden 64 by 64 window.
    core->options->Parse(Options::kDefaultOptions);
    core->options->Parse(" -Windowed -Width=64 -Height=64 -HideWindow");
    auto* display = new DisplayOpenGL();
    // Open runs only if Initialise succeeded, and a failure of either ends the test here, as
    // everything below needs the display.
    ASSERT_TRUE(display->Initialise(core.get()) && display->Open(core->options));
    // A different back end is recorded as a failure, but the programs are still fetched and
    // checked.
    EXPECT_EQ(display->GetVertexProgramBackEnd(), "ARB");
    EXPECT_EQ(display->GetTextureCombinerBackEnd(), "ATI");
    // The returned lines are dropped, so what was reported while the display opened is not carried
    // into the messages below.
    TakeGfxDiagnostics();
    {
        auto* setup = new WaterDisplaySetup(display);
        VertexProgramManager* vertexPrograms = display->GetVertexProgramManager();
        TextureCombinerManager* pixelPrograms = display->GetTextureCombinerManager();
        ASSERT_TRUE(vertexPrograms && pixelPrograms);

        struct Expected
        {
            const char* name;
            // Chooses the arguments of GetProgram below and whether time, tanu and tanv are
            // expected. It must agree with "Wave" in the name, as nothing derives it from there.
            bool wave;
        };
        const Expected programs[] = {{"vsWaterMatWaveAnimRefl", true}, {"vsWaterMatWaveRefl", true},
                                     {"vsWaterMatWaveAnim", true},     {"vsWaterMatWave", true},
                                     {"vsWaterMatAnimRefl", false},    {"vsWaterMatRefl", false}};
        // Every constant each program reads, at the index the material writes it to.
        const std::pair<const char*, int> indices[] = {
            {"lightDir", 4},  {"time", 5},         {"tanu", 6},       {"tanv", 7},       {"scroll", 8},
            {"scale", 9},     {"localToCube", 10}, {"eyeToCube", 13}, {"locCamPos", 16}, {"fresTerm", 17},
            {"lightColor", 18}, {"ambColor", 19},  {"waterColor", 20}, {"fog", 21},      {"refract", 22}};
        for (const Expected& e : programs)
        {
            // Adds the program's name to every failure in this pass, since the index check prints
            // only the constant.
            SCOPED_TRACE(e.name);
            int result = 0;
            VertexProgram* program = nullptr;
            if (e.wave)
                vertexPrograms->GetProgram(result, nullptr, program, true, WaterDisplaySetup::kWaveLayout,
                                           setup->GetWaveLayout(), false, PooledString(e.name), PooledString(""),
                                           nullptr, nullptr);
            else
                vertexPrograms->GetProgram(result, nullptr, program, false, 0, nullptr, false, PooledString(e.name),
                                           PooledString(""), nullptr, nullptr);
            // Ends the test on a null program, which the lookups below would dereference. The
            // streamed text, with its call of Diagnostics, is evaluated only on failure.
            ASSERT_NE(program, nullptr) << "result " << result << "\n" << Diagnostics();
            const std::string name = e.name;
            // The variant is read from the spelling, case included: "vsWaterMatWaveRefl" gives
            // anim false and refl true.
            const bool anim = name.find("Anim") != std::string::npos, refl = name.find("Refl") != std::string::npos;
            // The steps from 10 to 13 and from 13 to 16 leave three registers each for localToCube
            // and eyeToCube.
            for (const auto& [constant, index] : indices)
            {
                // Made a std::string so that == compares the letters, not the pointers.
                const std::string c = constant;
                // Which constants a variant is expected to have. For vsWaterMatWaveRefl that is
                // all but scroll, which needs anim, and waterColor, which needs neither anim nor
                // refl: 13 of the 15. A program that starts or stops reading a constant needs this
                // condition changed with it.
                const bool read = c == "lightDir" || c == "fog" || (c == "fresTerm" && (anim || refl)) ||
                                  ((c == "time" || c == "tanu" || c == "tanv") && e.wave) || (c == "scroll" && anim) ||
                                  ((c == "lightColor" || c == "ambColor") && !anim) ||
                                  (c == "waterColor" && !anim && !refl) ||
                                  ((c == "scale" || c == "localToCube" || c == "eyeToCube" || c == "locCamPos" ||
                                    c == "refract") && refl);
                if (read)
                {
                    // Goes on after a mismatch, so one run lists every misplaced constant.
                    EXPECT_EQ(program->FindRegisterIndex(PooledString(constant)), index) << constant;
                }
            }
            program->Release();
        }
        // The pixel programs are only checked to come back non-null; no constant index is looked
        // up for them.
        for (const char* name : {"psWaterMatWaveAnim", "psWaterMatWaveRefl", "psWaterMatWaveAnimRefl"})
        {
            int result = 0;
            TextureCombiner* combiner = nullptr;
            pixelPrograms->GetCombiner(result, nullptr, combiner, PooledString(name), nullptr);
            ASSERT_NE(combiner, nullptr) << name << " result " << result << "\n" << Diagnostics();
            combiner->Release();
        }
        // Released before the display it was constructed with, and after the wave layout it
        // supplied has served its last fetch.
        setup->Release();
    }
    // core is destroyed at the end of the test, so it outlives this release of the display that
    // was initialised with it.
    display->Release();
}
