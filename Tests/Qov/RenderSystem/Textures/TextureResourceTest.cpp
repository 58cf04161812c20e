// Prepared texture files: loading each version, refusing broken files, sizes, display formats and saving.
#include "TextureFixture.h"

#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/RenderSystem/BitmapTextureResource.h"
#include "Qov/RenderSystem/TextureResource.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace Qov;
using namespace QovTest;

namespace
{
    class TextureFileTest : public TextureFixture
    {
    protected:
        // Writes the file before asking for it by the same name, so the lookup finds the new
        // content. The resource comes back without a lock. Each test calls Lock itself, because
        // the result of Lock is what shows whether the file was accepted.
        TextureResource* LoadTexture(const std::string& name, const std::string& content)
        {
            Write(name, content);
            auto* texture = dynamic_cast<TextureResource*>(Use(name.c_str()));
            EXPECT_NE(texture, nullptr) << name;
            return texture;
        }

        // A level of the given byte count whose bytes count up from the seed.
        static Bytes Level(std::size_t bytes, std::uint8_t seed)
        {
            Bytes b(bytes);
            // The cast wraps the count to a byte. Level(12, 50) holds 50 to 61, so a test can tell
            // from one byte which level it got and at which position.
            for (std::size_t i = 0; i < bytes; ++i)
                b[i] = std::uint8_t(seed + i);
            return b;
        }
    };

    // Version, dimension, levels, depth, format, width, height, hint, tile s/t, reserved, filters, alpha hint.
    TextureFileBytes TwoLevelFile(std::int32_t version, std::int32_t dimension, std::int32_t depth,
                                  std::int64_t smallBytes = -1)
    {
        TextureFileBytes f;
        // The base level is 2 x 1, so the chain has two levels, 2 x 1 and 1 x 1. The last value is
        // the bit pattern of the float 2.0, which is the anisotropy a version 260 file is expected
        // to report.
        f.Info({version, dimension, 2, depth, kTexRGBA8888, 2, 1, 0, 2, 1, 77, 0, 1, 2, 2, 0x40000000});
        // The smaller level is written first. At four bytes a texel, 1 x 1 takes 4 bytes for each
        // unit of depth and 2 x 1 takes 8, so depth 3 gives chunks of 12 and 24 bytes. The
        // different fill bytes show which chunk became which level.
        Bytes small(std::size_t(4 * depth), 0x11);
        f.Chunk("MMAP", small, smallBytes);
        f.Chunk("MMAP", Bytes(std::size_t(8 * depth), 0x22));
        return f;
    }

    TEST_F(TextureFileTest, VersionsDecideWhichHeaderFieldsAreTaken)
    {
        struct Case
        {
            const char* name;
            std::int32_t version, dimension, depth;
            int wantDimension, wantDepth;
            float wantAnisotropy;
        };
        // All three files carry the same anisotropy bits. Version 258 takes neither dimension,
        // depth nor anisotropy, 259 takes the first two but still reports 1.0, and 260 takes all
        // three.
        const Case cases[] = {
            // An old file's dimension and depth are not trusted: a "cube" of depth 1 is a plain texture.
            {"old.texture", 258, 1, 1, 0, 1, 1.0f},
            {"mid.texture", 259, 2, 2, 2, 2, 1.0f},
            {"new.texture", 260, 2, 3, 2, 3, 2.0f},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            TextureResource* t = LoadTexture(c.name, TwoLevelFile(c.version, c.dimension, c.depth).File());
            ASSERT_EQ(t->Lock(), RES_OK);
            EXPECT_EQ(t->GetDimension(), c.wantDimension);
            EXPECT_EQ(t->GetDepth(), c.wantDepth);
            EXPECT_EQ(t->GetAnisotropy(), c.wantAnisotropy);
            EXPECT_EQ(t->GetMipLevels(), 2);
            EXPECT_EQ(t->GetSize().width, 2);
            EXPECT_EQ(t->GetSize().height, 1);
            EXPECT_EQ(t->GetTileS(), 2);
            EXPECT_EQ(t->GetMipFilter(), 2);
            EXPECT_EQ(t->GetAlphaHint(), 2);
            // The last "MMAP" is level 0; each face holds the chunk's share of bytes.
            std::unique_ptr<PixelBuffer> top(t->GetLevelImage(0, c.wantDepth - 1, {2, 1}));
            ASSERT_TRUE(top && top->GetData());
            // One image covers one face only. At depth 3 the level 0 chunk has 24 bytes, and the
            // last face gets 24 / 3 = 8 of them.
            EXPECT_EQ(top->GetDataSize(), 8);
            EXPECT_EQ(top->GetData()[0], 0x22);
            std::unique_ptr<PixelBuffer> small(t->GetLevelImage(1, 0, {1, 1}));
            ASSERT_TRUE(small && small->GetData());
            // Index 3 is the last byte of the single texel in the 1 x 1 level, so the whole texel
            // must have come from the first chunk.
            EXPECT_EQ(small->GetData()[3], 0x11);
            t->Unlock();
        }
    }

