// The water configuration: every record's keys and defaults, arrays by kind, the detail animation's search order
// and "WANI" files, good and damaged.
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Water/WaterConfig.h"
#include "WaterTestSupport.h"
#include "../Interface/LogTap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <vector>

using namespace Qov;

namespace
{
    // Parses text and reads its "WaterManager" item.
    bool ReadConfig(const std::string& text, WaterManagerConfig& config, const std::string& directory = "")
    {
        // The item read below belongs to this parser's tree, so the parser has to live until Read
        // has returned.
        ConfigParser parser;
        EXPECT_EQ(parser.LoadFromMemory(text.data(), text.size(), "water.txt"), ConfigParser::kLoaded) << text;
        ConfigNode* item = parser.GetRoot()->FindChild(PooledString("WaterManager").Handle());
        // The directory goes to Read as a pooled string; tests whose text names no outside file
        // leave it empty.
        return config.Read(*item, nullptr, PooledString(directory.c_str()));
    }
}

// The item parses but holds no keys, so Read has to succeed and leave each field as its
// constructor set it. The expected numbers are written out here, so a changed default shows up as
// a failure.
TEST(WaterConfig, AnEmptyItemKeepsEveryDefaultAndAnEmptyManagerName)
{
    WaterManagerConfig config;
    EXPECT_TRUE(ReadConfig("version 1.0\nWaterManager\n{\n}\n", config));
    EXPECT_TRUE(config.managerName.IsEmpty());
    const WaterAnimationSettings defaults;
    // Wave and detail are two records of one type, and one loop holds both to the same numbers.
    for (const WaterAnimationSettings* s : {&config.wave, &config.detail})
    {
        EXPECT_STREQ(s->name.Text(), "WaterAnimationFFT");
        EXPECT_EQ(s->size.width, 128);
        EXPECT_EQ(s->size.height, 128);
        EXPECT_FLOAT_EQ(s->worldSize, 450.0f);
        EXPECT_FLOAT_EQ(s->maxHeight, 3.0f);
        EXPECT_EQ(s->sampleRate, 10);
        EXPECT_EQ(s->period, 5);
        EXPECT_FLOAT_EQ(s->wind.x, -15.0f);
        EXPECT_FLOAT_EQ(s->wind.y, 5.0f);
        EXPECT_FLOAT_EQ(s->acrossCosMin, 1.1f);
        // Frames come from a "WANI" file, and none was named.
        EXPECT_FALSE(s->frames);
    }
    EXPECT_STREQ(config.material.name.Text(), "Default.m.WaterMaterialFresWave");
    EXPECT_FLOAT_EQ(config.material.colour.z, 0.3f);
    // 0.7071068 is the square root of one half, one component of a unit vector at 45 degrees.
    EXPECT_FLOAT_EQ(config.material.lightDirection.y, 0.7071068f);
    EXPECT_STREQ(config.tile.name.Text(), "WaterStdTile");
    EXPECT_EQ(config.tile.size.width, 2);
    EXPECT_FLOAT_EQ(config.physics.waveSpeed, 100.0f);
    EXPECT_FLOAT_EQ(config.physics.deltaTime, 0.02f);
    for (const PooledString& face : config.cubeFaces)
        EXPECT_TRUE(face.IsEmpty());
}

