// qovtool water: what a water configuration reads, the frames its animations compute, and their bump words baked
// into a "WANI" file or shown as a picture. Headless: nothing here needs a display.
#include "Commands.h"
#include "HeadlessHost.h"
#include "ToolFiles.h"

#include "Game/Render/TrxWaterMaterial.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/Water/WaterAnimation.h"
#include "Qov/Water/WaterConfig.h"
#include "Qov/Water/WaterTextureAnimation.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Prints a water configuration, or runs one of its animations and saves the outcome as raw
        // floats, a "WANI" file or a TGA picture; the Fresnel picture needs only a refraction
        // index. The animating commands share one path: WaterStartOf loads the configuration, then
        // WaterStart creates the animation and initialises it with a frame clock. A requested
        // frame is checked against that clock before it is fetched. Output is gathered in a byte
        // vector, words lowest byte first, and each file is saved in one go.
        std::string WaterNum(float f)
        {
            char text[32];
            // Nine significant digits are enough for a float to be read back unchanged: 0.1f
            // prints as 0.100000001. The longest such text is well under 32 characters.
            std::snprintf(text, sizeof text, "%.9g", double(f));
            return text;
        }

        void WaterPrintAnimation(const char* prefix, const Qov::WaterAnimationSettings& a)
        {
            // The prefix is captured so that one list of keys serves both animations, as in
            // "WaterAnim.animPeriod" and "DetailAnim.animPeriod".
            auto line = [&](const char* key, const std::string& value) {
                std::printf("%s.%s: %s\n", prefix, key, value.c_str());
            };
            line("animName", a.name.Text());
            line("animSize", std::to_string(a.size.width) + " " + std::to_string(a.size.height));
            line("animWorldSize", WaterNum(a.worldSize));
            line("animMaxHeight", WaterNum(a.maxHeight));
            line("animScaleNormXY", WaterNum(a.normalScale));
            line("animSampleRate", std::to_string(a.sampleRate));
            line("animPeriod", std::to_string(a.period));
            line("animSpeed", WaterNum(a.speed));
            line("animGeometry", std::to_string(a.geometry));
            line("animPerlinFreq", WaterNum(a.perlinFrequency));
            line("animPerlinSpeed", WaterNum(a.perlinSpeed));
            line("animPerlinOctaves", std::to_string(a.perlinOctaves));
            line("animFFTA", WaterNum(a.fftAmplitude));
            line("animFFTWindVec", WaterNum(a.wind.x) + " " + WaterNum(a.wind.y));
            line("animFFTSeed", std::to_string(a.seed));
            line("animPhillipsA", WaterNum(a.phillipsAmplitude));
            line("acrossCosMax", WaterNum(a.acrossCosMax));
            line("acrossCosMim", WaterNum(a.acrossCosMin));
            line("acrossRatio", WaterNum(a.acrossRatio));
            line("oppositeCos", WaterNum(a.oppositeCos));
            line("oppositeRatio", WaterNum(a.oppositeRatio));
            // Printed only when the settings carry frames of their own, so the line's absence
            // means there are none.
            if (a.frames)
                line("frame_bytes", std::to_string(a.frameBytes));
        }

        std::string WaterColourText(const Qov::Vector4& c)
        {
            return WaterNum(c.x) + " " + WaterNum(c.y) + " " + WaterNum(c.z) + " " + WaterNum(c.w);
        }

        void WaterPrintConfig(const Qov::WaterManagerConfig& c)
        {
            std::printf("manager: %s\n", c.managerName.Text());
            WaterPrintAnimation("WaterAnim", c.wave);
            WaterPrintAnimation("DetailAnim", c.detail);
            const Qov::WaterMaterialSettings& m = c.material;
            std::printf("WaterMaterial.materialName: %s\n", m.name.Text());
            std::printf("WaterMaterial.materialRI: %s\n", WaterNum(m.refractionIndex).c_str());
            std::printf("WaterMaterial.materialColor: %s\n", WaterColourText(m.colour).c_str());
            std::printf("WaterMaterial.materialAmbientColor: %s\n", WaterColourText(m.ambient).c_str());
            std::printf("WaterMaterial.materialLightColor: %s\n", WaterColourText(m.lightColour).c_str());
            std::printf("WaterMaterial.materialLightDir: %s %s %s\n", WaterNum(m.lightDirection.x).c_str(),
                        WaterNum(m.lightDirection.y).c_str(), WaterNum(m.lightDirection.z).c_str());
            std::printf("WaterMaterial.materialFres: %d\n", m.fresnel);
            std::printf("WaterMaterial.opacityTex: %s\n", m.opacityTexture.Text());
            std::printf("WaterMaterial.opacityAmount: %s\n", WaterNum(m.opacityAmount).c_str());
            const Qov::WaterTileSettings& t = c.tile;
            std::printf("WaterTile.tileName: %s\n", t.name.Text());
            std::printf("WaterTile.tileSize: %d %d\n", t.size.width, t.size.height);
            std::printf("WaterTile.tileScale: %s %s %s\n", WaterNum(t.scale.x).c_str(), WaterNum(t.scale.y).c_str(),
                        WaterNum(t.scale.z).c_str());
            std::printf("WaterTile.tileUVScale: %s %s\n", WaterNum(t.uvScale.x).c_str(), WaterNum(t.uvScale.y).c_str());
            std::printf("WaterPhysics.WaveSpeed: %s\n", WaterNum(c.physics.waveSpeed).c_str());
            std::printf("WaterPhysics.Viscosity: %s\n", WaterNum(c.physics.viscosity).c_str());
            std::printf("WaterPhysics.DeltaTime: %s\n", WaterNum(c.physics.deltaTime).c_str());
            // The names are matched to cubeFaces by index alone, so their order must follow that
            // array: index 2 is negZ and index 3 posZ, the reverse of the other two axes. A larger
            // kCubeFaces would need more names here.
            static const char* const faces[] = {"posX", "negX", "negZ", "posZ", "posY", "negY"};
            for (int f = 0; f < Qov::WaterManagerConfig::kCubeFaces; ++f)
                std::printf("CubeTextures.%s: %s\n", faces[f], c.cubeFaces[f].Text());
        }

        // The configuration of a file, read through a database over DIR when one is given.
        struct WaterLoaded
        {
            Qov::WaterManagerConfig config;
            // Stays null when no directory was given, and Load then receives a null database.
            std::unique_ptr<Qov::ResourceDatabase> database;
            bool ok = false;
        };

        void WaterLoadConfig(const char* path, const char* dataDir, WaterLoaded& out)
        {
            if (dataDir)
                out.database.reset(NewFolderDatabase(std::filesystem::absolute(dataDir)));
            // The outcome is kept in out.ok instead of being returned, so callers must test it
            // before using the configuration. The fault text has been printed by then.
            out.ok = out.config.Load(Qov::PooledString(path), out.database.get());
            if (!out.ok)
                std::fprintf(stderr, "qovtool: water: %s %s\n", path, out.config.GetFault().c_str());
        }

        // Accepts a whole decimal number from 0 to 0x7FFFFFFF, so the cast to int cannot overflow.
        // "12" gives 12, while "12x", "-1" and an empty string are refused and leave out as it
        // was.
        bool WaterFrameIndex(const char* text, int& out)
        {
            char* end = nullptr;
            // strtol sets errno on overflow but never clears it, so an old value would look like a
            // failure. Where long has 32 bits, an oversized number comes back as exactly
            // 0x7FFFFFFF and passes the range test, so only errno reveals it.
            errno = 0;
            const long v = std::strtol(text, &end, 10);
            if (end == text || *end || errno || v < 0 || v > 0x7FFFFFFF)
                return false;
            out = int(v);
            return true;
        }

        // An animation of the configuration, initialised with a clock of its rate and period.
        struct WaterRunning
        {
            // An owned reference, null until WaterStart succeeds in creating it. The destructor
            // body releases it before the clock member is destroyed, so the animation does not
            // outlive the clock it was initialised with.
            Qov::WaterAnimation* animation = nullptr;
            std::unique_ptr<Qov::WaterFrameClock> clock;
            ~WaterRunning()
            {
                if (animation)
                    animation->Release();
            }
        };

        // Fills run step by step and prints a line for the step that fails. Whatever was already
        // made stays in run, whose destructor cleans it up, so callers simply return.
        bool WaterStart(const Qov::WaterAnimationSettings& settings, WaterRunning& run)
        {
            // The list must be set before Acquire, and both must come before Create looks up the
            // animation by name.
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            Qov::PluginSystem::Acquire();
            run.animation = Qov::WaterAnimation::Create(settings.name.Text());
            if (!run.animation)
            {
                std::fprintf(stderr, "qovtool: water: no animation named \"%s\"\n", settings.name.Text());
                return false;
            }
            // Init is given a reference to this clock, so the clock is built first. Being on the
            // heap, it also keeps its address for as long as run holds it.
            run.clock = std::make_unique<Qov::WaterFrameClock>(settings.sampleRate, settings.period);
            // A known animation can still refuse its settings, so the message repeats the size,
            // rate and period it was offered.
            if (!run.animation->Init(*run.clock, settings.size, settings))
            {
                std::fprintf(stderr, "qovtool: water: the animation %s refused %d x %d at %d frames a second over %d s\n",
                             settings.name.Text(), settings.size.width, settings.size.height, settings.sampleRate,
                             settings.period);
                return false;
            }
            return true;
        }

        // The configuration of FILE and its detail (or wave) animation, started; false after a line on stderr.
        bool WaterStartOf(const char* file, bool wave, WaterLoaded& loaded, WaterRunning& run)
        {
            // No data directory is passed, so the animating commands load the configuration
            // without a database.
            WaterLoadConfig(file, nullptr, loaded);
            // WaterStart must not run on settings that failed to load. Whichever step failed has
            // already printed its line.
            return loaded.ok && WaterStart(wave ? loaded.config.wave : loaded.config.detail, run);
        }

        // Frames count from 0, so with 60 frames the last valid one is 59. Negative numbers were
        // already refused by WaterFrameIndex. The clock must exist, which is why callers join this
        // to WaterStartOf with "||": it is reached only after a successful start.
        bool WaterFrameInRange(const WaterRunning& run, int frame)
        {
            if (frame < run.clock->frameCount)
                return true;
            std::fprintf(stderr, "qovtool: water: frame %d is past the last frame, %d\n", frame, run.clock->frameCount - 1);
            return false;
        }

        // Shifting makes the byte order independent of the machine: 0x11223344 is appended as 44
        // 33 22 11.
        void WaterPutWord(std::vector<std::uint8_t>& out, std::uint32_t word)
        {
            for (int b = 0; b < 4; ++b)
                out.push_back(std::uint8_t(word >> (8 * b)));
        }

        void WaterPutFloat(std::vector<std::uint8_t>& out, float value)
        {
            std::uint32_t word;
            // Copies the bit pattern, where a cast would convert the value. 1.0f becomes
            // 0x3F800000 and is stored as 00 00 80 3F.
            std::memcpy(&word, &value, 4);
            WaterPutWord(out, word);
        }

        int WaterConfig(int argc, char** argv)
        {
            const char* file = nullptr;
            const char* data = nullptr;
            for (int i = 2; i < argc; ++i)
            {
                // A second file name, an unknown option or a "--data" without a value clears file
                // and ends the loop, so the single test after it covers wrong and missing
                // arguments alike.
                if (!std::strcmp(argv[i], "--data") && i + 1 < argc)
                    data = argv[++i];
                else if (!file && argv[i][0] != '-')
                    file = argv[i];
                else
                    file = nullptr, i = argc;
            }
            if (!file)
            {
                std::fprintf(stderr, "usage: qovtool water config FILE [--data DIR]\n");
                return 2;
            }
            WaterLoaded loaded;
            WaterLoadConfig(file, data, loaded);
            if (!loaded.ok)
                return 1;
            WaterPrintConfig(loaded.config);
            return 0;
        }

        int WaterFrames(int argc, char** argv)
        {
            const char* file = nullptr;
            const char* out = nullptr;
            const char* displacementOut = nullptr;
            bool wave = false, haveFrame = false, bad = false;
            int frame = 0;
            for (int i = 2; i < argc && !bad; ++i)
            {
                // The inner assignment notes that a frame was given, which tells an explicit 0
                // from no --frame at all. The outer one turns an unreadable number into a usage
                // error and stops the loop.
                if (!std::strcmp(argv[i], "--frame") && i + 1 < argc)
                    bad = !(haveFrame = WaterFrameIndex(argv[++i], frame));
                else if (!std::strcmp(argv[i], "--wave"))
                    wave = true;
                else if (!std::strcmp(argv[i], "--displacement") && i + 1 < argc)
                    displacementOut = argv[++i];
                else if (argv[i][0] == '-')
                    bad = true;
                else if (!file)
                    file = argv[i];
                else if (!out)
                    out = argv[i];
                else
                    bad = true;
            }
            if (bad || !file || !out || !haveFrame)
            {
                std::fprintf(stderr, "usage: qovtool water frames FILE --frame N OUT [--wave] [--displacement OUT2]\n");
                return 2;
            }
            WaterLoaded loaded;
            WaterRunning run;
            if (!WaterStartOf(file, wave, loaded, run) || !WaterFrameInRange(run, frame))
                return 1;
            // Must make the same choice as WaterStartOf did, so that the name in the message below
            // is that of the running animation.
            const Qov::WaterAnimationSettings& settings = wave ? loaded.config.wave : loaded.config.detail;
            const Qov::WaterGrid<float>* heights = run.animation->GetFrame(frame);
            // The file has no header, just one four-byte float per sample, so a 64 by 64 frame
            // makes 16384 bytes. A reader needs the width and height printed at the end.
            const int count = heights->Width() * heights->Height();
            std::vector<std::uint8_t> bytes;
            for (int q = 0; q < count; ++q)
                WaterPutFloat(bytes, heights->Samples()[q]);
            // The heights are saved before displacements are asked for. With --displacement on an
            // animation that has none, the command returns 1 but the first file is already in
            // place.
            if (SaveWholeOrFail(out, bytes) != 0)
                return 1;
            if (displacementOut)
            {
                const Qov::WaterGrid<Qov::Vector2>* moves = run.animation->GetDisplacement(frame);
                if (!moves)
                {
                    std::fprintf(stderr, "qovtool: water: the animation %s has no displacements\n",
                                 settings.name.Text());
                    return 1;
                }
                // The buffer is reused, and without clearing it the heights would precede the
                // displacements. Each sample now takes two floats, x then y, so this file is twice
                // as long as the first. count comes from the height grid, so the two grids must
                // match in size.
                bytes.clear();
                for (int q = 0; q < count; ++q)
                {
                    WaterPutFloat(bytes, moves->Samples()[q].x);
                    WaterPutFloat(bytes, moves->Samples()[q].y);
                }
                if (SaveWholeOrFail(displacementOut, bytes) != 0)
                    return 1;
            }
            // Reached only when every requested file was saved, so these lines also signal
            // success.
            std::printf("frames: %d\nmax_height: %s\nwidth: %d\nheight: %d\n", run.clock->frameCount,
                        WaterNum(run.animation->GetMaxHeight()).c_str(), heights->Width(), heights->Height());
            return 0;
        }

        int WaterBake(int argc, char** argv)
        {
            if (argc != 4)
            {
                std::fprintf(stderr, "usage: qovtool water bake FILE OUT.wani\n");
                return 2;
            }
            WaterLoaded loaded;
            WaterRunning run;
            // Baking always uses the detail animation, hence false for wave; the settings below
            // must come from the same one.
            if (!WaterStartOf(argv[2], false, loaded, run))
                return 1;
            const Qov::WaterAnimationSettings& s = loaded.config.detail;
            Qov::WaterTextureAnimation bump;
            const int frames = run.clock->frameCount;
            // One array holds the words of all frames, one frame after another, and is freed with
            // words.
            std::unique_ptr<std::uint32_t[]> words = bump.BakeFrames(frames, run.animation, s.worldSize, s.normalScale);
            // The order of the writes from here on is the file format, so moving or adding one
            // changes what a reader must expect. The name is stored as its length and then its
            // bytes without a terminator: a name of six letters takes 4 + 6 bytes.
            std::vector<std::uint8_t> bytes = {'W', 'A', 'N', 'I'};
            const std::string name = s.name.Text();
            WaterPutWord(bytes, std::uint32_t(name.size()));
            bytes.insert(bytes.end(), name.begin(), name.end());
            // Signed values are stored as their 32-bit two's complement pattern.
            for (std::int32_t v : {s.size.width, s.size.height})
                WaterPutWord(bytes, std::uint32_t(v));
            // The element type of each list picks the writer: floats must go through
            // WaterPutFloat, since WaterPutWord would convert them to whole numbers and lose the
            // fraction.
            for (float v : {s.worldSize, s.maxHeight, s.normalScale})
                WaterPutFloat(bytes, v);
            WaterPutWord(bytes, std::uint32_t(s.sampleRate));
            WaterPutWord(bytes, std::uint32_t(s.period));
            WaterPutFloat(bytes, s.speed);
            WaterPutWord(bytes, std::uint32_t(s.geometry));
            WaterPutFloat(bytes, s.perlinFrequency);
            WaterPutFloat(bytes, s.perlinSpeed);
            WaterPutWord(bytes, std::uint32_t(s.perlinOctaves));
            for (float v : {s.fftAmplitude, s.wind.x, s.wind.y})
                WaterPutFloat(bytes, v);
            WaterPutWord(bytes, std::uint32_t(s.seed));
            for (float v : {s.phillipsAmplitude, s.acrossCosMax, s.acrossCosMin, s.acrossRatio, s.oppositeCos,
                            s.oppositeRatio})
                WaterPutFloat(bytes, v);
            // Each factor is widened before multiplying, so the product is not formed in int. 16
            // frames of 64 by 64 give 65536 words, or 262144 bytes. The count must equal what
            // BakeFrames produced, as the loop reads that many words.
            const size_t count = size_t(frames) * size_t(s.size.width) * size_t(s.size.height);
            // Twenty-two words follow the name, so the header is 96 bytes plus the name's length.
            // Reserving the rest at once spares the vector from growing repeatedly during the
            // loop.
            bytes.reserve(bytes.size() + count * 4);
            for (size_t q = 0; q < count; ++q)
                WaterPutWord(bytes, words[q]);
            return SaveWholeOrFail(argv[3], bytes);
        }

        int WaterBump(int argc, char** argv)
        {
            int frame = 0;
            // The arguments have fixed places here. The count is tested first, so argv[3] and
            // argv[4] are read only when they exist; a non-zero strcmp means the word is not
            // "--frame".
            if (argc != 6 || std::strcmp(argv[3], "--frame") || !WaterFrameIndex(argv[4], frame))
            {
                std::fprintf(stderr, "usage: qovtool water bump FILE --frame N OUT.tga\n");
                return 2;
            }
            WaterLoaded loaded;
            WaterRunning run;
            if (!WaterStartOf(argv[2], false, loaded, run) || !WaterFrameInRange(run, frame))
                return 1;
            const Qov::WaterAnimationSettings& s = loaded.config.detail;
            const Qov::WaterGrid<float>& heights = *run.animation->GetFrame(frame);
            const int w = heights.Width(), h = heights.Height();
            // The TGA header keeps each side in two bytes, low byte first: 300 is stored as 44 and
            // 1, and 65535 is the largest side.
            if (w > 0xFFFF || h > 0xFFFF)
            {
                std::fprintf(stderr, "qovtool: water: %d x %d does not fit a TGA picture\n", w, h);
                return 1;
            }
            std::vector<std::uint32_t> words(size_t(w) * size_t(h));
            // The second argument is the distance between neighbouring samples: a world size of
            // 128 over 64 columns gives 2. The height limit is asked of the running animation, not
            // taken from the configured maxHeight. words must already have room for w times h
            // entries, as only its pointer is passed.
            Qov::WaterTextureAnimation::EncodeFrame(heights, s.worldSize / float(w), s.normalScale,
                                                    run.animation->GetMaxHeight(), words.data());
            // Uncompressed true colour, 32 bits with 8 of alpha, the first row at the bottom: each word is one
            // pixel as blue, green, red, alpha, which are its bytes from the lowest.
            std::vector<std::uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h),
                                               std::uint8_t(h >> 8), 32, 8};
            for (std::uint32_t word : words)
                WaterPutWord(bytes, word);
            return SaveWholeOrFail(argv[5], bytes);
        }

        // The game material's Fresnel texture for a refraction index, as a grey picture: each texel's weight in
        // red, green and blue.
        int WaterFresnel(int argc, char** argv)
        {
            double index = 0.0;
            // haveIndex makes --index compulsory; without it the starting 0.0, which lies outside
            // the accepted range, would go into the calculation.
            bool haveIndex = false, under = false;
            const char* out = nullptr;
            for (int i = 2; i < argc; ++i)
            {
                if (!std::strcmp(argv[i], "--index") && i + 1 < argc)
                {
                    // Below 1 the weights turn negative; far above, the texture is blank.
                    if (!ParseBoundedNumber(argv[++i], 1.0, 100.0, index))
                        return Fail(argv[i], "is not a refraction index from 1 to 100");
                    haveIndex = true;
                }
                else if (!std::strcmp(argv[i], "--under"))
                    under = true;
                else if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
                    out = argv[++i];
                else
                {
                    // Clearing out drops even a file name given earlier, so the test below shows
                    // the usage instead of working from half-understood arguments.
                    out = nullptr;
                    break;
                }
            }
            if (!haveIndex || !out)
            {
                std::fprintf(stderr, "usage: qovtool water fresnel --index N [--under] --out FILE.tga\n");
                return 2;
            }
            // The header below stores side in a single byte with a zero high byte. As side is a
            // compile-time constant inside braces, a value above 255 would be refused as a
            // narrowing conversion instead of giving a wrong header.
            constexpr int side = Trellan::TrxWaterMaterial::kFresnelSize;
            std::vector<float> table(size_t(side) * side);
            // The table has one float per texel and must be filled before FresnelImage reads it.
            // The index enters only through BaseReflectance, so the table is the same for every
            // index.
            Trellan::TrxWaterMaterial::FillCosineTable(table.data());
            std::vector<std::uint8_t> texels(size_t(side) * side);
            Trellan::TrxWaterMaterial::FresnelImage(
                table.data(), Trellan::TrxWaterMaterial::BaseReflectance(float(index)), under, texels.data());
            // Uncompressed true colour, 24 bits, the first row at the top (descriptor bit 5): row i is texel row i.
            std::vector<std::uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, side, 0, side, 0, 24, 0x20};
            // Repeating the byte for blue, green and red makes a grey pixel, so the channel order
            // does not matter: a weight of 128 is stored as 128, 128, 128.
            for (std::uint8_t t : texels)
                bytes.insert(bytes.end(), {t, t, t});
            return SaveWholeOrFail(out, bytes);
        }
    }

    int CmdWater(int argc, char** argv)
    {
        // A missing subcommand becomes an empty string, which matches none of the names and so
        // ends at the usage line.
        const char* sub = argc > 1 ? argv[1] : "";
        if (!std::strcmp(sub, "config"))
            return WaterConfig(argc, argv);
        if (!std::strcmp(sub, "frames"))
            return WaterFrames(argc, argv);
        if (!std::strcmp(sub, "bake"))
            return WaterBake(argc, argv);
        if (!std::strcmp(sub, "bump"))
            return WaterBump(argc, argv);
        if (!std::strcmp(sub, "fresnel"))
            return WaterFresnel(argc, argv);
        std::fprintf(stderr, "usage: qovtool water config|frames|bake|bump|fresnel ...\n");
        return 2;
    }
}