    TEST_F(TextureFileTest, BrokenFilesFailToLoad)
    {
        // The header announces two levels but only one chunk follows.
        TextureFileBytes shortChain;
        shortChain.Info({260, 0, 2, 1, kTexRGBA8888, 2, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0});
        shortChain.Chunk("MMAP", Bytes(4, 0));
        // A 2 x 1 texture can have two levels at most, so a count of five contradicts its size.
        TextureFileBytes tooManyLevels;
        tooManyLevels.Info({260, 0, 5, 1, kTexRGBA8888, 2, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0});
        TextureFileBytes badFormat;
        badFormat.Info({260, 0, 1, 1, 42, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0});
        badFormat.Chunk("MMAP", Bytes(4, 0));
        // A depth of 0x40000000 at four bytes a texel makes 2^32 bytes, which is 0 in 32-bit
        // arithmetic. The file must be refused rather than pass with a size that wrapped.
        TextureFileBytes hugeDepth;
        hugeDepth.Info({260, 2, 1, 0x40000000, kTexRGBA8888, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0});
        TextureFileBytes noInfo;
        noInfo.Chunk("MMAP", Bytes(4, 0));
        TextureFileBytes cutLevel = TwoLevelFile(260, 0, 1);
        // The chunk written last is level 0, so losing three bytes at the end leaves that level
        // incomplete while the header and the smaller level stay whole.
        cutLevel.body.erase(cutLevel.body.end() - 3, cutLevel.body.end());
        std::string otherForm = TwoLevelFile(260, 0, 1).File();
        // One changed byte near the front of a file that would otherwise load has to be enough for
        // a refusal.
        otherForm[8] = 'X';

        // Each entry breaks one rule. The two cube entries use dimension 1 with depth 4, while a
        // cube has six faces. The two level entries pass 400 and 2 as the byte count of a level
        // that really has 4 bytes.
        const std::pair<const char*, std::string> cases[] = {
            {"version.texture", TwoLevelFile(257, 0, 1).File()},
            {"cube4.texture", TwoLevelFile(260, 1, 4).File()},
            {"cube259.texture", TwoLevelFile(259, 1, 4).File()},
            // A level chunk must hold exactly what its size and format call for.
            {"longlevel.texture", TwoLevelFile(260, 0, 1, 400).File()},
            {"shortlevel.texture", TwoLevelFile(260, 0, 1, 2).File()},
            {"shortchain.texture", shortChain.File()},
            {"toomany.texture", tooManyLevels.File()},
            {"format.texture", badFormat.File()},
            {"depth.texture", hugeDepth.File()},
            {"noinfo.texture", noInfo.File()},
            {"cut.texture", cutLevel.File()},
            {"form.texture", otherForm},
            {"empty.texture", ""},
        };
        for (const auto& [name, content] : cases)
        {
            SCOPED_TRACE(name);
            // Even a broken or empty file yields a resource object here. The failure shows only
            // when Lock tries to load it.
            TextureResource* t = LoadTexture(name, content);
            EXPECT_NE(t->Lock(), RES_OK);
            // A failed load must leave the resource marked invalid and without an image, so no
            // half-read levels can be reached. There is no Unlock, since the lock was not granted.
            EXPECT_EQ(t->GetState(), ResourceState::Invalid);
            EXPECT_EQ(t->GetImage(), nullptr);
        }
    }

