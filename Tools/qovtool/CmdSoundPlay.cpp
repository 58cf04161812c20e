// qovtool sound play: sounds played by the sound kernel, through the driver it starts, on the loopback device.
// The clock is simulated as in sound render: every 10 ms a tick, every 20 ms a pass of the sound core task, every
// 50 ms a worker pass and 50 ms of output.
#include "Commands.h"
#include "ToolFiles.h"

#include "Game/Sound/TrxSound.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Platform/AudioDevice.h"
#include "Qov/SoundCore/Microphone.h"
#include "Qov/SoundCore/Snd3D.h"
#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundCore/SndKernel.h"
#include "Qov/SoundCore/Sound.h"
#include "Qov/SoundCore/SoundFileOpen.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundCore/SoundSource.h"
#include "Qov/SoundDriver/DS3DDriver.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        const char kPlayUsage[] = "usage: qovtool sound play (--out OUT.wav | --device default) [--seconds S] [--rate HZ] "
                                  "[--max-sounds N] [--stream-ms N] [--listener X,Y,Z] [--data DIR] [--env R,RHF,ROLL,"
                                  "DECAY,DECAYHF,REFL,REFLDELAY,REV,REVDELAY,DIFF,DENS,HFREF] [--env-off MS] [--no-eax] "
                                  "ITEM...   (ITEM: FILE[@X,Y,Z][,loop]"
                                  "[,delay=MS][,gain=G][,min=D][,max=D][,cutout])";

        // The driver takes its clock as a plain function without arguments, so the time has to
        // live at namespace scope. SoundPlay moves it and the printer stamps its lines with it, so
        // in the simulated run the printed times and the driver's times agree.
        std::uint32_t g_playClockMs = 0;
        std::uint32_t PlayClock() { return g_playClockMs; }

        // One ITEM of the command line. A negative gain means that none was given, so gain=0 is a
        // real setting. The distances have working defaults, so only distancesGiven tells whether
        // min= or max= was written.
        struct PlayItem
        {
            std::string file;
            bool positioned = false;
            Qov::Vector3 at;
            bool loop = false, cutOut = false;
            int delayMs = 0;
            double gain = -1.0, minDistance = 1.0, maxDistance = 1000.0;
            bool distancesGiven = false;
        };

        // Takes the whole text or nothing: "2.5" is read, "2.5s" and the empty text are refused.
        // The range tests are negated so that NaN, which fails every comparison, is refused too.
        // On failure the value keeps its old content, so a caller's default survives.
        bool PlayParseDouble(const std::string& text, double low, double high, double& value)
        {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (text.empty() || *end || !(v >= low) || !(v <= high))
                return false;
            value = v;
            return true;
        }

        // Base ten only, so "0x10" stops at the x and is refused. A number too big for long comes
        // back from strtol as the largest or smallest long, which lies outside the bounds used
        // here and is turned away.
        bool PlayParseInt(const std::string& text, int low, int high, int& value)
        {
            char* end = nullptr;
            const long v = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end || v < low || v > high)
                return false;
            value = int(v);
            return true;
        }

        // Cuts at every comma and keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty
        // text gives one empty piece. The parsers then refuse the empty piece, where dropping it
        // would shift the fields after it.
        std::vector<std::string> PlaySplit(const std::string& text)
        {
            std::vector<std::string> parts;
            std::size_t start = 0;
            for (;;)
            {
                const std::size_t comma = text.find(',', start);
                parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (comma == std::string::npos)
                    return parts;
                start = comma + 1;
            }
        }

        // Reads three pieces from first on and ignores what follows, because an item has its
        // options there; --listener checks the count itself. The local array lets out change only
        // when all three numbers are good.
        bool PlayParsePoint(const std::vector<std::string>& parts, std::size_t first, Qov::Vector3& out)
        {
            if (parts.size() < first + 3)
                return false;
            double v[3];
            for (int i = 0; i < 3; ++i)
                if (!PlayParseDouble(parts[first + std::size_t(i)], -1.0e7, 1.0e7, v[i]))
                    return false;
            out = Qov::Vector3(float(v[0]), float(v[1]), float(v[2]));
            return true;
        }

        // FILE[@X,Y,Z][,loop][,delay=MS][,gain=G][,min=D][,max=D][,cutout]
        bool PlayParseItem(const std::string& text, PlayItem& item)
        {
            // An @ marks a position only before the first comma. In "a.wav@1,2,3,loop" the @ is at
            // 5 and the comma at 7, so the file name ends at 5 and the pieces are 1, 2, 3 and
            // loop. In "a.wav,loop" the search for @ gives npos, the largest value, and min picks
            // the comma.
            const std::size_t at = text.find('@');
            const std::size_t comma = text.find(',');
            const std::size_t fileEnd = std::min(at, comma);
            item.file = text.substr(0, fileEnd);
            if (item.file.empty())
                return false;
            std::vector<std::string> parts;
            std::size_t next = 0;
            // With neither mark the whole text is the file name and there are no options. The test
            // also keeps fileEnd + 1 from wrapping round to 0, which would split the file name
            // itself.
            if (fileEnd != std::string::npos)
            {
                parts = PlaySplit(text.substr(fileEnd + 1));
                if (fileEnd == at)
                {
                    item.positioned = true;
                    if (!PlayParsePoint(parts, 0, item.at))
                        return false;
                    next = 3;
                }
            }
            for (std::size_t i = next; i < parts.size(); ++i)
            {
                const std::string& p = parts[i];
                // A piece without = has itself as key and an empty value. A bare "delay" fails the
                // eq test and "delay=" fails in the number parser, so both are refused. When an
                // option is written twice, the last one counts.
                const std::size_t eq = p.find('=');
                const std::string key = p.substr(0, eq);
                const std::string value = eq == std::string::npos ? std::string() : p.substr(eq + 1);
                bool ok = true;
                if (p == "loop")
                    item.loop = true;
                else if (p == "cutout")
                    item.cutOut = true;
                else if (key == "delay" && eq != std::string::npos)
                    ok = PlayParseInt(value, 0, INT_MAX / 2, item.delayMs);
                else if (key == "gain" && eq != std::string::npos)
                    ok = PlayParseDouble(value, 0.0, 1.0, item.gain);
                else if (key == "min" && eq != std::string::npos)
                    ok = item.distancesGiven = PlayParseDouble(value, 0.0, 1.0e7, item.minDistance);
                else if (key == "max" && eq != std::string::npos)
                    ok = item.distancesGiven = PlayParseDouble(value, 0.0, 1.0e7, item.maxDistance);
                else
                    ok = false;
                if (!ok)
                    return false;
            }
            // Distances and cut-out belong to positioned sounds.
            return true;
        }

        // Writes one line per event to stdout: the time in milliseconds, the event, the handle and
        // the name, as in "250 started 3 a.wav". SoundPlay attaches it before it makes the first
        // item, so it is in place for the first Play.
        class PlayPrinter : public Qov::SoundObserver
        {
        public:
            void OnSoundStarted(std::uint32_t handle, const Qov::PooledString* name) override
            {
                std::printf("%u started %u %s\n", g_playClockMs, handle, Printable(name->Text()).c_str());
            }
            void OnSoundStopped(std::uint32_t handle, const Qov::PooledString* name, std::int32_t remaining) override
            {
                std::printf("%u stopped %u %s %d\n", g_playClockMs, handle, Printable(name->Text()).c_str(),
                            remaining);
            }
            void OnSoundFinished(std::uint32_t handle, const Qov::PooledString* name) override
            {
                std::printf("%u finished %u %s\n", g_playClockMs, handle, Printable(name->Text()).c_str());
            }
        };

        // The twelve fields of the listener environment, in their stored order.
        bool PlayParseEnvironment(const std::string& text, Qov::EnvReverbParams& env)
        {
            // The count must be exactly twelve. All fields are parsed before env is touched, so a
            // bad last field leaves it as it was. The bound of a million either way keeps the
            // integer casts in range; they cut toward zero, so -1000.7 is stored as -1000.
            const std::vector<std::string> parts = PlaySplit(text);
            if (parts.size() != 12)
                return false;
            double v[12];
            for (int i = 0; i < 12; ++i)
                if (!PlayParseDouble(parts[std::size_t(i)], -1.0e6, 1.0e6, v[i]))
                    return false;
            env.room = std::int32_t(v[0]);
            env.roomHF = std::int32_t(v[1]);
            env.roomRolloffFactor = float(v[2]);
            env.decayTime = float(v[3]);
            env.decayHFRatio = float(v[4]);
            env.reflections = std::int32_t(v[5]);
            env.reflectionsDelay = float(v[6]);
            env.reverb = std::int32_t(v[7]);
            env.reverbDelay = float(v[8]);
            env.diffusion = float(v[9]);
            env.density = float(v[10]);
            env.hfReference = float(v[11]);
            return true;
        }

        struct PlayMicRelease
        {
            void operator()(Qov::Microphone* m) const { m->Release(); }
        };
    }

    int SoundPlay(int argc, char** argv)
    {
        using namespace Qov;
        std::vector<PlayItem> items;
        const char* out = nullptr;
        const char* data = nullptr;
        // Chooses between the two runs: true plays against the wall clock and writes no file,
        // false mixes block by block in simulated time and writes the result to out.
        bool realTime = false;
        double seconds = 5.0;
        int rate = 22050, maxSounds = 20, streamMs = 500;
        Vector3 listenerAt;
        bool hasEnvironment = false, extension = true;
        EnvReverbParams environment;
        // Negative means that the environment is not reset. 0 is a real time and resets it on the
        // first tick.
        int envOffMs = -1;
        // Each value is parsed inside its branch's condition. If it is missing or out of range the
        // branch fails, the chain runs on, and the test for a leading -- answers with the usage
        // text, so "--rate 5" is an error and not an item. Only a matching branch steps i over its
        // value.
        for (int i = 2; i < argc; ++i)
        {
            const std::string a = argv[i];
            const bool hasValue = i + 1 < argc;
            if (a == "--out" && hasValue)
                out = argv[++i];
            else if (a == "--data" && hasValue)
                data = argv[++i];
            else if (a == "--device" && hasValue && std::string(argv[i + 1]) == "default")
            {
                realTime = true;
                ++i;
            }
            else if (a == "--seconds" && hasValue && PlayParseDouble(argv[i + 1], 0.0, 86400.0, seconds))
                ++i;
            else if (a == "--rate" && hasValue && PlayParseInt(argv[i + 1], 8000, 192000, rate))
                ++i;
            else if (a == "--max-sounds" && hasValue && PlayParseInt(argv[i + 1], -1000, 1000, maxSounds))
                ++i;
            else if (a == "--stream-ms" && hasValue && PlayParseInt(argv[i + 1], 0, 60000, streamMs))
                ++i;
            else if (a == "--listener" && hasValue && PlayParsePoint(PlaySplit(argv[i + 1]), 0, listenerAt) &&
                     PlaySplit(argv[i + 1]).size() == 3)
                ++i;
            else if (a == "--env" && hasValue && PlayParseEnvironment(argv[i + 1], environment))
            {
                hasEnvironment = true;
                ++i;
            }
            else if (a == "--env-off" && hasValue && PlayParseInt(argv[i + 1], 0, INT_MAX / 2, envOffMs))
                ++i;
            else if (a == "--no-eax")
                extension = false;
            else if (a.size() > 1 && a[0] == '-' && a[1] == '-')
                return Fail("sound", kPlayUsage);
            else
            {
                PlayItem item;
                if (!PlayParseItem(a, item))
                    return Fail(a.c_str(), "not a sound play item: FILE[@X,Y,Z][,loop][,delay=MS][,gain=G][,min=D]"
                                           "[,max=D][,cutout]");
                items.push_back(item);
            }
        }
        // Exactly one of --out and --device must be given. From here on out is set whenever
        // realTime is false, which SaveWhole at the end depends on.
        if (items.empty() || (!out && !realTime) || (out && realTime))
            return Fail("sound", kPlayUsage);

        // Every file is checked before anything plays (names in the data are the world sound's to resolve).
        if (!data)
        {
            SoundSourceList sources;
            for (const PlayItem& item : items)
            {
                // Opened only to learn whether it can be: the pointer drops the file again at the
                // end of each turn, and the sound is made later from the name.
                std::unique_ptr<SndFile> file(OpenSoundFile(sources, PooledString(), PooledString(item.file.c_str())));
                if (!file)
                {
                    // The error text may start with the file name, which Fail is given as well.
                    // For a.wav the text "a.wav: bad header" is moved on by 5 + 2 characters,
                    // leaving "bad header".
                    const char* why = SoundLastError();
                    const std::size_t n = item.file.size();
                    if (!std::strncmp(why, item.file.c_str(), n) && !std::strncmp(why + n, ": ", 2))
                        why += n + 2;
                    return Fail(item.file.c_str(), *why ? why : "the sound file does not open");
                }
            }
        }

        PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
        // The default device plays in real time with the driver's own worker; the loopback device is mixed here.
        Platform::UseLoopbackAudio(!realTime);
        // These are static settings of the driver class, so they are made before the world below
        // is set up. In the simulated run no worker runs by itself: the loop at the end calls the
        // passes and PlayClock gives the time.
        DS3DDriver::SetManualPasses(!realTime);
        DS3DDriver::SetPassClock(realTime ? nullptr : &PlayClock);
        g_playClockMs = 0;

        AppCore core(nullptr, "", nullptr, "qovtool");
        core.options->Parse(Options::kDefaultOptions);
        // The defaults are parsed first and the command's values after them. The buffer has room
        // to spare: 43 characters of fixed text and three numbers of at most 11 characters each.
        char settings[160];
        std::snprintf(settings, sizeof settings, "-SoundFrequency=%d -MaxSounds=%d -StreamLength=%d", rate,
                      maxSounds, streamMs);
        core.options->Parse(settings);

        std::vector<float> samples;
        // Declared outside the world's block, so it is still alive while the world is torn down
        // and may send a last event.
        PlayPrinter printer;
        // The game's data as the "Data" database: names resolve as the world sound resolves them.
        std::unique_ptr<Options> resourceOptions;
        // The order of these three matters, as locals are destroyed in reverse: the database goes
        // before the resource system, and that before the options it was given as a bare pointer.
        // Without --data all three stay null and the sounds are made with a null database.
        std::unique_ptr<ResourceSystem> resources;
        std::unique_ptr<ResourceDatabase> database;
        if (data)
        {
            resourceOptions = std::make_unique<Options>();
            resourceOptions->Parse("-ResourceCaching=off");
            resources = std::make_unique<ResourceSystem>();
            resources->Init(resourceOptions.get());
            resources->SetYieldToLoader(false);
            database = std::make_unique<ResourceNamelessDatabase>(data, "Data");
        }
        {
            // The world has a block of its own so that it is gone before the database, the
            // resource system and the core it was given, and before the output is saved.
            Trellan::TrxSound world;
            // The game asks for the environment extension; --no-eax leaves the driver on its wet buffers.
            world.Init(&core, nullptr, "Data", extension ? 1 : 0);
            std::fprintf(stderr, "%s\n", world.GetStartLine().c_str());
            Sound* front = world.GetSound();
            SndKernel* kernel = SndKernel::Get();
            // Kernel and driver can both be null; the cast also gives null for a driver of another
            // type. The environment and the driver passes are then skipped, and the simulated run
            // writes silence.
            auto* driver = kernel ? dynamic_cast<DS3DDriver*>(kernel->GetDriver()) : nullptr;
            if (front)
            {
                front->Attach(&printer);
                world.GetListener()->SetPosition(listenerAt);
            }
            if (driver && hasEnvironment)
                driver->SetEnvironment(&environment, 2, 0);

            for (const PlayItem& item : items)
            {
                // With --data the item is a name, and SoundPath makes the resource path from it,
                // taking into account whether the sound is positioned. Otherwise the text is a
                // file path and is used as it stands.
                const PooledString name =
                    data ? Trellan::TrxSound::SoundPath(item.file.c_str(), item.positioned) : PooledString(item.file.c_str());
                // Without a device every item fails; the command still plays out its time.
                const std::uint32_t handle = !front                ? 0u
                                             : item.positioned ? front->Create3D(name, database.get())
                                                               : front->Create2D(name, database.get());
                // 0 is the failure value. Leaving here also protects the lines below, which use
                // front without a test: with no front every handle is 0. The other items still get
                // their turn.
                if (!handle)
                {
                    std::fprintf(stderr, "qovtool: %s: the sound is not made\n", Printable(item.file.c_str()).c_str());
                    continue;
                }
                if (item.positioned)
                {
                    // Position, distances, gain and delay are all set ahead of the Play call at
                    // the end of the loop, so the sound starts with them.
                    front->SetPosition(handle, &item.at);
                    // No cone unless a definition gives one: heard alike in every direction.
                    if (!data)
                        if (SndBase* s = kernel->Find(handle); s && s->As3D())
                            s->As3D()->SetCone(360.0f, 360.0f, 1.0f);
                    // With --data the definition's distances stand unless the item names some.
                    // Both go in one call, so an item with only max=50 also sends the default
                    // minimum of 1.
                    if (!data || item.distancesGiven)
                        front->SetDistances(handle, float(item.minDistance), float(item.maxDistance), item.cutOut);
                }
                if (item.gain >= 0.0)
                    front->SetGain(handle, float(item.gain));
                if (item.delayMs > 0)
                    front->SetStartDelay(handle, item.delayMs);
                // A polyline or area definition plays through its members: say which they are.
                if (SndBase* made = kernel->Find(handle); made && made->Has(SoundStateFlags::GroupMaster))
                {
                    // The handles are lent by the sound, so they are printed at once and not kept.
                    // Handle 7 with two members gives a line such as "0 group 7 members 8 9".
                    const std::uint32_t* members = nullptr;
                    int count = 0;
                    made->GetGroup(&members, &count);
                    std::printf("%u group %u members", g_playClockMs, handle);
                    for (int m = 0; m < count; ++m)
                        std::printf(" %u", members[m]);
                    std::printf("\n");
                }
                // Looping adds 1 and a missing position adds 8: a looping sound without a position
                // passes 9, a positioned one that plays once passes 0.
                const std::uint32_t flags = (item.loop ? 1u : 0u) | (item.positioned ? 0u : 8u);
                // As a caller releases a sound that does not play: no one hears of it.
                if (!front->Play(handle, flags))
                    front->Release(handle);
            }

            // The length is fixed in frames and rounded down: 5 seconds at 22050 Hz are 110250
            // frames. The file gets this length whether or not the sounds end earlier.
            const std::int64_t totalFrames = std::int64_t(std::floor(double(rate) * seconds));
            std::int64_t rendered = 0;
            std::vector<float> piece;
            if (realTime)
            {
                const auto begin = std::chrono::steady_clock::now();
                for (std::int64_t step = 1; double(step) * 0.02 <= seconds; ++step)
                {
                    // Each wake-up is counted from begin and not from the one before, so a late
                    // pass does not delay those after it and the errors do not add up.
                    std::this_thread::sleep_until(begin + std::chrono::milliseconds(20 * step));
                    g_playClockMs = std::uint32_t(step * 20);
                    if (kernel)
                        kernel->Update(0.02f);
                }
            }
            for (std::int64_t tick = 0; !realTime && rendered < totalFrames; ++tick)
            {
                const std::uint32_t now = std::uint32_t(tick * 10);
                // The clock moves before any pass of the tick, so the driver and the printer see
                // the tick's own time.
                g_playClockMs = now;
                // The time is rounded down to a whole tick, as now moves in tens: --env-off 257
                // takes effect at 250. The equality lets it happen on one tick only.
                if (driver && envOffMs >= 0 && now == std::uint32_t(envOffMs) / 10 * 10)
                    driver->ResetEnvironment(0);
                // Where the passes fall together, as at 100 ms, the kernel goes first, so what it
                // changes is there for the driver's pass on the same tick.
                if (now % 20 == 0 && kernel)
                    kernel->Update(0.02f);
                if (now % 50 != 0)
                    continue;
                if (driver)
                {
                    driver->RunWorkerPass();
                    driver->Update(50);
                    driver->CommitSettings();
                }
                const std::int64_t n = now / 50;
                // The difference of two rounded-down totals keeps the blocks from drifting. At
                // 22050 Hz 50 ms are 1102.5 frames: block 0 has 1102, block 1 has 2205 - 1102 =
                // 1103, and every 100 ms come to exactly 2205. The min cuts the last block at
                // totalFrames.
                const std::int64_t frames =
                    std::min<std::int64_t>(std::int64_t(rate) * 50 * (n + 1) / 1000 - std::int64_t(rate) * 50 * n / 1000,
                                           totalFrames - rendered);
                piece.assign(std::size_t(frames) * 2, 0.0f);
                // The zeroed block is kept as silence, so the file has the asked length even
                // without a driver.
                if (!driver)
                {
                    samples.insert(samples.end(), piece.begin(), piece.end());
                    rendered += frames;
                    continue;
                }
                if (!driver->Device()->Render(piece.data(), int(frames)))
                    return Fail("sound", "the loopback device does not render");
                samples.insert(samples.end(), piece.begin(), piece.end());
                rendered += frames;
            }
        }
        // The world is gone by now, so the event lines are complete and go out ahead of any
        // message from the save below.
        std::fflush(stdout);
        std::string error;
        if (realTime)
            return 0;
        if (!SaveWhole(out, kFileWrite, SoundStereoWave(samples, rate), error))
            return Fail(out, error.c_str());
        return 0;
    }
}
