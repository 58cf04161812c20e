// qovtool loadtest: runs a level's load test without graphics and prints its outcome.
#include "Commands.h"

#include "Game/App/Profile.h"
#include "LoadtestSound.h"
#include "HeadlessHost.h"

#include "Game/Level/Level.h"
#include "Game/Level/LoadTestRun.h"
#include "Game/Level/LevelPrototypeSource.h"
#include "Game/Level/ScoreTable.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Sim/Sim.h"
#include "Qov/KernelStandard/Files/File.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>

namespace QovTool
{
    namespace
    {
        // Returns 2, which tells a malformed command line apart from the 1 given when a level
        // can't be loaded or saved.
        int LoadtestUsage()
        {
            std::fprintf(stderr, "usage: qovtool loadtest --data DIR [--profile P] --pack F --level N [--steps S] [--sound-out FILE.wav]\n"
                                 "                        [--max-time T] [--settle MS] [--dump] [--dump-every N] [--save-score]\n");
            return 2;
        }

        // Accepts the text only if strtod consumes all of it: "12" passes, "12x" stops at the x
        // and is refused, and an empty string leaves end at text and is refused. Ranges and whole
        // numbers are left to the caller, since strtod also takes "2.5", "-1" and "inf".
        bool ParseNumber(const char* text, double& out)
        {
            char* end = nullptr;
            out = std::strtod(text, &end);
            return end && end != text && !*end;
        }

        // Saves the passed design into the profile; the save records the score in Profiles/scores.cfg. The
        // record counts only once it can be read back from that file.
        int SaveScore(Trellan::Level& level, HeadlessHost& host, bool passed, const std::string& folder)
        {
            // A test that did not pass is an ordinary outcome, so nothing is written and the
            // status stays 0.
            if (!passed)
            {
                std::printf("saved: no (the test did not pass)\n");
                return 0;
            }
            // This table is lent to the host only for the length of Save. The host keeps a bare
            // pointer, so it is set back to null before the failure check, as the table dies when
            // this function returns.
            Trellan::ScoreTable scores(host.GetDatabaseName());
            scores.Load();
            host.scores = &scores;
            const bool saved = level.Save(nullptr, nullptr);
            host.scores = nullptr;
            if (!saved)
            {
                // The level's message starts with the file it concerns.
                std::fprintf(stderr, "qovtool: %s\n", Printable(RealDataPaths(level.GetLastError(), folder).c_str()).c_str());
                return 1;
            }
            const std::string path = RealDataPaths(level.filePath.Text(), folder);
            std::printf("saved: %s\n", path.c_str());
            // The design is already on disk here. Without a UId the missing record is reported as
            // a result, not as an error.
            if (level.UId.IsZero())
            {
                std::printf("recorded: no (the level has no UId)\n");
                return 0;
            }
            // A second table is filled from the file, so the check compares what was written and
            // not what the first table still holds in memory. This relies on level.Score having
            // been computed before the call.
            Trellan::ScoreTable written(host.GetDatabaseName());
            const Trellan::ScoreRecord* record =
                written.Read() ? written.FindRecord(level.GetRelativePath()) : nullptr;
            if (!record || record->score != level.Score)
            {
                std::printf("recorded: no\n");
                return Fail(RealDataPaths(scores.GetScoreFilePath(), folder).c_str(),
                            "the score table could not be written");
            }
            std::printf("recorded: yes\n");
            return 0;
        }

        // Prints the solver's present state as one line per point and one per link. Nine
        // significant digits are enough to tell any two float values apart, so two dumps can be
        // compared as text.
        void Dump()
        {
            using namespace Trellan;
            for (int i = 0; i < g_Sim.pointCount; ++i)
            {
                const SimPoint& p = g_Sim.points[i];
                SimVec3 s = Sim_GetPointPosition(i);
                std::printf("point %d %.9g %.9g %.9g %.9g %d\n", i, s.x, s.y, s.z, p.mass, p.kind);
            }
            for (int i = 0; i < g_Sim.linkCount; ++i)
            {
                const SimLinkRecord& l = g_Sim.links[i];
                SimVec3 a = Sim_GetPointPosition(l.a), b = Sim_GetPointPosition(l.b);
                // The length now is printed beside the rest length, so the stretch can be read
                // from one line: ends at (0,0,0) and (3,4,0) with a rest length of 4.5 end the
                // line with "4.5 5".
                float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
                std::printf("link %d %d %d %d %.9g %.9g\n", i, l.a, l.b, l.type, l.restLength,
                            std::sqrt(dx * dx + dy * dy + dz * dz));
            }
        }
    }

