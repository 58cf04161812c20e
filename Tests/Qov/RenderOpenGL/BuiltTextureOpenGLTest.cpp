// A texture built by qovtool texture build from an image made here goes through the texture resource into an
// OpenGL texture on Mesa, and a square drawn with it shows its pixels.
#ifdef QOVTOOL_PATH
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/RunTool.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/DisplayTextureOpenGL.h"
#include "Qov/RenderSystem/Textures/TextureFixture.h"
#include "Qov/RenderSystem/TextureFormat.h"
#include "Qov/RenderSystem/TextureResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Derives from the fixture that supplies Write, Image, ArtPath and Use, and adds nothing but
    // the suite name the two tests below run under.
    class BuiltTextureOnMesa : public QovTest::TextureFixture
    {
    };

    // One corner of the square, handed over as raw memory, so the order and sizes of the fields
    // must agree with the vertex type that DrawSquare names: 12 bytes of position, 4 of colour and
    // 8 of texture coordinates, 24 in all.
    struct BuiltVertex
    {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };

    // The texture over the whole 64 x 64 window on black, unlit and untested.
    bool DrawSquare(DisplayOpenGL& display, DisplayTexture& texture)
    {
        // One unit of the projection equals one pixel of the window, so the corners in DrawSquare
        // and the rectangles given to ReadPixels use the same numbers.
        display.SetViewport({0, 0, 64, 64});
        display.SetOrthographic(0, 64, 0, 64, -1, 1);
        display.ResetWorldMatrix();
        display.SetCullMode(0);
        display.EnableLighting(false);
        display.EnableDepthTest(false);
        display.SetClearColour({0, 0, 0, 1});
        display.Clear(kClearColour);
        display.EnableTexture(true);
        // Without a bound texture the square would show nothing worth reading, so the draw is
        // skipped and the caller's assertion stops the test.
        if (!texture.Bind(0))
            return false;
        // Two triangles share the diagonal from (0, 0) to (64, 64). Every corner has all colour
        // bits set, so the vertex colour does not tint the texels. Coordinates 0 to 1 stretch a
        // 4-texel image to 16 pixels per texel and a 32-texel image to 2.
        const BuiltVertex square[6] = {{0, 0, 0, ~0u, 0, 0},   {64, 0, 0, ~0u, 1, 0}, {64, 64, 0, ~0u, 1, 1},
                                       {0, 0, 0, ~0u, 0, 0},   {64, 64, 0, ~0u, 1, 1}, {0, 64, 0, ~0u, 0, 1}};
        display.DrawThroughVertexType(18, 3, 2, square, 6);
        return true;
    }
}

