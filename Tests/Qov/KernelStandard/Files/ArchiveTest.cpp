/*
 * Checks archive files that are mounted under a name with File::SetSubst and then used through
 * ordinary File calls on paths such as "arc:a.txt". Some tests write through that interface and
 * inspect the raw bytes on disk; others build archives by hand, whole or damaged, and read them
 * back through it. The layout relied on is a 44-byte header followed by chunks, each with an
 * 8-byte head, a 288-byte record and the stored bytes. Mounted substitutions are shared state, so
 * tests remove them to force a fresh read from disk, and the fixture removes them at the end.
 */
#include "Qov/KernelStandard/Files/Crc32.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileFind.h"
#include "Qov/KernelStandard/Files/FileSubArchive.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"
#include "Qov/KernelStandard/Run/Version.h"

#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace Qov;
using QovTest::TempFolder;

namespace
{
    std::string Word(std::uint32_t v)
    {
        // Low byte first: 258, which is 0x0102, becomes the bytes 2, 1, 0, 0. The braces build the
        // string from four characters, so zero bytes are kept.
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    }

    std::uint32_t WordAt(const std::string& s, size_t at)
    {
        // Copied byte by byte because the offset need not be aligned for a 32-bit read. The caller
        // must leave four bytes after it, and the result matches Word on a little-endian machine.
        std::uint32_t v;
        std::memcpy(&v, s.data() + at, 4);
        return v;
    }

    std::string Info(std::uint32_t version)
    {
        // The 32 in the chunk head counts what follows it, 4 + 4 + 24 bytes; with "ARCH", "INFO"
        // and the size word itself that makes 44.
        return "ARCH" + std::string("INFO") + Word(32) + Word(0x41524330) + Word(version) + std::string(24, '\0');
    }

    // A "FIL " chunk built by hand.
    std::string Entry(const std::string& name, const std::string& stored, std::uint32_t size, std::uint16_t attributes,
                      std::uint32_t chunkSize = 0)
    {
        // The record is a 260-byte name field, six words and four attribute bytes: 260 + 24 + 4 =
        // 288. A name of exactly 260 bytes fills the field and leaves no terminator, which one of
        // the damaged cases uses.
        std::string record(260, '\0');
        record.replace(0, name.size(), name);
        record += Word(size) + Word(std::uint32_t(stored.size())) + Word(0) + Word(0) + Word(0) + Word(1234567);
        record += std::string{char(attributes), char(attributes >> 8), 0, 0};
        // The chunk size covers the record and the stored bytes but not the 8-byte head. A
        // chunkSize of 0 means the true size, so any other value declares a false one.
        return "FIL " + Word(chunkSize ? chunkSize : std::uint32_t(288 + stored.size())) + record + stored;
    }

    struct ArchiveFixture : ::testing::Test
    {
        TempFolder dir;
        // A destructor's body runs before the members are destroyed, so the substitutions are
        // removed while the folder with their archives still exists.
        ~ArchiveFixture() override { FileSubstList::RemoveAll(); }

        static void Put(const char* path, const std::string& content, std::uint32_t mode)
        {
            File f;
            ASSERT_EQ(f.Open(path, mode), kFileOk) << path;
            f.Write(content.data(), int(content.size()), 1);
            ASSERT_EQ(f.Close(), 0);
        }

        static std::string Get(const char* path, int* result = nullptr)
        {
            File f;
            int r = f.Open(path, kFileReadDetect);
            if (result)
                *result = r;
            if (r != kFileOk)
                return "<missing>";
            // The buffer is 100 bytes larger than the reported size, so a file that delivers more
            // than it claims shows up as extra content instead of being cut to fit.
            std::string out(size_t(f.Size()) + 100, 0);
            out.resize(size_t(f.Read(out.data(), int(out.size()), 1)));
            return out;
        }
    };
}

