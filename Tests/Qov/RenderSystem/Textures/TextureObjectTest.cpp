// Texture objects on the recording display: uploads on completion or first bind, the substitute texture, level
// reduction and decorated names.
#include "TextureFixture.h"

#include "Qov/RenderSystem/BitmapTextureResource.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/RenderTestSupport.h"
#include "Qov/RenderSystem/TextureRes.h"
#include "Qov/RenderSystem/TextureResource.h"

#include <memory>

using namespace Qov;
using namespace QovTest;

namespace
{
    class TextureObjectTest : public TextureFixture
    {
    protected:
        explicit TextureObjectTest(const char* caching = "ResourceCaching=off")
            : TextureFixture(caching), manager(new TextureManager())
        {
        }
        ~TextureObjectTest() override { manager->Release(); }

        TextureRes* Make(const char* name)
        {
            auto* resource = dynamic_cast<TextureResource*>(Db().Get(name));
            EXPECT_NE(resource, nullptr) << name;
            TextureRes* texture = resource ? new TextureRes(PooledString(name), manager, resource, display.display) : nullptr;
            if (resource)
                ReleaseResourceUse(resource);
            return texture;
        }
        static const MemoryTexture* Memory(TextureRes* texture)
        {
            return dynamic_cast<const MemoryTexture*>(texture->GetDisplayTexture());
        }

        OpenedDisplay display;
        TextureManager* manager;
    };

    // Completions are delivered by the resource update while the background loader runs.
    class LoadedTextureObjectTest : public TextureObjectTest
    {
    protected:
        LoadedTextureObjectTest() : TextureObjectTest("ResourceCaching=on") {}
    };

    TEST_F(LoadedTextureObjectTest, ALoadedResourceUploadsAtTheNextResourceUpdate)
    {
        Write("wood.tga", Coded(4, 2));
        auto* resource = dynamic_cast<TextureResource*>(Db().Get("wood.tga-tex"));
        ASSERT_EQ(resource->Lock(), RES_OK);
        resource->Preload(true);
        resource->Unlock();
        ASSERT_TRUE(resource->IsReady());
        TextureRes* texture = Make("wood.tga-tex");
        ReleaseResourceUse(resource);
        EXPECT_EQ(texture->GetState(), TextureRes::kNotUploaded);
        EXPECT_EQ(manager->FindTexture(PooledString("wood.tga-tex")), texture);
        system.Update(0.01f);
        EXPECT_EQ(texture->GetState(), TextureRes::kUploaded);
        EXPECT_TRUE(texture->IsReady());
        const MemoryTexture* memory = Memory(texture);
        ASSERT_NE(memory, nullptr);
        ASSERT_EQ(memory->GetLevelsUploaded(), 3);
        EXPECT_EQ(memory->GetLevel(0)->GetPixel({3, 1}), 0xFF000103u);
        EXPECT_EQ(texture->GetSize().width, 4);
        EXPECT_EQ(texture->GetMemorySize(), 32u);
        texture->Release();
        EXPECT_EQ(manager->FindTexture(PooledString("wood.tga-tex")), nullptr);
    }

    TEST_F(TextureObjectTest, TheFirstBindLoadsAndUploads)
    {
        Write("stone.tga", Image(2, 2, [](int x, int) { return x ? 0xFF000000u : 0x00FFFFFFu; }));
        Write("wall.texture.txt", "Primary stone.tga\n");
        Write("odd.tga", Coded(3, 2));
        for (const char* name : {"stone.tga-tex", "wall.texture"})
        {
            SCOPED_TRACE(name);
            TextureRes* texture = Make(name);
            EXPECT_EQ(texture->GetState(), TextureRes::kNotUploaded);
            texture->PrepareForBind();
            EXPECT_EQ(texture->GetState(), TextureRes::kUploaded);
            EXPECT_TRUE(texture->IsReady());
            EXPECT_EQ(Memory(texture)->GetLevelsUploaded(), 2);
            texture->Release();
        }
        TextureRes* stone = Make("stone.tga-tex");
        EXPECT_EQ(stone->GetAlphaHint(), 2);
        stone->Release();
        // Sides that are not powers of two give no smaller levels: the upload fails for good.
        TextureRes* odd = Make("odd.tga-tex");
        odd->PrepareForBind();
        EXPECT_EQ(odd->GetState(), TextureRes::kUploadFailed);
        EXPECT_FALSE(odd->IsReady());
        odd->Release();
    }

