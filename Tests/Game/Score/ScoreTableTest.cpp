// The score table: its enciphered file, rebuilding and refreshing from the level files, and the best scores.
#include "Game/Level/Level.h"
#include "Game/Level/ScoreTable.h"

#include "Qov/KernelStandard/Files/Crc32.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"
#include "Qov/KernelStandard/Files/LittleEndian.h"
#include "Qov/KernelStandard/Run/Options.h"

#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utime.h>

namespace Trellan::Test {
namespace {

using Qov::PooledString;
using QovTest::TempFolder;

// The two identities differ only in their first group of digits, so a comparison has to look at
// that part to tell them apart.
const char* const kUidA = "11111111-2222-3333-4444-555555555555";
const char* const kUidB = "AAAAAAAA-2222-3333-4444-555555555555";

Qov::Guid Uid(const char* text)
{
    Qov::Guid g;
    g.Parse(text);
    return g;
}

// Builds a record with no level file behind it. Such records suit Append and the checks on memory
// or the stored file, but a Load compares the table with the disk and drops records whose file is
// not there.
ScoreRecord Record(const char* uid, const char* file, const char* architect, int32_t score, uint32_t time = 1)
{
    ScoreRecord r;
    r.UId = Uid(uid);
    r.fileName = PooledString(file);
    r.architect = PooledString(architect);
    r.score = score;
    r.fileTime = time;
    return r;
}

// A data folder under the substitution "Data" with a few level files.
struct ScoreFixture : ::testing::Test {
    // Declared as a member so that it exists before the constructor body maps "Data" onto it.
    TempFolder dir;

    ScoreFixture() { Qov::File::SetSubst("Data", dir.Path().c_str(), true); }
    // The destructor body runs before the members are destroyed, so the substitution is gone
    // before the folder it points to.
    ~ScoreFixture() override { Qov::FileSubstList::RemoveAll(); }

