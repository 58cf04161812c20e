// qovtool sound play --data on the build's own data: every definition of Data/Sound starts and is heard (a lesson's
// voice unless it was made silent), and each that does not loop ends with one notification; qovtool sound def and
// sound synth on small files.
#if defined(QOVTOOL_PATH) && defined(QOV_TEST_DATA)
#include "Qov/KernelStandard/RunTool.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace QovTest;

namespace
{
    std::string DataFolder() { return BesideProgram(QOV_TEST_DATA); }

    std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
}

TEST(QovtoolSoundData, EveryDefinitionPlaysAndIsHeard)
{
    const std::string data = DataFolder();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data + "Sound"))
    {
        const std::string file = entry.path().filename().string();
        const std::string tail = ".sound.txt";
        if (file.size() > tail.size() && file.compare(file.size() - tail.size(), tail.size(), tail) == 0)
            names.push_back(file.substr(0, file.size() - tail.size()));
    }
    ASSERT_GE(names.size(), 26u);
    TempFolder folder;
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        const std::string definition = ReadText(data + "Sound/" + name + ".sound.txt");
        const bool positional = definition.find("*MIN_DISTANCE") != std::string::npos;
        const bool looping = definition.find("*LOOPING 1") != std::string::npos;
        std::string out;
        const std::string wav = folder.Path(name + ".wav");
        ASSERT_EQ(RunTool("sound play --data " + data + " --out " + wav + " --seconds 3.5 " + name +
                              (positional ? "@5,0,0" : ""),
                          out),
                  0);
        // A group (area or polyline) is heard through its members; it announces itself with its end.
        if (out.find(" group ") == std::string::npos)
            EXPECT_EQ(Count(out, " started "), 1) << out;
        else
            EXPECT_GE(Count(out, " started "), 2) << out;
        if (!looping)
        {
            EXPECT_EQ(Count(out, " finished ") + Count(out, " stopped "), 1) << out;
        }
        const auto heard = [](const std::string& bytes) {
            for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
                if (bytes[i] != 0 || bytes[i + 1] != 0)
                    return true;
            return false;
        };
        const std::string bytes = ReadText(wav);
        ASSERT_GT(bytes.size(), 44u);
        // A lesson's voice is half a second of silence where the build had no espeak-ng to speak it.
        const bool silentVoice = name.rfind("Tut", 0) == 0 && !heard(ReadText(data + "Sound/Wav/" + name + ".wav"));
        EXPECT_EQ(heard(bytes), !silentVoice);
    }
}

namespace
{
    // The largest sample of the second half of a 16-bit WAV, when the sound has settled.
    int SettledPeak(const std::string& bytes)
    {
        int peak = 0;
        const std::size_t half = 44 + (bytes.size() - 44) / 2 / 2 * 2;
        for (std::size_t i = half; i + 1 < bytes.size(); i += 2)
        {
            const int v =
                std::int16_t(std::uint16_t(std::uint8_t(bytes[i])) | std::uint16_t(std::uint8_t(bytes[i + 1])) << 8);
            peak = std::max(peak, v < 0 ? -v : v);
        }
        return peak;
    }
}

