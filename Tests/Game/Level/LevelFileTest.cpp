// Level files: loading from text and binary, saving again, header defaults, damaged files and names that
// would leave the data folder.
#include "Game/Level/Level.h"
#include "Game/Support/RunningLesson.h"
#include "Game/Objects/TrxHintParts.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"
#include "LevelTestSupport.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <cstring>
#include <memory>

namespace Trellan::Test {
namespace {

// Steel's cost of 10 and its SimType of 3 are used in the expected values below. Tests that need
// other definitions load their own over these.
const char* const kLevelDefinitions = "version 1.0\n"
                                 "Type(point) { RTType = point; }\n"
                                 "Type(joint) { RTType = joint; }\n"
                                 "Type(steel) { RTType = link; SimType = 3; Link { Normal { Cost = 10.0; } } }\n"
                                 "Type(rock) { RTType = object; }\n";

// Some of it is wrong on purpose: an unknown key, and a link whose Part2 = 9 points past the three
// points. Tests make variants by searching for "5000", "Budget", "Designer", "Phases = 0, 3;" and
// the Scene line. If one of those is reworded, find() returns npos and replace() throws.
const char* const kLevel = "version 1.0\n"
                           "Scene { Node(rock) { Position = 5.0, 5.0, 0.0; } }\n"
                           "Level\n{\n"
                           "  UId = \"6f1c2a10-0b3e-4c55-9a21-3d7e5b8c9f01\";\n"
                           "  Budget = 5000; Designer = Someone; WaterLevel = -3.5;\n"
                           "  MaxMaterials = 1, 2, 3;\n"
                           "  Phases = 0, 3;\n"
                           "  Objects { Object { Type = 1; Phase = 0; Position = -20.0, -5.0, 0.0; } }\n"
                           "  Unknown = \"kept out\";\n"
                           "}\n"
                           "Points {\n"
                           "  Node(point) { Point = Anchor; Position = 0.0, 0.0, 0.0; }\n"
                           "  Node(joint) { Point = Joint; Position = 6.0, 0.0, 0.0; }\n"
                           "  Node(point) { Point = Cable; Position = 12.0, 0.0, 4.0; }\n"
                           "}\n"
                           "Links {\n"
                           "  Node(steel) { Part1 = 1; Part2 = 2; Link = Deck; }\n"
                           "  Node(steel) { Part1 = 2; Part2 = 3; Link = Cross; }\n"
                           "  Node(steel) { Part1 = 3; Part2 = 9; }\n"
                           "}\n";

// Each test gets a temporary folder holding Site.level in the pack "Pack", with the "Data" prefix
// pointed at it. Paths such as Data:Levels/Pack/Site.level therefore resolve inside the folder,
// and tests can add or damage files freely.
class LevelFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadDefinitions(kLevelDefinitions);
        folder.Write("Levels/Pack/Site.level", kLevel);
        Qov::File::SetSubst("Data", folder.Path().c_str(), true);
    }
    void TearDown() override { GetObjectPrototypeRegistry().Unload(); }

    // The design and header as the level writes them, for comparing two levels.
    static std::string Written(const Level& level)
    {
        // The parser is given a root node of its own, since nothing is parsed here and WriteTree()
        // needs a node to fill.
        Qov::ConfigParser parser(Qov::AllocConfigNode());
        // Passing true includes the header. The tutorial test passes false to get the design
        // alone.
        level.WriteTree(*parser.GetRoot(), true);
        return parser.FormatText();
    }

    QovTest::TempFolder folder;
    // Tests steer a level through it: asText chooses the form that Save() writes, and player is
    // the name that Activate() takes up.
    TestHost host;
};

// Covers what the file states, what it leaves out, and what is derived from the level's name and
// folder.
TEST_F(LevelFile, LoadsHeaderSectionsAndDesign)
{
    Level level(&host);
    ASSERT_TRUE(level.Load("", "Pack", "Site")) << level.GetLastError();
    EXPECT_EQ(level.Budget, 5000);
    EXPECT_STREQ(level.Designer.Text(), "Someone");
    EXPECT_EQ(level.WaterLevel, -3.5f);
    EXPECT_EQ(level.Wind, 5.0f);  // absent: the constructor's value
    // The file lists three limits; the other three entries keep the default of 10000.
    const int32_t materials[6] = {1, 2, 3, 10000, 10000, 10000};
    EXPECT_TRUE(std::equal(materials, materials + 6, level.MaxMaterials));
    EXPECT_FALSE(level.UId.IsZero());
    // Neither value stands in the file: the fly-through's name is built from the level's name, and
    // the path from the pack and the name.
    EXPECT_STREQ(level.flyThroughName.Text(), "Site.fly.txt");
    EXPECT_STREQ(level.GetRelativePath().Text(), "Levels/Pack/Site.level");
    // These counts are asserted, not just expected, because the lines below index into the lists.
    ASSERT_EQ(level.sceneObjects.Count(), 1);
    ASSERT_EQ(level.points.Count(), 3);
    ASSERT_EQ(level.links.Count(), 3);
    EXPECT_EQ(static_cast<TrxPoint*>(level.points.At(1))->GetKind(), TrxPoint::kJoint);
    auto* deck = static_cast<TrxLinkBase*>(level.links.At(0));
    EXPECT_EQ(deck->GetKind(), TrxLinkBase::kDeck);
    // Part1 = 1 is the first point, so PointAt(1) and points.At(0) mean the same entry.
    EXPECT_EQ(deck->GetPointA(), level.PointAt(1));
    // The deck runs from x = 0 to x = 6, so its cost is 6 * 10 * 3 = 180.
    EXPECT_EQ(deck->GetCost(), 6.0f * 10.0f * 3.0f);  // decks cost three times
    // A link whose index finds no point is still loaded, with a null end, so code that walks the
    // links has to allow for that.
    EXPECT_EQ(static_cast<TrxLinkBase*>(level.links.At(2))->GetPointB(), nullptr);  // index beyond the list

    SimLevelSetup setup;
    // Collects what the solver is told about the level. The phases and the scene object arrive in
    // it as the file gave them.
    level.FillSimSetup(setup);
    EXPECT_EQ(setup.phaseTypes, (std::vector<int>{0, 3}));
    ASSERT_EQ(setup.objects.size(), 1u);
    EXPECT_EQ(setup.objects[0].position.x, -20.0f);
}

