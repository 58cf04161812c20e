// Texture objects on the recording display: uploads of every stored kind on completion or first bind, binding,
// copies, per-frame counting, partial updates, the substitute texture and names.
#include "TextureFixture.h"

#include "Qov/RenderSystem/BitmapTextureResource.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/RenderTestSupport.h"
#include "Qov/RenderSystem/SubstituteTexture.h"
#include "Qov/RenderSystem/TextureNames.h"
#include "Qov/RenderSystem/TextureRes.h"
#include "Qov/RenderSystem/TextureResource.h"

#include <memory>

using namespace Qov;
using namespace QovTest;

namespace
{
    // Textures are made by hand on a display that keeps its images in memory and logs its calls,
    // so tests can check both the order of calls and the pixels that arrived. A test releases its
    // own textures; the fixture releases the manager.
    class TextureObjectTest : public TextureFixture
    {
    protected:
        explicit TextureObjectTest(const char* caching = "ResourceCaching=off")
            : TextureFixture(caching), manager(new TextureManager())
        {
        }
        // Runs before the display, a member, is destroyed and before the base class takes down the
        // database.
        ~TextureObjectTest() override { manager->Release(); }

        // Builds the texture directly from the resource, so a wrong name is reported and gives
        // null instead of the substitute. The texture holds a use of its own, therefore the one
        // from Get() is given back after construction and not before.
        TextureRes* Make(const char* name)
        {
            auto* resource = dynamic_cast<TextureResource*>(Db().Get(name));
            EXPECT_NE(resource, nullptr) << name;
            TextureRes* texture = resource ? new TextureRes(PooledString(name), manager, resource, display.display) : nullptr;
            if (resource)
                ReleaseResourceUse(resource);
            return texture;
        }
        // Null when the texture has no display texture yet or when it is of another kind.
        static const MemoryTexture* Memory(const Texture* texture)
        {
            return dynamic_cast<const MemoryTexture*>(texture->GetDisplayTexture());
        }
        // The display's texture calls (those whose name begins with "Texture"), in order.
        std::vector<std::string> TextureCalls() const
        {
            std::vector<std::string> out;
            for (const std::string& call : display->calls)
                if (call.rfind("Texture", 0) == 0)
                    out.push_back(call);
            return out;
        }
        // A texture file of one format whose every face of every level is filled with the byte level * 16 + face.
        static std::string Stored(int dimension, int depth, int format, int side, int levels)
        {
            TextureFileBytes f;
            // The first seven words are version, dimension, level count, depth, format, width and
            // height. The rest are the same for all files made here.
            f.Info({260, dimension, levels, depth, format, side, side, 0, 2, 1, 0, 1, 0, 2, 0, 0x3F800000});
            // Levels are written from the smallest to the largest, so level 0 comes last in the
            // file.
            for (int level = levels - 1; level >= 0; --level)
            {
                // Sides stop at 1 however deep the chain goes.
                const int s = std::max(1, side >> level);
                Bytes data;
                // The faces of a level follow one another in a single chunk. Level 2, face 5 is
                // filled with 2 * 16 + 5 = 37; the values stay distinct while there are at most 16
                // faces.
                for (int face = 0; face < depth; ++face)
                    data.insert(data.end(), std::size_t(TextureLevelBytes(format, s, s)), std::uint8_t(level * 16 + face));
                f.Chunk("MMAP", data);
            }
            return f.File();
        }

        OpenedDisplay display;
        // Holds the reference that the destructor gives back.
        TextureManager* manager;
    };

    // Completions are delivered by the resource update while the background loader runs.
    class LoadedTextureObjectTest : public TextureObjectTest
    {
    protected:
        // The base turns caching off by default; turning it on here is what separates loading from
        // delivery.
        LoadedTextureObjectTest() : TextureObjectTest("ResourceCaching=on") {}
    };

