/*
 * Tests File on real files in a temporary folder: opening modes, packed and plain reading,
 * seeking, buffered writing, text and string formats, damaged input and the static path
 * operations. The helpers write a file through File and read it back, or read the raw bytes
 * through TempFolder when the format on disk matters. A packed file is a 12-byte header followed
 * by blocks, each with a two-byte size word, and it gets this form when the file is closed.
 * Opening and closing report result codes, whereas misuse and damage met later raise FileEx, whose
 * reason ReasonOf turns into a string to compare.
 */
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qov;
using QovTest::TempFolder;

namespace
{
    constexpr std::uint32_t kRead = kFileReadDetect;
    constexpr std::uint32_t kWritePacked = kFileWriteCompressed | kFileCreate;

    std::string Pattern(size_t n, std::uint32_t seed)
    {
        // Text-like runs with some noise: compresses, but not into nothing.
        std::string out;
        out.reserve(n);
        // The same size and seed give the same text, so content can be rebuilt for comparison at
        // any time.
        std::uint32_t s = seed;
        while (out.size() < n)
        {
            s = s * 1103515245u + 12345u;
            // About one step in seven adds a noise byte and the others add the word, cut short if
            // fewer than seven bytes are still wanted.
            if ((s >> 16) % 7 == 0)
                out.push_back(char(s >> 24));
            else
                out.append("girder ", 0, std::min<size_t>(7, n - out.size()));
        }
        out.resize(n);
        return out;
    }

    void WriteWith(const std::string& path, std::uint32_t mode, const std::string& content)
    {
        File f;
        ASSERT_EQ(f.Open(path.c_str(), mode), kFileOk);
        ASSERT_EQ(f.Write(content.data(), int(content.size()), 1), int(content.size()));
        // Closing is checked as well, because a packed file is compressed at that moment and could
        // still fail there.
        ASSERT_EQ(f.Close(), 0);
    }

    // The step sets the size of each read, so callers can stay below the block size or go beyond
    // it. A damaged file makes Read throw through this function to the caller.
    std::string ReadAll(const std::string& path, int step = 1000)
    {
        File f;
        EXPECT_EQ(f.Open(path.c_str(), kRead), kFileOk);
        std::string out;
        std::string piece(size_t(step), 0);
        for (int n; (n = f.Read(piece.data(), step, 1)) > 0;)
            out.append(piece, 0, size_t(n));
        return out;
    }

    // Only FileEx is turned into text; another exception type passes through and fails the test.
    std::string ReasonOf(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const FileEx& e)
        {
            return e.GetReason();
        }
        return "no exception";
    }

    // The process's peak resident size in MiB: a reader that sizes a buffer from a damaged length raises it.
    long PeakMiB()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // Linux reports this value in KiB. It is a high-water mark that does not fall again, so
        // callers compare it before and after one operation.
        return usage.ru_maxrss / 1024;
    }

    // A compressed file stating `length` bytes whose blocks hold only "0123456789" and then zero padding, enough
    // stored bytes for the opening check to let the stated length pass.
    std::string LyingCompressed(std::uint32_t length)
    {
        // The length is given because the text contains zero bytes. After the tag come 01 01 00
        // 00, the version word 257 with its low byte first.
        std::string bytes("CFIL\x01\x01\x00\x00", 8);
        bytes.append(reinterpret_cast<const char*>(&length), 4);
        // The size word 0x800A marks a stored block of ten bytes. The literal is split in two so
        // that the digits are not read as part of the hex escape.
        bytes.append("\x0A\x80" "0123456789", 12);
        // Three bytes for each started block of 16384. A length of 0x7FFFFFF0 needs 131072 blocks,
        // so 393216 bytes follow the header, exactly the minimum the opening check accepts.
        bytes.resize(12 + std::size_t(length) / 16384 * 3 + 3, '\0');
        return bytes;
    }
}