    TEST_F(TextureFileTest, OtherChunksBetweenLevelsAreSkipped)
    {
        // At three bytes a texel the levels need 3 and 12 bytes. The foreign chunks stand before
        // the first level and between the two, so the reader has to step over them by their
        // lengths and must not count them as levels.
        TextureFileBytes f;
        f.Info({260, 0, 2, 1, kTexRGB888, 2, 2, 0, 1, 1, 0, 0, 0, 0, 0, 0});
        f.Chunk("NOTE", Bytes(5, 9));
        f.Chunk("MMAP", Level(3, 1));
        f.Chunk("NOTE", Bytes(1, 9));
        f.Chunk("MMAP", Level(12, 50));
        TextureResource* t = LoadTexture("notes.texture", f.File());
        ASSERT_EQ(t->Lock(), RES_OK);
        std::unique_ptr<PixelBuffer> top(t->GetLevelImage(0, 0, {2, 2}));
        // The level was filled from 50 upwards, so its last byte is 50 + 11 = 61. A read that
        // started in the wrong place would give another value.
        EXPECT_EQ(top->GetData()[11], 61);
        // Four bytes a texel at every level, whatever the stored format: 2x2 + 1x1.
        EXPECT_EQ(t->GetDataSize(), 20);
        t->Unlock();
    }

    TEST_F(TextureFileTest, DataSizeCountsFourBytesATexelOverTheChain)
    {
        TextureFileBytes f;
        // The chain is 4 x 2, 2 x 1 and 1 x 1, as a side that has reached 1 stays there. That
        // makes 32, 8 and 4 bytes, stored smallest first.
        f.Info({260, 0, 3, 1, kTexRGBA8888, 4, 2, 0, 1, 1, 0, 0, 0, 0, 0, 0});
        f.Chunk("MMAP", Bytes(4, 0));
        f.Chunk("MMAP", Bytes(8, 0));
        f.Chunk("MMAP", Bytes(32, 0));
        TextureResource* t = LoadTexture("chain.texture", f.File());
        ASSERT_EQ(t->Lock(), RES_OK);
        EXPECT_EQ(t->GetDataSize(), 32 + 8 + 4);
        t->Unlock();
    }

    // Exposes the choice made before block compression is ruled out.
    class ChoosingTexture : public TextureResource
    {
    public:
        ChoosingTexture(int format, Size size, int hint, int alphaHint)
            : TextureResource(PooledString("choose.texture"), nullptr), m_format(format), m_size(size),
              m_hint(hint), m_alphaHint(alphaHint)
        {
        }
        // These overrides feed the format choice from the constructor's values, so a row of the
        // table needs no texture file and no lock.
        int GetFormat() override { return m_format; }
        Size GetSize() override { return m_size; }
        int GetHint() override { return m_hint; }
        int GetAlphaHint() override { return m_alphaHint; }
        int Chosen() { return ChooseDisplayFormat(); }

    private:
        int m_format;
        Size m_size;
        int m_hint;
        int m_alphaHint;
    };