    TEST_F(LoadedTextureObjectTest, ALoadedResourceUploadsAtTheNextResourceUpdate)
    {
        Write("wood.tga", Coded(4, 2));
        auto* resource = dynamic_cast<TextureResource*>(Db().Get("wood.tga-tex"));
        // Loading is finished before a texture exists, so what remains to be seen is when the
        // texture hears of it.
        ASSERT_EQ(resource->Lock(), RES_OK);
        resource->Preload(true);
        resource->Unlock();
        ASSERT_TRUE(resource->IsReady());
        TextureRes* texture = Make("wood.tga-tex");
        // The test's own use ends here, and the texture's use alone keeps the resource.
        ReleaseResourceUse(resource);
        EXPECT_EQ(texture->GetState(), TextureRes::kNotUploaded);
        EXPECT_EQ(manager->FindTexture(PooledString("wood.tga-tex")), texture);
        // Being registered with the manager does not touch the display, even though the data is
        // already loaded.
        EXPECT_EQ(TextureCalls(), std::vector<std::string>{});
        system.Update(0.01f);
        EXPECT_EQ(texture->GetState(), TextureRes::kUploaded);
        EXPECT_TRUE(texture->IsReady());
        // A 4x2 image has three levels. The create call comes first and states that count, then
        // the levels follow from the largest, all on handle 1.
        const std::vector<std::string> expected = {
            "TextureCreate 1 4x2 format 1 dimension 0 levels 3 depth 1 hint 0 filters 1 1 0 tile 1 1 anisotropy 1 = 1",
            "TextureUpload 1 level 0 face 0 4x2 format 1 = 1",
            "TextureUpload 1 level 1 face 0 2x1 format 1 = 1",
            "TextureUpload 1 level 2 face 0 1x1 format 1 = 1",
        };
        EXPECT_EQ(TextureCalls(), expected);
        // Coded() puts y = 1 and x = 3 into the two low bytes, so a swapped row or channel would
        // show.
        EXPECT_EQ(Memory(texture)->GetLevel(0)->Word(3, 1), 0xFF000103u);
        EXPECT_EQ(texture->GetSize().width, 4);
        // 4 * 2 * 4 bytes: the figure covers level 0, not the whole chain, which would be 44.
        EXPECT_EQ(texture->GetMemorySize(), 32u);
        texture->Release();
        // The last release takes the name out of the manager and deletes the display texture as
        // well.
        EXPECT_EQ(manager->FindTexture(PooledString("wood.tga-tex")), nullptr);
        EXPECT_EQ(display->CountOf("TextureDelete"), 1u);
    }

    TEST_F(TextureObjectTest, TheFirstBindLoadsUploadsAndBinds)
    {
        // One column is fully transparent and the other fully opaque, which is what gives the
        // alpha hint of 2 checked further down.
        Write("stone.tga", Image(2, 2, [](int x, int) { return x ? 0xFF000000u : 0x00FFFFFFu; }));
        Write("wall.texture.txt", "Primary stone.tga\n");
        Write("odd.tga", Coded(3, 2));
        // An image used directly and a descriptor naming the same image must behave alike.
        for (const char* name : {"stone.tga-tex", "wall.texture"})
        {
            SCOPED_TRACE(name);
            TextureRes* texture = Make(name);
            EXPECT_EQ(texture->GetState(), TextureRes::kNotUploaded);
            // Clears what making the texture may have logged, so the count below belongs to the
            // bind.
            display->ClearLog();
            manager->GetTotalMemoryKB();
            texture->Bind(3);
            EXPECT_EQ(texture->GetState(), TextureRes::kUploaded);
            EXPECT_TRUE(texture->IsReady());
            EXPECT_TRUE(manager->IsMemoryChanged());
            const std::vector<std::string> calls = TextureCalls();
            // Two binds with a create and two uploads between them, since a 2x2 image has the
            // levels 2x2 and 1x1.
            ASSERT_EQ(calls.size(), 5u);
            // The stage holds the empty texture while the resource loads, the filled one afterwards.
            EXPECT_EQ(calls.front().rfind("TextureBind", 0), 0u) << calls.front();
            EXPECT_EQ(calls[1].rfind("TextureCreate", 0), 0u) << calls[1];
            // "TextureBind " is 12 characters long, so the search starts at the handle and finds
            // the space after it. The handle differs between the two rounds and is left out of the
            // comparison.
            EXPECT_EQ(calls.back().substr(calls.back().find(' ', 12)), " stage 3 = 1");
            EXPECT_EQ(Memory(texture)->GetLevelsUploaded(), 2);
            EXPECT_EQ(Memory(texture)->GetBoundStage(), 3);
            // Uploaded once: a second bind only binds.
            display->ClearLog();
            texture->Bind(0);
            EXPECT_EQ(TextureCalls().size(), 1u);
            texture->Release();
        }
        TextureRes* stone = Make("stone.tga-tex");
        // The hint is known for an object that has not been bound.
        EXPECT_EQ(stone->GetAlphaHint(), 2);
        stone->Release();
        // Sides that are not powers of two give no smaller levels: the upload fails for good, the bind still
        // happens.
        TextureRes* odd = Make("odd.tga-tex");
        odd->Bind(0);
        EXPECT_EQ(odd->GetState(), TextureRes::kUploadFailed);
        EXPECT_FALSE(odd->IsReady());
        display->ClearLog();
        odd->Bind(1);
        // This is the fourth texture made in the test, hence handle 4. The second bind goes
        // straight to the display and does not try the upload again.
        EXPECT_EQ(TextureCalls(), std::vector<std::string>{"TextureBind 4 stage 1 = 1"});
        odd->Release();
    }