// One text covers the conversions: floats for integer sizes, integers for float fields, arrays of
// three and four elements for colours, and arrays too short for their field. Keys left out must
// still show their defaults.
TEST(WaterConfig, ReadsEveryBlockAndConvertsArraysByTheirKind)
{
    WaterManagerConfig config;
    ASSERT_TRUE(ReadConfig(R"(version 1.0
WaterManager(WaterManagerGeneric)
{
  WaterAnim
  {
    animName = "WaterAnimationPN";
    animSize = (64.0, 32.0);
    animWorldSize = 200;
    animMaxHeight = 2.5;
    animSampleRate = 8;
    Perlin { animPerlinOctaves = 5; }
    FFT
    {
      animFFTWindVec = (-15, 5);
      animFFTSeed = 7;
      acrossCosMim = 0.25;
    }
  }
  DetailAnim { FFT { animFFTWindVec = (3.5, -2.0); } animSize = 16; }
  WaterMaterial
  {
    materialRI = 1.5;
    materialColor = (0.5, 0.25, 0.125);
    materialAmbientColor = (0.2, 0.3, 0.4, 0.5);
    materialLightDir = (1, 0, 0);
    opacityTex = "foam.tga";
  }
  WaterTile { tileSize = (4, 8); tileUVScale = (2.0); }
  WaterPhysics { Viscosity = 0.75; }
  CubeTextures { posX = "east.tga"; }
}
)",
                           config));
    EXPECT_STREQ(config.managerName.Text(), "WaterManagerGeneric");
    EXPECT_STREQ(config.wave.name.Text(), "WaterAnimationPN");
    // Floats written for integer fields and integers written for float fields both keep their values.
    EXPECT_EQ(config.wave.size.width, 64);
    EXPECT_EQ(config.wave.size.height, 32);
    EXPECT_FLOAT_EQ(config.wave.wind.x, -15.0f);
    EXPECT_FLOAT_EQ(config.wave.wind.y, 5.0f);
    EXPECT_FLOAT_EQ(config.wave.worldSize, 200.0f);
    EXPECT_FLOAT_EQ(config.wave.maxHeight, 2.5f);
    EXPECT_EQ(config.wave.sampleRate, 8);
    EXPECT_EQ(config.wave.perlinOctaves, 5);
    EXPECT_EQ(config.wave.seed, 7);
    EXPECT_FLOAT_EQ(config.wave.acrossCosMin, 0.25f);
    // The detail record is filled from its own block: its wind is (3.5, -2) while the wave's stays
    // (-15, 5).
    EXPECT_FLOAT_EQ(config.detail.wind.x, 3.5f);
    EXPECT_FLOAT_EQ(config.detail.wind.y, -2.0f);
    EXPECT_EQ(config.detail.size.width, 128) << "a single number is not an array and keeps the field";
    EXPECT_FLOAT_EQ(config.material.refractionIndex, 1.5f);
    EXPECT_FLOAT_EQ(config.material.colour.x, 0.5f);
    EXPECT_FLOAT_EQ(config.material.colour.w, 1.0f) << "three elements give alpha 1";
    EXPECT_FLOAT_EQ(config.material.ambient.w, 0.5f) << "the fourth element is the alpha";
    EXPECT_FLOAT_EQ(config.material.lightDirection.x, 1.0f);
    EXPECT_STREQ(config.material.opacityTexture.Text(), "foam.tga");
    EXPECT_EQ(config.tile.size.height, 8);
    // The text gives (2.0), one element where the field needs two, so even x stays at its default
    // of 1 and does not become 2.
    EXPECT_FLOAT_EQ(config.tile.uvScale.x, 1.0f) << "too few elements keep the field";
    EXPECT_FLOAT_EQ(config.physics.viscosity, 0.75f);
    // Viscosity was given and the wave speed was not; a block that is present changes just the
    // fields whose keys it holds.
    EXPECT_FLOAT_EQ(config.physics.waveSpeed, 100.0f);
    EXPECT_STREQ(config.cubeFaces[0].Text(), "east.tga");
    // The text names posX alone, which is face 0, so the check of the empty faces starts at 1.
    for (int face = 1; face < WaterManagerConfig::kCubeFaces; ++face)
        EXPECT_TRUE(config.cubeFaces[face].IsEmpty()) << face;
}