    TEST_F(TextureObjectTest, WithoutADisplayNothingBecomesReady)
    {
        Write("wood.tga", Coded(2, 2));
        auto* resource = dynamic_cast<TextureResource*>(Db().Get("wood.tga-tex"));
        auto* texture = new TextureRes(PooledString("wood"), manager, resource, nullptr);
        ReleaseResourceUse(resource);
        texture->PrepareForBind();
        EXPECT_EQ(texture->GetDisplayTexture(), nullptr);
        EXPECT_FALSE(texture->IsReady());
        EXPECT_EQ(texture->GetSourceSize().width, 2);
        texture->Release();
    }

    TEST_F(TextureObjectTest, LargeTexturesLeaveOutTheirLargestLevels)
    {
        TextureFileBytes f;
        f.Info({260, 0, 9, 1, kTexRGBA8888, 256, 256, 0, 1, 1, 0, 0, 0, 0, 0, 0});
        for (int level = 8; level >= 0; --level)
            f.Chunk("MMAP", Bytes(std::size_t(4) << (2 * (8 - level)), std::uint8_t(level)));
        Write("big.texture", f.File());
        struct Case
        {
            int reduction, threshold, levels, width;
            std::uint8_t firstByte;
        };
        const Case cases[] = {{2, 64, 7, 64, 2}, {0, 64, 9, 256, 0}, {2, 256, 9, 256, 0}, {12, 64, 0, 0, 0}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.reduction);
            TextureManager::Defaults().resolutionReduction = c.reduction;
            TextureManager::Defaults().resolutionThreshold = c.threshold;
            TextureRes* texture = Make("big.texture");
            texture->PrepareForBind();
            EXPECT_EQ(texture->GetState(), TextureRes::kUploaded);
            const MemoryTexture* memory = Memory(texture);
            EXPECT_EQ(memory->GetLevelsUploaded(), c.levels);
            EXPECT_EQ(memory->GetWidth(), c.width);
            if (c.levels && memory->GetLevelsUploaded())
            {
                EXPECT_EQ(memory->GetLevel(0)->GetData()[0], c.firstByte);
            }
            texture->Release();
        }
    }

    TEST_F(TextureObjectTest, MissingTexturesGetTheOneChequeredSubstitute)
    {
        Write("wood.tga", Coded(2, 2));
        Texture* missing = manager->GetTexture(&Db(), "nothing.tga");
        Texture* again = manager->GetTexture(&Db(), "nowhere.tga");
        ASSERT_NE(missing, nullptr);
        EXPECT_EQ(missing, again);
        EXPECT_EQ(missing, SubstituteTexture::Current());
        EXPECT_EQ(missing->GetKey(), PooledString("substituteTexture"));
        Texture* found = manager->GetTexture(&Db(), "wood.tga");
        EXPECT_NE(found, missing);
        EXPECT_NE(dynamic_cast<TextureRes*>(found), nullptr);
        found->Release();
        again->Release();
        missing->Release();
        // After the last release a new request makes a new one.
        EXPECT_EQ(SubstituteTexture::Current(), nullptr);

        SubstituteTexture* substitute = SubstituteTexture::Acquire(manager, display.display);
        ASSERT_TRUE(substitute->MakeImage());
        auto* memory = dynamic_cast<const MemoryTexture*>(substitute->GetDisplayTexture());
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(memory->GetLevelsUploaded(), SubstituteTexture::kLevels);
        EXPECT_EQ(memory->GetWidth(), 16);
        substitute->Release();

        PixelBuffer chequer;
        ASSERT_TRUE(chequer.Create({16, 16}, 0, PixelBuffer::kRGB24, nullptr, 0));
        SubstituteTexture::FillChequer(chequer);
        const std::uint8_t red[] = {255, 68, 68}, green[] = {34, 255, 34};
        const std::tuple<int, int, const std::uint8_t*> cells[] = {
            {0, 0, green}, {0, 8, red}, {8, 0, red}, {15, 15, green}, {7, 7, green}, {7, 8, red}};
        for (const auto& [row, column, bytes] : cells)
            EXPECT_EQ(0, std::memcmp(chequer.GetRow(row) + 3 * column, bytes, 3)) << row << "," << column;
    }

    TEST(TextureNames, CopiesAreDecoratedWithACounter)
    {
        const PooledString first = DecorateTextureName("wood");
        const std::string text = first.Text();
        ASSERT_EQ(text.size(), 14u);
        EXPECT_EQ(text.substr(8), "%%wood");
        const unsigned number = unsigned(std::stoul(text.substr(0, 8), nullptr, 16));
        const PooledString second = DecorateTextureName(first.Text());
        char want[32];
        std::snprintf(want, sizeof want, "%08x%%%%wood", number + 1);
        EXPECT_STREQ(second.Text(), want);
        const PooledString unnamed = DecorateTextureName(nullptr);
        EXPECT_EQ(std::string(unnamed.Text()).substr(8), "%%");
    }
}