    TEST_F(TextureObjectTest, EveryStoredKindUploadsEachFaceOfEachLevel)
    {
        struct Case
        {
            const char* name;
            // bytesPerFace0 is the size of one face at level 0. For the block formats a 4x4 image
            // is a single block, 8 bytes in DXT1 and 16 in DXT5.
            int dimension, depth, format, bytesPerFace0;
        };
        // Covers packed, padded and block formats as well as several faces: the cube has six, and
        // the volume's three slices are handled as faces too.
        const Case cases[] = {
            {"flat24.texture", 0, 1, kTexRGB888, 4 * 4 * 3},
            {"shade16.texture", 0, 1, kTexBGR555b, 4 * 4 * 2},
            {"sky.texture", 1, 6, kTexRGB0888, 4 * 4 * 4},
            {"fog.texture", 2, 3, kTexBGRA8888, 4 * 4 * 4},
            {"bark.texture", 0, 1, kTexDXT1, 8},
            {"glass.texture", 0, 1, kTexDXT5, 16},
            {"line.texture", 3, 1, kTexRGBA8888, 4 * 4 * 4},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Three levels with sides 4, 2 and 1, stored in the format under test.
            Write(c.name, Stored(c.dimension, c.depth, c.format, 4, 3));
            TextureRes* texture = Make(c.name);
            display->ClearLog();
            texture->Bind(0);
            // The checks below read the memory texture, so a failed upload must stop here.
            ASSERT_EQ(texture->GetState(), TextureRes::kUploaded);
            const MemoryTexture* memory = Memory(texture);
            EXPECT_EQ(memory->GetDimension(), c.dimension);
            EXPECT_EQ(memory->GetFaces(), c.depth);
            EXPECT_EQ(memory->GetFormat(), c.format);
            // The description's own filters and tiling, anisotropy from the file.
            const TextureDescription& d = memory->GetDescription();
            EXPECT_EQ(d.tileS, 2);
            EXPECT_EQ(d.minFilter, 1);
            EXPECT_EQ(d.mipFilter, 0); // 2 in the file: the manager's default
            // One upload per face and level: 18 for the cube, 9 for the volume. A volume keeps all
            // its slices at the smaller levels.
            EXPECT_EQ(display->CountOf("TextureUpload"), std::size_t(3 * c.depth));
            for (int level = 0; level < 3; ++level)
                for (int face = 0; face < c.depth; ++face)
                {
                    const MemoryTexture::Image* image = memory->GetLevel(level, face);
                    ASSERT_NE(image, nullptr) << level << "/" << face;
                    EXPECT_EQ(image->format, c.format);
                    EXPECT_EQ(image->width, 4 >> level);
                    ASSERT_FALSE(image->bytes.empty());
                    // The first and the last byte must both carry this face's value. Reading from
                    // a wrong offset, or running into the neighbouring face, would change one of
                    // them.
                    EXPECT_EQ(image->bytes.front(), level * 16 + face);
                    EXPECT_EQ(image->bytes.back(), level * 16 + face);
                }
            EXPECT_EQ(memory->GetLevel(0, 0)->bytes.size(), std::size_t(c.bytesPerFace0));
            EXPECT_EQ(texture->GetDimension(), c.dimension);
            EXPECT_EQ(texture->GetDepth(), c.depth);
            // Written out again, the file is the same byte for byte.
            TextureResource* resource = texture->GetResource();
            // The resource stays locked while it is saved, because saving reads its data.
            ASSERT_EQ(resource->Lock(), RES_OK);
            const std::string copy = std::string(c.name) + ".copy";
            EXPECT_TRUE(resource->Save(ArtPath(copy).c_str(), display.display));
            resource->Unlock();
            // Compares with the file written by Stored(), so fields the upload does not use must
            // survive as well.
            EXPECT_EQ(ReadFile(ArtPath(copy)), ReadFile(ArtPath(c.name)));
            texture->Release();
        }
    }

