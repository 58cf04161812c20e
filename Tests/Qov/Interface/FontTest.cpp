// Fonts: the glyph cache, line layout, alignment, clipping and the owned atlas, on a test-made image font and on
// TrueType faces.
#include "ResourceTestData.h"

#include "Qov/Interface/FontFxTT.h"
#include "Qov/Platform/Glyphs/GlyphFace.h"

#include <gtest/gtest.h>

using namespace Qov;
using namespace InterfaceTest;

namespace
{
    // The columns of a row that carry some pixel.
    std::vector<int> InkColumns(const PixelBuffer& image, int y)
    {
        std::vector<int> columns;
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetPixel({x, y}) >> 24)
                columns.push_back(x);
        return columns;
    }

    // An effect that asks the font for an atlas of its own: glyphs 10 pixels wide, lines of 8, painted with
    // their code.
    class PaintFx : public FontFx
    {
    public:
        int GetHeight() const override { return 8; }
        int GetMaxWidth() const override { return 2; }
        bool GetGlyphMetrics(std::uint32_t code, GlyphMetrics& out) override
        {
            if (code == 'x')
                return false;
            out = {1, 10, 1};
            return true;
        }
        bool RenderGlyph(const GlyphMetrics& glyph, PixelBuffer& atlas, int x, int y, std::uint32_t code) override
        {
            ++rendered;
            atlas.DrawRect({x, y, glyph.b, 8}, 0xFF000000u | code, 1, atlas.GetBounds());
            return true;
        }
        int rendered = 0;
    };
}

TEST(Font, ImageFontMeasuresItsWidths)
{
    auto font = TestFont();
    ASSERT_EQ(font->GetLineHeight(), 12);
    EXPECT_FALSE(font->OwnsAtlas());
    EXPECT_EQ(font->CharWidth('a'), 5);
    EXPECT_EQ(font->CharWidth('i'), 2);
    EXPECT_EQ(font->CharWidth('W'), 9);
    // Codes past the image's glyphs cannot be made: they advance nothing and draw nothing.
    EXPECT_EQ(font->CharWidth(200), 0);
    EXPECT_EQ(font->CharWidth(0x1234), 0);

    struct Case
    {
        const char* text;
        int flags;
        Size size;
    } cases[] = {
        {"", 0, {0, 12}},
        {"Wia", 0, {16, 12}},
        {"Wi\xC8"
         "a",
         0, {16, 12}},
        {"ab\n", 0, {10, 12}},      // a final line break adds no line
        {"ab\ncde", 0, {15, 24}},
        {"\n\n", 0, {0, 24}},
        {"ab\\ncd", Font::kEscapes, {10, 24}},
        {"ab\\ncd", 0, {30, 12}},    // without escapes the backslash is a character
        {"a\\\\b", Font::kEscapes, {15, 12}},
    };
    for (const Case& c : cases)
    {
        const Size size = font->Measure(c.flags, c.text, -1);
        EXPECT_EQ(size.width, c.size.width) << c.text;
        EXPECT_EQ(size.height, c.size.height) << c.text;
    }
    EXPECT_EQ(font->TextWidth("ab\nWWW\nc"), 27);
    EXPECT_EQ(font->TextWidthN("ab\nWWW\nc", 5), 18);
}