TEST(QovtoolSoundData, AreaAndPolylineDefinitionsPlayThroughTheirMembers)
{
    const std::string data = DataFolder();
    TempFolder folder;
    // The lake of the data: a square of 100 with faces at -2 and 5, distances 1 and 100.
    std::string near, far, out;
    ASSERT_EQ(RunTool("sound play --data " + data + " --out " + folder.Path("near.wav") +
                          " --seconds 1 --listener 50,50,3 Lake@0,0,0",
                      near),
              0);
    ASSERT_EQ(RunTool("sound play --data " + data + " --out " + folder.Path("far.wav") +
                          " --seconds 1 --listener 50,50,30 Lake@0,0,0",
                      far),
              0);
    EXPECT_NE(near.find(" group "), std::string::npos) << near;
    const int loud = SettledPeak(ReadText(folder.Path("near.wav")));
    const int quiet = SettledPeak(ReadText(folder.Path("far.wav")));
    // Over the lake the source is at the listener: full gain. At 30 it sits on the front face 25 away.
    EXPECT_GT(loud, 3000);
    ASSERT_GT(quiet, 0);
    EXPECT_NEAR(double(loud) / double(quiet), 25.0, 2.5) << loud << " " << quiet;

    // A polyline of seven added sounds at 60 degrees: five copies, six members besides the polyline.
    std::filesystem::create_directories(folder.Path("d/Sound/Wav"));
    std::filesystem::copy_file(data + "Sound/Wav/Lake.wav", folder.Path("d/Sound/Wav/Lake.wav"));
    folder.Write("d/Sound/River.sound.txt",
                 "*SOUND_DEFINITION\n{\n*FILE Sound/Wav/Lake.wav\n*LOOPING 1\n*MIN_DISTANCE 1\n*MAX_DISTANCE 100\n"
                 "*POLYLINE\n{\n*NUM_ADD_SOUNDS 7\n*ANGLE 60\n*POINT -80 10 0\n*POINT 80 10 0\n*POINT 80 -60 0\n"
                 "*POINT -80 -60 0\n}\n}\n");
    // Given twice, the definition makes two polylines, each played once: every member and each polyline itself
    // starts once, the polyline when it is played, and the looping polyline ends stopped with nothing counted.
    ASSERT_EQ(RunTool("sound play --data " + folder.Path("d") + " --out " + folder.Path("line.wav") +
                          " --seconds 1 River@0,0,0 River@0,0,0",
                      out),
              0);
    const auto times = [&out](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1))
            ++n;
        return n;
    };
    std::size_t group = out.find(" group ");
    for (int g = 0; g < 2; ++g, group = out.find(" group ", group + 1))
    {
        SCOPED_TRACE(g);
        ASSERT_NE(group, std::string::npos) << out;
        std::istringstream line(out.substr(group + 7, out.find('\n', group) - group - 7));
        std::uint32_t polyline = 0;
        std::string word;
        line >> polyline >> word;
        std::vector<std::uint32_t> members;
        for (std::uint32_t m; line >> m;)
            members.push_back(m);
        ASSERT_EQ(members.size(), 6u) << out;
        for (std::uint32_t m : members)
        {
            EXPECT_NE(m, polyline);
            EXPECT_EQ(times(" started " + std::to_string(m) + " "), 1u) << m << "\n" << out;
        }
        EXPECT_EQ(times("\n0 started " + std::to_string(polyline) + " "), 1u) << out;
        EXPECT_EQ(times(" started " + std::to_string(polyline) + " "), 1u) << out;
        EXPECT_EQ(times(" stopped " + std::to_string(polyline) + " "), 1u) << out;
        EXPECT_NE(out.find(" stopped " + std::to_string(polyline) + " Data:Sound/Wav/Lake.wav -1\n"), std::string::npos)
            << out;
    }
    EXPECT_EQ(group, std::string::npos) << out;
    EXPECT_GT(SettledPeak(ReadText(folder.Path("line.wav"))), 0);
}

TEST(QovtoolSoundData, LoadTestSoundOfABreakingBridge)
{
    const std::string data = DataFolder();
    TempFolder folder;
    const std::string run = "loadtest --data " + data + " --pack Samples --level Sag --steps 150";
    std::string plain, first, second;
    ASSERT_EQ(RunTool(run, plain), 0);
    ASSERT_EQ(RunTool(run + " --sound-out " + folder.Path("a.wav"), first), 0);
    ASSERT_EQ(RunTool(run + " --sound-out " + folder.Path("b.wav"), second), 0);
    EXPECT_EQ(first, plain);
    EXPECT_EQ(second, plain);
    EXPECT_NE(plain.find("broken: 16"), std::string::npos) << plain;
    const std::string bytes = ReadText(folder.Path("a.wav"));
    EXPECT_EQ(bytes, ReadText(folder.Path("b.wav")));
    // 150 steps of 20 ms, 16-bit stereo at 22050 Hz.
    ASSERT_EQ(bytes.size(), 44u + 3u * 22050u * 4u);
    int peak = 0;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
    {
        const int v = std::int16_t(std::uint16_t(std::uint8_t(bytes[i])) | std::uint16_t(std::uint8_t(bytes[i + 1])) << 8);
        peak = std::max(peak, v < 0 ? -v : v);
    }
    EXPECT_GT(peak, 4000); // the members that break are heard
}

