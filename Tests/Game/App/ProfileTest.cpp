// The profile file with its enciphered progress, the settings file, the unlocking rule, the reset of saved
// designs and the typed words.
#include "Game/App/Profile.h"

#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/Crc32.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"
#include "Qov/KernelStandard/Files/LittleEndian.h"
#include "Qov/KernelStandard/Plugins/BFEncrypt.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Game/Support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace Trellan::Test {
namespace {

using QovTest::TempFolder;

std::vector<int32_t> Codes(const ProfileProgress& progress)
{
    return std::vector<int32_t>(progress.codes, progress.codes + ProfileProgress::kEntries);
}

std::vector<int32_t> ResetCodes()
{
    std::vector<int32_t> codes(ProfileProgress::kEntries, 0);
    codes[0] = 999;
    codes[1] = 101;
    codes[2] = 201;
    codes[3] = 301;
    codes[4] = 401;
    return codes;
}

// The "Progress" integers of a profile file, parsed independently of the reader under test.
std::vector<int32_t> StoredProgress(const std::string& path)
{
    Qov::ConfigParser parser;
    if (parser.Load(path.c_str()) != Qov::ConfigParser::kLoaded || !parser.GetRoot())
        return {};
    const Qov::ConfigNode* block = parser.GetRoot()->FindChild(Qov::PooledString("Progress").Handle());
    if (!block || block->GetKind() != Qov::ConfigValueKind::IntArray)
        return {};
    return std::vector<int32_t>(block->GetIntData(), block->GetIntData() + block->GetArrayCount());
}

struct ProfileFiles : ::testing::Test {
    TempFolder dir;
    ProfileFiles() { Qov::File::SetSubst("Data", dir.Path().c_str(), true); }
    ~ProfileFiles() override { Qov::FileSubstList::RemoveAll(); }

    // A profile file whose "Progress" line is the given text; the switches all off.
    std::string WriteWithProgress(const char* profile, const std::string& progress)
    {
        const std::string relative = std::string("Profiles/") + profile + "/" + profile + ".cfg";
        dir.Write(relative, "version 1.00\nReflection = 0;\nShadows = 0;\nLighting = 0;\nHaze = 0;\nGrassWind = 0;\n"
                            "Architect = \"Ada\";\n" +
                                progress + "\n");
        return ProfileFilePath("Data", profile);
    }
};

TEST(ProfileProgress, AResetUnlocksTheFirstLevelOfEachNumberedPack)
{
    ProfileProgress progress;
    progress.codes[7] = 305;
    progress.codes[0] = 0;
    progress.Reset();
    EXPECT_EQ(Codes(progress), ResetCodes());
    EXPECT_TRUE(progress.Contains(401));
    EXPECT_FALSE(progress.Contains(102));
    // Free entries are no code.
    EXPECT_FALSE(progress.Contains(0));
}

TEST(ProfileName, OnlyOneToThirtyLettersDigitsAndBlanksNameAProfile)
{
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"Default", true},
        {"Ann Lee 2", true},
        {"a", true},
        {"abcdefghijklmnopqrstuvwxyz1234", true},
        {"abcdefghijklmnopqrstuvwxyz12345", false},
        {"", false},
        {"..", false},
        {"../Levels", false},
        {"a/b", false},
        {"a\\b", false},
        {"C:", false},
        {"Data:Levels", false},
        {"tab\tname", false},
        {"Ann-Lee", false},
        {"caf\xe9", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsValidProfileName(c.name), c.valid);
    }
    EXPECT_FALSE(IsValidProfileName(nullptr));
    EXPECT_EQ(ProfileFilePath("Data", "Default"), "Data:Profiles/Default/Default.cfg");
}

