// Level files, text and binary, found by the level file lookup (the profile's copy, then the shipped level) in a
// data folder of their own and read as either form, then built by the level loader with the game's object
// definitions (loaded once from the build tree's data folder, whose meshes load through a kernel on the null
// display, so links, decks and hydraulics are made as in the game). A level that loads is handed to the solver's
// setup readers, and must survive the binary form unchanged: written, read back and written again, the two trees
// are the same. The level's lesson then runs 100 frames on a page that records its texts, with the page's states
// coming round in turn: however its script loops or nests, a frame enters a bounded number of steps.
#include "FuzzInput.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Screens/Screen.h"
#include "Game/Screens/Tutorial.h"
#include "Game/Sound/TrxSound.h"
#include "Game/Sim/SimInterfaces.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#ifndef QOV_FUZZ_DATA
#error "QOV_FUZZ_DATA names the data folder whose object definitions the levels use"
#endif

using namespace Trellan;

namespace
{
    // Headless, and the water objects load (the loader leaves them out when the host has water switched off).
    class FuzzHost : public ApplicationServices
    {
    };

    // The binary form stores an empty key name and no name alike (a zero length), so a key named "" comes back
    // unnamed; the comparison treats the two as one.
    void ForgetEmptyNames(Qov::ConfigNode& node)
    {
        if (node.GetName() && !*node.GetNameText())
            node.SetName(nullptr);
        for (int i = 0; i < node.CountAllChildren(); ++i)
            ForgetEmptyNames(*node.GetChild(i));
    }

    // Counts the texts a lesson shows and answers as the editor would.
    class CountingPage : public TutorialScreen
    {
    public:
        int32_t GetCurrentMaterial() override { return 1; }
        void ShowTutorialText(bool, const Qov::PooledString&) override { ++shown; }
        int shown = 0;
    };

    // Voices that start and are never heard.
    class SilentVoice : public TutorialVoice
    {
    public:
        std::uint32_t Play2D(const char*, int, std::shared_ptr<TrxSoundCallback>) override { return ++handle; }
        void Stop(std::uint32_t, int) override {}
        std::uint32_t handle = 0;
    };

    void RunLesson(Level& level)
    {
        CountingPage page;
        SilentVoice voice;
        Tutorial& lesson = *level.tutorial;
        lesson.SetVoice(&voice);
        level.SetTutorialScreen(&page);
        const char* const states[] = {"Simulate", "btnUp", "btnDn", "Play", "SimEnd", "Next"};
        for (int frame = 0; frame < 100; ++frame)
        {
            level.SetTutorialState(states[frame % 6]);
            level.SetTutorialTarget(Qov::Vector3(float(frame % 5), 0.0f, 0.0f));
            if (frame % 7 == 0)
                level.SetTutorialTargets(Qov::Vector3(0.0f, 0.0f, 0.0f), Qov::Vector3(float(frame), 0.0f, 0.0f));
            page.shown = 0;
            lesson.Update(1.0f / 30.0f);
            // Two texts for each step entered, two more when the script ends.
            QovFuzz::Check(page.shown <= 2 * Tutorial::kMaxStepsPerFrame + 2, "a frame enters too many steps");
        }
        level.StopTutorial();
        level.SetTutorialScreen(nullptr);
        lesson.SetVoice(nullptr);
    }

    std::string Written(const Level& level)
    {
        Qov::ConfigParser parser(Qov::AllocConfigNode());
        level.WriteTree(*parser.GetRoot(), true);
        ForgetEmptyNames(*parser.GetRoot());
        return parser.FormatText();
    }

    FuzzHost& Host()
    {
        static FuzzHost* host = [] {
            auto* made = new FuzzHost;
            Qov::File::SetSubst("Data", QOV_FUZZ_DATA, true);
            // Lives as long as the process, as the definitions do.
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            static HeadlessMeshKernel* meshes = new HeadlessMeshKernel;
            if (!meshes->IsReady())
                QovFuzz::Fail("the null display does not open");
            ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
            if (!registry.Load(made) || !registry.FindDefinition("point"))
                QovFuzz::Fail("the object definitions of the data folder do not load");
            // A definition whose mesh is missing would refuse every level that uses it.
            for (const char* name : {"steel", "road_deck", "hydraulics"})
                if (TrxObject* object = registry.CreateObject(name))
                    object->Release();
                else
                    QovFuzz::Fail("a definition of the data folder does not load its meshes");
            return made;
        }();
        return *host;
    }

    // A data folder of this process's own, "FuzzData", whose one shipped level the input becomes: the lookup
    // goes through the missing profile copy to it, as the file browser's does.
    const std::filesystem::path& InputLevel()
    {
        // Never destroyed: the clean-up at exit still needs it.
        static const std::filesystem::path* path = [] {
            const char* temp = std::getenv("TMPDIR");
            const std::filesystem::path root = std::filesystem::path(temp && *temp ? temp : "/tmp") /
                                               ("qovfuzz-" + std::to_string(long(getpid())) + "-levels");
            std::filesystem::create_directories(root / "Levels" / "Samples");
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(InputLevel().parent_path().parent_path().parent_path(), ignored);
            });
            Qov::File::SetSubst("FuzzData", (root.string() + "/").c_str(), true);
            return new std::filesystem::path(root / "Levels" / "Samples" / "Fuzz.level");
        }();
        return *path;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    FuzzHost& host = Host();
    std::ofstream(InputLevel(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                         std::streamsize(size));
    QovFuzz::Guarded([&] {
        Qov::ConfigNode tree;
        Qov::PooledString path;
        std::string why;
        if (!Level::ReadLevelFile("Player", "Samples", "Fuzz", tree, path, &why, "FuzzData"))
        {
            QovFuzz::Check(!why.empty(), "a level file that does not read gives no reason");
            return;
        }
        Level level(&host);
        if (!level.LoadFromTree("Samples", "Fuzz", path.Text(), tree))
        {
            QovFuzz::Check(!level.GetLastError().empty(), "a level that does not load gives no reason");
            return;
        }
        SimDesign design;
        level.FillSimDesign(design);
        SimLevelSetup setup;
        level.FillSimSetup(setup);
        // The solver turns these into milliseconds and a divisor: the level keeps them where that is defined.
        for (const SimPhaseModifier& m : setup.phaseModifiers)
            if (m.earthquake)
                QovFuzz::Check(m.strength >= 0 && m.strength <= 7 && m.duration >= 0.0f && m.duration <= 3600.0f,
                               "an earthquake phase leaves the level out of range");
        (void)level.SumLinkCost();
        (void)level.ComputeChecksum();

        const std::string first = Written(level);
        const char* binary = QovFuzz::WriteInput(nullptr, 0, "again.level");
        QovFuzz::Check(level.SaveToPath(binary, false), "a loaded level cannot be saved");
        Level again(&host);
        QovFuzz::Check(again.LoadFile(binary, "Samples", "Fuzz"), "a saved level does not load");
        QovFuzz::Check(Written(again) == first, "a level saved and loaded again has changed");
        QovFuzz::Check(level.SaveToPath(binary, true), "a loaded level cannot be saved as text");
        RunLesson(level);
    });
    return 0;
}