    TEST_F(TextureObjectTest, DescriptorCubesUploadTheirSixImages)
    {
        const char* faces[] = {"px", "nx", "py", "ny", "pz", "nz"};
        std::string descriptor = "Dimension cube\n";
        for (int i = 0; i < 6; ++i)
        {
            // The face number sits in the lowest byte. The order of the Primary lines decides
            // which image becomes which face, so a swap shows as a wrong number.
            Write(std::string(faces[i]) + ".tga", Image(2, 2, [i](int, int) { return 0xFF000000u | std::uint32_t(i); }));
            descriptor += std::string("Primary ") + faces[i] + ".tga\n";
        }
        Write("box.texture.txt", descriptor);
        TextureRes* texture = Make("box.texture");
        texture->Bind(0);
        ASSERT_EQ(texture->GetState(), TextureRes::kUploaded);
        const MemoryTexture* memory = Memory(texture);
        EXPECT_EQ(memory->GetDimension(), 1);
        for (int face = 0; face < 6; ++face)
        {
            EXPECT_EQ(memory->GetLevel(0, face)->Word(1, 1), 0xFF000000u | std::uint32_t(face)) << face;
            // Level 1 is made from the 2x2 image. Since that has a single colour, the smaller
            // level must have it too.
            EXPECT_EQ(memory->GetLevel(1, face)->Word(0, 0), 0xFF000000u | std::uint32_t(face)) << face;
        }
        texture->Release();
    }

    TEST_F(TextureObjectTest, VolumesNeedAnImageForEverySliceTheyClaim)
    {
        Write("a.tga", Coded(2, 2));
        Write("b.tga", Coded(2, 2));
        Write("fog.texture.txt", "Dimension volume\nDepth 2\nPrimary a.tga\nPrimary b.tga\n");
        Write("short.texture.txt", "Dimension volume\nDepth 3\nPrimary a.tga\nPrimary b.tga\n");
        Write("deep.texture.txt", "Dimension volume\nDepth 1000000000\nPrimary a.tga\n");
        // Two images for two slices work. Three slices with two images fail, and a depth of a
        // thousand million with one image fails in the same way instead of being taken at its
        // word.
        const std::pair<const char*, int> cases[] = {
            {"fog.texture", TextureRes::kUploaded}, {"short.texture", TextureRes::kUploadFailed},
            {"deep.texture", TextureRes::kUploadFailed}};
        for (const auto& [name, state] : cases)
        {
            TextureRes* texture = Make(name);
            texture->Bind(0);
            // The failure shows in the texture's state; the bind itself does not report it.
            EXPECT_EQ(texture->GetState(), state) << name;
            texture->Release();
        }
    }