// Strength is held to 0 to 7 and duration to 0 to 3600. The table has values inside, at the upper
// ends and far outside, and a duration that is not a number, which becomes 0.
TEST_F(LevelFile, EarthquakeValuesAreClampedToTheirUsefulRange)
{
    const struct {
        // Kept as text because it is pasted into the file as written, which lets a row use forms
        // such as 1e10 and nan.
        const char* strength;
        const char* duration;
        int wantStrength;
        float wantDuration;
    } cases[] = {
        {"3", "30.0", 3, 30.0f},          {"7", "3600.0", 7, 3600.0f},   {"20000", "1e10", 7, 3600.0f},
        {"-20000", "-5.0", 0, 0.0f},      {"8", "nan", 7, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.strength) + " " + c.duration);
        std::string text = kLevel;
        // 14 is the length of "Phases = 0, 3;". The phases are written back unchanged, with the
        // modifier block after them.
        text.replace(text.find("Phases = 0, 3;"), 14,
                     std::string("Phases = 0, 3; PhaseModifier { Phase(\"0\") { Type = EarthQuake; Strength = ") +
                         c.strength + "; Duration = " + c.duration + "; } }");
        folder.Write("Levels/Pack/Quake.level", text);
        Level level(&host);
        ASSERT_TRUE(level.Load("", "Pack", "Quake")) << level.GetLastError();
        SimLevelSetup setup;
        level.FillSimSetup(setup);
        // The modifier is kept and corrected; an excessive value does not make the level drop it.
        ASSERT_EQ(setup.phaseModifiers.size(), 1u);
        EXPECT_EQ(setup.phaseModifiers[0].strength, c.wantStrength);
        EXPECT_EQ(setup.phaseModifiers[0].duration, c.wantDuration);
    }
}

// Two levels count as equal when they write the same text. Comparing this way covers each written
// key without listing the fields.
TEST_F(LevelFile, SavesAndReloadsTextAndBinaryUnchanged)
{
    Level level(&host);
    ASSERT_TRUE(level.Load("", "Pack", "Site"));
    const std::string original = Written(level);
    // A key that the level does not know is dropped on loading, so it cannot come back on saving.
    EXPECT_EQ(original.find("Unknown"), std::string::npos);
    for (bool asText : {true, false})
    {
        SCOPED_TRACE(asText ? "text" : "binary");
        // The host decides the form of the saved file; Save() itself takes just the name and the
        // pack.
        host.asText = asText;
        ASSERT_TRUE(level.Save("Copy", "Pack")) << level.GetLastError();
        // Saving under another name moves the level to the new file. The second pass therefore
        // saves Copy.level over itself.
        EXPECT_STREQ(level.filePath.Text(), "Data:Levels/Pack/Copy.level");
        std::string bytes = folder.Read("Levels/Pack/Copy.level");
        // rfind with position 0 asks whether the file begins with "version". A text file must, and
        // a binary file must not.
        EXPECT_EQ(bytes.rfind("version", 0) == 0, asText);
        Level again(&host);
        // Load() is not told which form to expect, so it has to recognise text and binary from the
        // content.
        ASSERT_TRUE(again.Load("", "Pack", "Copy")) << again.GetLastError();
        EXPECT_EQ(Written(again), original);
    }
}

TEST_F(LevelFile, ProfileCopyIsPreferredToTheShippedLevel)
{
    // The two temporary strings have the same content, so the position found in one fits the
    // other. 4 is the length of "5000".
    folder.Write("Profiles/Ann/Pack/Site.level", std::string(kLevel).replace(std::string(kLevel).find("5000"), 4,
                                                                                "7000"));
    Level level(&host);
    ASSERT_TRUE(level.Load("Ann", "Pack", "Site"));
    EXPECT_EQ(level.Budget, 7000);
    Level shipped(&host);
    // Bob has no copy of his own, so the load falls back to the level under Levels.
    ASSERT_TRUE(shipped.Load("Bob", "Pack", "Site"));
    EXPECT_EQ(shipped.Budget, 5000);
}