    // Replaces each "Data:" in a message with the real folder. The folder is joined on with no
    // separator added, so it has to end with its own: with "/q/", "Data:Levels/a" becomes
    // "/q/Levels/a". Text without the prefix comes back unchanged.
    std::string RealDataPaths(const std::string& text, const std::string& folder)
    {
        std::string out;
        for (size_t at = 0;;)
        {
            size_t found = text.find("Data:", at);
            if (found == std::string::npos)
                return out + text.substr(at);
            out += text.substr(at, found - at) + folder;
            // Skips the five characters of "Data:". The search goes on in the source text, not in
            // the output, so a folder name that itself holds "Data:" is not expanded again.
            at = found + 5;
        }
    }

    // Checks all options before touching the data folder, then loads the level, settles it, runs
    // it and prints the results. A level that fails its test still returns 0, so a caller has to
    // read the "result:" line to learn the outcome.
    int CmdLoadtest(int argc, char** argv)
    {
        const char* data = nullptr;
        const char* pack = nullptr;
        const char* levelName = nullptr;
        HeadlessHost host;
        // Stays at -1 when --steps is not given, which makes the run end by itself or at the time
        // limit. Zero is a real value: the level is loaded and reported without one step of the
        // run.
        long long steps = -1;
        double maxTime = 600.0;
        long long settleMs = 0;
        bool dump = false;
        long long dumpEvery = 0;
        bool saveScore = false;
        const char* soundOut = nullptr;
        for (int i = 1; i < argc; ++i)
        {
            const char* a = argv[i];
            // An option that needs a value but comes last matches no branch below and ends in the
            // usage text.
            bool hasValue = i + 1 < argc;
            double number = 0.0;
            if (!std::strcmp(a, "--data") && hasValue)
                data = argv[++i];
            else if (!std::strcmp(a, "--profile") && hasValue)
                host.profile = argv[++i];
            else if (!std::strcmp(a, "--pack") && hasValue)
                pack = argv[++i];
            else if (!std::strcmp(a, "--level") && hasValue)
                levelName = argv[++i];
            else if (!std::strcmp(a, "--steps") && hasValue)
            {
                // The range is tested before the cast, so large values never reach the conversion
                // to long long. The last comparison refuses fractions: 2.5 casts to 2, which
                // differs from 2.5.
                if (!ParseNumber(argv[++i], number) || number < 0 || number > 1e9 || number != (long long)number)
                    return Fail(argv[i], "--steps needs a whole number of steps");
                steps = static_cast<long long>(number);
            }
            else if (!std::strcmp(a, "--max-time") && hasValue)
            {
                // Fractions are allowed here. Writing the test as !(number > 0.0) also refuses
                // NaN, for which every ordering comparison is false.
                if (!ParseNumber(argv[++i], number) || !(number > 0.0) || number > 1e7)
                    return Fail(argv[i], "--max-time needs a positive number of seconds");
                maxTime = number;
            }
            else if (!std::strcmp(a, "--settle") && hasValue)
            {
                // The game's page lets the structure settle until the player presses Play; its log gives that time.
                if (!ParseNumber(argv[++i], number) || number < 0 || number > 1e9 || number != (long long)number ||
                    (long long)number % Trellan::kLoadTestStepMs != 0)
                {
                    std::fprintf(stderr, "qovtool: %s: --settle needs a whole number of milliseconds, a multiple of %d\n",
                                 argv[i], Trellan::kLoadTestStepMs);
                    return LoadtestUsage();
                }
                settleMs = static_cast<long long>(number);
            }
            else if (!std::strcmp(a, "--dump"))
                dump = true;
            else if (!std::strcmp(a, "--dump-every") && hasValue)
            {
                // A check that follows the structure through a run reads it here from one run, rather than
                // running the test again from its start up to every point it looks at.
                if (!ParseNumber(argv[++i], number) || number < 1 || number > 1e9 || number != (long long)number)
                    return Fail(argv[i], "--dump-every needs a whole number of steps, 1 or more");
                dumpEvery = static_cast<long long>(number);
            }
            else if (!std::strcmp(a, "--save-score"))
                saveScore = true;
            else if (!std::strcmp(a, "--sound-out") && hasValue)
                soundOut = argv[++i];
            else
                return LoadtestUsage();
        }
        if (!data || !pack || !levelName)
            return LoadtestUsage();
        if (saveScore && host.profile.empty())
            return Fail("--save-score", "needs --profile");
        // These names become parts of paths under the data folder, so they are checked before any
        // of them is used to look something up.
        if (!Trellan::Level::IsSafeDataName(pack) || !Trellan::Level::IsSafeDataName(levelName) ||
            (!host.profile.empty() && !Trellan::Level::IsSafeDataName(host.profile.c_str())))
            return Fail(levelName, "pack, level and profile names stay inside the data folder");
        std::string folder;
        if (!DataFolderOf(data, folder))
            return Fail(data, "no such data folder");
        // From here on "Data:" paths lead to the chosen folder. The profile lookup and all loading
        // below depend on it, so it has to come first.
        Qov::File::SetSubst("Data", folder.c_str(), true);
        // "bob" is the profile whose folder is "Bob", as in the game: its designs, and its record in the scores.
        if (!host.profile.empty())
            host.profile = Trellan::ExistingProfileName("Data", host.profile.c_str());
        // The world sound starts before the level loads, as the game's does.
        LoadtestSound sound;
        std::string soundError;
        if (soundOut && !sound.Start(folder.c_str(), soundError))
            return Fail(soundOut, soundError.c_str());

        // Meshes load through a render kernel on the null display, as the game's load through its display.
        if (!host.StartRenderKernel())
            return Fail("loadtest", "the null display did not open");
        // The definitions are loaded before Sim_Init, which fails if they lack a link material the
        // solver needs.
        Trellan::ObjectPrototypeRegistry& registry = Trellan::GetObjectPrototypeRegistry();
        registry.Load(&host);
        // Declared outside the inner block so that it outlives the level and is still there when
        // Sim_Shutdown runs, since Sim_Init was given its address.
        Trellan::LevelPrototypeSource prototypes;
        int status = 0;
        {
            Trellan::Level level(&host);
            if (!Trellan::Sim_Init(&prototypes))
            {
                // A material refused for its keys says why; otherwise one is simply not there.
                std::string why = "the object definitions lack a link material the solver needs";
                // Only the first refused definition is named. If none was refused, the general
                // message above stands.
                for (int i = 0; i < registry.DefinitionCount(); ++i)
                    if (const Trellan::ObjectDefinition* d = registry.DefinitionAt(i); !d->refusal.empty())
                    {
                        why = std::string("object definition \"") + d->name.Text() + "\" is refused: " + d->refusal;
                        break;
                    }
                status = Fail((folder + "Objects").c_str(), why.c_str());
            }
            else if (!level.Load(host.profile.c_str(), pack, levelName))
            {
                // The level's message already starts with the file it concerns.
                std::fprintf(stderr, "qovtool: %s\n", Printable(RealDataPaths(level.GetLastError(), folder).c_str()).c_str());
                status = 1;
            }
            // Warnings are printed even when the load failed, since they may help to explain it.
            for (const std::string& warning : level.GetWarnings())
                std::fprintf(stderr, "qovtool: warning: %s\n", Printable(RealDataPaths(warning, folder).c_str()).c_str());
            if (status == 0)
            {
                // The solver holds this link into the level until it is cleared at the end of this
                // block, before the level is destroyed.
                Trellan::Sim_SetGameLink(level.GetSimGameLink());
                level.Activate();
                if (soundOut)
                {
                    host.hasCamera = true;
                    host.cameraPosition = level.cameraRig.homePosition;
                    sound.Place(level.cameraRig.homePosition, level.cameraRig.homeFocus, host.cameraOrientation);
                    level.EnableAmbientSounds(true);
                    level.UpdateCameraWaterState();
                }
                Trellan::SetUpLoadTest(level);
                // As the page's frames do before Play: the structure settles, the clock runs, no phase starts.
                for (long long k = 0; k < settleMs / Trellan::kLoadTestStepMs && Trellan::Sim_GetTimeMs() < settleMs; ++k)
                {
                    // Each step moves the solver first, then the level, then the sound if there is
                    // one. The run below keeps the same order. A sound failure here sets status,
                    // which keeps the run from taking any step.
                    Trellan::Sim_Update(-1, Trellan::kLoadTestStepSeconds);
                    level.Update(Trellan::kLoadTestStepSeconds);
                    if (soundOut && !sound.Step(soundError))
                    {
                        status = Fail(soundOut, soundError.c_str());
                        break;
                    }
                }
                Trellan::Sim_StartRun();
                // Rounds to the nearest millisecond: 1.2345 seconds gives 1234.5 + 0.5, so 1235.
                const long long limitMs = static_cast<long long>(maxTime * 1000.0 + 0.5);
                long long done = 0;
                auto over = [] { return Trellan::IsLoadTestOver(); };
                for (; status == 0;)
                {
                    // With --steps only the count ends the run, even if the test is decided
                    // earlier, and --max-time has no effect. Without it the run stops once the
                    // test is over or the clock reaches the limit.
                    if (steps >= 0 ? done >= steps : (over() || Trellan::Sim_GetTimeMs() >= limitMs))
                        break;
                    // The dump shows the state before the step, so the first one, "dump: 0", is
                    // the structure as settling left it. With --dump-every 100 and --steps 300
                    // this prints 0, 100 and 200; the state at 300 needs --dump as well.
                    if (dumpEvery && done % dumpEvery == 0)
                    {
                        std::printf("dump: %lld\n", done);
                        Dump();
                    }
                    Trellan::Sim_Update(-1, Trellan::kLoadTestStepSeconds);
                    level.Update(Trellan::kLoadTestStepSeconds);
                    if (soundOut && !sound.Step(soundError))
                    {
                        status = Fail(soundOut, soundError.c_str());
                        break;
                    }
                    ++done;
                }
                // What the level's ambient sounds are doing when the test ends: each playing one at its gain.
                if (soundOut)
                    for (const auto& ambient : level.GetAmbientSounds())
                        sound.ReportAmbient(*ambient);
                const Trellan::LoadTestOutcome outcome = Trellan::GetLoadTestOutcome();
                const bool passed = outcome == Trellan::LoadTestOutcome::kPassed;
                // The score has to be computed before it is printed and before SaveScore compares
                // it with the stored record.
                if (passed)
                    level.ComputeScore();
                const int score = level.Score;
                std::printf("phase: %d\n", Trellan::Sim_GetPhase());
                std::printf("phases: %d\n", Trellan::Sim_GetPhaseCount());
                std::printf("steps: %lld\n", done);
                std::printf("time_ms: %d\n", Trellan::Sim_GetTimeMs());
                std::printf("broken: %d\n", Trellan::Sim_GetBrokenCount());
                std::printf("stress: %.9g\n", Trellan::Sim_GetAverageMaxStress());
                std::printf("cost: %.9g\n", level.SumLinkCost());
                std::printf("decks: %d\n", level.GetDeckCount());
                std::printf("score: %d\n", passed ? score : 0);
                // "running" is only reported for a run cut short by --steps. A run that hits the
                // time limit undecided counts as "failed", but gets no reason line, as its outcome
                // is not kFailed.
                const bool running = !over() && steps >= 0;
                std::printf("result: %s\n", passed ? "passed" : running ? "running" : "failed");
                if (outcome == Trellan::LoadTestOutcome::kFailed)
                    std::printf("reason: no vehicle crossed\n");
                if (saveScore)
                    status = SaveScore(level, host, passed, folder);
                if (dump)
                {
                    // The heading is only needed to tell this last dump from the periodic ones. It
                    // can't repeat one of them, because the loop leaves before dumping at its
                    // final count.
                    if (dumpEvery)
                        std::printf("dump: %lld\n", done);
                    Dump();
                }
                Trellan::Sim_DestroyMirrors();
                level.SetViewMode(2);
                Trellan::Sim_SetGameLink(nullptr);
            }
        }
        // Runs after the block above has destroyed the level, and before the registry gives up its
        // definitions.
        Trellan::Sim_Shutdown();
        registry.Unload();
        // Finish is called even after an earlier failure, because status is tested last. The
        // earlier status is then kept over an error from Finish.
        if (soundOut && !sound.Finish(soundOut, soundError) && status == 0)
            status = Fail(soundOut, soundError.c_str());
        return status;
    }
}