    // Writes a minimal level file; a null uid or architect leaves that setting out altogether. The
    // modification time is fixed because the table decides by it whether to read a file again.
    // Inside the fixture this name hides the class, so tests must write Trellan::Level for it.
    void Level(const std::string& name, const char* uid, int score, const char* architect, long time = 1000)
    {
        std::string body = "version 1.0\nLevel\n{\n";
        if (uid)
            body += std::string("  UId = \"") + uid + "\";\n";
        body += "  Score = " + std::to_string(score) + ";\n";
        if (architect)
            body += std::string("  Architect = \"") + architect + "\";\n";
        body += "}\nPoints\n{\n}\n";
        dir.Write(name, body);
        SetTime(name, time);
    }
    void SetTime(const std::string& name, long time)
    {
        utimbuf t{time, time};
        // An ASSERT in a helper leaves only the helper; the calling test is marked as failed but
        // runs on.
        ASSERT_EQ(utime(dir.Path(name).c_str(), &t), 0);
    }
    // Three files belong in the table and two do not: notes.txt has another extension and
    // broken.level cannot be read as a level. The upper-case extension, the score of 0 and the
    // lack of an architect in two.LEVEL must not keep it out.
    void StandardLevels()
    {
        Level("Levels/Pack/one.level", kUidA, 4000, "Ann");
        Level("Levels/Pack/two.LEVEL", kUidB, 0, nullptr);
        Level("Profiles/Bob/Levels/Pack/one.level", kUidA, 7000, "Bob");
        dir.Write("Levels/Pack/notes.txt", "not a level");
        dir.Write("Levels/Pack/broken.level", "no header here");
    }
    // A multiset ignores the order in which files were scanned but still shows a file that was
    // listed twice.
    static std::multiset<std::string> Names(const ScoreTable& table)
    {
        std::multiset<std::string> out;
        for (const ScoreRecord& r : table.Records())
            out.insert(r.fileName.Text());
        return out;
    }
    std::string ScoreFile() const { return dir.Read("Profiles/scores.cfg"); }
    void PutScoreFile(const std::string& bytes) const { dir.Write("Profiles/scores.cfg", bytes); }
    // Checksummed and enciphered exactly as the table writes them.
    void PutContent(const ScoreTable& table, std::vector<uint8_t> content) const
    {
        // The content is rounded up to a multiple of 4 with zero bytes: 45 bytes become 48.
        content.resize((content.size() + 3) & ~size_t(3), 0);
        // The checksum occupies the first four bytes and covers the whole content, so its own
        // field must be zero while it is computed.
        std::fill(content.begin(), content.begin() + 4, 0);
        Qov::StoreLE32(content.data(), Qov::ComputeCrc32(content.data(), content.size(), 0));
        // Enciphering comes last, after the checksum is in place, because the reader deciphers
        // first and checks afterwards.
        ASSERT_TRUE(table.Encipher(content.data(), content.size(), false));
        PutScoreFile(std::string(content.begin(), content.end()));
    }
};

// Names are relative to the data folder and keep their spelling on disk; the two unreadable files
// of StandardLevels are absent.
const std::multiset<std::string> kStandardNames = {"Levels/Pack/one.level", "Levels/Pack/two.LEVEL",
                                                   "Profiles/Bob/Levels/Pack/one.level"};

// The time near the top of the 32-bit range and the negative score would be damaged by a wrong
// sign or width on the way through the file.
TEST_F(ScoreFixture, RecordsRoundTripThroughTheEncipheredFile)
{
    ScoreTable table;
    table.Append(Record(kUidA, "Levels/a/b.level", "Ann", 6250, 0xFFFFFFF0u));
    table.Append(Record(kUidB, "", "", -3, 0));  // empty strings are written with length 0
    table.Append(Record(kUidB, "odd.level", "Zoë", 10000, 7));  // odd length: the content is padded
    ASSERT_TRUE(table.Write());
    std::string stored = ScoreFile();
    EXPECT_EQ(stored.size() % 4, 0u);
    EXPECT_EQ(stored.find("Ann"), std::string::npos) << "the file is enciphered";

    ScoreTable again;
    ASSERT_TRUE(again.Read());
    ASSERT_EQ(again.Count(), 3u);
    auto it = again.Records().begin();
    // Both lists are walked in step, so this also checks that the order of the records is kept.
    for (const ScoreRecord& want : table.Records())
    {
        EXPECT_TRUE(it->UId == want.UId);
        EXPECT_STREQ(it->fileName.Text(), want.fileName.Text());
        EXPECT_STREQ(it->architect.Text(), want.architect.Text());
        EXPECT_EQ(it->score, want.score);
        EXPECT_EQ(it->fileTime, want.fileTime);
        ++it;
    }
}

TEST_F(ScoreFixture, MissingFileIsRebuiltFromEveryLevelFile)
{
    StandardLevels();
    ScoreTable table;
    // Read only takes in an existing file and reports false without one; Load is the call that
    // falls back to scanning the levels.
    EXPECT_FALSE(table.Read());
    ASSERT_TRUE(table.Load());
    EXPECT_TRUE(table.IsLoaded());
    EXPECT_EQ(Names(table), kStandardNames);
    // The lookup ignores case: this spelling differs from the stored one in both folder and file
    // name.
    const ScoreRecord* bob = table.FindRecord(PooledString("profiles/bob/levels/pack/ONE.level"));
    ASSERT_NE(bob, nullptr);
    EXPECT_STREQ(bob->architect.Text(), "Bob");
    EXPECT_EQ(bob->score, 7000);
    EXPECT_EQ(bob->fileTime, 1000u);
    const ScoreRecord* two = table.FindRecord(PooledString("Levels/Pack/two.LEVEL"));
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(two->architect.IsEmpty());

    // The load wrote the file: a second table reads it as it is.
    ScoreTable again;
    // Read is used rather than Load, because Load would rebuild a missing table and hide that
    // nothing had been written.
    ASSERT_TRUE(again.Read());
    EXPECT_EQ(Names(again), kStandardNames);
}

// A level whose "Score" is a float no int32 holds has no score: it is left out of the table as an unreadable
// level is; one inside is read truncated, as it always was.
TEST_F(ScoreFixture, ALevelWhoseScoreNoInt32HoldsIsLeftOut)
{
    // Near 2^31 floats are 128 apart, so 2147483520 is the largest one below it and still fits,
    // while -2147483648 is exactly the lowest int32. 6250.7 loses its fraction. No row expects a
    // real score of 0, which leaves 0 free to mean "left out".
    const struct {
        const char* text;
        int32_t score;  // 0: left out
    } cases[] = {{"10000000000.0", 0}, {"-10000000000.0", 0}, {"3000000000.0", 0}, {"2147483520.0", 2147483520},
                 {"-2147483648.0", INT32_MIN}, {"6250.7", 6250}};
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string name = "Levels/Pack/wide" + std::to_string(++serial) + ".level";
        dir.Write(name, std::string("version 1.0\nLevel\n{\n  Score = ") + c.text + ";\n}\nPoints\n{\n}\n");
        ScoreTable table;
        // Rebuild scans the level files directly, so a table stored earlier plays no part.
        table.Rebuild();
        const ScoreRecord* r = table.FindRecord(PooledString(name.c_str()));
        ASSERT_EQ(r != nullptr, c.score != 0);
        if (r) {
            EXPECT_EQ(r->score, c.score);
        }
        // Each case must be the only level on disk when the next one is scanned.
        std::filesystem::remove(dir.Path(name));
    }
}

// The scan reads each level and design as a level is read: one longer than a level may be is left out unread, as
// the game would refuse to open it; one at the bound is read.
TEST_F(ScoreFixture, ALevelLongerThanALevelMayBeIsLeftOutUnread)
{
    // The two lengths are one byte apart, so an error of one in the bound fails one of the rows.
    const struct {
        const char* name;
        int64_t length;
        bool listed;
    } cases[] = {{"Levels/Pack/atTheBound.level", Trellan::Level::kMaxFileBytes, true},
                 {"Levels/Pack/pastTheBound.level", Trellan::Level::kMaxFileBytes + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "version 1.0\nLevel\n{\n  Score = 25;\n}\n";
        // The padding is blanks after a complete level, so the text stays readable and only its
        // length differs between the cases.
        text.resize(size_t(c.length), ' ');
        dir.Write(c.name, text);
        ScoreTable table;
        table.Rebuild();
        const ScoreRecord* r = table.FindRecord(PooledString(c.name));
        EXPECT_EQ(r != nullptr, c.listed);
        std::filesystem::remove(dir.Path(c.name));
    }
}

// A damaged table must be refused as a whole, with nothing of it kept, and then be rebuilt from
// the level files and written again.
TEST_F(ScoreFixture, DamagedFilesFailTheReadWholeAndAreRebuiltWithoutDuplicates)
{
    StandardLevels();
    ScoreTable table;
    // Writes the sound file that the first case damages; the object is kept because PutContent
    // enciphers with its key.
    table.Load();

    std::vector<uint8_t> twoRecordsClaimed;
    {
        ScoreTable one;
        one.Append(Record(kUidA, "Levels/Pack/one.level", "Ann", 4000, 1000));
        twoRecordsClaimed = one.Serialize();
        // Bytes 4 to 7 hold the number of records. The content now claims two but holds one, so a
        // reader that trusts the count would run past the end.
        Qov::StoreLE32(twoRecordsClaimed.data() + 4, 2);  // the second record is missing
    }
    std::vector<uint8_t> hugeLength;
    {
        ScoreTable one;
        one.Append(Record(kUidA, "Levels/Pack/one.level", "Ann", 4000, 1000));
        hugeLength = one.Serialize();
        // The name length follows the 8-byte header and the 16-byte identity. The text starts at
        // 28, and 28 + 0xFFFFFFFC wraps round to 24 in 32 bits, so a bounds check that adds the
        // two in that width would let it pass.
        Qov::StoreLE32(hugeLength.data() + 8 + 16, 0xFFFFFFFCu);  // file name length beyond the content
    }

    // The last two cases carry a correct checksum, so they get past it and only the checks made
    // while reading the records can refuse them.
    struct Case {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"one byte changed", [&] { std::string s = ScoreFile(); s[s.size() / 2] ^= 0x40; PutScoreFile(s); }},
        {"cut short", [&] { PutScoreFile(ScoreFile().substr(0, 12)); }},
        {"empty", [&] { PutScoreFile(""); }},
        {"other key", [&] { ScoreTable other("Data", ScoreTable::kDefaultKeySeed + 1); other.Append(Record(kUidA, "x.level", "", 1)); other.Write(); }},
        {"valid checksum, record missing", [&] { PutContent(table, twoRecordsClaimed); }},
        {"valid checksum, string past the end", [&] { PutContent(table, hugeLength); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Works on the file that the previous case's Load wrote back, so every case starts from a
        // sound table and the order of the cases does not matter.
        c.damage();
        ScoreTable reader;
        EXPECT_FALSE(reader.Read());
        EXPECT_EQ(reader.Count(), 0u) << "no half-read records";
        reader.Load();
        // Any record surviving from the failed read would appear here a second time.
        EXPECT_EQ(Names(reader), kStandardNames);
        ScoreTable check;
        EXPECT_TRUE(check.Read()) << "the rebuilt table was written";
    }
}

TEST_F(ScoreFixture, StringsStopAtAZeroByteButTheReadSkipsTheirWholeLength)
{
    ScoreTable table;
    table.Append(Record(kUidA, "abcdef", "Ann", 5, 9));
    std::vector<uint8_t> content = table.Serialize();
    // Offset 31 is the fourth character of the name: 8 bytes of header, 16 of identity, 4 of
    // length and 3 characters come before it.
    content[8 + 16 + 4 + 3] = 0;  // "abc\0ef"
    PutContent(table, content);
    ScoreTable reader;
    ASSERT_TRUE(reader.Read());
    const ScoreRecord& r = *reader.Records().begin();
    EXPECT_STREQ(r.fileName.Text(), "abc");
    // The reader moves on by the stored length of 6, not by the 3 characters it kept; otherwise
    // the architect and everything after it would be read from the wrong place.
    EXPECT_STREQ(r.architect.Text(), "Ann");
    EXPECT_EQ(r.score, 5);
}

// Load on an existing table reads it and then compares it with the disk. A record is reread when
// its file time differs and dropped when the file is gone, and files without a record are added.
TEST_F(ScoreFixture, RefreshRereadsChangedFilesDropsVanishedOnesAndAddsNewOnes)
{
    StandardLevels();
    {
        // This table only writes the stored file, with time 1000 for every level, and is gone
        // before the files change.
        ScoreTable table;
        table.Load();
    }
    Level("Levels/Pack/one.level", kUidA, 8100, "Cy", 2000);          // touched and changed
    std::filesystem::remove(dir.Path("Levels/Pack/two.LEVEL"));       // gone
    Level("Levels/Other/three.level", kUidB, 300, "Di");              // new
    // The content changes but the time stays at 1000, so the change goes unnoticed; this is the
    // price of not opening every file at each load.
    Level("Profiles/Bob/Levels/Pack/one.level", kUidA, 1, "changed on disk, same time", 1000);

    ScoreTable table;
    table.Load();
    EXPECT_EQ(Names(table), (std::multiset<std::string>{"Levels/Pack/one.level", "Levels/Other/three.level",
                                                        "Profiles/Bob/Levels/Pack/one.level"}));
    const ScoreRecord* one = table.FindRecord(PooledString("Levels/Pack/one.level"));
    EXPECT_EQ(one->score, 8100);
    EXPECT_STREQ(one->architect.Text(), "Cy");
    EXPECT_EQ(one->fileTime, 2000u);
    // Same modification time: the stored record is kept without reading the file.
    EXPECT_EQ(table.FindRecord(PooledString("Profiles/Bob/Levels/Pack/one.level"))->score, 7000);
}

TEST_F(ScoreFixture, UpdateLevelReplacesTheRecordOfTheSameFileIgnoringCase)
{
    StandardLevels();
    ScoreTable table;
    // An update on a table that is not loaded must do nothing, since writing it would replace the
    // stored table with a single record.
    table.UpdateLevel("Data:Levels/Pack/one.level");
    EXPECT_EQ(table.Count(), 0u) << "an unloaded table ignores updates";

    table.Load();
    Level("levels/pack/ONE.level", kUidA, 9000, "Ann", 3000);
    table.UpdateLevel("Data:levels/pack/ONE.level");
    // The name matches the old record apart from case, so that record is replaced and takes on the
    // new spelling instead of a fourth being added.
    EXPECT_EQ(table.Count(), 3u);
    const ScoreRecord* r = table.FindRecord(PooledString("Levels/Pack/one.level"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->score, 9000);
    EXPECT_STREQ(r->fileName.Text(), "levels/pack/ONE.level");

    Level("Profiles/Eve/Levels/Pack/one.level", kUidA, 50, "Eve", 3000);
    table.UpdateLevel("Data:Profiles/Eve/Levels/Pack/one.level");
    EXPECT_EQ(table.Count(), 4u);
    table.UpdateLevel("Data:Levels/Pack/missing.level");
    // A file that does not exist adds no record.
    EXPECT_EQ(table.Count(), 4u);

    ScoreTable stored;
    // Reading into a fresh table shows what reached the disk, not what the first table holds in
    // memory.
    ASSERT_TRUE(stored.Read());
    EXPECT_EQ(stored.Count(), 4u) << "every update writes the file";
}

TEST_F(ScoreFixture, TopScoresAreBestFirstLaterRecordsLeadingTies)
{
    // Loaded from an empty data folder, so the lookups below do not reload the records added here.
    ScoreTable table;
    table.Load();
    ASSERT_EQ(table.Count(), 0u);
    table.Append(Record(kUidA, "a1", "first 7000", 7000));
    table.Append(Record(kUidA, "a2", "", 0));
    table.Append(Record(kUidB, "b1", "", 9000));
    table.Append(Record(kUidA, "a3", "", 8000));
    table.Append(Record(kUidA, "a4", "second 7000", 7000));
    table.Append(Record(kUidA, "a5", "", -5));
    table.Append(Record(kUidA, "a6", "", 100));

    // Records with a score of 0 or less, a2 and a5, never appear. a4 and a1 both have 7000, and a4
    // leads because it was appended later. The limit cuts the list after sorting, so a limit of 2
    // keeps the best two.
    struct Case {
        const char* uid;
        int limit;
        std::vector<std::string> want;
    } cases[] = {
        {kUidA, 10, {"a3", "a4", "a1", "a6"}},
        {kUidA, 2, {"a3", "a4"}},
        {kUidB, 10, {"b1"}},
        {kUidA, 0, {}},
        {"00000000-0000-0000-0000-000000000000", 10, {}},
    };
    for (const Case& c : cases)
    {
        // The output starts with a foreign record, which must be gone from any result that holds
        // scores.
        std::vector<ScoreRecord> out{Record(kUidB, "stale", "", 1)};
        int n = table.GetTopScores(Uid(c.uid), out, c.limit);
        std::vector<std::string> got;
        for (const ScoreRecord& r : out)
            got.push_back(r.fileName.Text());
        EXPECT_EQ(n, int(c.want.size())) << c.uid << " " << c.limit;
        // When nothing is found only the count is checked; what is left in the output is not laid
        // down here.
        if (n)
        {
            EXPECT_EQ(got, c.want) << c.uid << " " << c.limit;
        }
    }
}

// Asking an unloaded table for scores loads it first. The same level saved in two folders shares
// one identity, so both of its files compete in the list: 7000 from the profile and 4000 from the
// shared folder.
TEST_F(ScoreFixture, TopScoresLoadTheTableFirst)
{
    StandardLevels();
    ScoreTable table;
    std::vector<ScoreRecord> out;
    EXPECT_EQ(table.GetTopScores(Uid(kUidA), out, 5), 2);
    EXPECT_TRUE(table.IsLoaded());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].score, 7000);
    EXPECT_EQ(out[1].score, 4000);
}

TEST(ScoreTableKey, SeedComesFromTheSettingWithTheBuiltInDefault)
{
    // The seed may be decimal or hexadecimal but must be a number that fits 32 bits: 0xFFFFFFFF is
    // the largest accepted, and 0x100000000 is one too many. Anything else falls back to the
    // default rather than to a cut-off value.
    struct Case {
        const char* options;
        uint32_t want;
    } cases[] = {
        {"", ScoreTable::kDefaultKeySeed},
        {"-ScoreKeySeed=12345", 12345u},
        {"-ScoreKeySeed=0xFFFFFFFF", 0xFFFFFFFFu},
        {"-ScoreKeySeed=0x100000000", ScoreTable::kDefaultKeySeed},
        {"-ScoreKeySeed=twelve", ScoreTable::kDefaultKeySeed},
    };
    for (const Case& c : cases)
    {
        // A new Options object for each case keeps an earlier setting from leaking into the next.
        Qov::Options options;
        options.Parse(c.options);
        EXPECT_EQ(ScoreTable::KeySeedFromOptions(options), c.want) << c.options;
    }
}

TEST(ScoreTableNames, RelativeNameDropsTheDatabaseAndLeadingSeparators)
{
    // Everything up to the first colon goes, then any run of colons, slashes and backslashes. A
    // path with no database part loses only its leading separators. The results are the form in
    // which records store their file names.
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"Data:Levels/a.level", "Levels/a.level"},
        {"Data::/\\Profiles/p/a.level", "Profiles/p/a.level"},
        {"/abs/Levels/a.level", "abs/Levels/a.level"},
        {"x.level", "x.level"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScoreTable::RelativeName(c.path), c.want) << c.path;
}

} // namespace
} // namespace Trellan::Test

namespace Trellan::Test {
namespace {

// A failed write must leave the earlier table untouched, byte for byte, so the scores already
// stored survive it.
TEST(ScoreTableWrite, AFailedWriteReportsFalseAndKeepsTheOldFile)
{
    QovTest::TempFolder dir;
    Qov::File::SetSubst("Data", dir.Path().c_str(), true);
    ScoreTable table;
    table.Append(Record(kUidA, "Levels/a.level", "Ann", 10));
    ASSERT_TRUE(table.Write());
    const std::string before = dir.Read("Profiles/scores.cfg");

    // The writable mapping is taken away before the same folder is mapped again as read-only.
    Qov::FileSubstList::RemoveAll();
    Qov::File::SetSubst("Data", dir.Path().c_str(), false);  // read-only data folder
    table.Append(Record(kUidB, "Levels/b.level", "Bob", 20));
    // The table now holds two records in memory, so a write that got through would have changed
    // the file compared below.
    EXPECT_FALSE(table.Write());
    EXPECT_EQ(dir.Read("Profiles/scores.cfg"), before);
    // This test does not use the fixture, so it has to clear the substitution itself before the
    // next test maps "Data" again.
    Qov::FileSubstList::RemoveAll();
}

} // namespace
} // namespace Trellan::Test