TEST(File, OpenResults)
{
    TempFolder dir;
    dir.Write("short", "abc");
    dir.Write("plain20", std::string(20, 'p'));
    WriteWith(dir.Path("packed"), kWritePacked, "hello hello hello");

    struct Case
    {
        const char* name;
        std::uint32_t mode;
        int result;
        int readKind; // after a successful open
    };
    // In the last column 2 means plain reading and 3 unpacking; the 0 beside a failed open is not
    // compared. Writing to a packed file is refused if its header is looked at, but kFileReadPlain
    // skips that look and treats the packed bytes as ordinary content.
    const Case cases[] = {
        {"short", kFileReadDetect, kFileOk, 2},
        {"short", kFileReadCompressed, kFileOk, 2}, // shorter than the header: plain whatever was asked
        {"plain20", kFileReadCompressed, kFileNotCompressed, 0},
        {"plain20", kFileReadDetect, kFileOk, 2},
        {"packed", kFileReadDetect, kFileOk, 3},
        {"packed", kFileReadDetect | kFileWrite, kFileCompressedForWrite, 0},
        {"packed", kFileReadCompressed | kFileWrite, kFileCompressedForWrite, 0},
        {"packed", kFileReadPlain | kFileWrite, kFileOk, 2}, // no probe: plain bytes
        {"missing", kFileReadDetect, kFileOpenFailed, 0},
        {"short", kFileWrite | kFileCreateNew, kFileExists, 0},
        {"short", kFileReadDetect | kFileReservedUnsupported, kFileModeNotSupported, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        File f;
        EXPECT_EQ(f.Open(dir.Path(c.name).c_str(), c.mode), c.result);
        EXPECT_EQ(f.IsOpen(), c.result == kFileOk);
        if (c.result == kFileOk)
        {
            EXPECT_EQ(f.GetReadKind(), c.readKind);
        }
    }

    File f;
    ASSERT_EQ(f.Open(dir.Path("short").c_str(), kFileReadCompressed), kFileOk);
    char got[8] = {};
    // Read returns the bytes it got, not the bytes asked for. The buffer starts zeroed, so the
    // three bytes form a terminated string.
    EXPECT_EQ(f.Read(got, 8, 1), 3);
    EXPECT_STREQ(got, "abc");
    EXPECT_EQ(f.Open(dir.Path("short").c_str(), kRead), kFileAlreadyOpen);
    f.Close();
    EXPECT_EQ(f.Open(dir.Path("short").c_str(), kRead), kFileOk) << "a closed file object is reusable";
}

// Only regular files open: a FIFO with no writer would block the open or the first read for ever, and a folder
// has no content. Reached both as a plain path and through a folder substitution.
TEST(File, OnlyRegularFilesOpen)
{
    TempFolder dir;
    ASSERT_EQ(::mkfifo(dir.Path("pipe.level").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path("folder"));
    File::SetSubst("FifoTest", dir.Path().c_str(), true);
    // The loop uses only non-fatal checks, so the removal of the substitution below is reached
    // even after a mismatch.
    for (const std::string& path : {dir.Path("pipe.level"), dir.Path("folder"), std::string("FifoTest:pipe.level"),
                                    std::string("FifoTest:folder")})
        for (std::uint32_t mode : {std::uint32_t(kFileReadDetect), std::uint32_t(kFileReadPlain), kFileWrite | kFileReadPlain})
        {
            SCOPED_TRACE(path + " mode " + std::to_string(mode));
            File f;
            EXPECT_NE(f.Open(path.c_str(), mode), kFileOk);
            EXPECT_FALSE(f.IsOpen());
        }
    // The substitution list belongs to the whole process and this test has no fixture to clear it.
    File::SetSubst("FifoTest", nullptr, false);
}

TEST(File, CompressedRoundTrips)
{
    TempFolder dir;
    // Empty, tiny, and one byte on either side of the 16384-byte block. 70000 makes four full
    // blocks and a last one of 4464 bytes.
    const size_t sizes[] = {0, 1, 100, 16383, 16384, 16385, 70000};
    for (size_t size : sizes)
    {
        SCOPED_TRACE(size);
        const std::string content = Pattern(size, std::uint32_t(size));
        WriteWith(dir.Path("c"), kWritePacked, content);
        const std::string raw = dir.Read("c");
        ASSERT_GE(raw.size(), 12u);
        EXPECT_EQ(raw.substr(0, 4), "CFIL");
        std::uint32_t version, length;
        std::memcpy(&version, raw.data() + 4, 4);
        std::memcpy(&length, raw.data() + 8, 4);
        EXPECT_EQ(version, 257u);
        EXPECT_EQ(length, size);
        if (size == 0)
        {
            // Empty content has no blocks at all, just the header.
            EXPECT_EQ(raw.size(), 12u);
        }
        // Small pieces are left out, since the header and block words can outweigh what packing
        // saves.
        if (size > 1000)
        {
            EXPECT_LT(raw.size(), size);
        }
        EXPECT_EQ(ReadAll(dir.Path("c"), 1000), content);
        EXPECT_EQ(ReadAll(dir.Path("c"), 40000), content) << "reads past the buffer";
    }
    // Incompressible content is stored block by block.
    std::string noise(20000, 0);
    std::uint32_t s = 1;
    for (char& c : noise)
        c = char((s = s * 1664525u + 1013904223u) >> 24);
    WriteWith(dir.Path("n"), kWritePacked, noise);
    const std::string raw = dir.Read("n");
    // The first block word, low byte first: the stored flag 0x8000 over the size of a full block,
    // 0x4000.
    EXPECT_EQ(std::uint8_t(raw[12]) | std::uint8_t(raw[13]) << 8, 0xC000);
    EXPECT_EQ(ReadAll(dir.Path("n")), noise);
}

TEST(File, SeekingPlainAndCompressed)
{
    TempFolder dir;
    const std::string content = Pattern(60000, 3);
    dir.Write("plain", content);
    WriteWith(dir.Path("packed"), kWritePacked, content);
    dir.Write("hundred", std::string(100, 'h'));

    File h;
    ASSERT_EQ(h.Open(dir.Path("hundred").c_str(), kRead), kFileOk);
    // With origin 2 the offset counts back from the end, so 10 gives 90; lseek would need -10 for
    // that.
    EXPECT_EQ(h.Seek(10, 2), 90);
    // An unknown origin returns -1 and leaves the position alone, as the Tell below confirms.
    EXPECT_EQ(h.Seek(5, 3), -1);
    EXPECT_EQ(h.Tell(), 90);

    for (const char* name : {"plain", "packed"})
    {
        SCOPED_TRACE(name);
        File f;
        ASSERT_EQ(f.Open(dir.Path(name).c_str(), kRead), kFileOk);
        // Forward, backward, inside the buffered block, across blocks, after a read past the buffer, at the end.
        struct Step
        {
            int offset, origin, read;
        };
        // Relative steps depend on the ones before. The second seeks from 20010 to 20110; the
        // third reads from 5 to 30005, so -7 lands on 29998. 49152 is the start of the fourth
        // block, and reading two bytes at 16383 crosses from the first block into the second.
        const Step steps[] = {{20000, 0, 10}, {100, 1, 20},   {5, 0, 30000}, {-7, 1, 3},  {16384, 0, 1},
                              {0, 2, 5},      {1, 2, 5},      {40000, 0, 17000}, {49152, 0, 2}, {16383, 0, 2}};
        for (const Step& step : steps)
        {
            // Works out the target before the seek, since Tell has to give the position left by
            // the previous step.
            int expected = step.origin == 0 ? step.offset
                           : step.origin == 1 ? f.Tell() + step.offset
                                              : int(content.size()) - step.offset;
            ASSERT_EQ(f.Seek(step.offset, step.origin), expected);
            std::string got(size_t(step.read), 0);
            int n = f.Read(got.data(), step.read, 1);
            got.resize(size_t(n));
            // Substr also stops at the end of the content, so the expected text is empty at 60000
            // and one byte long at 59999.
            EXPECT_EQ(got, content.substr(size_t(expected), size_t(step.read))) << "at " << expected;
        }
    }

    File w;
    ASSERT_EQ(w.Open(dir.Path("w").c_str(), kWritePacked), kFileOk);
    EXPECT_EQ(ReasonOf([&] { w.Seek(0, 0); }), "Seek() Can't seek writing compressed file");
}

TEST(File, BufferedWritesAndOverwrites)
{
    TempFolder dir;
    const std::string content = Pattern(50000, 9);
    {
        File f;
        ASSERT_EQ(f.Open(dir.Path("w").c_str(), kFileWrite | kFileReadPlain | kFileCreate), kFileOk);
        size_t done = 0;
        // Sizes well below, equal to and above 16384, in mixed order. They add up to 41395 bytes,
        // and the write after the loop adds the remaining 8605.
        for (int piece : {1, 7, 20000, 3, 16384, 5000})
        {
            EXPECT_EQ(f.Write(content.data() + done, piece, 1), piece);
            done += size_t(piece);
        }
        f.Write(content.data() + done, int(content.size() - done), 1);
        EXPECT_EQ(f.Size(), 50000);
        // Overwrite inside, read in the middle of the buffer, then write a large piece there.
        f.Seek(100, 0);
        f.Write("XYZ", 3, 1);
        char got[4] = {};
        f.Seek(99, 0);
        // Reads across the edge of the bytes just overwritten: one old byte, then the three new
        // ones, before the file has been closed.
        EXPECT_EQ(f.Read(got, 4, 1), 4);
        EXPECT_EQ(std::string(got, 4), content.substr(99, 1) + "XYZ");
        f.Seek(30000, 0);
        // Moves the position to 30002. The write has to start there and not at the point up to
        // which the buffer had read ahead.
        f.Read(got, 2, 1);
        f.Write(std::string(20000, 'L').data(), 20000, 1);
        // 30002 + 20000 is two bytes past the old end, so this write overwrites and also lengthens
        // the file.
        EXPECT_EQ(f.Tell(), 50002);
        EXPECT_EQ(f.Close(), 0);
    }
    std::string expected = content;
    expected.replace(100, 3, "XYZ");
    // Only 19998 bytes are left after offset 30002, so the replacement grows the string to 50002
    // just as the file grew.
    expected.replace(30002, 20000, std::string(20000, 'L'));
    EXPECT_EQ(dir.Read("w"), expected);

    // Appending to an existing file, and writing into one opened without truncation.
    WriteWith(dir.Path("w"), kFileWrite | kFileAppend, "tail");
    EXPECT_EQ(dir.Read("w"), expected + "tail");
    // Without kFileCreate the file is not emptied: only its first four bytes change and the
    // appended tail stays.
    WriteWith(dir.Path("w"), kFileWrite, "head");
    EXPECT_EQ(dir.Read("w"), "head" + expected.substr(4) + "tail");
    File f;
    ASSERT_EQ(f.Open(dir.Path("w").c_str(), kFileWrite), kFileOk);
    EXPECT_EQ(f.Size(), int(expected.size()) + 4);
}

TEST(File, MisuseThrowsWithItsReason)
{
    TempFolder dir;
    dir.Write("r", "abc");
    // Three objects in the states the calls have to tell apart; the first is never opened.
    File closed, readOnly, writeOnly;
    ASSERT_EQ(readOnly.Open(dir.Path("r").c_str(), kRead), kFileOk);
    ASSERT_EQ(writeOnly.Open(dir.Path("w").c_str(), kFileWrite | kFileCreate), kFileOk);
    char b[4];
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { closed.Read(b, 1, 1); }, "Read() File is not open"},
        {[&] { writeOnly.Read(b, 1, 1); }, "Read() File not open for reading"},
        {[&] { closed.Write(b, 1, 1); }, "Write() File not open"},
        {[&] { readOnly.Write(b, 1, 1); }, "Write() File not open for writing"},
    };
    for (const auto& [action, reason] : cases)
        EXPECT_EQ(ReasonOf(action), reason);
    try
    {
        closed.Read(b, 1, 1);
    }
    catch (const FileEx& e)
    {
        // GetFile names the source file that raised the exception, not the file being read.
        EXPECT_STREQ(e.GetFile(), "Src/Qov/KernelStandard/File");
        EXPECT_STREQ(e.GetClass(), "File");
    }
}

