/*
 * Sets up and takes down what a sky needs around it, so that a test can go from a configuration
 * text to a built sky in one call. The SkyStage constructor brings up resources, the database, the
 * core, the kernel, the main view and the level, each step using the ones before it. Build parses
 * its text through SkyText and replaces the stage's sky. What the sky sends out ends up in
 * SkyApplication and the level, where tests read it, and with the programs option the display also
 * logs the use of vertex programs and combiners.
 */
#pragma once
// A level's sky on the game's render kernel over a recording display: an application that records the scene
// ambient it is given and keeps the time of day, a main viewport, and the build's data folder as the database
// "Data" (the sample skies' meshes and textures load from it).
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/DayTimeObserver.h"
#include "Game/Level/Level.h"
#include "Game/Render/RenderTestKernel.h"
#include "Game/World/MainViewport.h"
#include "Game/World/Sky.h"
#include "Game/World/SkyLayers.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace SkyTest {

// Programs and combiners that log what is asked of them into the recording display's calls.
class LoggedProgram : public Qov::VertexProgram {
public:
    LoggedProgram(Qov::RecordingDisplay* log, const std::string& name) : VertexProgram(log, nullptr), m_log(log), m_name(name) {}
    bool Enable(bool) override { return Note("Enable"); }
    bool End() override { return Note("End"); }
    bool SetLocalParameter(int index, const float*) override { return Note("Local " + std::to_string(index)); }
    // Logs the first index and the count but not the values: index 4 with 2 parameters on a
    // program named "P" gives "Program P Locals 4 2".
    bool SetLocalParameters(int index, const float*, int count) override
    {
        return Note("Locals " + std::to_string(index) + " " + std::to_string(count));
    }

private:
    // The answer is true for all the calls above, so the caller goes on as if the display had
    // carried them out.
    bool Note(const std::string& what)
    {
        m_log->calls.push_back("Program " + m_name + " " + what);
        return true;
    }
    // Borrowed from the manager that made the program; the display has to outlive it.
    Qov::RecordingDisplay* m_log;
    std::string m_name;
};

class LoggedCombiner : public Qov::TextureCombiner {
public:
    LoggedCombiner(Qov::RecordingDisplay* log, const std::string& name) : TextureCombiner(log), m_log(log), m_name(name) {}
    bool Begin() override { return Note("Begin"); }
    bool End() override { return Note("End"); }
    bool SetRegister(int index, const float v[4]) override
    {
        // A float takes at most 12 characters with %g, so the longest text has 9 + 11 + 4 * 13 =
        // 72 characters and is not cut.
        char text[96];
        std::snprintf(text, sizeof text, "Register %d %g %g %g %g", index, double(v[0]), double(v[1]), double(v[2]),
                      double(v[3]));
        return Note(text);
    }

private:
    bool Note(const std::string& what)
    {
        m_log->calls.push_back("Combiner " + m_name + " " + what);
        return true;
    }
    Qov::RecordingDisplay* m_log;
    std::string m_name;
};

class LoggedPrograms : public Qov::VertexProgramManager {
public:
    explicit LoggedPrograms(Qov::RecordingDisplay* log) : VertexProgramManager(log), m_log(log) {}
    // Makes a new program for each request, without looking for an earlier one of that name, so
    // the log has an entry for each. The last line sets the result and returns the same 0.
    int GetProgramForType(int& result, Qov::RenderKernel*, Qov::VertexProgram*& out, Qov::VertexType*, bool,
                          const Qov::PooledString& name, const Qov::PooledString& fileName, Qov::ResourceDatabase*,
                          const Qov::StringPairArray*) override
    {
        m_log->calls.push_back(std::string("GetProgram ") + name.Text() + " " + fileName.Text());
        out = new LoggedProgram(m_log, name.Text());
        return result = 0;
    }

private:
    Qov::RecordingDisplay* m_log;
};

class LoggedCombiners : public Qov::TextureCombinerManager {
public:
    explicit LoggedCombiners(Qov::RecordingDisplay* log) : TextureCombinerManager(log), m_log(log) {}
    int GetCombiner(int& result, Qov::RenderKernel*, Qov::TextureCombiner*& out, const Qov::PooledString& name,
                    Qov::ResourceDatabase*) override
    {
        m_log->calls.push_back(std::string("GetCombiner ") + name.Text());
        out = new LoggedCombiner(m_log, name.Text());
        return result = 0;
    }

private:
    Qov::RecordingDisplay* m_log;
};

// The recording display with the two program managers above.
class ProgramDisplay : public RenderTest::RowNumberedDisplay {
public:
    bool Open(const Qov::Options* options) override
    {
        // The base opens first and the managers are set afterwards, so nothing the base does in
        // Open can replace them. They are set even if opening failed, and the base's answer is
        // passed on.
        const bool opened = RowNumberedDisplay::Open(options);
        m_vertexProgramManager = new LoggedPrograms(this);
        m_textureCombinerManager = new LoggedCombiners(this);
        return opened;
    }
};

class ProgramKernel : public RenderTest::RecordingTrxKernel {
public:
    using RecordingTrxKernel::RecordingTrxKernel;

protected:
    // The one point where this kernel differs from its base: the display it gets brings the
    // logging managers with it.
    Qov::Display* NewNullDisplay() override { return new ProgramDisplay(); }
};