// Each of the four files carries its place in the search order as its seed, 1 to 4. Reading, then
// removing the file just found, walks the search through all four places, and a last read with
// none left has to fail.
TEST(WaterConfig, TheDetailFileIsSoughtBesideTheConfigurationThenByItsOwnName)
{
    QovTest::TempFolder folder;
    // The same name in four places; each search finds the first that is left.
    const char* places[] = {"data/water/waves", "data/water/waves.txt", "waves", "waves.txt"};
    for (int i = 0; i < 4; ++i)
    {
        const std::string place = places[i];
        // The ending picks the form written: a ".txt" place gets configuration text with a
        // DetailAnim block, a bare one gets "WANI" bytes.
        if (place.ends_with(".txt"))
            folder.Write(place, "version 1.0\nDetailAnim\n{\n  FFT { animFFTSeed = " + std::to_string(i + 1) + "; }\n}\n");
        else
        {
            WaterAnimationSettings detail;
            detail.seed = i + 1;
            // 2 x 2 texels at a rate of 1 and a period of 1 make 2 x 2 x 1 x 1 = 4 texels, the
            // length of the array below. A different size here needs a different array, or the
            // file no longer matches its own fields.
            detail.size = {2, 2};
            detail.sampleRate = detail.period = 1;
            const uint32_t frames[4] = {1, 2, 3, 4};
            folder.Write(place, WaterTest::WaniBytes(detail, frames, 4));
        }
    }
    // The bare name is relative to the working folder.
    const std::string previous = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is put back at the end for the tests
    // that follow. The checks in between are EXPECTs, which carry on after a failure, so a failed
    // one does not skip the restore.
    std::filesystem::current_path(folder.Path());
    const std::string text = "version 1.0\nWaterManager\n{\n  DetailAnimFile = \"waves\";\n}\n";
    // Pass 0 finds "data/water/waves" with seed 1, made from the directory and the name. With that
    // gone, pass 1 finds the same path with ".txt" and seed 2, and passes 2 and 3 find "waves" and
    // "waves.txt" in the working folder.
    for (int i = 0; i < 4; ++i)
    {
        WaterManagerConfig config;
        EXPECT_TRUE(ReadConfig(text, config, "data/water/")) << places[i];
        // The seed tells which file was read; a true result alone would not show the order.
        EXPECT_EQ(config.detail.seed, i + 1) << places[i];
        // The text form carries settings without frames, so frames are expected from the places
        // without ".txt".
        EXPECT_EQ(bool(config.detail.frames), !std::string(places[i]).ends_with(".txt")) << places[i];
        // The path is relative and resolves because the working folder is still the temporary one.
        // Removing the file lets the next pass reach the next place.
        std::filesystem::remove(places[i]);
    }
    // All four files are gone by now, and a named detail file that is found nowhere fails the
    // whole read and leaves a reason.
    WaterManagerConfig missing;
    EXPECT_FALSE(ReadConfig(text, missing, "data/water/"));
    EXPECT_FALSE(missing.GetFault().empty());
    std::filesystem::current_path(previous);
}

TEST(WaterConfig, DetailNamesThatLeaveTheirFolderAreRefused)
{
    // The names are a plain climb, one step down and two up, a climb behind a prefix, and a colon
    // with nothing before it.
    for (const char* name : {"../waves", "data/../../waves", "a:../waves", ":waves"})
    {
        WaterManagerConfig config;
        EXPECT_FALSE(ReadConfig("version 1.0\nWaterManager\n{\n  DetailAnimFile = \"" + std::string(name) + "\";\n}\n", config,
                                "somewhere/"))
            << name;
    }
    // Names that pass are put straight to the name check, since a Read would also need the detail
    // file to exist.
    EXPECT_TRUE(WaterNameAllowed("Data:Water/waves"));
    EXPECT_TRUE(WaterNameAllowed("water/waves"));
}

