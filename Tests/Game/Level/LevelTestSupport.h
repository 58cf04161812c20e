#pragma once
// A headless host and a registry loaded from text, for the level tests.
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/MeshObject.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Sim/Sim.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#ifdef QOV_TEST_DATA
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Files/File.h"
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace Trellan::Test {

class TestHost : public ApplicationServices {
public:
    // Meshes load through a kernel on the null display while the host lives; the registry must be unloaded
    // before the host goes.
    bool StartRenderKernel()
    {
        // The materials that meshes name come from the program's plugins.
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        meshes = std::make_unique<HeadlessMeshKernel>();
        return meshes->IsReady();
    }

    const char* GetPlayerName() const override { return player.c_str(); }
    const char* GetProfileName() const override { return profile.c_str(); }
    bool SaveLevelsAsText() const override { return asText; }
    std::string player;
    std::string profile;
    bool asText = true;

private:
    std::unique_ptr<HeadlessMeshKernel> meshes;
};

// Parses configuration text into a fresh parser; the test fails on a syntax error.
inline void ParseText(Qov::ConfigParser& parser, const char* text)
{
    ASSERT_EQ(parser.LoadFromMemory(text, std::strlen(text), "test"), Qov::ConfigParser::kLoaded)
        << parser.GetErrorText();
}

// The registry emptied and filled from one definition text.
inline void LoadDefinitions(const char* text)
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    registry.Unload();
    Qov::ConfigParser parser;
    ParseText(parser, text);
    registry.AddDefinitions(*parser.GetRoot());
}

// Hands a loaded level's design to the solver the way the load test does, up to the start of the run.
inline void SetUpLoadTest(Level& level)
{
    Sim_SetGameLink(level.GetSimGameLink());
    level.Activate();
    level.SetViewMode(4);
    SimDesign design;
    level.FillSimDesign(design);
    Sim_Setup(design);
}

// Solver link 0 between points 0 and 1 (solver axes) for mirrors to read back; the solver's counts are
// given back afterwards.
class OneSolverLink {
public:
    OneSolverLink(SimVec3 a, SimVec3 b) : savedLinks(g_Sim.linkCount), savedPoints(g_Sim.pointCount)
    {
        g_Sim.pointCount = 2;
        g_Sim.points[0].position = a;
        g_Sim.points[1].position = b;
        g_Sim.linkCount = 1;
        g_Sim.links[0] = SimLinkRecord{};
        g_Sim.links[0].b = 1;
    }
    ~OneSolverLink()
    {
        g_Sim.linkCount = savedLinks;
        g_Sim.pointCount = savedPoints;
    }
    OneSolverLink(const OneSolverLink&) = delete;
    OneSolverLink& operator=(const OneSolverLink&) = delete;

private:
    int savedLinks, savedPoints;
};

#ifdef QOV_TEST_DATA
// The build tree's data folder with the game's object definitions loaded, their meshes through a kernel on the
// null display. Base is the test's gtest base (a parameterised one for tests over a table of levels).
template <class Base = ::testing::Test>
class BuildDataTest : public Base {
protected:
    void SetUp() override
    {
        Qov::File::SetSubst("Data", QovTest::BesideProgram(QOV_TEST_DATA).c_str(), false);
        ASSERT_TRUE(host.StartRenderKernel());
        GetObjectPrototypeRegistry().Load(&host);
    }
    // The objects hold instances of the kernel's meshes: they go first.
    void TearDown() override { GetObjectPrototypeRegistry().Unload(); }

    TestHost host;
};
#endif

} // namespace Trellan::Test