    TEST_F(TextureObjectTest, LargeTexturesLeaveOutTheirLargestLevels)
    {
        TextureFileBytes f;
        f.Info({260, 0, 9, 1, kTexRGBA8888, 256, 256, 0, 1, 1, 0, 0, 0, 0, 0, 0});
        // Level 8 is one pixel of four bytes, and every step up has four times as many: level 0
        // takes 4 << 16 = 262144 bytes, which is 256 * 256 * 4. The fill byte is the level's
        // number in the file.
        for (int level = 8; level >= 0; --level)
            f.Chunk("MMAP", Bytes(std::size_t(4) << (2 * (8 - level)), std::uint8_t(level)));
        Write("big.texture", f.File());
        struct Case
        {
            int reduction, threshold, levels, width;
            std::uint8_t firstByte;
        };
        // Leaving out two levels of 256 gives 64 with seven levels, and the first byte 2 shows
        // which stored level became level 0. With a threshold of 256 the texture is not larger
        // than the limit and stays whole. A reduction of 12 passes all nine levels: none is
        // uploaded, the width ends at 1, and the state is still uploaded.
        const Case cases[] = {{2, 64, 7, 64, 2}, {0, 64, 9, 256, 0}, {2, 256, 9, 256, 0}, {12, 64, 0, 1, 0}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.reduction);
            // Set before the texture is made, since the manager's defaults decide how much of it
            // is used. The fixture resets them afterwards.
            TextureManager::Defaults().resolutionReduction = c.reduction;
            TextureManager::Defaults().resolutionThreshold = c.threshold;
            TextureRes* texture = Make("big.texture");
            // Before the upload the size is the resource's, afterwards the display texture's.
            EXPECT_EQ(texture->GetSize().width, 256);
            texture->Bind(0);
            EXPECT_EQ(texture->GetState(), TextureRes::kUploaded);
            const MemoryTexture* memory = Memory(texture);
            EXPECT_EQ(memory->GetLevelsUploaded(), c.levels);
            EXPECT_EQ(memory->GetWidth(), c.width);
            EXPECT_EQ(texture->GetSize().width, c.width);
            // The source size keeps the full width whatever was left out.
            EXPECT_EQ(texture->GetSourceSize().width, 256);
            // With nothing uploaded there is no level 0 to look at.
            if (c.levels)
            {
                EXPECT_EQ(memory->GetLevel(0)->bytes[0], c.firstByte);
            }
            texture->Release();
        }
    }

    TEST_F(TextureObjectTest, CopiesShareOrDuplicateAsTheirKindAsks)
    {
        // A plain texture: the copy gets an empty display texture of the same description, the hint and the
        // animated flag, and joins the same manager under a decorated name.
        DisplayTexture* filled = display->CreateTexture();
        TextureDescription d;
        d.size = {8, 8};
        d.format = kTexRGBA8888;
        ASSERT_TRUE(filled->Create(d));
        // The texture takes over the display texture; the last argument is the alpha hint that the
        // copy must repeat.
        auto* plain = new Texture(PooledString("water"), manager, filled, 1);
        plain->SetFlags(Texture::kAnimated);
        display->ClearLog();
        Texture* copy = plain->Clone();
        EXPECT_EQ(TextureCalls(), std::vector<std::string>{"TextureClone 1 = 2"});
        EXPECT_NE(copy->GetDisplayTexture(), plain->GetDisplayTexture());
        EXPECT_EQ(copy->GetSize().width, 8);
        // The clone has the description but no pixels.
        EXPECT_EQ(Memory(copy)->GetLevelsUploaded(), 0);
        EXPECT_EQ(copy->GetAlphaHint(), 1);
        // The first eight characters are a running number, so the comparison starts after them.
        EXPECT_EQ(std::string(copy->GetName().Text()).substr(8), "%%water");
        EXPECT_EQ(manager->FindTexture(copy->GetName()), copy);
        EXPECT_TRUE(copy->GetFlags() & Texture::kAnimated);
        copy->Release();
        plain->Release();

        // A resource texture: a new object over the same resource that makes and fills its own display texture.
        Write("wood.tga", Coded(2, 2));
        TextureRes* wood = Make("wood.tga-tex");
        // Set by hand, so the copy is seen to take the hint from the object.
        wood->SetAlphaHint(0);
        wood->Bind(0);
        // Counted after the bind, so that loading cannot disturb the comparison with the copy.
        const int uses = wood->GetResource()->GetUseCount();
        auto* woodCopy = dynamic_cast<TextureRes*>(wood->Clone());
        ASSERT_NE(woodCopy, nullptr);
        EXPECT_EQ(woodCopy->GetResource(), wood->GetResource());
        EXPECT_EQ(wood->GetResource()->GetUseCount(), uses + 1);
        EXPECT_NE(woodCopy->GetDisplayTexture(), wood->GetDisplayTexture());
        // The upload state is not copied: the new object starts from the beginning although the
        // original is already filled.
        EXPECT_EQ(woodCopy->GetState(), TextureRes::kNotUploaded);
        EXPECT_EQ(woodCopy->GetAlphaHint(), 0);
        EXPECT_STREQ(woodCopy->GetSourceName().Text(), "wood.tga-tex");
        woodCopy->Bind(0);
        // The copy has filled its own display texture from the shared resource, and (1, 1) is
        // 0xFF000101 in Coded().
        EXPECT_EQ(Memory(woodCopy)->GetLevel(0)->Word(1, 1), 0xFF000101u);
        woodCopy->Release();
        wood->Release();

        // The substitute: itself, one more reference.
        SubstituteTexture* substitute = SubstituteTexture::Acquire(manager, display.display);
        Texture* same = substitute->Clone();
        // Clone() added a reference to the same object, so it needs a release of its own. The
        // object stays current until the last reference goes.
        EXPECT_EQ(same, substitute);
        same->Release();
        EXPECT_EQ(SubstituteTexture::Current(), substitute);
        substitute->Release();
        EXPECT_EQ(SubstituteTexture::Current(), nullptr);
    }

    TEST_F(TextureObjectTest, MarkUsedCountsATextureOncePerFrame)
    {
        Write("wood.tga", Coded(4, 4));
        TextureRes* wood = Make("wood.tga-tex");
        wood->Bind(0);
        SubstituteTexture* substitute = SubstituteTexture::Acquire(manager, display.display);
        EXPECT_EQ(substitute->GetDisplayTexture(), nullptr); // made on first use
        // The second frame shows that BeginFrame() starts the totals again instead of adding to
        // them.
        for (std::uint32_t frame = 1; frame <= 2; ++frame)
        {
            manager->BeginFrame();
            EXPECT_TRUE(wood->MarkUsed());
            // A second mark in the same frame still answers true but adds nothing, as the frame
            // stamp already matches.
            EXPECT_TRUE(wood->MarkUsed());
            EXPECT_TRUE(substitute->MarkUsed());
            EXPECT_EQ(wood->GetFrameStamp(), frame);
            EXPECT_EQ(manager->GetUsedCount(), 2u);
            // 4 * 4 * 4 = 64 bytes for the wood and 16 * 16 * 3 = 768 for the substitute, level 0
            // alone in both cases.
            EXPECT_EQ(manager->GetUsedMemory(), 4u * 4 * 4 + 16u * 16 * 3);
        }
        substitute->Release();
        wood->Release();

        // Without a display the substitute has no image and is not counted.
        SubstituteTexture* blind = SubstituteTexture::Acquire(manager, nullptr);
        manager->BeginFrame();
        EXPECT_FALSE(blind->MarkUsed());
        EXPECT_EQ(manager->GetUsedCount(), 0u);
        // Binding without a display has no effect and makes no image.
        blind->Bind(0);
        EXPECT_EQ(blind->GetDisplayTexture(), nullptr);
        blind->Release();
    }

    TEST_F(TextureObjectTest, UpdateRegionFillsTheRectangleOfEveryLevel)
    {
        // An 8x8 image has four levels, one more than the patch will reach.
        Write("board.tga", Image(8, 8, [](int, int) { return 0xFF000000u; }));
        PixelBuffer patch;
        ASSERT_TRUE(patch.Create({4, 2}, 0, PixelBuffer::kARGB, nullptr, 0));
        patch.Fill(0xFFFFFFFFu);

        // A resource texture uploads itself first, then takes the patch into level 0 and the matching
        // rectangles of levels 1 and 2.
        TextureRes* board = Make("board.tga-tex");
        // The patch covers x 4 to 7 and y 2 to 3. Place and size are halved for each further
        // level: 2x1 at (2, 1), then 1x1 at (1, 0).
        ASSERT_TRUE(board->UpdateRegion(4, 2, patch, 0));
        EXPECT_EQ(board->GetState(), TextureRes::kUploaded);
        const MemoryTexture* memory = Memory(board);
        // Level, x, y and the expected pixel. White points lie inside the patch and black ones
        // just outside it, so a rectangle shifted by one pixel is noticed. Level 3 stays black.
        const std::tuple<int, int, int, std::uint32_t> pixels[] = {
            {0, 4, 2, 0xFFFFFFFFu}, {0, 7, 3, 0xFFFFFFFFu}, {0, 3, 2, 0xFF000000u}, {0, 4, 4, 0xFF000000u},
            {1, 2, 1, 0xFFFFFFFFu}, {1, 3, 1, 0xFFFFFFFFu}, {1, 1, 1, 0xFF000000u}, {2, 1, 0, 0xFFFFFFFFu},
            {2, 0, 0, 0xFF000000u}, {3, 0, 0, 0xFF000000u}};
        for (const auto& [level, x, y, word] : pixels)
            EXPECT_EQ(memory->GetLevel(level)->Word(x, y), word) << level << ":" << x << "," << y;
        // The patch has the levels 4x2, 2x1 and 1x1, which makes three calls for a texture with
        // four levels.
        EXPECT_EQ(display->CountOf("TextureUpdateRegion"), 3u);
        // Outside the texture the display refuses, and the refusal is the answer.
        EXPECT_FALSE(board->UpdateRegion(6, 0, patch, 0));
        board->Release();

        // A texture whose upload failed takes nothing; one without a display texture neither; the substitute
        // accepts and ignores it.
        Write("odd.tga", Coded(3, 2));
        TextureRes* odd = Make("odd.tga-tex");
        // The update tries the upload first. The width of 3 makes that fail, so the patch is
        // refused.
        EXPECT_FALSE(odd->UpdateRegion(0, 0, patch, 0));
        EXPECT_EQ(odd->GetState(), TextureRes::kUploadFailed);
        odd->Release();
        auto* bare = new Texture(PooledString("bare"), manager);
        EXPECT_FALSE(bare->UpdateRegion(0, 0, patch, 0));
        EXPECT_FALSE(bare->IsReady());
        // 3 is the answer when there is no display texture to ask.
        EXPECT_EQ(bare->GetDimension(), 3);
        bare->Release();
        SubstituteTexture* substitute = SubstituteTexture::Acquire(manager, display.display);
        display->ClearLog();
        // A caller that draws into a missing texture sees success and needs no special case, while
        // the display receives no call.
        EXPECT_TRUE(substitute->UpdateRegion(0, 0, patch, 0));
        EXPECT_EQ(TextureCalls(), std::vector<std::string>{});
        substitute->Release();
    }

    TEST_F(TextureObjectTest, TimeValuesReachTheResourceAndAnimatedTexturesUpdate)
    {
        Write("wood.tga", Coded(2, 2));
        TextureRes* wood = Make("wood.tga-tex");
        wood->SetTimeValue(2.5f);
        EXPECT_EQ(wood->GetResource()->GetTimeValue(), 2.5f);
        wood->Release();

        // Adds up the time steps it receives, so the sum shows how often the manager called it.
        struct Ticking : Texture
        {
            Ticking(TextureManager* manager) : Texture(PooledString("ticking"), manager) {}
            void Update(float dt, float) override { elapsed += dt; }
            float elapsed = 0;
        };
        auto* ticking = new Ticking(manager);
        ticking->SetTimeValue(9.0f); // nothing to hand it to
        // Without the animated flag the manager passes the texture over.
        manager->Update(0.25f);
        EXPECT_EQ(ticking->elapsed, 0.0f);
        ticking->SetFlags(Texture::kAnimated);
        // The flag is looked at during the update, so setting it after construction is enough.
        manager->Update(0.25f);
        EXPECT_EQ(ticking->elapsed, 0.25f);
        // The new name must replace the old one in the manager, leaving no entry under the old.
        ticking->Rename(PooledString("ticked"));
        EXPECT_EQ(manager->FindTexture(PooledString("ticked")), ticking);
        EXPECT_EQ(manager->FindTexture(PooledString("ticking")), nullptr);
        manager->Update(0.25f);
        // Exactly one more step: renaming neither dropped the texture from the updates nor listed
        // it twice. Sums of 0.25 are exact in binary, so plain equality works.
        EXPECT_EQ(ticking->elapsed, 0.5f);
        ticking->SetFlags(0);
        manager->Update(0.25f);
        EXPECT_EQ(ticking->elapsed, 0.5f);
        ticking->Release();
    }

    TEST_F(TextureObjectTest, WithoutADisplayNothingBecomesReady)
    {
        Write("wood.tga", Coded(2, 2));
        auto* resource = dynamic_cast<TextureResource*>(Db().Get("wood.tga-tex"));
        // The null display is passed on purpose; the resource itself is an ordinary one.
        auto* texture = new TextureRes(PooledString("wood"), manager, resource, nullptr);
        ReleaseResourceUse(resource);
        texture->Bind(0);
        EXPECT_EQ(texture->GetDisplayTexture(), nullptr);
        EXPECT_FALSE(texture->IsReady());
        // The source size comes from the resource and needs no display, whereas the memory size
        // counts what the display holds, which is nothing.
        EXPECT_EQ(texture->GetSourceSize().width, 2);
        EXPECT_EQ(texture->GetMemorySize(), 0u);
        texture->Release();
    }

    TEST_F(TextureObjectTest, MissingTexturesGetTheOneChequeredSubstitute)
    {
        Write("wood.tga", Coded(2, 2));
        Texture* missing = manager->GetTexture(&Db(), "nothing.tga");
        // A different missing name gives the same object with one more reference, so both pointers
        // are released separately below.
        Texture* again = manager->GetTexture(&Db(), "nowhere.tga");
        ASSERT_NE(missing, nullptr);
        EXPECT_EQ(missing, again);
        EXPECT_EQ(missing, SubstituteTexture::Current());
        EXPECT_EQ(missing->GetKey(), PooledString("substituteTexture"));
        EXPECT_EQ(missing->GetManager(), manager);
        // The manager takes the image's own name, while the database lookups above ask for it with
        // -tex added.
        Texture* found = manager->GetTexture(&Db(), "wood.tga");
        EXPECT_NE(found, missing);
        EXPECT_NE(dynamic_cast<TextureRes*>(found), nullptr);
        found->Release();
        again->Release();
        missing->Release();
        // After the last release a new request makes a new one.
        EXPECT_EQ(SubstituteTexture::Current(), nullptr);

        // Made with a real display, so that its image can be examined.
        SubstituteTexture* substitute = SubstituteTexture::Acquire(manager, display.display);
        EXPECT_TRUE(substitute->IsReady());
        EXPECT_EQ(substitute->GetAlphaHint(), 0);
        substitute->Bind(2);
        // The log is not cleared before this, so the exact match also shows that the requests
        // above made no call on this display. 16x16 gives five levels, and the bind comes after
        // the last of them.
        const std::vector<std::string> expected = {
            "TextureCreate 1 16x16 format 6 dimension 0 levels 5 depth 0 hint 0 filters 1 1 0 tile 2 2 anisotropy 1 = 1",
            "TextureUpload 1 level 0 face 0 16x16 format 6 = 1",
            "TextureUpload 1 level 1 face 0 8x8 format 6 = 1",
            "TextureUpload 1 level 2 face 0 4x4 format 6 = 1",
            "TextureUpload 1 level 3 face 0 2x2 format 6 = 1",
            "TextureUpload 1 level 4 face 0 1x1 format 6 = 1",
            "TextureBind 1 stage 2 = 1",
        };
        EXPECT_EQ(TextureCalls(), expected);
        const MemoryTexture::Image* level0 = Memory(substitute)->GetLevel(0);
        const std::uint8_t red[] = {255, 68, 68}, green[] = {34, 255, 34};
        // Row, column and colour. The squares are 8 pixels wide: with row and column in the same
        // half the cell is green, otherwise red. (7, 7) and (7, 8) lie on either side of an edge.
        const std::tuple<int, int, const std::uint8_t*> cells[] = {
            {0, 0, green}, {0, 8, red}, {8, 0, red}, {15, 15, green}, {7, 7, green}, {7, 8, red}};
        for (const auto& [row, column, bytes] : cells)
            EXPECT_EQ(0, std::memcmp(level0->bytes.data() + 3 * (16 * row + column), bytes, 3)) << row << "," << column;
        substitute->Release();
    }

    TEST(TextureNames, CopiesAreDecoratedWithACounter)
    {
        const PooledString first = Texture::DecorateName("wood");
        const std::string text = first.Text();
        // Eight hexadecimal digits, two percent signs and the four letters of wood.
        ASSERT_EQ(text.size(), 14u);
        EXPECT_EQ(text.substr(8), "%%wood");
        // The counter is shared with other tests in the process, so its value is read from the
        // first name and not assumed.
        const unsigned number = unsigned(std::stoul(text.substr(0, 8), nullptr, 16));
        // Decorating a decorated name replaces the old prefix instead of adding a second one, so
        // names do not grow with copies of copies.
        const PooledString second = Texture::DecorateName(first.Text());
        char want[32];
        // In a format string %% prints one percent sign, so four of them give the two in the name.
        std::snprintf(want, sizeof want, "%08x%%%%wood", number + 1);
        EXPECT_STREQ(second.Text(), want);
        // A null name gives the prefix with nothing after it.
        const PooledString unnamed = Texture::DecorateName(nullptr);
        EXPECT_EQ(std::string(unnamed.Text()).substr(8), "%%");
    }

    TEST(TextureNames, FormatNamesArePooledOnce)
    {
        // Indexed by format number. Several formats share a text: three are BGR555 and two are
        // DXT1, so a name does not lead back to a single format.
        const char* expected[] = {"NULL", "RGBA8888", "BGRA8888", "RGB0888", "BGR0888", "RGB888", "BGR888",
                                  "BGR555", "BGR555", "BGR555", "DXT1", "DXT1", "DXT3", "DXT5"};
        for (int kind = 0; kind < kTexFormatCount; ++kind)
        {
            EXPECT_STREQ(TextureNames::Format(kind).Text(), expected[kind]) << kind;
            // The same pooled entry every time, and the one any other user of the text gets.
            EXPECT_EQ(TextureNames::Format(kind).Handle(), PooledString(expected[kind]).Handle()) << kind;
        }
        // Numbers just outside either end of the range get the name of format 0.
        EXPECT_STREQ(TextureNames::Format(-1).Text(), "NULL");
        EXPECT_STREQ(TextureNames::Format(kTexFormatCount).Text(), "NULL");
        EXPECT_STREQ(TextureNames::Materials().Text(), "Materials");
        EXPECT_STREQ(TextureNames::Substitute().Text(), "substituteTexture");
    }
}