TEST_F(ArchiveFixture, NewArchiveAndEntries)
{
    File::SetSubst("arc", dir.Path("new.qa").c_str(), true);
    EXPECT_EQ(dir.Read("new.qa"), Info(258)) << "a new archive is 44 bytes";

    const std::string plain = "plain entry";
    const std::string packed(40000, 'z');
    Put("arc:a.txt", plain, kFileWrite | kFileCreate);
    Put("arc:dir/b.bin", packed, kFileWriteCompressed | kFileCreate);
    Put("arc:a.txt", "second copy", kFileWrite | kFileCreate);

    const std::string raw = dir.Read("new.qa");
    size_t at = 44;
    ASSERT_EQ(raw.substr(at, 4), "FIL ");
    // For the 11 bytes of plain content this is 299, so the next chunk starts at 44 + 8 + 299 =
    // 351.
    EXPECT_EQ(WordAt(raw, at + 4), 288 + plain.size());
    EXPECT_STREQ(raw.c_str() + at + 8, "a.txt");
    EXPECT_EQ(WordAt(raw, at + 8 + 260), plain.size());
    EXPECT_EQ(WordAt(raw, at + 8 + 268), ComputeCrc32(plain.data(), plain.size()));
    // The tail is taken from the file itself, so this compares only the bytes right after the
    // record with the plain content.
    EXPECT_EQ(raw.substr(at + 8 + 288), plain + raw.substr(at + 8 + 288 + plain.size()));
    at += 8 + 288 + plain.size();
    ASSERT_EQ(raw.substr(at, 4), "FIL ");
    EXPECT_EQ(std::uint8_t(raw[at + 8 + 284]), 0x80) << "compressed entries are marked";
    EXPECT_EQ(raw.substr(at + 8 + 288, 4), "CFIL");
    // The magic is followed by one more word and then the unpacked size, at offset 8 of the stored
    // data.
    EXPECT_EQ(WordAt(raw, at + 8 + 288 + 8), packed.size());
    // The checksum covers the unpacked content, although the entry is stored compressed.
    EXPECT_EQ(WordAt(raw, at + 8 + 268), ComputeCrc32(packed.data(), packed.size()));
    // The packed length is not known beforehand, so the step to the next entry uses the chunk size
    // read from the file.
    at += 8 + WordAt(raw, at + 4);
    EXPECT_EQ(raw.substr(at, 4), "FIL ") << "writing a name again appends a second entry";
    // The third entry holds the 11 bytes of "second copy" and must end exactly at the end of the
    // file.
    EXPECT_EQ(at + 8 + 288 + 11, raw.size());

    // Lookup ignores letter case and, in the next check, takes a backslash for a slash.
    EXPECT_EQ(Get("arc:A.TXT"), plain) << "the first entry of a name wins";
    EXPECT_EQ(Get("arc:DIR\\B.BIN"), packed);
    int result = 0;
    EXPECT_EQ(Get("arc:dir", &result), "<missing>") << "a folder has no content";
    EXPECT_EQ(result, kFileOpenFailed);
    std::int64_t time = 0;
    EXPECT_TRUE(File::GetTime("arc:a.txt", time));
    EXPECT_EQ(time, 0);
    EXPECT_FALSE(File::Delete("arc:a.txt")) << "archives only grow";

    // Reopened from disk: everything is read from the file again.
    FileSubstList::RemoveAll();
    File::SetSubst("arc", dir.Path("new.qa").c_str(), false);
    EXPECT_EQ(Get("arc:dir/b.bin"), packed);
    File f;
    EXPECT_EQ(f.Open("arc:c.txt", kFileWrite | kFileCreate), kFileOpenFailed) << "read-only archive";
}