TEST_F(ProfileFiles, TheProgressRoundTripsUnderTheLowerCaseNameWithItsTerminatingZero)
{
    ProfileSettings saved;
    saved.reflection = false;
    saved.haze = false;
    saved.architect = "Ada Brunel";
    // Every code a block can hold past the reset ones: levels 2 to 8 of each pack and the one after its last.
    for (int i = 5, pack = 1; pack <= 4; ++pack)
        for (int level = 2; level <= 9; ++level)
            saved.progress.codes[i++] = pack * 100 + level;
    const std::string path = ProfileFilePath("Data", "Ann Lee");
    ASSERT_TRUE(WriteProfileFile(path.c_str(), "Ann Lee", saved));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path("Profiles/Ann Lee/Ann Lee.cfg")));

    // The stored block: the codes enciphered with "ann lee" and its zero, led by the CRC-32 of those bytes.
    const std::vector<int32_t> stored = StoredProgress(path);
    ASSERT_EQ(stored.size(), size_t(ProfileProgress::kEntries));
    uint8_t bytes[ProfileProgress::kCipherBytes];
    for (int i = 1; i < ProfileProgress::kEntries; ++i)
        Qov::StoreLE32(bytes + 4 * (i - 1), uint32_t(saved.progress.codes[i]));
    Qov::BFEncrypt* cipher = Qov::CreateBlowfishCipher();
    const uint8_t key[] = "ann lee";
    ASSERT_EQ(cipher->SetKey(key, sizeof key), Qov::Encrypt::kOk);
    ASSERT_EQ(cipher->EncryptBuffer(bytes, sizeof bytes), Qov::Encrypt::kOk);
    cipher->Release();
    for (int i = 1; i < ProfileProgress::kEntries; ++i)
        ASSERT_EQ(uint32_t(stored[i]), Qov::LoadLE32(bytes + 4 * (i - 1))) << "entry " << i;
    EXPECT_EQ(uint32_t(stored[0]), Qov::ComputeCrc32(bytes, sizeof bytes, 0));

    // Whatever the letter case of the name it is read under, the same block comes back, marked 999.
    for (const char* reader : {"Ann Lee", "ANN LEE", "ann lee"})
    {
        SCOPED_TRACE(reader);
        ProfileSettings loaded;
        std::string problem;
        ASSERT_EQ(ReadProfileFile(path.c_str(), reader, loaded, problem), ProfileFileRead::kRead) << problem;
        EXPECT_EQ(Codes(loaded.progress), Codes(saved.progress));
        EXPECT_FALSE(loaded.reflection);
        EXPECT_TRUE(loaded.shadows);
        EXPECT_FALSE(loaded.haze);
        EXPECT_STREQ(loaded.architect.Text(), "Ada Brunel");
    }
    // Another name is another key.
    ProfileSettings other;
    std::string problem;
    EXPECT_EQ(ReadProfileFile(path.c_str(), "Ann Lea", other, problem), ProfileFileRead::kRead) << problem;
    EXPECT_NE(Codes(other.progress), Codes(saved.progress));
}