// Goes through the static reader first and then hands its tree to LoadFromTree(), to show that the
// two together give the same level as Load() would.
TEST_F(LevelFile, ReadLevelFileFindsTheProfileCopyFirstAndReadsEitherForm)
{
    // A binary copy of the shipped level, with another budget, for the profile "Bin".
    {
        Level level(&host);
        ASSERT_TRUE(level.Load("", "Pack", "Site")) << level.GetLastError();
        level.Budget = 9000;
        // Writing an empty file first makes the profile's folders, which SaveToPath() then finds
        // in place.
        folder.Write("Profiles/Bin/Pack/Site.level", "");
        // The false asks for the binary form. The path is a plain file path here, not one with the
        // Data prefix.
        ASSERT_TRUE(level.SaveToPath(folder.Path("Profiles/Bin/Pack/Site.level").c_str(), false));
    }
    folder.Write("Profiles/Ann/Pack/Site.level", std::string(kLevel).replace(std::string(kLevel).find("5000"), 4,
                                                                                "7000"));
    folder.Write("Profiles/Ann/Pack/Broken.level", "version 1.0\nLevel { Budget = 5;\n");
    // An intact level of the same name lies under Levels, so falling back to it would show up as a
    // successful read.
    folder.Write("Levels/Pack/Broken.level", kLevel);
    // The length is given because the content ends in a zero byte, at which a plain C string would
    // stop.
    folder.Write("Levels/Pack/Damaged.level", std::string("CD\x01\x01\x05\x00", 6));
    const struct {
        const char* profile;
        const char* name;
        const char* path; // null: not read
        int32_t budget;
    } cases[] = {
        {"Ann", "Site", "Data:Profiles/Ann/Pack/Site.level", 7000},
        {"Bin", "Site", "Data:Profiles/Bin/Pack/Site.level", 9000},
        {"Bob", "Site", "Data:Levels/Pack/Site.level", 5000},
        {"", "Site", "Data:Levels/Pack/Site.level", 5000},
        {"Ann", "Absent", nullptr, 0},
        // The profile's own copy is the one read, even when it does not parse.
        {"Ann", "Broken", nullptr, 0},
        // What is left of a binary file is no configuration text: refused as it is read.
        {"", "Damaged", nullptr, 0},
        {"", "", nullptr, 0},
        {"../Ann", "Site", nullptr, 0},
        {"Ann", "../Pack/Site", nullptr, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.profile) + "/" + c.name);
        Qov::ConfigNode tree;
        // Filled in beforehand so that a refused read can be seen to leave the caller's path
        // untouched.
        Qov::PooledString path("unchanged");
        std::string why;
        const bool read = Level::ReadLevelFile(c.profile, "Pack", c.name, tree, path, &why);
        // The reason is printed if this fails, which tells a wrong refusal from a wrong success.
        ASSERT_EQ(read, c.path != nullptr) << why;
        if (!read)
        {
            // Each refusal must give a reason, including those for an empty name and for a name
            // with "..".
            EXPECT_FALSE(why.empty());
            EXPECT_STREQ(path.Text(), "unchanged");
            continue;
        }
        EXPECT_STREQ(path.Text(), c.path);
        Level level(&host);
        ASSERT_EQ(level.LoadFromTree("Pack", c.name, path.Text(), tree), c.budget >= 0) << level.GetLastError();
        if (c.budget >= 0)
            EXPECT_EQ(level.Budget, c.budget);
        else
            EXPECT_EQ(tree.CountAllChildren(), 0);
    }
}