TEST(Font, WrapsCutsAndKeepsWords)
{
    auto font = TestFont();
    struct Case
    {
        const char* text;
        int flags;
        int width;
        int lines;
    } cases[] = {
        {"aaa bbb", Font::kWordWrap, 40, 1},
        {"aaa bbb", Font::kWordWrap, 30, 2},            // "bbb" fits an empty line: it starts the next
        {"aaaaaaaaaa", Font::kWordWrap, 22, 3},          // cut before the first character that overflows: 4, 4, 2
        {"aaaaaaaaaa", Font::kWordWrap | Font::kKeepWords, 22, 1}, // kept whole, overflowing
        {"aa aaaaaaaaaa", Font::kWordWrap | Font::kKeepWords, 22, 2},
        {"aaa\nbbb ccc", Font::kWordWrap, 100, 2},
        {"aaa bbb", 0, 10, 1},                           // no wrap: lines end at line breaks only
        {"a", Font::kWordWrap, 0, 1},                    // the first character of a word always counts
        {"abc", Font::kWordWrap, 0, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(font->TextHeight(c.flags, c.text, -1, c.width), c.lines * 12) << c.text << " in " << c.width;
}

TEST(Font, DrawsAlignedClippedAndWithoutTrailingSpaces)
{
    auto font = TestFont();
    auto target = Image(60, 40, 0);
    const Rect all = target->GetBounds();
    // Right alignment: the trailing spaces are not counted.
    font->DrawText(*target, {0, 0, 50, 12}, all, 2, 0, "ab  ", -1);
    EXPECT_EQ(InkColumns(*target, 5), (std::vector<int>{40, 41, 42, 43, 44, 45, 46, 47, 48, 49}));
    EXPECT_EQ(target->GetPixel({40, 5}), GlyphColour('a'));
    EXPECT_EQ(target->GetPixel({49, 5}), GlyphColour('b'));

    // Centred and in the middle: two lines of 10 in a 50 x 40 rectangle start at x 20, y 8.
    target->ZeroPixels();
    font->DrawText(*target, {0, 0, 50, 40}, all, 3 | 12, 0, "ab\ncd", -1);
    EXPECT_EQ(target->GetPixel({20, 8}), GlyphColour('a'));
    EXPECT_EQ(target->GetPixel({20, 7}) >> 24, 0u);
    EXPECT_EQ(target->GetPixel({25, 20}), GlyphColour('d'));
    EXPECT_EQ(target->GetPixel({19, 20}) >> 24, 0u);

    // Bottom alignment, word wrap: the last line ends on the bottom edge.
    target->ZeroPixels();
    font->DrawText(*target, {0, 0, 30, 40}, all, 8, Font::kWordWrap, "aaa bbb", -1);
    EXPECT_EQ(target->GetPixel({0, 39}), GlyphColour('b'));
    EXPECT_EQ(target->GetPixel({0, 15}) >> 24, 0u);
    EXPECT_EQ(target->GetPixel({0, 16}), GlyphColour('a'));

    // Only the parts inside the clip rectangle.
    target->ZeroPixels();
    font->DrawText(*target, {0, 0, 60, 12}, {7, 3, 6, 4}, 1, 0, "aaaa", -1);
    EXPECT_EQ(InkColumns(*target, 4), (std::vector<int>{7, 8, 9, 10, 11, 12}));
    EXPECT_TRUE(InkColumns(*target, 2).empty());
    EXPECT_TRUE(InkColumns(*target, 7).empty());

    // A glyph that cannot be made draws nothing and takes no room.
    target->ZeroPixels();
    font->DrawText(*target, {0, 0, 60, 12}, all, 1, 0, "a\xC8" "a", -1);
    EXPECT_EQ(InkColumns(*target, 5).size(), 10u);
    EXPECT_EQ(target->GetPixel({5, 5}), GlyphColour('a'));

    // Rectangles outside the target draw nothing.
    target->ZeroPixels();
    font->DrawText(*target, {100, 0, 60, 12}, {100, 0, 60, 12}, 1, 0, "aaaa", -1);
    font->DrawText(*target, {-70, 0, 60, 12}, all, 1, 0, "aaaa", -1);
    for (int y = 0; y < 40; ++y)
        EXPECT_TRUE(InkColumns(*target, y).empty());
}

TEST(Font, CaretAndEndOffsets)
{
    auto font = TestFont();
    const Rect r{0, 0, 50, 12};
    EXPECT_EQ(font->CaretOffset(r, 1, "abc", 2), 10);
    EXPECT_EQ(font->EndOffset(r, 1, "abc"), 15);
    EXPECT_EQ(font->CaretOffset(r, 2, "abc", 1), 35 + 5);
    EXPECT_EQ(font->EndOffset(r, 3, "ab"), 20 + 10);
}

TEST(Font, OwnedAtlasGrowsALineAtATime)
{
    auto* effect = new PaintFx();
    Font font;
    font.AddEffect(effect);
    ASSERT_TRUE(font.Build());
    ASSERT_TRUE(font.OwnsAtlas());
    ASSERT_EQ(font.GetAtlas()->GetWidth(), 64);
    EXPECT_EQ(font.GetAtlas()->GetHeight(), 8);
    EXPECT_EQ(font.CharWidth('x'), 0); // the effect cannot make it

    ASSERT_TRUE(font.Preload("abcdef"));
    EXPECT_EQ(font.GetAtlas()->GetHeight(), 8);
    EXPECT_EQ(font.GetAtlasCursor(), (Point{60, 0}));
    ASSERT_TRUE(font.Preload("g"));
    EXPECT_EQ(font.GetAtlas()->GetHeight(), 16);
    EXPECT_EQ(font.GetAtlasCursor(), (Point{10, 8}));
    // The glyphs made before kept their pixels through the growth; a glyph is made once.
    EXPECT_EQ(font.GetAtlas()->GetPixel({0, 0}), 0xFF000000u | 'a');
    EXPECT_EQ(font.GetAtlas()->GetPixel({55, 7}), 0xFF000000u | 'f');
    EXPECT_EQ(font.GetAtlas()->GetPixel({5, 12}), 0xFF000000u | 'g');
    EXPECT_TRUE(font.Preload("gfedcba"));
    EXPECT_EQ(effect->rendered, 7);
    EXPECT_EQ(font.CharWidth('a'), 12);
    effect->Release();
}

TEST(Font, BuildFailsWithoutEffectOrBeyondItsLimit)
{
    Font empty;
    EXPECT_FALSE(empty.Build());
    struct WideFx : PaintFx
    {
        int GetMaxWidth() const override { return 20000; }
        int GetHeight() const override { return 4000; }
    };
    auto* wide = new WideFx();
    Font font;
    font.AddEffect(wide);
    EXPECT_FALSE(font.Build());
    EXPECT_EQ(font.GetEffect(), nullptr);
    wide->Release();
}

TEST(FontFxTT, ArgumentsAndTheFaceMetrics)
{
    char face[260];
    int size = 0, style = 0;
    std::uint32_t colour = 0;
    ASSERT_TRUE(FontFxTT::ParseArguments("  DejaVu Sans, 12, 0xFF00FF00, 5", face, sizeof face, size, colour, style));
    EXPECT_STREQ(face, "DejaVu Sans");
    EXPECT_EQ(size, 12);
    EXPECT_EQ(colour, 0xFF00FF00u);
    EXPECT_EQ(style, 5);
    ASSERT_TRUE(FontFxTT::ParseArguments("Arial,9", face, sizeof face, size, colour, style));
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    EXPECT_EQ(style, 0);
    const std::string longFace = std::string(300, 'a') + ",9";
    for (const char* bad : {"", ",12", "Arial", "Arial,0", "Arial,x", "Arial,12,zz", longFace.c_str()})
        EXPECT_FALSE(FontFxTT::ParseArguments(bad, face, sizeof face, size, colour, style)) << bad;

    // 12 points are 16 pixels; the font's advances are the face's.
    auto* effect = new FontFxTT();
    ASSERT_TRUE(effect->Init("DejaVu Sans,12,FFFFFF,0"));
    EXPECT_EQ(effect->GetPixelSize(), 16);
    EXPECT_FALSE(effect->IsMonospace());
    bool known = false;
    std::unique_ptr<Platform::GlyphFace> face16(
        Platform::GlyphFace::Open(Platform::GlyphFaceFile("DejaVu Sans", 0, known), 16, 0));
    ASSERT_TRUE(face16);
    Font font;
    font.AddEffect(effect);
    effect->Release();
    ASSERT_TRUE(font.Build());
    int sum = 0;
    for (const char* p = "Hello World"; *p; ++p)
    {
        Platform::GlyphBox box;
        ASSERT_TRUE(face16->Box(std::uint8_t(*p), box));
        sum += box.a + box.b + box.c;
    }
    const Size size16 = font.MeasurePlain("Hello World", -1);
    EXPECT_EQ(size16.width, sum);
    EXPECT_EQ(size16.height, face16->Height());

    // Coverage as alpha over the colour; nothing outside the ink.
    auto target = Image(200, 40, 0);
    font.DrawText(*target, target->GetBounds(), target->GetBounds(), 0, 0, "H", -1);
    int opaque = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (target->GetPixel({x, y}) == 0xFFFFFFFFu)
                ++opaque;
    EXPECT_GT(opaque, 10);
    EXPECT_EQ(target->GetPixel({100, 20}), 0u);
}

TEST(FontFxTT, FacesStylesAndSizes)
{
    bool known = false;
    struct Case
    {
        const char* face;
        int style;
        const char* file;
        bool known;
    } cases[] = {
        {"Arial", 0, "DejaVuSans.ttf", true},
        {"tahoma", 1, "DejaVuSans-Bold.ttf", true},
        {"Courier New", 4, "DejaVuSansMono-Oblique.ttf", true},
        {"Times New Roman", 5, "DejaVuSerif-BoldItalic.ttf", true},
        {"Comic", 0, "DejaVuSans.ttf", false},
    };
    for (const Case& c : cases)
    {
        const std::string file = Platform::GlyphFaceFile(c.face, c.style, known);
        EXPECT_EQ(file.substr(file.rfind('/') + 1), c.file) << c.face;
        EXPECT_EQ(known, c.known) << c.face;
    }
    // A fixed-width face measures every character with the widest advance.
    FontFxTT mono;
    ASSERT_TRUE(mono.Create("Courier New", 10, 0xFFFFFFFF, 0));
    EXPECT_TRUE(mono.IsMonospace());
    GlyphMetrics m;
    ASSERT_TRUE(mono.GetGlyphMetrics('i', m));
    EXPECT_EQ(m.a, 0);
    EXPECT_EQ(m.c, 0);
    EXPECT_EQ(m.b, mono.GetMaxWidth());
    // A positive height is the cell height; sizes that would make huge atlases fail.
    FontFxTT cell;
    ASSERT_TRUE(cell.Create("Arial", -36, 0xFFFFFFFF, 0)); // -(−36 × 100 / 72) = 50 pixels a cell
    EXPECT_LE(std::abs(cell.GetHeight() - 50), 2);
    FontFxTT huge;
    EXPECT_FALSE(huge.Create("Arial", 100000, 0xFFFFFFFF, 0));
    // Underline draws across the glyph from the face's own line.
    FontFxTT plain, underlined;
    ASSERT_TRUE(plain.Create("Arial", 20, 0xFFFFFFFF, 0));
    ASSERT_TRUE(underlined.Create("Arial", 20, 0xFFFFFFFF, 2));
    auto count = [](FontFxTT& fx) {
        GlyphMetrics g;
        fx.GetGlyphMetrics('o', g);
        auto atlas = Image(64, 64, 0);
        fx.RenderGlyph(g, *atlas, 0, 0, 'o');
        int n = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                n += (atlas->GetPixel({x, y}) >> 24) != 0;
        return n;
    };
    EXPECT_GT(count(underlined), count(plain));
}