struct SkyApplication : RenderTest::TestApplication {
    Trellan::MainViewport* mainViewport = nullptr;
    // One entry for each call in the order of arrival: the colour and whether it was to be stored.
    // Nothing here empties the list, so a test clears it before counting.
    std::vector<std::pair<Qov::Vector4, bool>> sceneAmbients;
    bool hasCamera = false;
    Qov::Matrix3 cameraOrientation;
    Trellan::DayTimeSubject dayTime;

    void SetSceneAmbient(const Qov::Vector4& colour, bool store) override { sceneAmbients.push_back({colour, store}); }
    Trellan::MainViewport* GetMainViewport() const override { return mainViewport; }
    // Both values are filled in even while there is no camera, so a caller has to go by the
    // result. The place is the origin and the orientation is whatever the test has set.
    bool GetMainCamera(Qov::Vector3& position, Qov::Matrix3& orientation) override
    {
        position = Qov::Vector3();
        orientation = cameraOrientation;
        return hasCamera;
    }
    void AddDayTimeObserver(Trellan::DayTimeObserver* observer, int priority) override
    {
        dayTime.Add(observer, priority);
    }
    void RemoveDayTimeObserver(Trellan::DayTimeObserver* observer) override { dayTime.Remove(observer); }
    bool IsDayTimeObserverActive(Trellan::DayTimeObserver* observer) const override
    {
        return dayTime.Contains(observer);
    }
    void NotifyDayTime(float time) override
    {
        // The base sees the time first, then the observers, among them the sky of a level that is
        // current.
        RenderTest::TestApplication::NotifyDayTime(time);
        dayTime.Notify(time);
    }
};

// The configuration text's top-level "Sky" block, or the empty node.
struct SkyText {
    explicit SkyText(const std::string& block)
    {
        // The version line is put in front here, so a test writes nothing but its blocks.
        const std::string text = "version 1.0\n" + block;
        EXPECT_EQ(parser.LoadFromMemory(text.c_str(), text.size(), "test.sky.txt"), Qov::ConfigParser::kLoaded)
            << parser.GetErrorText();
        // There may be no root after a failed parse. The empty node stands in then, as it does
        // when the block is missing, so node is never null.
        const Qov::ConfigNode* found =
            parser.GetRoot() ? parser.GetRoot()->FindChild(Qov::PooledString("Sky").Handle()) : nullptr;
        node = found ? found : &Qov::ConfigNode::Empty;
    }
    Qov::ConfigParser parser;
    // Points into the parser's tree and is good only as long as this object lives. A copy of
    // SkyText would still point into the tree of the original.
    const Qov::ConfigNode* node;
};

struct SkyStage {
    // The database "Data" over the folder (the build's data folder by default).
    explicit SkyStage(const std::string& folder = QovTest::BesideProgram(QOV_TEST_DATA),
                      const std::string& capabilities = "279552", bool programs = false)
    {
        resourceOptions.Parse("-ResourceCaching=off");
        resources = std::make_unique<Qov::ResourceSystem>();
        resources->Init(&resourceOptions);
        resources->SetYieldToLoader(false);
        database = std::make_unique<Qov::ResourceNamelessDatabase>(folder.c_str(), "Data");
        // Comes before the core and the kernel, since the plugin system reads its list once.
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "Test");
        core->options->Parse(("-NullRender -NullRenderCapabilities=" + capabilities + " -Width=640 -Height=480").c_str());
        kernel.reset(programs ? new ProgramKernel(&application) : new RenderTest::RecordingTrxKernel(&application));
        // Set before Init runs, so that code reached from there through the application finds the
        // kernel.
        application.renderKernel = kernel.get();
        started = kernel->Init(core.get(), nullptr);
        EXPECT_TRUE(started);
        mainCamera = new Qov::Camera();
        application.mainViewport = new Trellan::MainViewport(mainCamera, &application);
        application.mainViewport->SetPriority(500);
        level = std::make_unique<Trellan::Level>(&application);
    }
    // The sky goes before the level it was built for, and both before the kernel. The camera's
    // reference is given back after the kernel has gone. The core and the application are members
    // and outlast this body.
    ~SkyStage()
    {
        sky.reset();
        level.reset();
        kernel.reset();
        mainCamera->Release();
        database.reset();
        resources.reset();
    }

    // A new sky built from the text's "Sky" block for the stage's level.
    Trellan::Sky* Build(const std::string& text, bool* result = nullptr)
    {
        SkyText config(text);
        // The assignment destroys the previous sky before the new one is built, so pointers taken
        // from an earlier Build are dead from here on. The new sky is returned even if building it
        // fails, which lets a test look at what is left.
        sky = std::make_unique<Trellan::Sky>();
        const bool built = sky->Build(level.get(), *config.node);
        if (result)
            *result = built;
        return sky.get();
    }

    RenderTest::RowNumberedDisplay* Recorder() const { return kernel->Recorder(); }

    // Handed to the resource system by address, so it stands before it and is destroyed after it.
    Qov::Options resourceOptions;
    std::unique_ptr<Qov::ResourceSystem> resources;
    std::unique_ptr<Qov::ResourceDatabase> database;
    // The kernel is given this object's address, so it is declared earlier and outlives the
    // kernel.
    SkyApplication application;
    std::unique_ptr<Qov::AppCore> core;
    std::unique_ptr<RenderTest::RecordingTrxKernel> kernel;
    bool started = false;
    Qov::Camera* mainCamera = nullptr;
    std::unique_ptr<Trellan::Level> level;
    std::unique_ptr<Trellan::Sky> sky;
};

} // namespace SkyTest