TEST(File, DamagedCompressedFilesAreErrors)
{
    TempFolder dir;
    const std::string content = Pattern(40000, 5);
    WriteWith(dir.Path("good"), kWritePacked, content);
    const std::string good = dir.Read("good");

    // Takes the string by value and returns a changed copy, so good stays intact for the next
    // case. The word is stored low byte first.
    auto wordAt = [](std::string s, size_t at, std::uint16_t word) {
        s[at] = char(word & 0xFF);
        s[at + 1] = char(word >> 8);
        return s;
    };
    // The low 15 bits of the first block word are the size of the coded block; the top bit is the
    // stored flag and is masked off.
    const size_t firstBlock = std::uint8_t(good[12]) | (std::uint8_t(good[13]) & 0x7F) << 8;
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // Offset 12 holds the first block word and 14 its first coded byte. The second cut leaves one
    // byte of the next block word. 0xFFFF claims a stored block of 32767 bytes, and 0x4000 a coded
    // block of 16384, although coding has to make a block smaller. 0x0101 overwrites the start of
    // the first block's pair table.
    const Case cases[] = {
        {"cut in a block", good.substr(0, good.size() - 10), "ReadNext() Failed to read compressed block"},
        {"cut before a block word", good.substr(0, 12 + 2 + firstBlock + 1), "ReadNext() Failed to read block size"},
        {"stored block longer than a block", wordAt(good, 12, 0xFFFF), "ReadNext() Failed to read uncompressed block"},
        {"coded block as long as a block", wordAt(good, 12, 0x4000), "ReadNext() Failed to read compressed block"},
        {"coded bytes scrambled", wordAt(good, 14, 0x0101), "ReadNext() Failed to read compressed block"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dir.Write("bad", c.bytes);
        EXPECT_EQ(ReasonOf([&] { ReadAll(dir.Path("bad"), 100000); }), c.reason);
    }

    // A stated length the stored blocks cannot hold (each gives at most 16384 bytes and takes at least three)
    // is refused at opening: readers size their buffers from it.
    for (std::uint32_t length : {3u * 16384u + 1u, 0x7FFFFFFFu, 0x80000000u})
    {
        std::string bad = good.substr(0, 12 + 9);
        std::memcpy(bad.data() + 8, &length, 4);
        dir.Write("bad", bad);
        File f;
        EXPECT_EQ(f.Open(dir.Path("bad").c_str(), kRead), kFileHeaderReadError) << length;
    }
    {
        std::string most = good.substr(0, 12 + 9);
        const std::uint32_t length = 3u * 16384u;
        std::memcpy(most.data() + 8, &length, 4);
        dir.Write("most", most);
        File f;
        // Opening only weighs the stated length against the file size. Whether the blocks
        // themselves can be unpacked shows when they are read.
        EXPECT_EQ(f.Open(dir.Path("most").c_str(), kRead), kFileOk);
    }

    // Random damage anywhere after the header: an error or wrong bytes, never a crash.
    std::uint32_t s = 77;
    for (int round = 0; round < 40; ++round)
    {
        std::string bad = good;
        for (int k = 0; k < 3; ++k)
        {
            s = s * 1664525u + 1013904223u;
            // The position starts at 12, so the header survives and the damage is met while
            // reading, not at opening.
            bad[12 + (s >> 8) % (bad.size() - 12)] = char(s >> 24);
        }
        dir.Write("bad", bad);
        // FileEx is an accepted outcome here and wrong content is not checked; a different
        // exception would still fail the test.
        try
        {
            ReadAll(dir.Path("bad"), 5000);
        }
        catch (const FileEx&)
        {
        }
    }
}

TEST(File, CompressOnCloseFailureKeepsThePlainFile)
{
    TempFolder dir;
    // Every temporary name this process could use is taken, so the compressed form cannot be written.
    char first[32];
    // Asks for one real name to learn its first two fields, then varies only the two-digit
    // counter. This works as long as later names in the process keep those two fields.
    MakeTemporaryName(first, sizeof first);
    unsigned pid = 0, word = 0, next = 0;
    ASSERT_EQ(std::sscanf(first, ".%08X.%08X.T%02X", &pid, &word, &next), 3);
    for (int counter = 0; counter < 256; ++counter)
    {
        char name[32];
        std::snprintf(name, sizeof name, ".%08X.%08X.T%02X", pid, word, unsigned(counter));
        // A folder under each of the 256 names keeps a file of that name from being created.
        std::filesystem::create_directory(dir.Path(name));
    }
    File f;
    ASSERT_EQ(f.Open(dir.Path("level.cfg").c_str(), kWritePacked), kFileOk);
    f.Write("plain words", 11, 1);
    // Close reports the failure but still closes the object. The content was written plain first
    // and is packed into a second file, so the plain one is what remains.
    EXPECT_EQ(f.Close(), kFileCloseFailed);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(dir.Read("level.cfg"), "plain words");
}

TEST(File, TextLines)
{
    TempFolder dir;
    dir.Write("a.txt", "first line\nsecond line that is long\nlast");
    File f;
    ASSERT_EQ(f.Open(dir.Path("a.txt").c_str(), kRead), kFileOk);
    f.DetectByteOrderMark();
    EXPECT_EQ(f.GetTextMode(), 1);
    char line[12];
    // The line is exactly ten bytes long and fills the length - 2 bytes available; its newline is
    // not returned, and the next call does not see it either.
    EXPECT_EQ(f.ReadText(line, sizeof line), 10);
    EXPECT_STREQ(line, "first line");
    // With no room for text the call returns 0 and uses up nothing. The end of the file also gives
    // 0, so a caller with too small a buffer cannot tell the two apart.
    EXPECT_EQ(f.ReadText(line, 1), 0);
    EXPECT_EQ(f.ReadText(line, 12), 10) << "a long line gives length - 2 bytes";
    EXPECT_STREQ(line, "second lin");
    EXPECT_EQ(f.ReadText(line, 12), 4) << "and the next call starts on the following line";
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(f.ReadText(line, 12), 0);
    f.Close();

    // UTF-16 with a byte order mark, written through the file's own text mode.
    {
        File w;
        ASSERT_EQ(w.Open(dir.Path("u.txt").c_str(), kFileWrite | kFileCreate, 2), kFileOk);
        // The mark is written by hand as raw bytes; the mode 2 passed to Open only affects
        // WriteText.
        w.Write("\xFF\xFE", 2, 1);
        // The result counts bytes in the file: seven characters of two bytes each make 14.
        EXPECT_EQ(w.WriteText("caf\xE9 \x80\n"), 14);
        EXPECT_EQ(w.WriteText("two\n"), 8);
        EXPECT_EQ(w.WriteText(""), 0);
    }
    ASSERT_EQ(f.Open(dir.Path("u.txt").c_str(), kRead), kFileOk);
    f.DetectByteOrderMark();
    EXPECT_EQ(f.GetTextMode(), 2);
    char text[32];
    EXPECT_EQ(f.ReadText(text, sizeof text), 7);
    // The byte 0x80 comes back unchanged after being stored as UTF-16. Here the newline fits and
    // is part of the returned line.
    EXPECT_STREQ(text, "caf\xE9 \x80\n");
    EXPECT_EQ(f.ReadText(text, sizeof text), 4);
    EXPECT_STREQ(text, "two\n");
}

TEST(File, PooledStrings)
{
    TempFolder dir;
    const PooledString name("Suspension Bridge"), empty;
    {
        File w;
        ASSERT_EQ(w.Open(dir.Path("s").c_str(), kFileWrite | kFileCreate), kFileOk);
        w.WriteString(name);
        w.WriteString(empty);
        // A wide string: bit 30 marks UTF-16, the low bits count bytes.
        const std::uint8_t wide[] = {6, 0, 0, 0x40, 'a', 0, 0xAC, 0x20, 'b', 0};
        w.Write(wide, sizeof wide, 1);
        // Announces 65535 bytes with none left in the file, which the last ReadString has to
        // refuse.
        const std::uint8_t tooLong[] = {0xFF, 0xFF, 0, 0};
        w.Write(tooLong, sizeof tooLong, 1);
    }
    File r;
    ASSERT_EQ(r.Open(dir.Path("s").c_str(), kRead), kFileOk);
    // Starts with other text, so the reads below show that the old value is replaced, by an empty
    // string too.
    PooledString got("something");
    ASSERT_TRUE(r.ReadString(got));
    EXPECT_EQ(got, name) << "the same handle";
    ASSERT_TRUE(r.ReadString(got));
    EXPECT_EQ(got.Length(), 0u);
    ASSERT_TRUE(r.ReadString(got));
    // The literal is split because b is a hex digit and would otherwise join the escape before it.
    EXPECT_STREQ(got.Text(), "a\x80" "b");
    EXPECT_EQ(ReasonOf([&] { r.ReadString(got); }).substr(0, 12), "ReadString()");
}

TEST(File, StringLengthsAreCheckedAgainstTheRealBytesLeft)
{
    TempFolder dir;
    // Plain files (their size not yet asked for) and a compressed one whose header overstates its content.
    struct Case
    {
        const char* name;
        std::string bytes;
        bool compressed;
    };
    // The length words are 0x80000000, 0xFFFFFFF0 and 0x3FFFFFF0, each followed by two bytes. The
    // third has neither high bit set, so it is an ordinary length just under 1 GiB and only the
    // comparison with the bytes left can refuse it.
    const Case cases[] = {
        {"top bit with two bytes", std::string("\x00\x00\x00\x80" "ab", 6), false},
        {"both high bits", std::string("\xF0\xFF\xFF\xFF" "ab", 6), false},
        {"a GiB with two bytes", std::string("\xF0\xFF\xFF\x3F" "ab", 6), false},
        {"stated but not stored", "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes;
        if (c.compressed)
        {
            // A string of 0x3FFFFFF0 bytes announced inside a compressed file that states 0x7FFFFFF0.
            bytes = LyingCompressed(0x7FFFFFF0u);
            // Offset 14 is the first content byte, after the 12-byte header and the block word.
            // The length replaces the digits 0 to 3, which leaves six real bytes for the string.
            std::memcpy(bytes.data() + 14, "\xF0\xFF\xFF\x3F", 4);
        }
        dir.Write("s", bytes);
        const long before = PeakMiB();
        File r;
        ASSERT_EQ(r.Open(dir.Path("s").c_str(), kRead), kFileOk);
        PooledString got;
        // The compressed one fails where its blocks run out.
        EXPECT_EQ(ReasonOf([&] { r.ReadString(got); }).substr(0, 10), c.compressed ? "ReadNext()" : "ReadString");
        // A filled buffer of the announced length would add about 1024 MiB, far above this margin.
        EXPECT_LT(PeakMiB() - before, 64);
    }
}

TEST(File, ReadingToTheEndFollowsTheRealContent)
{
    TempFolder dir;
    const std::string content = Pattern(70000, 9);
    WriteWith(dir.Path("packed"), kWritePacked, content);
    dir.Write("plain", content);
    for (const char* name : {"packed", "plain"})
    {
        File f;
        ASSERT_EQ(f.Open(dir.Path(name).c_str(), kRead), kFileOk);
        std::vector<std::uint8_t> got;
        ASSERT_TRUE(ReadFileToEnd(f, got));
        EXPECT_EQ(std::string(got.begin(), got.end()), content) << name;
    }

    // A header stating 2 GiB over 393 KB of blocks that hold ten bytes: the damage shows, the stated length is
    // never allocated.
    dir.Write("lying", LyingCompressed(0x7FFFFFF0u));
    const long before = PeakMiB();
    File f;
    ASSERT_EQ(f.Open(dir.Path("lying").c_str(), kRead), kFileOk);
    // Size repeats the length stated in the header, which opening has only checked for
    // plausibility, so a reader must not allocate from it.
    EXPECT_EQ(f.Size(), 0x7FFFFFF0);
    std::vector<std::uint8_t> got;
    EXPECT_EQ(ReasonOf([&] { ReadFileToEnd(f, got); }).substr(0, 10), "ReadNext()");
    EXPECT_LT(PeakMiB() - before, 64);
}

TEST(File, StaticOperations)
{
    TempFolder dir;
    dir.Write("Data/One.txt", "1");
    // Differs in case from the file just written, in both the folder and the file name; the calls
    // below still find it.
    const std::string one = dir.Path("data/ONE.TXT");
    EXPECT_EQ(File::CheckExists(one.c_str()), 0);
    EXPECT_EQ(File::CheckExists(dir.Path("nothing").c_str()), 2);
    std::int64_t time = 0;
    EXPECT_TRUE(File::GetTime(one.c_str(), time));
    // Shows that a real time was stored and not the initial 0 or some small value.
    EXPECT_GT(time, 1000000000);
    EXPECT_FALSE(File::GetTime(dir.Path("nothing").c_str(), time));

    EXPECT_TRUE(File::MakeDirectory(dir.Path("a/b/c").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("a/b/c")));
    // A folder that already exists counts as success.
    EXPECT_TRUE(File::MakeDirectory(dir.Path("a/b").c_str()));
    EXPECT_FALSE(File::MakeDirectory(dir.Path("Data/One.txt/x").c_str())) << "a file in the way";

    EXPECT_TRUE(File::Rename(one.c_str(), dir.Path("a/two.txt").c_str()));
    EXPECT_EQ(dir.Read("a/two.txt"), "1");
    EXPECT_TRUE(File::SetReadOnly(dir.Path("a/two.txt").c_str(), true));
    // Looks at the owner's write permission on disk and does not rely on what File itself reports.
    EXPECT_EQ(std::filesystem::status(dir.Path("a/two.txt")).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    EXPECT_TRUE(File::SetReadOnly(dir.Path("a/two.txt").c_str(), false));
    // Deletes by a name in another case; the second call finds nothing left and returns false.
    EXPECT_TRUE(File::Delete(dir.Path("A/TWO.TXT").c_str()));
    EXPECT_FALSE(File::Delete(dir.Path("a/two.txt").c_str()));
}

TEST(File, PrefixesThatAreNotSubstitutions)
{
    TempFolder dir;
    dir.Write("x.txt", "plain x");
    // On Linux this creates an ordinary folder called "c:" in the temporary folder.
    dir.Write("c:/data/y.txt", "drive y");
    const std::string saved = std::filesystem::current_path();
    // The names below are relative, so the working directory has to be the temporary folder for
    // them to be found.
    std::filesystem::current_path(dir.Path());
    File f;
    // A one-letter prefix is part of a plain path; an unknown substitution name opens what follows the colon.
    EXPECT_EQ(f.Open("c:/data/y.txt", kRead), kFileOk);
    f.Close();
    EXPECT_EQ(f.Open("nosuchsubst:x.txt", kRead), kFileOk);
    char got[8] = {};
    f.Read(got, 7, 1);
    EXPECT_STREQ(got, "plain x");
    f.Close();
    // The working directory belongs to the whole process; it is put back before dir is destroyed
    // and its folder with it.
    std::filesystem::current_path(saved);
}