TEST_F(ProfileFiles, ARefusedProgressBlockKeepsTheResetProgressAndNamesTheFile)
{
    // A good block to tamper with.
    ProfileSettings good;
    good.progress.codes[5] = 102;
    int32_t stored[ProfileProgress::kEntries];
    ASSERT_TRUE(EncipherProgress(good.progress, "Bo", stored));
    auto Join = [](const int32_t* values, int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += (i ? "," : "") + std::to_string(values[i]);
        return text;
    };
    int32_t tampered[ProfileProgress::kEntries];
    std::copy(stored, stored + ProfileProgress::kEntries, tampered);
    tampered[9] ^= 1;
    int32_t longer[ProfileProgress::kEntries + 3] = {};
    std::copy(stored, stored + ProfileProgress::kEntries, longer);

    struct Case {
        const char* what;
        std::string line;
        bool read;
    };
    const Case cases[] = {
        {"whole", "Progress = " + Join(stored, ProfileProgress::kEntries) + ";", true},
        {"longer: the first 82 count", "Progress = " + Join(longer, ProfileProgress::kEntries + 3) + ";", true},
        {"tampered", "Progress = " + Join(tampered, ProfileProgress::kEntries) + ";", false},
        {"short", "Progress = " + Join(stored, ProfileProgress::kEntries - 1) + ";", false},
        {"floats", "Progress = 1.0,2.0,3.0;", false},
        {"a string", "Progress = \"none\";", false},
        {"missing", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = WriteWithProgress("Bo", c.line);
        ProfileSettings loaded;
        loaded.progress.codes[20] = 777; // the caller resets; a refused block leaves what was there
        loaded.progress.Reset();
        std::string problem;
        const ProfileFileRead result = ReadProfileFile(path.c_str(), "Bo", loaded, problem);
        // The switches and the architect are read whatever becomes of the progress.
        EXPECT_FALSE(loaded.reflection);
        EXPECT_FALSE(loaded.grassWind);
        EXPECT_STREQ(loaded.architect.Text(), "Ada");
        if (c.read)
        {
            EXPECT_EQ(result, ProfileFileRead::kRead) << problem;
            EXPECT_TRUE(loaded.progress.Contains(102));
            EXPECT_EQ(loaded.progress.codes[0], 999);
        }
        else
        {
            EXPECT_EQ(result, ProfileFileRead::kDamaged);
            EXPECT_EQ(Codes(loaded.progress), ResetCodes());
            EXPECT_NE(problem.find("Data:Profiles/Bo/Bo.cfg"), std::string::npos) << problem;
        }
    }
}

TEST_F(ProfileFiles, AMissingOrBrokenProfileFileIsToldApart)
{
    ProfileSettings settings;
    std::string problem;
    const std::string missing = ProfileFilePath("Data", "Nobody");
    EXPECT_EQ(ReadProfileFile(missing.c_str(), "Nobody", settings, problem), ProfileFileRead::kMissing);
    EXPECT_TRUE(problem.empty());

    dir.Write("Profiles/Cy/Cy.cfg", "version 1.00\nReflection = 0;\nBlock {\n");
    const std::string broken = ProfileFilePath("Data", "Cy");
    EXPECT_EQ(ReadProfileFile(broken.c_str(), "Cy", settings, problem), ProfileFileRead::kDamaged);
    EXPECT_NE(problem.find("Data:Profiles/Cy/Cy.cfg"), std::string::npos) << problem;
    EXPECT_EQ(Codes(settings.progress), ResetCodes());
}

// A file that is there but cannot be read is told from a missing one, so that no fresh profile replaces it; a
// file past the size bound is refused unread, one just within it is read.
TEST_F(ProfileFiles, AFileThatCannotBeReadOrIsTooLongIsNotTakenForAMissingOne)
{
    ProfileSettings written;
    written.progress.codes[5] = 102;
    ASSERT_TRUE(WriteProfileFile(dir.Path("whole.cfg").c_str(), "Bob", written));
    const std::string whole = dir.Read("whole.cfg");
    struct Case {
        const char* what;
        std::string padding;   // after the profile's text; a folder in the file's place when "folder"
        ProfileFileRead expected;
        const char* told;      // in the reason
    };
    const Case cases[] = {
        {"a folder in its place", "folder", ProfileFileRead::kUnreadable, "could not be opened"},
        {"zeros past the bound", std::string(kMaxProfileFileBytes + 1 - whole.size(), '\0'),
         ProfileFileRead::kDamaged, "states 65537 bytes, longer than 64 KB (65536 bytes)"},
        {"blanks up to the bound", std::string(kMaxProfileFileBytes - whole.size(), ' '), ProfileFileRead::kRead,
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.Path("Profiles/Bob"));
        if (c.padding == "folder")
            dir.Write("Profiles/Bob/Bob.cfg/keep", "kept");
        else
            dir.Write("Profiles/Bob/Bob.cfg", whole + c.padding);
        ProfileSettings settings;
        std::string problem;
        EXPECT_EQ(ReadProfileFile(ProfileFilePath("Data", "Bob").c_str(), "Bob", settings, problem), c.expected);
        EXPECT_NE(problem.find(c.told), std::string::npos) << problem;
        if (c.expected != ProfileFileRead::kRead)
        {
            EXPECT_NE(problem.find("Data:Profiles/Bob/Bob.cfg"), std::string::npos) << problem;
        }
        EXPECT_EQ(settings.progress.Contains(102), c.expected == ProfileFileRead::kRead);
    }
}

// A block-compressed profile (the engine reads that form of any file) is read as the text it holds. One whose
// bytes were read but do not decode is damaged, as a text file that does not parse is, never "could not be read":
// a damaged file is kept aside and the profile goes on, an unreadable one blocks the profile for good.
TEST_F(ProfileFiles, ACompressedProfileThatDoesNotDecodeIsDamaged)
{
    ProfileSettings written;
    written.progress.codes[5] = 102;
    ASSERT_TRUE(WriteProfileFile(dir.Path("whole.cfg").c_str(), "Bob", written));
    const std::string text = dir.Read("whole.cfg");
    {
        Qov::File packed;
        ASSERT_EQ(packed.Open(dir.Path("whole.cfil").c_str(), Qov::kFileWriteCompressed | Qov::kFileCreate),
                  Qov::kFileOk);
        packed.Write(text.data(), int(text.size()), 1);
        ASSERT_EQ(packed.Close(), 0);
    }
    const std::string form = dir.Read("whole.cfil");
    ASSERT_EQ(form.compare(0, 4, "CFIL"), 0);
    std::string statesMore = form;
    statesMore[8] = statesMore[9] = statesMore[10] = char(0xFF);
    statesMore[11] = 0;
    std::string wrongWord = form;
    wrongWord[12] = char(0x01); // a first block of one coded byte
    wrongWord[13] = 0;
    struct Case {
        const char* what;
        std::string bytes;
        ProfileFileRead expected;
        const char* told; // in the reason
    };
    const Case cases[] = {
        {"whole", form, ProfileFileRead::kRead, ""},
        {"cut in half", form.substr(0, form.size() / 2), ProfileFileRead::kDamaged, "do not decode"},
        {"only its header", form.substr(0, 12), ProfileFileRead::kDamaged, "do not decode"},
        {"a block word that does not fit", wrongWord, ProfileFileRead::kDamaged, "do not decode"},
        {"a length its bytes cannot hold", statesMore, ProfileFileRead::kDamaged,
         "states 16777215 bytes, longer than 64 KB (65536 bytes)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        dir.Write("Profiles/Bob/Bob.cfg", c.bytes);
        ProfileSettings settings;
        std::string problem;
        EXPECT_EQ(ReadProfileFile(ProfileFilePath("Data", "Bob").c_str(), "Bob", settings, problem), c.expected)
            << problem;
        EXPECT_NE(problem.find(c.told), std::string::npos) << problem;
        EXPECT_EQ(settings.progress.Contains(102), c.expected == ProfileFileRead::kRead);
    }
}

// A file its mode forbids reading is unreadable, with the system's reason, never missing or damaged; as root, who
// reads it anyway, the check runs as "nobody", in a data folder of that account's own.
TEST_F(ProfileFiles, AFileThatMayNotBeReadIsUnreadableWithTheSystemsReason)
{
    std::string why;
    const std::optional<std::string> seen = QovTest::RunUnprivileged(
        [] {
            TempFolder own;
            if (own.Path() == "/")
                return std::string("no temporary folder of its own");
            Qov::File::SetSubst("Data", nullptr, true);
            Qov::File::SetSubst("Data", own.Path().c_str(), true);
            ProfileSettings written;
            written.progress.codes[5] = 102;
            const std::string path = ProfileFilePath("Data", "Bob");
            std::filesystem::create_directories(own.Path("Profiles/Bob"));
            if (!WriteProfileFile(path.c_str(), "Bob", written))
                return std::string("the profile file could not be written");
            std::filesystem::permissions(own.Path("Profiles/Bob/Bob.cfg"), std::filesystem::perms::none);
            ProfileSettings settings;
            std::string problem;
            const ProfileFileRead read = ReadProfileFile(path.c_str(), "Bob", settings, problem);
            std::filesystem::permissions(own.Path("Profiles/Bob/Bob.cfg"), std::filesystem::perms::owner_all);
            return std::string(read == ProfileFileRead::kUnreadable ? "unreadable" : "not unreadable") +
                   (settings.progress.Contains(102) ? ", progress read" : ", no progress") + "; " + problem;
        },
        why);
    if (!seen)
    {
        GTEST_SKIP() << why;
    }
    EXPECT_EQ(seen->substr(0, seen->find(';')), "unreadable, no progress") << *seen;
    EXPECT_NE(seen->find("Permission denied"), std::string::npos) << *seen;
    EXPECT_NE(seen->find("Data:Profiles/Bob/Bob.cfg"), std::string::npos) << *seen;
}

// Two games on one profile: each adds what the other unlocked to the free entries, in the other's order; what
// both hold, and the marker, are not repeated; a full block takes no more.
TEST(ProfileProgress, MergingKeepsEveryUnlockOfBothOnce)
{
    struct Case {
        const char* what;
        std::vector<int32_t> mine, theirs; // entries 5 on
        std::vector<int32_t> merged;
        bool added;
    };
    const Case cases[] = {
        {"theirs only", {}, {102, 103}, {102, 103}, true},
        {"mine only", {202}, {}, {202}, false},
        {"both, in my order first", {202, 102}, {102, 103, 302}, {202, 102, 103, 302}, true},
        {"the same", {102}, {102}, {102}, false},
        {"theirs hold codes of no level", {202}, {7, 102, 1000, 150, -101, 100}, {202, 102}, true},
        {"theirs hold only codes of no level", {202}, {7, 1000, 410}, {202}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProfileProgress mine, theirs, expected;
        for (size_t i = 0; i < c.mine.size(); ++i)
            mine.codes[5 + i] = c.mine[i];
        for (size_t i = 0; i < c.theirs.size(); ++i)
            theirs.codes[5 + i] = c.theirs[i];
        for (size_t i = 0; i < c.merged.size(); ++i)
            expected.codes[5 + i] = c.merged[i];
        EXPECT_EQ(MergeProgress(mine, theirs), c.added);
        EXPECT_EQ(Codes(mine), Codes(expected));
    }
    ProfileProgress full, theirs;
    for (int i = 5; i < ProfileProgress::kEntries; ++i)
        full.codes[i] = 1000 + i;
    theirs.codes[5] = 102;
    const ProfileProgress before = full;
    EXPECT_FALSE(MergeProgress(full, theirs));
    EXPECT_TRUE(full == before);
}

// A block is read only with the codes the game can have stored: a level of the four packs or the code after a
// pack's last level, each once. Others (a garbled block, a hand's edit) are dropped and counted, the rest keeping
// their order with no gap; where any went, the first levels are open again. Files the game wrote read as written.
TEST_F(ProfileFiles, CodesThatAreNoLevelOfThePacksAreDroppedWhenRead)
{
    struct Case {
        const char* what;
        std::vector<int32_t> stored; // entries 1 on
        std::vector<int32_t> read;
        int dropped;
    };
    const Case cases[] = {
        {"the game's own", {101, 201, 301, 401, 102, 103, 106, 209, 408}, {101, 201, 301, 401, 102, 103, 106, 209, 408},
         0},
        {"a gap is closed", {101, 201, 301, 401, 0, 0, 102}, {101, 201, 301, 401, 102}, 0},
        {"no level of a pack", {101, 201, 301, 401, 100, 110, 500, 1, -101, 99999, 102, 200, 103},
         {101, 201, 301, 401, 102, 103}, 7},
        {"repeated", {101, 201, 301, 401, 102, 102, 101}, {101, 201, 301, 401, 102}, 2},
        {"the first levels lost", {7, 102, 8, 9}, {102, 101, 201, 301, 401}, 3},
        {"the first levels never stored", {102}, {102}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProfileSettings saved;
        std::fill(saved.progress.codes + 1, saved.progress.codes + ProfileProgress::kEntries, 0);
        for (size_t i = 0; i < c.stored.size(); ++i)
            saved.progress.codes[1 + i] = c.stored[i];
        const std::string path = ProfileFilePath("Data", "Bob");
        ASSERT_TRUE(WriteProfileFile(path.c_str(), "Bob", saved));
        ProfileSettings loaded;
        std::string problem;
        ASSERT_EQ(ReadProfileFile(path.c_str(), "Bob", loaded, problem), ProfileFileRead::kRead) << problem;
        std::vector<int32_t> expected(ProfileProgress::kEntries, 0);
        expected[0] = ProfileProgress::kMarker;
        std::copy(c.read.begin(), c.read.end(), expected.begin() + 1);
        EXPECT_EQ(Codes(loaded.progress), expected);
        EXPECT_EQ(loaded.droppedCodes, c.dropped);
    }
}

// Any key deciphers a block: another profile's file (copied into this profile's folder, or the folder renamed)
// reads as codes of junk. None of them is kept, so they never fill the free entries an unlock needs.
TEST_F(ProfileFiles, AnotherProfilesFileNeverLocksUnlockingAway)
{
    ProfileSettings ann;
    for (int i = 5; i < 12; ++i)
        ann.progress.codes[i] = 100 + i - 3; // 102 to 108
    const std::string path = ProfileFilePath("Data", "Bob");
    ASSERT_TRUE(WriteProfileFile(path.c_str(), "Ann", ann));
    ProfileSettings bob;
    std::string problem;
    ASSERT_EQ(ReadProfileFile(path.c_str(), "Bob", bob, problem), ProfileFileRead::kRead) << problem;
    EXPECT_GT(bob.droppedCodes, 0);
    int stored = 0;
    for (int i = 1; i < ProfileProgress::kEntries; ++i)
        if (bob.progress.codes[i] != 0)
        {
            ++stored;
            EXPECT_TRUE(IsProgressCode(bob.progress.codes[i])) << bob.progress.codes[i];
        }
    EXPECT_LE(stored, 36);
    for (const char* pack : {"Easy", "Medium", "Hard", "Complex"})
        EXPECT_TRUE(IsLevelUnlocked(bob.progress, pack, 1)) << pack;
    // Each pack's levels unlock one after another to its end.
    for (int pack = 1; pack <= 4; ++pack)
        for (int level = 1; level <= 8; ++level)
        {
            UnlockNextLevel(bob.progress, pack * 100 + level, 8);
            EXPECT_TRUE(bob.progress.Contains(pack * 100 + level + 1)) << pack * 100 + level + 1;
        }
}

// A damaged file goes aside whole, under the first of ".damaged", ".damaged2", ... not taken; nothing is
// written over an earlier one.
TEST_F(ProfileFiles, ADamagedFileIsKeptAsideUnderAFreeName)
{
    dir.Write("P/P.cfg", "first");
    std::string aside;
    ASSERT_TRUE(KeepDamagedFileAside(dir.Path("P/P.cfg").c_str(), aside));
    EXPECT_EQ(aside, dir.Path("P/P.cfg.damaged"));
    dir.Write("P/P.cfg", "second");
    ASSERT_TRUE(KeepDamagedFileAside(dir.Path("P/P.cfg").c_str(), aside));
    EXPECT_EQ(aside, dir.Path("P/P.cfg.damaged2"));
    EXPECT_EQ(dir.Read("P/P.cfg.damaged"), "first");
    EXPECT_EQ(dir.Read("P/P.cfg.damaged2"), "second");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("P/P.cfg")));
    EXPECT_FALSE(KeepDamagedFileAside(dir.Path("P/P.cfg").c_str(), aside));
}

TEST_F(ProfileFiles, AFailedWriteReportsItAndLeavesWhatWasThere)
{
    // The profile's folder is taken by a file: nothing can be written under it.
    dir.Write("Profiles/Dee", "not a folder");
    ProfileSettings settings;
    const std::string path = ProfileFilePath("Data", "Dee");
    EXPECT_FALSE(WriteProfileFile(path.c_str(), "Dee", settings));
    EXPECT_EQ(dir.Read("Profiles/Dee"), "not a folder");

    // The settings file's place is taken by a folder holding a file.
    dir.Write("Spanwright.cfg/keep", "kept");
    EXPECT_FALSE(WriteSettingsFile(dir.Path("Spanwright.cfg").c_str(), "Dee"));
    EXPECT_EQ(dir.Read("Spanwright.cfg/keep"), "kept");
}

TEST_F(ProfileFiles, TheSettingsFileNamesTheProfileAndARefusedNameGivesDefault)
{
    const std::string path = dir.Path("Spanwright.cfg");
    ASSERT_TRUE(WriteSettingsFile(path.c_str(), "Ann Lee"));
    Qov::PooledString profile("Default");
    std::string problem;
    EXPECT_TRUE(ReadSettingsFile(path.c_str(), profile, problem));
    EXPECT_STREQ(profile.Text(), "Ann Lee");

    struct Case {
        const char* what;
        const char* text; // null: no file
        const char* profile;
        const char* named; // a text the problem must hold, or null for no problem
    };
    const Case cases[] = {
        {"no file", nullptr, "Kept", nullptr},
        {"no key", "version 1.00\nOther = 1;\n", "Kept", nullptr},
        {"broken", "version 1.00\nProfile = \"x\"\n{\n", "Kept", "Spanwright.cfg"},
        {"climbs out", "version 1.00\nProfile = \"../../etc\";\n", "Default", "../../etc"},
        {"a substitution", "version 1.00\nProfile = \"Data:Levels\";\n", "Default", "Data:Levels"},
        {"empty", "version 1.00\nProfile = \"\";\n", "Default", "\"\""},
        {"blanks alone", "version 1.00\nProfile = \"   \";\n", "Default", "\"   \""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        if (c.text)
            dir.Write("Spanwright.cfg", c.text);
        Qov::PooledString name("Kept");
        std::string why;
        EXPECT_FALSE(ReadSettingsFile(path.c_str(), name, why));
        EXPECT_STREQ(name.Text(), c.profile);
        if (c.named)
            EXPECT_NE(why.find(c.named), std::string::npos) << why;
        else
            EXPECT_TRUE(why.empty()) << why;
    }
}

TEST(ProfileUnlocking, PassingAPackOfFiveStoresTheNextCodeAndAnswersForTheLast)
{
    Qov::ConfigNode pack;
    for (const char* key : {"Level0", "Level1", "Level2", "Level3", "Level4"})
        pack.AddChild(Qov::PooledString(key).Handle())->SetString(Qov::PooledString("Title").Handle());
    // A title after a gap is not counted.
    pack.AddChild(Qov::PooledString("Level6").Handle())->SetString(Qov::PooledString("Late").Handle());
    ASSERT_EQ(CountPackLevels(pack), 5);

    struct Case {
        int32_t passed;
        int32_t earlier; // a code stored in entry 5 before, 0 for none
        bool finished;
        int32_t stored;  // the new entry, 0 for none
    };
    const Case cases[] = {
        {101, 0, false, 102}, {104, 0, false, 105}, {105, 0, true, 106}, {101, 102, false, 0},
        {100, 0, false, 0},   {7, 0, false, 0},     {0, 0, false, 0},
        // Codes of no pack's level (the largest integer would overflow on the way to the next code).
        {2147483647, 0, false, 0}, {-101, 0, false, 0}, {500, 0, false, 0}, {501, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.passed);
        ProfileProgress progress;
        progress.codes[5] = c.earlier;
        const ProfileProgress before = progress;
        EXPECT_EQ(UnlockNextLevel(progress, c.passed, CountPackLevels(pack)), c.finished);
        if (c.stored)
        {
            EXPECT_EQ(progress.codes[5], c.stored);
            EXPECT_EQ(progress.codes[6], 0);
        }
        else
            EXPECT_TRUE(progress == before);
    }

    // A second pass changes nothing; a full block takes nothing more.
    ProfileProgress progress;
    EXPECT_TRUE(UnlockNextLevel(progress, 105, 5));
    const ProfileProgress once = progress;
    EXPECT_FALSE(UnlockNextLevel(progress, 105, 5));
    EXPECT_TRUE(progress == once);
    for (int i = 1; i < ProfileProgress::kEntries; ++i)
        progress.codes[i] = 1000 + i;
    const ProfileProgress full = progress;
    EXPECT_FALSE(UnlockNextLevel(progress, 201, 6));
    EXPECT_TRUE(progress == full);
}

TEST(ProfileUnlocking, EachNumberedPackAsksItsCodesAndOtherPacksAreOpen)
{
    ProfileProgress progress;
    progress.codes[5] = 203;
    struct Case {
        const char* pack;
        int32_t level;
        bool unlocked;
    };
    const Case cases[] = {
        {"Easy", 1, true},     {"Easy", 2, false},    {"Medium", 1, true},  {"Medium", 3, true},
        {"Medium", 2, false},  {"Hard", 1, true},     {"Complex", 1, true}, {"Complex", 5, false},
        {"Tutorial", 1, true}, {"Tutorial", 8, true}, {"easy", 2, true},    {"", 3, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pack) + " " + std::to_string(c.level));
        EXPECT_EQ(IsLevelUnlocked(progress, c.pack, c.level), c.unlocked);
    }
    EXPECT_EQ(PackNumber("Hard"), 3);
    EXPECT_EQ(PackNumber("Tutorial"), 0);
}

TEST(ProfileReset, OnlySavedDesignsGoAtEveryDepth)
{
    TempFolder dir;
    Qov::File::SetSubst("Data", dir.Path().c_str(), true);
    const std::vector<std::string> gone = {"Profiles/Default/Top.level",       "Profiles/Default/Easy/Easy2.level",
                                           "Profiles/Default/Easy/Old.LEVEL.txt", "Profiles/Default/a/b/c/Deep.Level",
                                           "Profiles/Default/Hard/x.level.TXT"};
    const std::vector<std::string> kept = {"Profiles/Default/Default.cfg",     "Profiles/Default/Easy/Preview2.tga",
                                           "Profiles/Default/Easy/notes.txt",  "Profiles/Default/Easy/x.levels",
                                           "Profiles/Default/level",           "Profiles/Default/a/b/levelled.txt",
                                           "Profiles/Ann/Easy/Easy2.level",    "Levels/Easy/Easy1.level"};
    for (const std::string& name : gone)
        dir.Write(name, "x");
    for (const std::string& name : kept)
        dir.Write(name, "x");
    // A linked folder is not followed out of the profile.
    std::filesystem::create_directory_symlink(dir.Path("Levels"), dir.Path("Profiles/Default/link"));

    EXPECT_EQ(DeleteSavedLevels("Data:Profiles/Default"), int(gone.size()));
    for (const std::string& name : gone)
        EXPECT_FALSE(std::filesystem::exists(dir.Path(name))) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(dir.Path(name))) << name;
    // Sub-folders stay, emptied of designs.
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("Profiles/Default/a/b/c")));
    EXPECT_EQ(DeleteSavedLevels("Data:Profiles/Nobody"), 0);
    Qov::FileSubstList::RemoveAll();
}

TEST(TypedWords, AWordCompletesOnlyWhenTypedWholeAndUnbroken)
{
    struct Case {
        const char* typed;
        std::vector<int> completed; // the words completed, in order
    };
    const Case cases[] = {
        {"margolt", {0}},
        {"plonk", {1}},
        {"xxmargoltplonk", {0, 1}},
        // Broken by a wrong character, the word starts again from its first one.
        {"margxolt", {}},
        {"margxmargolt", {0}},
        // The breaking character does not start a word of its own.
        {"marplonk", {}},
        {"marpplonk", {1}},
        {"mmargolt", {}},
        {"MARGOLT", {}},
        {"Plonk", {}},
        {"margoltmargolt", {0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        TypedWords words;
        std::vector<int> completed;
        for (const char* p = c.typed; *p; ++p)
            if (int word = words.Feed(uint8_t(*p)); word >= 0)
                completed.push_back(word);
        EXPECT_EQ(completed, c.completed);
        EXPECT_FALSE(words.IsMatching());
    }
}

} // namespace
} // namespace Trellan::Test