    TEST(TextureDisplayFormat, CompressedDefaultsPickTheBlockKindByAlpha)
    {
        struct Case
        {
            int preferred, format, width, height, hint, alphaHint, chosen;
            bool told; // the log says the texture is kept out of the block format
        };
        // With DXT5 preferred, alpha hint 0 leads to DXT1, 2 to DXT1Alpha and 1 to DXT5 itself.
        // Shape counts as well as alpha: 64 x 128 is compressed, while 256 x 128 keeps its own
        // format whatever the alpha hint.
        const Case cases[] = {
            {kTexDXT5, kTexRGBA8888, 64, 64, 0, 2, kTexDXT1Alpha, false},
            {kTexDXT5, kTexRGBA8888, 64, 64, 0, 0, kTexDXT1, false},
            {kTexDXT5, kTexRGBA8888, 64, 128, 0, 1, kTexDXT5, false},
            {kTexDXT5, kTexRGBA8888, 256, 128, 0, 2, kTexRGBA8888, false}, // wider than tall
            {kTexDXT5, kTexRGBA8888, 64, 64, 1, 2, kTexRGBA8888, false},   // dynamic
            {kTexDXT5, kTexDXT3, 64, 64, 0, 0, kTexDXT3, false},           // already compressed
            {kTexDXT3, kTexRGBA8888, 8, 32, 0, 1, kTexDXT3, false},
            // DXT1 has no room for a semitransparent alpha: such a texture (the sky's haze band) stays as it is.
            {kTexDXT1, kTexRGBA8888, 8, 32, 0, 1, kTexRGBA8888, true},
            {kTexDXT1, kTexRGBA8888, 128, 128, 0, 1, kTexRGBA8888, true},
            {kTexDXT1Alpha, kTexRGBA8888, 64, 64, 0, 1, kTexRGBA8888, true},
            {kTexDXT1, kTexRGBA8888, 256, 128, 0, 1, kTexRGBA8888, false}, // wider than tall: never compressed
            {kTexDXT1, kTexRGBA8888, 64, 64, 0, 2, kTexDXT1Alpha, false},
            {kTexDXT1, kTexRGBA8888, 8, 128, 0, 0, kTexDXT1, false},
        };
        std::vector<std::string> log;
        // The lambda captures nothing, so it can serve as a plain callback. The vector reaches it
        // through the untyped pointer given to SetTap.
        auto keep = [](const char* line, void* lines) { static_cast<std::vector<std::string>*>(lines)->push_back(line); };
        Log::SetTap(keep, &log);
        for (const Case& c : cases)
        {
            // The defaults are shared by all textures, so each row sets its own preference and the
            // end of the test puts the original values back.
            TextureManager::Defaults().format = c.preferred;
            log.clear();
            // On the heap: the last release deletes a resource.
            auto* t = new ChoosingTexture(c.format, {c.width, c.height}, c.hint, c.alphaHint);
            const std::string at = std::to_string(c.preferred) + " " + std::to_string(c.format) + " " +
                                   std::to_string(c.width) + "x" + std::to_string(c.height) + " alpha " +
                                   std::to_string(c.alphaHint);
            EXPECT_EQ(t->Chosen(), c.chosen) << at;
            // Pixels are encoded into the chosen kind.
            EXPECT_EQ(t->GetDisplayFormat(), c.chosen) << at;
            // Asked a second time on purpose: the answer must not change, and the count below must
            // still find a single message after Chosen and two display format queries.
            EXPECT_EQ(t->GetDisplayFormat(), c.chosen) << at;
            // A texture kept out of the block format the options ask for says so, once however often it is asked.
            const auto told = std::count_if(log.begin(), log.end(), [](const std::string& line) {
                return line.find("choose.texture") != std::string::npos &&
                       line.find("semitransparent") != std::string::npos;
            });
            EXPECT_EQ(told, c.told ? 1 : 0) << at;
            t->Release();
        }
        // The tap holds the address of the local vector, so it has to be removed before the vector
        // goes out of scope.
        Log::SetTap(nullptr, nullptr);
        // With an uncompressed preference nothing is compressed: the same 64 x 64 texture with
        // alpha hint 2 became DXT1Alpha in the first row.
        TextureManager::Defaults().format = kTexRGB888;
        auto* plain = new ChoosingTexture(kTexRGBA8888, {64, 64}, 0, 2);
        EXPECT_EQ(plain->Chosen(), kTexRGBA8888);
        plain->Release();
        TextureManager::Defaults() = TextureDefaults{};
    }

    TEST_F(TextureFileTest, SavedTextureLoadsBackWithTheSameDescriptionAndLevels)
    {
        // Column 0 is half transparent and the rest opaque, which is why alpha hint 1 is expected
        // below. The low bytes hold x and y, so each pixel differs and a swapped row or column
        // would show.
        Write("pic.tga", Image(4, 2, [](int x, int y) { return (x == 0 ? 0x80000000u : 0xFF000000u) | std::uint32_t(y << 8 | x); }));
        auto* source = dynamic_cast<BitmapTextureResource*>(Use("pic.tga-tex"));
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->Lock(), RES_OK);
        ASSERT_TRUE(source->Save(ArtPath("pic.texture").c_str(), nullptr));
        // A successful save must not leave its temporary file beside the finished one.
        EXPECT_FALSE(Exists("pic.texture.tmp"));