TEST_F(ArchiveFixture, SearchingListsEntriesAndFolders)
{
    File::SetSubst("tex", dir.Path("t.qa").c_str(), true);
    for (const char* name : {"tex/a.tga", "tex/b.tga", "top.txt", "tex/sub/c.tga"})
        Put((std::string("tex:") + name).c_str(), name, kFileWrite | kFileCreate);

    struct Case
    {
        const char* pattern;
        std::vector<std::string> names;
        std::vector<int> attributes;
    };
    // Folders are not stored: they follow from the slashes in entry names and are reported with
    // 0x11. A search lists one level only, so "tex" appears once for the three entries below it,
    // and "tex/sub/c.tga" shows up under tex as "sub".
    const Case cases[] = {
        {"tex:*", {"tex", "top.txt"}, {0x11, 0}},
        {"tex:tex/*.tga", {"a.tga", "b.tga"}, {0, 0}},
        {"tex:TEX/*", {"a.tga", "b.tga", "sub"}, {0, 0, 0x11}},
        {"tex:*.txt", {"top.txt"}, {0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> names;
        std::vector<int> attributes;
        File::Find find;
        for (bool more = find.Open(c.pattern); more; more = find.Next())
        {
            names.push_back(find.GetEntry().name);
            attributes.push_back(find.GetEntry().attributes);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(attributes, c.attributes);
    }
}

TEST_F(ArchiveFixture, CursorsSeeEveryEntryOnce)
{
    File::SetSubst("cur", dir.Path("c.qa").c_str(), true);
    for (int i = 0; i < 5; ++i)
        Put(("cur:e" + std::to_string(i)).c_str(), std::to_string(i), kFileWrite | kFileCreate);
    for (int round = 0; round < 2; ++round)
    {
        // First with an empty cache (a fresh target), then with everything cached.
        if (round == 0)
        {
            FileSubstList::RemoveAll();
            File::SetSubst("cur", dir.Path("c.qa").c_str(), false);
        }
        auto* archive = static_cast<FileSubArchive*>(FileSubstList::FindSubst("cur")->GetTargets().front());
        int first = archive->AcquireCursor(), second = archive->AcquireCursor();
        EXPECT_NE(first, second);
        std::vector<std::string> a, b;
        FileEntryRecord record;
        // The first cursor is asked 8 times for 5 entries, so its last 3 calls must find nothing.
        // The second is asked on steps 1, 3, 5 and 7, gets e0 to e3, and collects e4 in the loop
        // below; a position shared between them would make both lists come out short.
        for (int step = 0; step < 8; ++step)
        {
            if (archive->FindEntry(first, record, "*", true))
                a.push_back(record.name);
            if (step % 2 && archive->FindEntry(second, record, "*", true))
                b.push_back(record.name);
        }
        while (archive->FindEntry(second, record, "*", true))
            b.push_back(record.name);
        const std::vector<std::string> all = {"e0", "e1", "e2", "e3", "e4"};
        EXPECT_EQ(a, all);
        EXPECT_EQ(b, all);
        archive->ReleaseCursor(first);
        archive->ReleaseCursor(second);
        EXPECT_FALSE(archive->FindEntry(first, record, "*", true)) << "a free cursor finds nothing";
        // The cursor taken here is not released, so it is still in use in round 1, which keeps the
        // same archive object.
        EXPECT_EQ(archive->AcquireCursor(), first) << "free cursors are reused";
    }
}

TEST_F(ArchiveFixture, OldVersionEntries)
{
    // Version 257: compressed entries carry only the magic before their blocks.
    const std::string content(3000, 'k');
    // The output buffer is as long as the input, and the check below makes sure that the encoded
    // block is really shorter.
    std::string coded(content.size(), '\0');
    int n = BlockEncode(coded.data(), content.data(), int(content.size()));
    ASSERT_LT(n, int(content.size()));
    // One block holds all 3000 bytes: its encoded length in two bytes, low byte first, then the
    // data, directly after the magic.
    std::string stored = "CFIL" + std::string{char(n), char(n >> 8)} + coded.substr(0, size_t(n));
    dir.Write("old.qa", Info(257) + Entry("k.txt", stored, 3000, 0x80));
    File::SetSubst("old", dir.Path("old.qa").c_str(), true);
    EXPECT_EQ(Get("old:k.txt"), content);

    // Entries added to it keep its form.
    Put("old:new.txt", std::string(5000, 'n'), kFileWriteCompressed | kFileCreate);
    const std::string raw = dir.Read("old.qa");
    // This finds the start of the name field, which is also the start of the record, so the stored
    // data begins 288 bytes on.
    size_t at = raw.rfind("new.txt");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(raw.substr(at + 288, 4), "CFIL");
    // Block data follows the magic directly in this form, so no version word may stand here.
    EXPECT_NE(raw.substr(at + 288 + 4, 4), Word(257));
    EXPECT_EQ(Get("old:new.txt"), std::string(5000, 'n'));
}

TEST_F(ArchiveFixture, DamagedArchivesAreSkippedNotTrusted)
{
    const std::string good = Entry("good.txt", "good", 4, 0);
    struct Case
    {
        const char* name;
        std::string bytes;
        bool available;
        bool goodFound;
    };
    // Damage behind good.txt must not hide it, while a bad first entry does, since the entries
    // after it are not reached. Where the header itself is wrong the target is not available at
    // all. A chunk size of 100 or 7 is below the 288 bytes of a record. As a signed 32-bit number
    // 0xFFFFFFF0 is -16, so a reader that skipped by it as signed would step backwards.
    const Case cases[] = {
        {"entry chunk shorter than a record", Info(258) + good + Entry("x", "", 0, 0, 100), true, true},
        {"name without a terminator", Info(258) + good + Entry(std::string(260, 'n'), "abc", 3, 0), true, true},
        {"chunk past the end of the file", Info(258) + good + Entry("x", "abc", 3, 0, 5000), true, true},
        {"plain entry larger than its bytes", Info(258) + good + Entry("x", "abc", 300, 0), true, true},
        {"cut inside a record", Info(258) + good + Entry("x", "abc", 3, 0).substr(0, 100), true, true},
        {"damaged entry first", Info(258) + Entry("x", "", 0, 0, 7) + good, true, false},
        {"wrong version", "ARCH" + std::string("INFO") + Word(32) + Word(0x41524330) + Word(300) +
                              std::string(24, '\0') + good, false, false},
        {"wrong magic", "ARCX" + Info(258).substr(4) + good, false, false},
        {"no info chunk", "ARCH" + good, false, false},
        {"huge chunk before info", "ARCHJUNK" + Word(0xFFFFFFF0) + Info(258).substr(4), false, false},
        {"empty file", "", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The old substitution goes first, so that mounting reads the new bytes and not what was
        // kept from the previous case.
        FileSubstList::RemoveAll();
        dir.Write("bad.qa", c.bytes);
        File::SetSubst("bad", dir.Path("bad.qa").c_str(), false);
        EXPECT_EQ(FileSubstList::FindSubst("bad")->GetTargets().front()->IsAvailable(), c.available);
        EXPECT_EQ(Get("bad:good.txt"), c.goodFound ? "good" : "<missing>");
        EXPECT_EQ(Get("bad:x"), "<missing>");
        File::Find find;
        // The body is empty because the point is that listing a damaged archive comes to an end.
        for (bool more = find.Open("bad:*"); more; more = find.Next())
        {
        }
    }
    // A writable archive that exists but is invalid is left alone, not recreated.
    FileSubstList::RemoveAll();
    dir.Write("bad.qa", "not an archive");
    File::SetSubst("bad", dir.Path("bad.qa").c_str(), true);
    EXPECT_EQ(dir.Read("bad.qa"), "not an archive");
}

TEST_F(ArchiveFixture, EngineVersionStrings)
{
    // These strings are pinned exactly, so a change of version or build has to be made here as
    // well.
    EXPECT_STREQ(GetEngineVersion(), "2.0a");
    EXPECT_STREQ(GetBuildNumber(), "74.1");
    EXPECT_STREQ(GetBuildRevision(), "39091");
}

TEST_F(ArchiveFixture, FailedAppendLeavesNoEntry)
{
    File::SetSubst("full", dir.Path("full.qa").c_str(), true);
    Put("full:first.bin", std::string(2000, 'f'), kFileWrite | kFileCreate);
    const std::string before = dir.Read("full.qa");

    // The file size limit lets the temporary take the entry but not the archive grow by it.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the size limit; ignored, it lets the
    // write fail with an error that the archive can handle.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // The archive is 44 + 8 + 288 + 2000 = 2340 bytes, so the limit is 3340. The 2500 bytes of
    // content fit under it, but the archive would need 2340 + 296 + 2500 = 5136. Only the soft
    // limit is lowered, so it can be raised again afterwards without privileges.
    limited.rlim_cur = before.size() + 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int closed;
    {
        File f;
        ASSERT_EQ(f.Open("full:second.bin", kFileWrite | kFileCreate), kFileOk);
        f.Write(std::string(2500, 's').data(), 2500, 1);
        // Opening and writing succeed; the failure comes out only here, where the entry is added
        // to the archive.
        closed = f.Close();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(closed, kFileCloseFailed);
    EXPECT_EQ(dir.Read("full.qa"), before) << "the archive is cut back to where the entry began";
    EXPECT_EQ(Get("full:second.bin"), "<missing>");
    EXPECT_EQ(Get("full:first.bin"), std::string(2000, 'f'));
    // The archive must still take new entries after the failed one.
    Put("full:third.bin", "after", kFileWrite | kFileCreate);
    EXPECT_EQ(Get("full:third.bin"), "after");
}

TEST_F(ArchiveFixture, EntryNamesFillTheirFieldAndNoMore)
{
    // An entry's name is kept in a 260-byte field of its record, whatever the length of a path: names up to 259
    // bytes go in whole, in the archive's fixed layout; a longer one is refused and adds nothing.
    std::string deep;
    // Each round adds 101 bytes until the folder's path has at least 400, so the path on disk is
    // far longer than the 260-byte name field and must not count towards it.
    while (dir.Path(deep).size() < 400)
        deep += std::string(100, 'd') + "/";
    std::filesystem::create_directories(dir.Path(deep));
    File::SetSubst("arc", dir.Path(deep + "names.qa").c_str(), true);
    // 200 + 1 + 58 = 259 bytes, which leaves one byte of the field for the terminator.
    const std::string longest = std::string(200, 'a') + "/" + std::string(58, 'b');
    Put(("arc:" + longest).c_str(), "whole", kFileWrite | kFileCreate);
    const std::string raw = dir.Read(deep + "names.qa");
    ASSERT_EQ(raw.size(), 44 + 8 + 288 + 5u);
    EXPECT_EQ(raw.substr(44 + 8, 260), longest + '\0');
    EXPECT_EQ(WordAt(raw, 44 + 8 + 260), 5u);
    EXPECT_EQ(Get(("arc:" + longest).c_str()), "whole");
    File::Find find;
    ASSERT_TRUE(find.Open(("arc:" + std::string(200, 'a') + "/*").c_str()));
    // A search gives the name within the folder, without the 200-byte part before the slash.
    EXPECT_EQ(find.GetEntry().name, std::string(58, 'b'));
    find.Close();

    File f;
    // One more letter makes 260 bytes and leaves no room for the terminator, so the name is
    // refused on opening, before anything is written.
    EXPECT_EQ(f.Open(("arc:" + longest + "c").c_str(), kFileWrite | kFileCreate), kFileOpenFailed);
    EXPECT_EQ(dir.Read(deep + "names.qa"), raw);
}
