/*
 * Writes and reads files of tagged chunks and compares them byte for byte with strings built by
 * hand. A ChunkWriter writes a header whose size is not yet known and fills it in when it goes out
 * of scope, so the nesting of C++ blocks mirrors the nesting of chunks and the file must still be
 * open at each closing brace. Reading goes through File's own chunk methods, which answer with
 * result codes, while a size that cannot be patched raises FileEx.
 */
#include "Qov/KernelStandard/Files/ChunkWriter.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/File.h"

#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

using namespace Qov;
using QovTest::TempFolder;

namespace
{
    std::string TagWord(std::uint32_t v)
    {
        // Least significant byte first, the order in which sizes stand in the file.
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    }
}

TEST(ChunkFile, WritersPatchSizes)
{
    TempFolder dir;
    {
        File f;
        ASSERT_EQ(f.Open(dir.Path("one").c_str(), kFileWrite | kFileCreate), kFileOk);
        ChunkWriter form(f);
        form.BeginForm(f, "IDXM");
        ChunkWriter chunk(f);
        chunk.BeginChunk(f, "EMPT");
    }
    // Locals are destroyed in reverse order, so the chunk is patched before the form and the file
    // closes last. The form's 12 is its four-byte type plus the empty chunk's eight-byte header.
    EXPECT_EQ(dir.Read("one"), "QIRF" + TagWord(12) + "IDXM" + "EMPT" + TagWord(0));

    {
        File f;
        ASSERT_EQ(f.Open(dir.Path("nested").c_str(), kFileWrite | kFileCreate), kFileOk);
        ChunkWriter form(f);
        form.BeginForm(f, "LODM");
        {
            ChunkWriter outer(f);
            outer.BeginChunk(f, "OUTR");
            f.Write("ab", 2, 1);
            {
                ChunkWriter inner(f);
                inner.BeginChunk(f, "INNR");
                f.Write("cde", 3, 1);
            }
        }
        f.WriteChunkHeader("DATA", 4, "wxyz");
    }
    // A size leaves out the chunk's own tag and size word but includes whole inner chunks: OUTR is
    // 2 + 8 + 3 = 13. INNR has an odd size and DATA follows at once, without a padding byte.
    EXPECT_EQ(dir.Read("nested"), "QIRF" + TagWord(4 + 8 + 2 + 8 + 3 + 12) + "LODM" + "OUTR" + TagWord(2 + 8 + 3) + "ab" +
                                      "INNR" + TagWord(3) + "cde" + "DATA" + TagWord(4) + "wxyz");
}

TEST(ChunkFile, Reading)
{
    TempFolder dir;
    const std::string bytes = "QIRF" + TagWord(4 + 8 + 6 + 8 + 2) + "ANIM" + "HEAD" + TagWord(6) + "123456" + "KEYS" +
                              TagWord(2) + "kk";
    dir.Write("plain", bytes);
    {
        // A compressed chunk file reads the same.
        File f;
        ASSERT_EQ(f.Open(dir.Path("packed").c_str(), kFileWriteCompressed | kFileCreate), kFileOk);
        f.Write(bytes.data(), int(bytes.size()), 1);
    }
    for (const char* name : {"plain", "packed"})
    {
        SCOPED_TRACE(name);
        File f;
        ASSERT_EQ(f.Open(dir.Path(name).c_str(), kFileReadDetect), kFileOk);
        EXPECT_EQ(f.ReadFormHeader("ANIM"), 0);
        char buffer[4] = {};
        int size = 4;
        EXPECT_EQ(f.ReadChunk("HEAD", size, buffer), 0);
        EXPECT_EQ(size, 6);
        EXPECT_EQ(std::string(buffer, 4), "1234") << "a smaller buffer gets the first part";
        // ReadChunk takes the buffer's capacity in size and returns the chunk's length there, so
        // the 6 from the last call has to be reset before the same buffer is used again.
        size = 4;
        EXPECT_EQ(f.ReadChunk("HEAD", size, buffer), 3) << "and the file stands at the next chunk";
        EXPECT_EQ(size, 2);
        // The mismatch has already consumed the KEYS header, so skipping its two content bytes
        // reaches the end of the file.
        f.Seek(size, 1);
        char tag[4];
        EXPECT_EQ(f.ReadChunkHeader(tag, size), 2) << "no chunk at the end";

        f.Seek(0, 0);
        EXPECT_EQ(f.ReadFormHeader("IDXM"), 3);
        // At offset 4 stands the size word where the outer tag should be, which gives 2; a right
        // tag with another form type gives 3.
        f.Seek(4, 0);
        EXPECT_EQ(f.ReadFormHeader("ANIM"), 2);
    }
}

TEST(ChunkFile, EndingWhileAnExceptionUnwinds)
{
    TempFolder dir;
    File f;
    ASSERT_EQ(f.Open(dir.Path("x").c_str(), kFileWrite | kFileCreate), kFileOk);
    // The writer's own patch fails (the file is closed), but the exception already under way is the one caught.
    EXPECT_THROW(
        {
            ChunkWriter chunk(f);
            chunk.BeginChunk(f, "BODY");
            f.Close();
            throw std::runtime_error("writing the body failed");
        },
        std::runtime_error);
    // Without an exception under way the failure is reported.
    ASSERT_EQ(f.Open(dir.Path("y").c_str(), kFileWrite | kFileCreate), kFileOk);
    // The same calls ran without a FileEx in the block above, so this one comes from the writer's
    // destructor. That destructor has to be allowed to throw, and must hold back during unwinding,
    // where a second exception would end the process.
    EXPECT_THROW(
        {
            ChunkWriter chunk(f);
            chunk.BeginChunk(f, "BODY");
            f.Close();
        },
        FileEx);
    // A chunk file cannot be written compressed: patching seeks.
    ASSERT_EQ(f.Open(dir.Path("z").c_str(), kFileWriteCompressed | kFileCreate), kFileOk);
    EXPECT_THROW(
        {
            ChunkWriter form(f);
            form.BeginForm(f, "MMTF");
        },
        FileEx);
}