// Each row is a file that opens but cannot become a level: broken syntax, a missing header, an
// unknown type, a cut-off binary file, level codes out of range, or a link that leads to something
// other than a point.
TEST_F(LevelFile, DamagedAndIncompleteFilesGiveErrors)
{
    const struct {
        // Serves both as the file's name and as the text that the error must contain, so it has to
        // be distinctive.
        const char* name;
        std::string content;
    } cases[] = {
        {"Syntax", "version 1.0\nLevel { Budget = 5;\n"},
        {"NoHeader", "version 1.0\nPoints { }\n"},
        {"UnknownObject", "version 1.0\nLevel { }\nPoints { Node(nothing) { } }\n"},
        {"Truncated", std::string("CD\x01\x01\x05\x00", 6)},
        // Level codes that no pack holds: the largest integer, a level number beyond a pack's eight, a fifth pack.
        {"CodeOverflowing", "version 1.0\nLevel(\"2147483647\") { }\n"},
        {"CodeBeyondThePack", "version 1.0\nLevel(\"150\") { }\n"},
        {"CodeOfNoPack", "version 1.0\nLevel(\"501\") { }\n"},
        // A link among the points, then named as a link's end.
        {"LinkAmongPoints", "version 1.0\nLevel { }\n"
                            "Points { Node(point) { Position = 0.0, 0.0, 0.0; } Node(point) { Position = 6.0, 0.0, 0.0; }"
                            " Node(steel) { Part1 = 1; Part2 = 2; } }\n"
                            "Links { Node(steel) { Part1 = 3; Part2 = 1; } }\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        folder.Write(std::string("Levels/Pack/") + c.name + ".level", c.content);
        Level level(&host);
        EXPECT_FALSE(level.Load("", "Pack", c.name));
        EXPECT_NE(level.GetLastError().find(c.name), std::string::npos) << level.GetLastError();
    }
    Level level(&host);
    // No file is written for these two: one name does not exist and the other is empty. Both must
    // return false.
    EXPECT_FALSE(level.Load("", "Pack", "Absent"));
    EXPECT_FALSE(level.Load("", "Pack", ""));
}

// A level or design is read only when the content it states is within the bound, plain or compressed: a
// compressed file is refused by its header, naming the file, the length it states and the bound, before a block
// of it is decoded (a few stored bytes may state hundreds of megabytes). One just within loads.
TEST_F(LevelFile, ContentStatedBeyondTheBoundIsRefusedBeforeItIsRead)
{
    // Trailing spaces bring the level to an exact length without changing its meaning, so the rows
    // at the bound still load with the budget of 5000, and one byte more is refused.
    const auto padded = [](int64_t length) {
        std::string text = kLevel;
        return text + std::string(size_t(length) - text.size(), ' ');
    };
    // A header stating 512 MB over stored bytes enough for the engine's open, and no block that decodes.
    std::string statedOnly("CFIL\x01\x01\x00\x00\x00\x00\x00\x20", 12);
    // Adds 98304 filler bytes behind the header, far less than the length it states.
    statedOnly += std::string(3 * 32768, '\xFF');
    const struct {
        const char* name;
        std::string content;
        // Says whether the test packs the content itself. The header row has false because its
        // content is already in packed form and must reach the disk unaltered.
        bool compressed;
        // Doubles as the number expected in the error. For a packed file it is the unpacked
        // length, not the size on disk.
        int64_t stated; // 0: loads
    } cases[] = {
        {"CompressedAtTheBound", padded(Level::kMaxFileBytes), true, 0},
        {"PlainAtTheBound", padded(Level::kMaxFileBytes), false, 0},
        {"CompressedPastTheBound", padded(Level::kMaxFileBytes + 1), true, Level::kMaxFileBytes + 1},
        {"PlainPastTheBound", padded(Level::kMaxFileBytes + 1), false, Level::kMaxFileBytes + 1},
        {"HeaderStatingHalfAGigabyte", statedOnly, false, int64_t(512) << 20},
        // Past what an int counts (a sparse file: the level's text, then a hole).
        {"PlainOfTwoGigabytes", kLevel, false, (int64_t(1) << 31) + 4096},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = std::string("Levels/Pack/") + c.name + ".level";
        if (c.compressed)
        {
            // Creates the folders and an empty file, so that the packing writer below has a place
            // to open.
            folder.Write(file, "");
            Qov::File packed;
            ASSERT_EQ(packed.Open(folder.Path(file).c_str(), Qov::kFileWriteCompressed | Qov::kFileCreate),
                      Qov::kFileOk);
            ASSERT_EQ(packed.Write(c.content.data(), int(c.content.size()), 1), int(c.content.size()));
            // The file has to be closed before it is read back, and a failed close would leave it
            // incomplete.
            ASSERT_EQ(packed.Close(), 0);
            // Confirms that the file really is packed. Otherwise the row would quietly test the
            // plain path a second time.
            ASSERT_EQ(folder.Read(file).compare(0, 4, "CFIL"), 0);
        }
        else
            folder.Write(file, c.content);
        // The file is extended after writing, so two gigabytes never pass through memory. 2^31 +
        // 4096 is 2147487744, past the int maximum of 2147483647, so a length kept in an int would
        // be wrong in the error.
        if (std::string(c.name) == "PlainOfTwoGigabytes")
            std::filesystem::resize_file(folder.Path(file), uint64_t(c.stated));
        Level level(&host);
        const bool loaded = level.Load("", "Pack", c.name);
        EXPECT_EQ(loaded, c.stated == 0) << level.GetLastError();
        if (loaded)
        {
            // Shows that the padded file was parsed and not merely accepted for its size.
            EXPECT_EQ(level.Budget, 5000);
            continue;
        }
        const std::string& why = level.GetLastError();
        // The error must carry the file, the stated length and the bound, and the fault is classed
        // as damage, so callers can tell it by kind without reading the text.
        EXPECT_NE(why.find("Data:" + file), std::string::npos) << why;
        EXPECT_NE(why.find("states " + std::to_string(c.stated) + " bytes"), std::string::npos) << why;
        EXPECT_NE(why.find(std::to_string(Level::kMaxFileBytes)), std::string::npos) << why;
        EXPECT_EQ(level.GetLoadFault(), Level::LoadFault::kDamaged);
    }
}

// Floats in whole-number keys: the level's own keys and a definition's. One no int32 holds is refused naming the
// file and the key; one inside loads truncated, as it always has.
struct NarrowedNumber {
    const char* text;
    // Because 0 marks a refusal, no row can expect the value 0 itself.
    int32_t value; // what the key reads; 0: refused
};
// The rows sit close to the limits on purpose. 2147483520 is the largest float below 2^31, and the
// next one up no longer fits. -2147483648 is exactly the smallest int32 and does fit. -7.9 becomes
// -7, since the cut is towards zero.
const NarrowedNumber kNarrowedNumbers[] = {
    {"10000000000.0", 0},
    {"-10000000000.0", 0},
    {"3000000000.0", 0},
    {"2147483520.0", 2147483520},
    {"-2147483648.0", INT32_MIN},
    {"-7.9", -7},
};

TEST_F(LevelFile, WholeNumberKeysHoldingFloatsNoInt32HoldsAreRefusedNamingFileAndKey)
{
    for (const NarrowedNumber& c : kNarrowedNumbers)
    {
        SCOPED_TRACE(c.text);
        std::string text(kLevel);
        // A replaced length of 0 makes this an insertion: the Score key goes in just before
        // Designer, inside the Level block.
        text.replace(text.find("Designer"), 0, std::string("Score = ") + c.text + "; ");
        folder.Write("Levels/Pack/Wide.level", text);
        Level level(&host);
        const bool loaded = level.Load("", "Pack", "Wide");
        ASSERT_EQ(loaded, c.value != 0) << level.GetLastError();
        if (loaded)
        {
            EXPECT_EQ(level.Score, c.value);
            continue;
        }
        // The file and the quoted key are looked for separately, so the error may be worded freely
        // around them.
        EXPECT_NE(level.GetLastError().find("Wide.level"), std::string::npos) << level.GetLastError();
        EXPECT_NE(level.GetLastError().find("\"Score\""), std::string::npos) << level.GetLastError();
    }
}

// The level file is the intact one here and the definition is at fault. The refusal must still
// come out through the level's error, since that is where a player loading the level would meet
// it.
TEST_F(LevelFile, DefinitionKeysHoldingFloatsNoInt32HoldsRefuseTheDefinitionNamingFileAndKey)
{
    for (const NarrowedNumber& c : kNarrowedNumbers)
    {
        for (const char* key : {"SimType", "Cycles"})
        {
            SCOPED_TRACE(std::string(key) + " = " + c.text);
            // SimType is read as the definition is listed, a bond's Cycles as its prototype is built.
            const std::string number = std::string(key) + " = " + c.text + "; ";
            // The two keys stand at different depths: SimType directly in the type, Cycles inside
            // its Bond block. strcmp gives 0 for equal strings, hence the negation.
            const bool top = !std::strcmp(key, "SimType");
            // Holds the four types that Site.level uses, so a failing load can be put down to the
            // number under test.
            folder.Write("Objects/Wide.object.txt",
                         "version 1.0\nType(point) { RTType = point; }\nType(joint) { RTType = joint; }\n"
                         "Type(steel) { RTType = link; " + (top ? number : "Bond { Normal { " + number + "} } ") +
                             "Link { Normal { Cost = 10.0; } } }\nType(rock) { RTType = object; }\n");
            // A name of its own, so that only these definitions are read.
            Qov::File::SetSubst("WideDefinitions", folder.Path().c_str(), true);
            ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
            // Replaces the definitions from SetUp(), so the steel in Site.level is the one just
            // written.
            registry.Load(nullptr, "WideDefinitions");
            Level level(&host);
            const bool loaded = level.Load("", "Pack", "Site");
            ASSERT_EQ(loaded, c.value != 0) << level.GetLastError();
            if (!loaded)
            {
                EXPECT_NE(level.GetLastError().find("Wide.object.txt"), std::string::npos) << level.GetLastError();
                EXPECT_NE(level.GetLastError().find(std::string("\"") + key + "\""), std::string::npos)
                    << level.GetLastError();
            }
            else if (!std::strcmp(key, "SimType"))
            {
                // Looked up in the registry, as the value belongs to the definition and not to the
                // level. For Cycles a successful load is the whole check.
                EXPECT_EQ(registry.FindDefinition("steel")->simType, c.value);
            }
        }
    }
}

// Whole-number keys written as lists, whichever reader takes them: each element is judged as a single number is.
// One no int32 holds refuses the file that holds it, naming the file and the key; one inside loads truncated.
TEST_F(LevelFile, WholeNumberListsHoldingFloatsNoInt32HoldsAreRefusedNamingFileAndKey)
{
    // The rock type is left out here and added for each case, because one of the readers puts its
    // list into that very type.
    const std::string definitions = "version 1.0\nType(point) { RTType = point; }\nType(joint) { RTType = joint; }\n"
                                    "Type(steel) { RTType = link; SimType = 3; Link { Normal { Cost = 10.0; } } }\n"
                                    "Type(spawner) { RTType = spawner; }\n";
    const struct {
        const char* key;
        const char* file;   // the file the refusal names
        const char* where;  // the text the list goes into, "@" standing for it
        bool inDefinitions; // in the definitions' file, else in the level's
    } readers[] = {
        {"MaxMaterials", "Wide.level", "MaxMaterials = @, 2, 3;", false},
        {"SpawnNumber", "Wide.level", "Scene { Node(spawner) { SpawnNumber = @, 2; } Node(rock) { } }", false},
        {"AnimationCount", "wide.object.txt", "Type(rock) { RTType = object; AnimationCount = @, 2; }", true},
    };
    for (const auto& reader : readers)
    {
        // 2147483648.0 is one past the int32 maximum, and -1.0e39 is also beyond what a float can
        // hold. 7.9 is the one that fits, and it reads as 7.
        for (const char* number : {"1.0e30", "2147483648.0", "-1.0e39", "7.9"})
        {
            const bool fits = !std::strcmp(number, "7.9");
            std::string list = reader.where;
            // Builds the complete fragment first; where it goes, level or definitions, is decided
            // below.
            list.replace(list.find('@'), 1, number);
            SCOPED_TRACE(list);
            std::string level(kLevel);
            if (!reader.inDefinitions)
            {
                // The strings are compared by content, since two equal literals need not share an
                // address. The piece cut out must match the level text exactly, or find() gives
                // npos.
                const char* replaced = reader.key == std::string("MaxMaterials") ? "MaxMaterials = 1, 2, 3;"
                                                                                 : "Scene { Node(rock) { Position = 5.0, 5.0, 0.0; } }";
                level.replace(level.find(replaced), std::strlen(replaced), list);
            }
            // Named to be read after any other definitions a search of the data may find.
            folder.Write("Objects/wide.object.txt",
                         definitions + (reader.inDefinitions ? list : "Type(rock) { RTType = object; }") + "\n");
            folder.Write("Levels/Pack/Wide.level", level);
            // Loaded again on each pass, because the definitions' file has just been rewritten.
            GetObjectPrototypeRegistry().Load(nullptr, "Data");
            Level loaded(&host);
            const bool read = loaded.Load("", "Pack", "Wide");
            EXPECT_EQ(read, fits) << loaded.GetLastError();
            if (read)
            {
                if (fits && reader.key == std::string("MaxMaterials"))
                {
                    EXPECT_EQ(loaded.MaxMaterials[0], 7);
                }
                continue;
            }
            // Copied out, then searched for the file and for the quoted key followed by a space.
            const std::string error = loaded.GetLastError();
            EXPECT_NE(error.find(reader.file), std::string::npos) << error;
            EXPECT_NE(error.find(std::string("\"") + reader.key + "\" "), std::string::npos) << error;
        }
    }
}

TEST_F(LevelFile, NamesThatLeaveTheDataFolderAreRefused)
{
    // Refused are a ".." standing as a whole path part, a leading slash or backslash, and a colon,
    // which would name a drive or a prefix such as Data. Two dots inside a longer part, as in
    // "a..b" or "..x", are accepted.
    for (const char* name : {"../x", "a/../../x", "/abs", "\\abs", "C:x", "Data:x", ".."})
        EXPECT_FALSE(Level::IsSafeDataName(name)) << name;
    for (const char* name : {"x", "a/b", "a..b", "..x"})
        EXPECT_TRUE(Level::IsSafeDataName(name)) << name;

    Level level(&host);
    ASSERT_TRUE(level.Load("", "Pack", "Site"));
    // The level's name, the pack and a name stored in the level are tried in turn. The last shows
    // that Save() also checks the names it would write into the file, even when the target itself
    // is fine.
    EXPECT_FALSE(level.Save("../Escaped", "Pack"));
    EXPECT_FALSE(level.Save("Copy", "../.."));
    level.skyName = "../../etc/sky";
    EXPECT_FALSE(level.Save("Copy", "Pack"));
    // The third attempt had a valid target, so this proves that the check comes before anything is
    // written.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("Levels/Pack/Copy.level")));
}

// The level's warnings about its fly-throughs (the test level has faults of its own).
size_t FlightWarnings(const Level& level)
{
    size_t n = 0;
    // Each comparison adds 0 or 1, so the result is the number of lines that mention a
    // fly-through, however often a line does.
    for (const std::string& line : level.GetWarnings())
        n += line.find("fly-through") != std::string::npos;
    return n;
}

TEST_F(LevelFile, FlyThroughsComeFromTheCompanionFile)
{
    const char* spline = "version 1.0\nspline(bspline) { tension = 0.0; loop = false; points { a = 0, 0, 5; b = 8, 0, 5; } }\n";
    folder.Write("Levels/Pack/cam.spline.txt", spline);
    folder.Write("Levels/Pack/Site.fly.txt", "version 1.0\nFlyThrough { Path { Speed = 4.0; Spline = \"cam.spline.txt\"; "
                                           "LookAtSpline = \"cam.spline.txt\"; } }\n");
    {
        // Each block loads a new level, because the companions are read while loading and the
        // files change between the blocks.
        Level level(&host);
        ASSERT_TRUE(level.Load("", "Pack", "Site")) << level.GetLastError();
        ASSERT_NE(level.flyThrough, nullptr);
        EXPECT_STREQ(level.flyThrough->GetFileName().Text(), "Data:Levels/Pack/Site.fly.txt");
        ASSERT_NE(level.titleFlyThrough, nullptr) << "no title file: the same flight";
        // Without a title file the title gets a second object made from the same file, so running
        // one flight cannot move the other.
        EXPECT_NE(level.titleFlyThrough.get(), level.flyThrough.get());
        EXPECT_STREQ(level.titleFlyThrough->GetFileName().Text(), "Data:Levels/Pack/Site.fly.txt");
        EXPECT_EQ(FlightWarnings(level), 0u);
    }
    folder.Write("Levels/Pack/TitleSite.fly.txt", "version 1.0\nFlyThrough { Loop = false; Path { Spline = \"cam.spline.txt\"; "
                                                "LookAtSpline = \"cam.spline.txt\"; } }\n");
    {
        Level level(&host);
        ASSERT_TRUE(level.Load("", "Pack", "Site"));
        ASSERT_NE(level.titleFlyThrough, nullptr);
        EXPECT_STREQ(level.titleFlyThrough->GetFileName().Text(), "Data:Levels/Pack/TitleSite.fly.txt");
        // Loop = false stands in the title file alone, so this shows whose settings were read.
        EXPECT_FALSE(level.titleFlyThrough->IsLooping());
    }
    // A damaged companion is left out with a warning; the level loads.
    folder.Write("Levels/Pack/Site.fly.txt", "version 1.0\nFlyThrough { Path { Spline = \"cam.spline.txt\"; } }\n");
    // The flight's file lacks its LookAtSpline and the title's file never closes its brace. Each
    // is reported on its own, which makes two warnings.
    folder.Write("Levels/Pack/TitleSite.fly.txt", "version 1.0\nFlyThrough {\n");
    {
        Level level(&host);
        ASSERT_TRUE(level.Load("", "Pack", "Site"));
        EXPECT_EQ(level.flyThrough, nullptr);
        EXPECT_EQ(level.titleFlyThrough, nullptr);
        EXPECT_EQ(FlightWarnings(level), 2u);
    }
}

TEST_F(LevelFile, FlyThroughNamedOutsideTheDataIsLeftOut)
{
    // Seen from Levels/Pack, "../../" leads to the root of the test folder, where this file does
    // exist. It is therefore not missing when the level leaves it out.
    folder.Write("escape.fly.txt", "version 1.0\nFlyThrough { Path { Spline = \"a\"; LookAtSpline = \"a\"; } }\n");
    std::string text = kLevel;
    text.replace(text.find("Budget"), 0, "FlyThrough = \"../../escape.fly.txt\"; ");
    folder.Write("Levels/Pack/Out.level", text);
    Level level(&host);
    ASSERT_TRUE(level.Load("", "Pack", "Out")) << level.GetLastError();
    EXPECT_EQ(level.flyThrough, nullptr);
    EXPECT_EQ(level.titleFlyThrough, nullptr);
    // The name is refused once, with a single warning, although both the flight and the title stay
    // empty.
    EXPECT_EQ(FlightWarnings(level), 1u);
}

// A failed save must leave what was there before and clean up after itself.
TEST_F(LevelFile, FailedSaveKeepsTheOldFile)
{
    Level level(&host);
    ASSERT_TRUE(level.Load("", "Pack", "Site"));
    // A folder where the file should go: the write cannot replace it.
    std::filesystem::create_directories(folder.Path("Levels/Pack/Blocked.level/inside"));
    // The target is a folder with something in it, so no file can take its place.
    EXPECT_FALSE(level.Save("Blocked", "Pack"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path("Levels/Pack/Blocked.level/inside")));
    // Nothing temporary is left beside it.
    int files = 0;
    // Counts regular files, so the blocking folder does not add to the number. A temporary file
    // left by the save would make it 2.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path("Levels/Pack")))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1);  // Site.level only
}

// No file is read here: the values come from the constructor, and a level file that omits a key
// keeps them.
TEST_F(LevelFile, FreshLevelHasTheDocumentedDefaults)
{
    Level level(&host);
    EXPECT_EQ(level.Budget, 100000);
    for (int32_t m : level.MaxMaterials)
        EXPECT_EQ(m, 10000);
    EXPECT_EQ(level.WaterLevel, -10.0f);
    EXPECT_EQ(level.Wind, 5.0f);
    EXPECT_EQ(level.Water, 2.0f);
    EXPECT_EQ(level.DayTime, 0.5f);
    EXPECT_STREQ(level.Designer.Text(), "Unknown");

    host.player = "Ann";
    // The first activation enters the player as architect. Activating again as Bob leaves Ann in
    // place, so a level keeps the name it got first.
    level.Activate();
    EXPECT_STREQ(level.Architect.Text(), "Ann");
    host.player = "Bob";
    level.Activate();
    EXPECT_STREQ(level.Architect.Text(), "Ann");
}

} // namespace
} // namespace Trellan::Test