// Each refused body is a single block with one bad value, and the fault has to name the key at
// fault. The first case puts a good posX before the bad negY, so naming the block's first key is
// not enough.
TEST(WaterConfig, FaceAndOpacityNamesLeavingTheFolderAndNonPositiveWorldSizesAreRefused)
{
    const struct
    {
        const char* body;
        const char* named; // what the fault must name
    } cases[] = {
        {"CubeTextures { posX = \"px.tga\"; negY = \"../../ny.tga\"; }", "negY"},
        {"CubeTextures { posZ = \"sky/../../pz.tga\"; }", "posZ"},
        {"WaterMaterial { opacityTex = \"../../opacity.tga\"; }", "opacityTex"},
        {"WaterMaterial { opacityTex = \"Data:../opacity.tga\"; }", "opacityTex"},
        {"DetailAnim { animWorldSize = 0.0; }", "animWorldSize"},
        {"DetailAnim { animWorldSize = -20; }", "animWorldSize"},
        {"WaterAnim { animWorldSize = 0; }", "animWorldSize"},
    };
    // A fresh configuration for each case keeps one case's fault from answering for the next.
    for (const auto& c : cases)
    {
        WaterManagerConfig config;
        EXPECT_FALSE(ReadConfig(std::string("version 1.0\nWaterManager\n{\n  ") + c.body + "\n}\n", config,
                                "somewhere/"))
            << c.body;
        EXPECT_NE(config.GetFault().find(c.named), std::string::npos) << c.body << ": " << config.GetFault();
    }
    // Names that stay inside, and a substitution's own prefix, are kept.
    WaterManagerConfig kept;
    // The world size of 0.5 shows that the limit is being above zero, not reaching some whole
    // number.
    EXPECT_TRUE(ReadConfig("version 1.0\nWaterManager\n{\n  CubeTextures { posX = \"sky/px.tga\"; negX = "
                           "\"Data:sky/nx.tga\"; }\n  WaterMaterial { opacityTex = \"shore.tga\"; }\n  DetailAnim { "
                           "animWorldSize = 0.5; }\n}\n",
                           kept, "somewhere/"))
        << kept.GetFault();
    // Face 1 is negX. Its name is stored with the "Data:" prefix still on it, not replaced by a
    // folder.
    EXPECT_STREQ(kept.cubeFaces[1].Text(), "Data:sky/nx.tga");

    // A detail file of text or "WANI" form with a world size of 0 is refused too, naming the key.
    QovTest::TempFolder folder;
    folder.Write("flat.txt", "version 1.0\nDetailAnim { animWorldSize = 0; }\n");
    WaterAnimationSettings zero;
    zero.worldSize = 0.0f;
    zero.size = {2, 2};
    zero.sampleRate = zero.period = 1;
    // The zero bytes fill the frame block to the length the fields call for, 2 x 2 x 4 x 1 x 1 =
    // 16. The file is then whole in its length, which leaves the world size as the reason to
    // refuse it.
    folder.Write("flat.wani", WaterTest::WaniBytes(zero, nullptr, 0) + std::string(size_t(zero.ExpectedFrameBytes()), '\0'));
    for (const char* file : {"flat.txt", "flat.wani"})
    {
        WaterAnimationSettings settings;
        EXPECT_FALSE(settings.Load(folder.Path(file).c_str())) << file;
        EXPECT_NE(settings.GetFault().find("animWorldSize"), std::string::npos) << file << ": " << settings.GetFault();
    }
}

// Here the configuration goes through Load and a real file, not through a parsed item. The
// refusals cover a file without the item, one whose braces are never closed, and one that does not
// exist.
TEST(WaterConfig, LoadNeedsAParsedFileWithAWaterManagerItem)
{
    QovTest::TempFolder folder;
    folder.Write("good.config.txt", "version 1.0\nWaterManager(WaterManagerGeneric)\n{\n  WaterPhysics { DeltaTime = 0.5; }\n}\n");
    folder.Write("other.config.txt", "version 1.0\nSky\n{\n}\n");
    folder.Write("broken.config.txt", "version 1.0\nWaterManager\n{\n  WaterPhysics {\n");
    WaterManagerConfig config;
    EXPECT_TRUE(config.Load(PooledString(folder.Path("good.config.txt").c_str()), nullptr));
    // The default is 0.02, so 0.5 can only have come from the file.
    EXPECT_FLOAT_EQ(config.physics.deltaTime, 0.5f);
    const struct
    {
        const char* file;
        const char* fault;
    } refusals[] = {{"other.config.txt", "has no \"WaterManager\" item"},
                    {"broken.config.txt", "does not parse"},
                    {"absent.config.txt", "is missing"}};
    for (const auto& bad : refusals)
    {
        WaterManagerConfig refused;
        EXPECT_FALSE(refused.Load(PooledString(folder.Path(bad.file).c_str()), nullptr)) << bad.file;
        // The whole fault text is compared, not searched for a part, so a change of wording in
        // Load has to be made here too.
        EXPECT_EQ(refused.GetFault(), bad.fault) << bad.file;
    }
}