        auto* loaded = dynamic_cast<TextureResource*>(Use("pic.texture"));
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->Lock(), RES_OK);
        const TextureInfo& info = loaded->GetImage()->info;
        EXPECT_EQ(info.version, 260);
        EXPECT_EQ(info.levels, 3);
        EXPECT_EQ(info.format, kTexRGBA8888);
        EXPECT_EQ(info.width, 4);
        EXPECT_EQ(info.height, 2);
        EXPECT_EQ(info.alphaHint, 1);
        EXPECT_EQ(info.minFilter, TextureDefaults{}.minFilter);
        EXPECT_EQ(info.anisotropy, 1.0f);
        for (int level = 0; level < 3; ++level)
        {
            // The height is held at 1 at least. Level 2 is 4 >> 2 = 1 wide, while 2 >> 2 would
            // give a height of 0.
            const Size size{4 >> level, std::max(1, 2 >> level)};
            std::unique_ptr<PixelBuffer> want(source->GetLevelImage(level, 0, size));
            std::unique_ptr<PixelBuffer> got(loaded->GetLevelImage(level, 0, size));
            ASSERT_TRUE(want && got);
            ASSERT_EQ(got->GetDataSize(), std::int64_t(size.width) * size.height * 4);
            // The loaded image is read as tightly packed rows, as the size check above allows,
            // while the source is read through GetRow and so may lay out its rows differently.
            for (int y = 0; y < size.height; ++y)
                EXPECT_EQ(0, std::memcmp(got->GetData() + y * size.width * 4, want->GetRow(y), std::size_t(size.width) * 4))
                    << "level " << level << " row " << y;
        }
        // Saved again from the loaded file: the same bytes.
        ASSERT_TRUE(loaded->Save(ArtPath("again.texture").c_str(), nullptr));
        EXPECT_EQ(ReadFile(ArtPath("again.texture")), ReadFile(ArtPath("pic.texture")));
        loaded->Unlock();
        source->Unlock();
    }

    TEST_F(TextureFileTest, SavingFailsWithoutEveryLevelAndKeepsTheOldFile)
    {
        Write("odd.tga", Coded(3, 2));
        Write("keep.texture", "old");
        auto* odd = dynamic_cast<BitmapTextureResource*>(Use("odd.tga-tex"));
        ASSERT_EQ(odd->Lock(), RES_OK);
        // 3 x 2 has no smaller levels: the save fails and leaves no file behind.
        EXPECT_FALSE(odd->Save(ArtPath("odd.texture").c_str(), nullptr));
        EXPECT_FALSE(Exists("odd.texture"));
        EXPECT_FALSE(Exists("odd.texture.tmp"));
        EXPECT_FALSE(odd->Save(ArtPath("keep.texture").c_str(), nullptr));
        // A failed save must not touch a file that already has the target name.
        EXPECT_EQ(ReadFile(ArtPath("keep.texture")), "old");
        odd->Unlock();

        // A stored chain shorter than the size implies cannot be written out.
        TextureFileBytes f;
        // A 2 x 2 texture would have a second level of 1 x 1. Loading accepts the shorter chain,
        // but saving needs the complete one.
        f.Info({260, 0, 1, 1, kTexRGBA8888, 2, 2, 0, 1, 1, 0, 0, 0, 0, 0, 0});
        f.Chunk("MMAP", Bytes(16, 0));
        TextureResource* single = LoadTexture("single.texture", f.File());
        ASSERT_EQ(single->Lock(), RES_OK);
        EXPECT_FALSE(single->Save(ArtPath("single2.texture").c_str(), nullptr));
        EXPECT_FALSE(Exists("single2.texture"));
        single->Unlock();
    }
}