namespace Trellan::Test {
namespace {

TEST_F(LevelFile, LandscapeHeightsComeFromTheLevelFolderAndObjectsSizeTheMap)
{
    // A block shorter than the grid: the rest is flat.
    std::string block(8, '\0');
    // The block holds two floats, the first zero. This one goes into bytes 4 to 7 and so becomes
    // heights[1].
    const float two = 2.0f;
    std::memcpy(&block[4], &two, sizeof two);
    folder.Write("Levels/Pack/site.landscape", block);
    const struct {
        const char* landscape;
        const char* objects;
        // With no objects the count is 31, and an object at 412.3 raises it to 72. A position of
        // 1.0e30 is held at 127 instead of asking for a map without end.
        int halfCells;  // -1: no heights, no map
    } cases[] = {
        {"site.landscape", "Object { Position = 412.3, 0.0, 0.0; } Object { Waypoint = 0.0, -100.0, 0.0; }", 72},
        {"site.landscape", "", 31},                                   // 300 around the origin
        {"site.landscape", "Object { Position = 1.0e30, 0.0, 0.0; }", 127},  // as far as a map reaches
        {"site.heights", "", -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.landscape) + " " + c.objects);
        Qov::ConfigParser parser;
        // The order of the two entries matters: child 0 is taken as the landscape and child 1 as
        // the objects.
        ParseText(parser, (std::string("version 1.0\nLandscape = \"") + c.landscape + "\";\nObjects { " +
                           c.objects + " }\n").c_str());
        Level level(&host);
        // Set by hand because no level is loaded here, and the heights are looked for in the
        // pack's folder.
        level.folder = "Pack";
        level.landscapeNode = *parser.GetRoot()->GetChild(0);
        level.objectsNode = *parser.GetRoot()->GetChild(1);
        std::unique_ptr<float[]> heights = level.ReadLandscapeHeights();
        if (c.halfCells < 0)
        {
            // Nothing named site.heights was written, so there are no heights, and the test goes
            // on without building a map.
            EXPECT_EQ(heights, nullptr);
            continue;
        }
        ASSERT_NE(heights, nullptr);
        EXPECT_EQ(heights[1], 2.0f);
        // The last of the 512 * 512 values lies far beyond the 8 bytes in the file, so it shows
        // that the rest was filled with zero.
        EXPECT_EQ(heights[512 * 512 - 1], 0.0f);
        ASSERT_TRUE(level.LoadLandscape());
        EXPECT_EQ(level.landMap.HalfCellCount(), c.halfCells);
    }
}

TEST_F(LevelFile, TutorialHintsHideAsTheDesignMatchesThem)
{
    // Takes the place of the fixture's definitions, as this level needs the hint types and has no
    // joint or rock.
    LoadDefinitions("version 1.0\n"
                    "Type(point) { RTType = point; }\n"
                    "Type(steel) { RTType = link; SimType = 3; }\n"
                    "Type(hintpoint) { RTType = tpoint; }\n"
                    "Type(hintlink) { RTType = tlink; }\n"
                    "Type(hintdeck) { RTType = tdeck; }\n");
    folder.Write("Levels/Pack/Lesson.level",
                 "version 1.0\nLevel { }\n"
                 "Points { Node(point) { Position = 0.0, 0.0, 0.0; } Node(point) { Position = 6.0, 0.0, 0.0; } }\n"
                 "Links { Node(steel) { Part1 = 1; Part2 = 2; } }\n"
                 "Tutorial {\n"
                 "  Node(hintpoint) { Position = 0.0, 0.0, 0.0; }\n"
                 "  Node(hintlink) { Position = 6.05, 0.0, -0.05; Position = 0.0, 0.1, 0.0; }\n"  // reversed, in reach
                 "  Node(hintlink) { Position = 0.0, 0.0, 0.0; Position = 6.0, 0.0, 6.0; }\n"
                 "  Node(hintlink) { Position = 3.0, 0.0, 0.0; }\n"
                 "  Node(hintdeck) { Position = 0.0, 5.0, 0.0; Position = 6.0, 5.0, 0.0; }\n"
                 "}\n");
    Level level(&host);
    ASSERT_TRUE(level.Load("", "Pack", "Lesson")) << level.GetLastError();
    ASSERT_EQ(level.tutorialParts.Count(), 5);
    auto hint = [&](int i) { return level.tutorialParts.At(i); };
    // The two kinds of hint have their own transparency from the start, before a design is
    // compared with them.
    EXPECT_EQ(hint(0)->GetAlpha(), 0.3f);
    EXPECT_EQ(hint(1)->GetAlpha(), 0.45f);
    auto* single = dynamic_cast<TrxTLink*>(hint(3));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->endB.x, 0.0f);  // one "Position": the second end stays at the origin