TEST(WaterWani, AFileOfItsSizeLoadsItsFramesAndDamagedOnesAreRefused)
{
    QovTest::TempFolder folder;
    WaterAnimationSettings written;
    written.name = "WaterAnimationFFTChoppy";
    written.size = {64, 32};
    written.sampleRate = 10;
    written.period = 5;
    written.wind = {1.5f, -2.5f};
    written.oppositeRatio = 0.25f;
    // 50 is the rate of 10 times the period of 5. 64 x 32 x 50 gives 102400 texels, and at four
    // bytes each that is the 409600 bytes expected below.
    std::vector<uint32_t> frames(64 * 32 * 50);
    // The multiplier is odd, so no two texels get the same 32-bit value, and a block read from a
    // shifted position does not match.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = uint32_t(i * 2654435761u);
    const std::string bytes = WaterTest::WaniBytes(written, frames.data(), frames.size());
    folder.Write("good.wani", bytes);

    WaterAnimationSettings read;
    // A failure has to stop the test here, because the frames are indexed below.
    ASSERT_TRUE(read.Load(folder.Path("good.wani").c_str())) << read.GetFault();
    EXPECT_EQ(read.frameBytes, 409600);
    EXPECT_STREQ(read.name.Text(), "WaterAnimationFFTChoppy");
    EXPECT_FLOAT_EQ(read.wind.y, -2.5f);
    EXPECT_FLOAT_EQ(read.oppositeRatio, 0.25f);
    EXPECT_EQ(read.frames[12345], frames[12345]);
    EXPECT_EQ(read.frames[frames.size() - 1], frames.back());

    // Each damage is refused, and no frame block is kept from it.
    WaterAnimationSettings big = written;
    // 65536 x 65536 x 4 x 100 x 5 is about 8.6 million million bytes, while the file holds 64
    // after its fields.
    big.size = {65536, 65536};
    big.sampleRate = 100;
    const std::string oversized = WaterTest::WaniBytes(big, nullptr, 0);
    WaterAnimationSettings zeroRate = written;
    // A rate of 0 makes the expected block 0 bytes long, which is just what follows the fields.
    // The length agrees, so the rate itself has to be refused.
    zeroRate.sampleRate = 0;
    // 27905 x 8681 x 4 x 49477 x 384773 is 4 modulo 2 to the 64: the four bytes after the fields would pass.
    WaterAnimationSettings wrapped = written;
    // Each field is positive and fits an int32; it is their product that passes 64 bits.
    wrapped.size = {27905, 8681};
    wrapped.sampleRate = 49477;
    wrapped.period = 384773;
    std::string wrongTag = bytes;
    wrongTag[0] = 'X';
    std::string longName = bytes;
    longName[4] = char(0xFF);
    longName[5] = char(0xFF);
    const struct
    {
        const char* file;
        std::string content;
    } damaged[] = {{"short-frames.wani", bytes.substr(0, bytes.size() - 1)},
                   {"short-fields.wani", bytes.substr(0, 40)},
                   {"oversized.wani", oversized + std::string(64, '\0')},
                   {"zero-rate.wani", WaterTest::WaniBytes(zeroRate, nullptr, 0)},
                   {"wrapped.wani", WaterTest::WaniBytes(wrapped, nullptr, 0) + std::string(4, '\x7F')},
                   {"wrong-tag.wani", wrongTag},
                   {"long-name.wani", longName},
                   {"empty.wani", ""}};
    for (const auto& d : damaged)
    {
        folder.Write(d.file, d.content);
        WaterAnimationSettings settings;
        File file;
        // Each damaged file, the empty one included, must open first, so that the refusal comes
        // from ReadBinary and not from a missing file.
        ASSERT_EQ(file.Open(folder.Path(d.file).c_str(), kFileReadPlain), kFileOk) << d.file;
        EXPECT_FALSE(settings.ReadBinary(file)) << d.file;
        // A caller that tests frames or frameBytes after a failure must see nothing loaded.
        EXPECT_FALSE(settings.frames) << d.file;
        EXPECT_EQ(settings.frameBytes, 0) << d.file;
        EXPECT_FALSE(settings.GetFault().empty()) << d.file;
    }
}