TEST_F(BuiltTextureOnMesa, UploadsAndDrawsItsPixels)
{
    // Left half one colour, right half another, so a mirrored or shifted upload shows.
    Write("img/halves.tga", Image(4, 4, [](int x, int) { return x < 2 ? 0xFF336699u : 0xFFCC9933u; }));
    // No compression and nearest filtering keep texels unblended, which the exact colour
    // comparison at the end depends on.
    Write("src.texture.txt", "Primary img/halves.tga\nCompression none\nMinFilter nearest\nMagFilter nearest\n");
    std::string out;
    ASSERT_EQ(QovTest::RunTool("texture build " + ArtPath("src.texture.txt") + " " + ArtPath("halves.texture"), out), 0)
        << out;
    // The tool was given full paths from ArtPath, while Use takes the bare name. The cast gives
    // null if the name yields another kind of resource.
    auto* resource = dynamic_cast<TextureResource*>(Use("halves.texture"));
    ASSERT_NE(resource, nullptr);
    ASSERT_EQ(resource->Lock(), RES_OK);

    AppCore core(nullptr, "", nullptr, "TestRenderOpenGL");
    core.options->Parse(Options::kDefaultOptions);
    // The window size must stay equal to the viewport in DrawSquare.
    core.options->Parse(" -Windowed -Width=64 -Height=64");
    auto* display = new DisplayOpenGL();
    ASSERT_TRUE(display->Initialise(&core) && display->Open(core.options));
    DisplayTexture* texture = display->CreateTexture();
    ASSERT_EQ(resource->Upload(texture), 0);
    EXPECT_TRUE(dynamic_cast<DisplayTextureOpenGL*>(texture));

    ASSERT_TRUE(DrawSquare(*display, *texture));
    uint32_t left = 0, right = 0;
    // Pixel x = 8 falls in texel 8 * 4 / 64 = 0, and x = 56 below in texel 3, both well away from
    // the colour change at x = 32.
    ASSERT_TRUE(display->ReadPixels({8, 32, 1, 1}, &left));
    ASSERT_TRUE(display->ReadPixels({56, 32, 1, 1}, &right));
    // The mask drops the top byte, so only the three colour channels are compared.
    EXPECT_EQ(left & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(right & 0xFFFFFF, 0xCC9933u);
    texture->Release();
    display->Release();
}

// All cases draw through one display, so their pictures differ only by texture. The first picture
// becomes the reference for the later ones.
TEST_F(BuiltTextureOnMesa, CompressedBuildsDrawWithinAFewLevelsOfTheUncompressedOne)
{
    // Smooth colour ramps (what block compression keeps well) and, for the semitransparent build, an alpha ramp.
    Write("img/ramp.tga", Image(32, 32, [](int x, int y) {
              // Each channel stays within its byte: 0 to 248, 64 to 126 and 128 to 159. The last
              // texel, x = y = 31, is 0xFFF87E9F.
              return 0xFF000000u | std::uint32_t(x * 8) << 16 | std::uint32_t(64 + y * 2) << 8 | std::uint32_t(128 + x);
          }));
    // The cast comes before the shift because x * 8 reaches 248, which shifted by 24 would not fit
    // a signed int.
    Write("img/fade.tga", Image(32, 32, [](int x, int) { return std::uint32_t(x * 8) << 24; }));
    // The uncompressed case must stay first, since the loop takes its picture as the reference.
    struct Case
    {
        const char* name;
        // Descriptor lines put between the Primary line and the filter lines; each must end in a
        // newline or it would run into MinFilter.
        const char* keys;
        int format;
    } cases[] = {
        {"plain", "Compression none\n", kTexRGB0888},
        {"opaque", "Compression dxt1\n", kTexDXT1},
        {"soft", "Alpha img/fade.tga\nCompression dxt5\n", kTexDXT5},
        {"soft3", "Alpha img/fade.tga\nCompression dxt3\n", kTexDXT3},
    };

    AppCore core(nullptr, "", nullptr, "TestRenderOpenGL");
    core.options->Parse(Options::kDefaultOptions);
    core.options->Parse(" -Windowed -Width=64 -Height=64");
    auto* display = new DisplayOpenGL();
    ASSERT_TRUE(display->Initialise(&core) && display->Open(core.options));
    std::vector<uint32_t> reference;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string descriptor = std::string(c.name) + ".texture.txt";
        Write(descriptor, std::string("Primary img/ramp.tga\n") + c.keys + "MinFilter nearest\nMagFilter nearest\n");
        const std::string built = ArtPath(std::string(c.name) + "-built.texture");
        std::string out;
        ASSERT_EQ(QovTest::RunTool("texture build " + ArtPath(descriptor) + " " + built, out), 0) << out;
        auto* resource = dynamic_cast<TextureResource*>(Use((std::string(c.name) + "-built.texture").c_str()));
        ASSERT_NE(resource, nullptr);
        ASSERT_EQ(resource->Lock(), RES_OK);
        // Shows that the Compression key reached the built file, apart from how the picture looks.
        EXPECT_EQ(resource->GetFormat(), c.format);
        DisplayTexture* texture = display->CreateTexture();
        ASSERT_EQ(resource->Upload(texture), 0);

        ASSERT_TRUE(DrawSquare(*display, *texture));
        std::vector<uint32_t> pixels(64 * 64);
        ASSERT_TRUE(display->ReadPixels({0, 0, 64, 64}, pixels.data()));
        // Texture and resource are given up in each round, before the reference case leaves the
        // loop body through continue.
        texture->Release();
        resource->Unlock();
        if (reference.empty())
        {
            reference = pixels;
            continue;
        }
        int worst = 0;
        // Compares the three low bytes of each pixel and skips the top one. The conversions to int
        // let a difference go negative before abs: 0x74 against 0x7E gives 10, not a huge unsigned
        // value.
        for (size_t i = 0; i < pixels.size(); ++i)
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(int(pixels[i] >> shift & 0xFF) - int(reference[i] >> shift & 0xFF)));
        EXPECT_LE(worst, 12) << "the largest channel difference from the uncompressed draw";
        EXPECT_NE(pixels, reference) << "a compressed draw that matches exactly was not compressed";
    }
    display->Release();
}
#endif