    // The one link runs from (0, 0, 0) to (6, 0, 0). Hint 1 matches it with its ends swapped and
    // up to 0.1 off. Hint 2 ends at height 6 and hint 3 starts at x = 3, so neither finds a link.
    level.UpdateTutorialHints(false);
    const bool shownAfterBuild[5] = {true, false, true, true, false};  // the deck's ends moved onto the link
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(hint(i)->IsVisible(), shownAfterBuild[i]) << i;

    // A link that is not valid does not count as built.
    static_cast<TrxLinkBase*>(level.links.At(0))->SetValid(false);
    // Hints come back as well as go: once the link stops counting, those it had hidden are shown
    // again.
    level.UpdateTutorialHints(false);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(hint(i)->IsVisible()) << i;

    // The tutorial section is never written back.
    EXPECT_EQ(Written(level).find("hintlink"), std::string::npos);

    // Undo and redo reload the design; only a running lesson brings its hints in step with it.
    static_cast<TrxLinkBase*>(level.links.At(0))->SetValid(true);
    // Holds the design without the header, which is what an undo step would load back.
    Qov::ConfigNode snapshot;
    level.WriteTree(snapshot, false);
    // With no lesson running, the reload leaves the hints as the last update left them, so hint 1
    // is still shown although its link is valid again.
    SetLessonRunning(level, false);
    ASSERT_TRUE(level.LoadSections(snapshot, false));
    EXPECT_TRUE(hint(1)->IsVisible());
    // The same snapshot is loaded once more, so the running lesson is the one thing that differs.
    SetLessonRunning(level, true);
    ASSERT_TRUE(level.LoadSections(snapshot, false));
    EXPECT_FALSE(hint(1)->IsVisible());
    // Reloading the design neither drops the hints nor adds them a second time.
    EXPECT_EQ(level.tutorialParts.Count(), 5);
}

} // namespace
} // namespace Trellan::Test