// Whole-number keys written as numbers no int32 holds are refused with the file and the key named, wherever they
// stand: the conversion has no defined result, and a grid of INT32_MIN texels is no water. The numbers a field
// holds read as before, truncated toward zero.
TEST(WaterConfig, WholeNumberKeysOutsideTheirFieldAreRefusedNamingFileAndKey)
{
    // The tile cases sit right at the edge. 2147483648 is 2 to the 31, one more than the largest
    // int32, and -2147483904 is the next float below -2147483648, since floats there lie 256
    // apart. The values of 1.0e39 are beyond the largest float, about 3.4e38.
    const struct
    {
        const char* body;
        // Keys inside Perlin or FFT are reported under the animation block around them, so
        // "animFFTSeed" is expected with "DetailAnim".
        const char* block;
        const char* key;
    } refused[] = {
        {"WaterAnim { animSize = (6433333333333333333333333333333333333333333333333.0, 32.0); }", "WaterAnim",
         "animSize"},
        {"WaterAnim { animSize = (64.0, 1.0e39); }", "WaterAnim", "animSize"},
        {"DetailAnim { animSize = (-1.0e39, 8.0); }", "DetailAnim", "animSize"},
        {"WaterTile { tileSize = (1.0e10, 2.0); }", "WaterTile", "tileSize"},
        {"WaterTile { tileSize = (2.0, -1.0e10); }", "WaterTile", "tileSize"},
        {"WaterTile { tileSize = (2147483648.0, 2.0); }", "WaterTile", "tileSize"},
        {"WaterTile { tileSize = (-2147483904.0, 2.0); }", "WaterTile", "tileSize"},
        {"WaterAnim { animSampleRate = 1.0e10; }", "WaterAnim", "animSampleRate"},
        {"WaterAnim { animPeriod = -1.0e10; }", "WaterAnim", "animPeriod"},
        {"WaterAnim { animGeometry = 1.0e39; }", "WaterAnim", "animGeometry"},
        {"WaterAnim { Perlin { animPerlinOctaves = 3000000000.0; } }", "WaterAnim", "animPerlinOctaves"},
        {"DetailAnim { FFT { animFFTSeed = 2147483648.0; } }", "DetailAnim", "animFFTSeed"},
        {"WaterMaterial { materialFres = -1.0e10; }", "WaterMaterial", "materialFres"},
    };
    QovTest::TempFolder folder;
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.body);
        folder.Write("water.config.txt", std::string("version 1.0\nWaterManager\n{\n  ") + c.body + "\n}\n");
        const std::string path = folder.Path("water.config.txt");
        // The tap is set up before Load so that it hears what Load logs.
        QovTest::LogTap log;
        WaterManagerConfig config;
        EXPECT_FALSE(config.Load(PooledString(path.c_str()), nullptr));
        const std::string named = std::string("the \"") + c.block + "\" block has \"" + c.key + "\"";
        EXPECT_NE(config.GetFault().find(named), std::string::npos) << config.GetFault();
        EXPECT_NE(config.GetFault().find("outside -2147483648..2147483647"), std::string::npos) << config.GetFault();
        // The log has to carry the file's path as well as the block and key.
        EXPECT_TRUE(log.Names({path, named})) << log.Text();
    }

    // A detail animation's own text file is named with its key too.
    folder.Write("waves.txt", "version 1.0\nDetailAnim { animSize = (1.0e10, 8.0); }\n");
    WaterAnimationSettings detail;
    EXPECT_FALSE(detail.Load(folder.Path("waves.txt").c_str()));
    // For a detail animation's own file the message starts with the path and gives the value, with
    // no block named.
    EXPECT_NE(detail.GetFault().find(folder.Path("waves.txt") + " has \"animSize\" 1e+10"), std::string::npos)
        << detail.GetFault();

    // Text has no NaN or infinity, but a tree can hold them: refused the same way.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const float odd : {nan, inf, -inf})
    {
        SCOPED_TRACE(odd);
        ConfigParser parser;
        // The text is parsed with good numbers first; the odd values are then written into the
        // tree's nodes, past the parser.
        const std::string text = "version 1.0\nWaterManager\n{\n  WaterTile { tileSize = (2.0, 2.0); }\n  WaterAnim "
                                 "{ animPeriod = 5.0; }\n}\n";
        ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size(), "water.txt"), ConfigParser::kLoaded);
        ConfigNode* item = parser.GetRoot()->FindChild(PooledString("WaterManager").Handle());
        // The first element is good, so the second has to be checked as well.
        const float pair[2] = {2.0f, odd};
        item->FindChild(PooledString("WaterTile").Handle())->FindChild(PooledString("tileSize").Handle())
            ->SetFloatArray(pair, 2);
        WaterManagerConfig tile;
        EXPECT_FALSE(tile.Read(*item, nullptr, PooledString("")));
        EXPECT_NE(tile.GetFault().find("the \"WaterTile\" block has \"tileSize\""), std::string::npos)
            << tile.GetFault();
        // With a count of 1 the array holds just 2.0, too short for a size, so the tile keeps its
        // default and is no longer refused. The fault that follows must then come from animPeriod.
        item->FindChild(PooledString("WaterTile").Handle())->FindChild(PooledString("tileSize").Handle())
            ->SetFloatArray(pair, 1);
        item->FindChild(PooledString("WaterAnim").Handle())->FindChild(PooledString("animPeriod").Handle())
            ->SetFloat(odd);
        WaterManagerConfig period;
        EXPECT_FALSE(period.Read(*item, nullptr, PooledString("")));
        EXPECT_NE(period.GetFault().find("the \"WaterAnim\" block has \"animPeriod\""), std::string::npos)
            << period.GetFault();
    }

    // Just inside the range, and fractions, read as they always did.
    folder.Write("edge.config.txt", "version 1.0\nWaterManager\n{\n  WaterAnim { animSize = (2147483520.0, "
                                    "-2147483648.0); animSampleRate = 12.9; animPeriod = -3.5; }\n  WaterTile { "
                                    "tileSize = (7.99, 2147483520.0); }\n  WaterMaterial { materialFres = "
                                    "-2147483648.0; }\n}\n");
    // 2147483520 is 2 to the 31 less 128, the largest float below the limit, and -2147483648 is
    // itself a float, so the lower end is included.
    WaterManagerConfig edge;
    ASSERT_TRUE(edge.Load(PooledString(folder.Path("edge.config.txt").c_str()), nullptr)) << edge.GetFault();
    EXPECT_EQ(edge.wave.size.width, 2147483520);
    EXPECT_EQ(edge.wave.size.height, INT32_MIN);
    // 12.9 gives 12, -3.5 gives -3 where rounding down would give -4, and 7.99 gives 7 where
    // rounding to the nearest would give 8.
    EXPECT_EQ(edge.wave.sampleRate, 12);
    EXPECT_EQ(edge.wave.period, -3);
    EXPECT_EQ(edge.tile.size.width, 7);
    EXPECT_EQ(edge.tile.size.height, 2147483520);
    EXPECT_EQ(edge.material.fresnel, INT32_MIN);
}