TEST(QovtoolSoundData, LoadTestPlaysTheLevelsAmbientLoopAtItsTimeOfDay)
{
    const std::string data = DataFolder();
    TempFolder folder;
    std::string out;
    ASSERT_EQ(RunToolJoined("loadtest --data " + data + " --pack Samples --level Sag --steps 75 --sound-out " +
                                folder.Path("a.wav"),
                            out),
              0);
    // Noon on the wind's day track (1.0) times the file's volume (0.8); the river along its banks at the file's
    // volume; the sound for under the water waits for the camera to go there.
    EXPECT_NE(out.find("ambient Wind: plays at gain 0.800"), std::string::npos) << out;
    EXPECT_NE(out.find("ambient River: plays at gain 0.800"), std::string::npos) << out;
    EXPECT_NE(out.find("ambient UnderWater: silent"), std::string::npos) << out;
    // The loop is there from the start, rising over its fade-in.
    const std::string bytes = ReadText(folder.Path("a.wav"));
    ASSERT_EQ(bytes.size(), 44u + 3u * 22050u * 2u);
    auto loudness = [&](double from, double to) {
        double sum = 0.0;
        std::size_t n = 0;
        for (std::size_t i = 44 + std::size_t(from * 22050) * 4; i + 1 < 44 + std::size_t(to * 22050) * 4; i += 2, ++n)
        {
            const double v =
                std::int16_t(std::uint16_t(std::uint8_t(bytes[i])) | std::uint16_t(std::uint8_t(bytes[i + 1])) << 8);
            sum += v * v;
        }
        return n ? sum / double(n) : 0.0;
    };
    EXPECT_GT(loudness(1.0, 1.5), 100.0 * 100.0);
    EXPECT_LT(loudness(0.0, 0.05) * 100.0, loudness(1.0, 1.5));
}

TEST(QovtoolSoundData, DefAndSynthReportFaultsByFileAndLine)
{
    TempFolder folder;
    folder.Write("a.sound.txt", "*SOUND_DEFINITION\n{\n*FILE Sound/Wav/x.wav\n*AREAPOLYGONE {\n*POINT 0 0 0\n"
                                "*POINT 1 0 0\n*POINT 0 1 0\n*MAXFRONTDIST 2\n}\n*FX_GARGLE\n}\n");
    std::string out;
    ASSERT_EQ(RunTool("sound def " + folder.Path("a.sound.txt"), out), 0);
    EXPECT_EQ(out, "file: Sound/Wav/x.wav\nlooping: 0\ncutout: 1\nfrequency_control: 0\nenv_disabled: 0\n"
                   "gain: 1\nfrequency: 0\ndelay: 0\nmin_distance: 10\nmax_distance: 500\ncone: 180 180 1\n"
                   "position: 0 0 0\npolyline: none\narea: 3 0 2\npoint 0 0 0\npoint 1 0 0\npoint 0 1 0\n"
                   "effects: 18000000 01000000 07000000 08000000 14000000 00000000\n");
    folder.Write("b.sound.txt", "*SOUND_DEFINITION\n{\n*FILE ../../etc/passwd\n}\n");
    EXPECT_EQ(RunToolJoined("sound def " + folder.Path("b.sound.txt"), out), 1);
    EXPECT_NE(out.find("load: failed\n"), std::string::npos);
    EXPECT_NE(out.find("b.sound.txt: \"*FILE\" \"../../etc/passwd\" leaves the data folder"), std::string::npos) << out;

    folder.Write("r.wav.txt", "format 8 stereo\nlength 0.1\nseed 3\nnoise 0.5 2000 decay=0.05\ntone 440 0.3 pan=1\n");
    ASSERT_EQ(RunTool("sound synth " + folder.Path("r.wav.txt") + " " + folder.Path("r.wav"), out), 0);
    ASSERT_EQ(RunTool("sound info " + folder.Path("r.wav"), out), 0);
    EXPECT_NE(out.find("channels: 2"), std::string::npos);
    EXPECT_NE(out.find("frames: 2205"), std::string::npos);
    const std::string first = ReadText(folder.Path("r.wav"));
    ASSERT_EQ(RunTool("sound synth " + folder.Path("r.wav.txt") + " " + folder.Path("s.wav"), out), 0);
    EXPECT_EQ(ReadText(folder.Path("s.wav")), first); // fixed seeds: the same bytes every time
    folder.Write("bad.wav.txt", "length 1\n\ntone 20000 0.5\n");
    EXPECT_EQ(RunToolJoined("sound synth " + folder.Path("bad.wav.txt") + " " + folder.Path("bad.wav"), out), 1);
    EXPECT_NE(out.find("bad.wav.txt:3: not a statement"), std::string::npos) << out;
}
#endif
