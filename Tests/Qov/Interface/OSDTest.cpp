// On-screen text: OSD fonts shared through the OSD system, consoles drawn oldest line first, pen movement, the
// built-in font's decoder; the cursor sprite and the selection frame.
#include "ResourceTestData.h"

#include "Qov/Interface/Canvas.h"
#include "Qov/Interface/CursorSprite.h"
#include "Qov/Interface/OSDConsole.h"
#include "Qov/Interface/OSDFont.h"
#include "Qov/Interface/OSDFontPlugin.h"
#include "Qov/Interface/OSDSystem.h"
#include "Qov/Interface/SelectionBox.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

using namespace Qov;
using namespace InterfaceTest;

namespace
{
    // One drawn character: its top-left corner and size in pixels, with the character code worked
    // back from where its glyph lies in the atlas.
    struct OSDQuad
    {
        float x, y, width, height;
        int code; // from the texture coordinates
    };

    // Keeps the quads of every indexed draw from memory (the OSD's text) and of every layout draw.
    class TextRecordingDisplay : public RecordingDisplay
    {
    public:
        std::vector<OSDQuad> quads;
        std::vector<std::vector<SelectionBox::Vertex>> strips;
        std::vector<int> stripKinds;

        void DrawIndexedClient(DrawClientRecord r) override
        {
            // Text vertices are read through SelectionBox::Vertex, so both kinds of drawing must
            // share that vertex layout.
            auto* v = static_cast<const SelectionBox::Vertex*>(r.vertexData);
            // Four vertices make a quad, with vertex 0 at the top left and vertex 3 at the
            // opposite corner. The bound leaves out an incomplete group at the end.
            for (std::uint32_t q = 0; q + 4 <= r.vertexCount; q += 4)
            {
                // The texture coordinates were shifted by the pixel centre offset in a 512-pixel
                // atlas; adding it back puts them on the cell's corner again.
                const float u = v[q].u + GetPixelCentreOffset() / 512.0f, t = v[q].v + GetPixelCentreOffset() / 512.0f;
                // The atlas is 16 by 16 cells, row first. For 'c', code 99, t is 6/16 and u is
                // 3/16, giving 6 * 16 + 3 = 99. Rounding absorbs the float error that a plain cast
                // would turn into the wrong cell.
                const int code = int(std::lround(t * 16)) * 16 + int(std::lround(u * 16));
                quads.push_back({v[q].x, v[q].y, v[q + 3].x - v[q].x, v[q + 3].y - v[q].y, code});
            }
            RecordingDisplay::DrawIndexedClient(r);
        }
        void DrawThroughVertexType(int layout, int32_t kind, uint32_t count, const void* data,
                                   uint32_t vertexCount) override
        {
            auto* v = static_cast<const SelectionBox::Vertex*>(data);
            // The vertices are copied, so tests can examine them after the draw call has returned
            // and its memory has been reused. Entry n of strips belongs to entry n of stripKinds.
            strips.emplace_back(v, v + vertexCount);
            stripKinds.push_back(kind);
            RecordingDisplay::DrawThroughVertexType(layout, kind, count, data, vertexCount);
        }

    protected:
        // Protected, so outside code can neither delete the display nor hold one as a local
        // variable.
        ~TextRecordingDisplay() override = default;
    };

    class TextKernel : public RenderKernel
    {
    public:
        TextKernel() : RenderKernel(nullptr, 8.0f) {}
        // The cast holds only while the kernel's display comes from NewNullDisplay, which is why
        // the fixture parses -NullRender before Init.
        TextRecordingDisplay* Recorder() const { return static_cast<TextRecordingDisplay*>(GetDisplay()); }

    protected:
        Display* NewNullDisplay() override { return new TextRecordingDisplay(); }
    };

    class OSDTest : public ::testing::Test
    {
    protected:
        // The result of Init is kept in ok because a constructor cannot use fatal assertions; each
        // test on this fixture asserts it first.
        OSDTest()
        {
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "Test");
            core->options->Parse("-NullRender -Width=640 -Height=480");
            kernel = std::make_unique<TextKernel>();
            ok = kernel->Init(core.get(), nullptr);
        }
        // The kernel was initialised with a pointer to the core, so it goes first. The data member
        // is destroyed after this body and outlives both.
        ~OSDTest() override
        {
            kernel.reset();
            core.reset();
        }
        TextRecordingDisplay& Recorder() { return *kernel->Recorder(); }
        // The text of the quads drawn on one pixel row, in drawing order.
        std::map<float, std::string> Rows()
        {
            // Keys are sorted by y, so begin() is the topmost row and rbegin() the lowest. Spaces
            // make no quads and are therefore absent from the strings.
            std::map<float, std::string> rows;
            for (const OSDQuad& q : Recorder().quads)
                rows[q.y] += char(q.code);
            return rows;
        }
        // Leaves just the quads of one frame in the recorder, which keeps counts and rows free of
        // earlier drawing.
        void DrawLayers()
        {
            Recorder().quads.clear();
            kernel->Update(0.02f);
        }

        Data data;
        std::unique_ptr<AppCore> core;
        std::unique_ptr<TextKernel> kernel;
        bool ok = false;
    };
}

TEST_F(OSDTest, ConsolesShareOneFont)
{
    ASSERT_TRUE(ok);
    // The image is written before the handle is assigned, as the font resource is named after it.
    data.WriteImage("font8.tga", *GridFontImage(16, 8, 10, 12, TestWidths()));
    FontHandle handle;
    handle.Assign(&data.Db(), "font8.tga.font");
    auto* a = new OSDConsole(PooledString("A"), 20000, 80, 30);
    auto* b = new OSDConsole(PooledString("B"), 20001, 80, 30);
    a->SetFontResource(handle);
    b->SetFontResource(handle);
    ASSERT_NE(a->GetFont(), nullptr);
    EXPECT_EQ(a->GetFont(), b->GetFont());
    EXPECT_FLOAT_EQ(a->LineHeight(), 12.0f);
    // W is 9 pixels wide although the lines are 12 high; code 200 has no glyph here and reports a
    // width of 0.
    EXPECT_EQ(a->GetFont()->GetWidth('W'), 9);
    EXPECT_EQ(a->GetFont()->GetWidth(200), 0);
    // The glyph sits at the top-left of its cell in the atlas.
    const PixelBuffer* atlas = a->GetFont()->GetAtlas();
    ASSERT_NE(atlas, nullptr);
    // W is code 87, so its cell is column 7, row 5 and starts at pixel (224, 160). Column 9 of the
    // cell is the first one past the 9-pixel glyph and must be empty.
    EXPECT_EQ(atlas->GetPixel({32 * ('W' % 16), 32 * ('W' / 16)}), GlyphColour('W'));
    EXPECT_EQ(atlas->GetPixel({32 * ('W' % 16) + 9, 32 * ('W' / 16)}), 0u);
    // Plugin fonts by name, with or without ".font", are one font too.
    a->SetFont("font8a.font");
    b->SetFont("font8a");
    EXPECT_EQ(a->GetFont(), b->GetFont());
    EXPECT_STREQ(a->GetFont()->GetPluginName().Text(), "font8a");
    // The handle is still in scope at this point, so holding the resource alone does not keep its
    // font in the system's count.
    EXPECT_EQ(OSDSystem::Current()->GetFontCount(), 1u); // the resource font went with its last user
    delete a;
    delete b;
    // The system goes away with the last console, so Current() is null until another OSD is made.
    EXPECT_EQ(OSDSystem::Current(), nullptr);
}

TEST_F(OSDTest, ConsoleShowsItsOldestRemainingLineFirst)
{
    ASSERT_TRUE(ok);
    auto* console = new OSDConsole(PooledString("Output"), 20000, 80, 40);
    console->SetFont("font8a.font");
    ASSERT_FLOAT_EQ(console->LineHeight(), 10.0f);
    console->SetOrigin(5, 50);
    // Each of the 45 lines ends in a line feed, which leaves an empty current line. It takes one
    // of the 40 rows, so 39 texts remain: 45 - 39 = 6 makes L06 the first, and L44 stands 38 rows
    // of 10 pixels below it.
    for (int i = 0; i < 45; ++i)
        console->Printf("L%02d\n", i);
    DrawLayers();
    const std::map<float, std::string> rows = Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.begin()->first, 50.0f);
    EXPECT_EQ(rows.begin()->second, "L06");
    EXPECT_EQ(rows.rbegin()->first, 50.0f + 38 * 10);
    EXPECT_EQ(rows.rbegin()->second, "L44");
    EXPECT_EQ(rows.size(), 39u);
    // Hidden, it draws nothing.
    console->SetEnabled(false);
    DrawLayers();
    EXPECT_TRUE(Recorder().quads.empty());
    // Deleted inside the test, while the kernel that draws its layer still exists.
    delete console;
}

TEST_F(OSDTest, PenMovesWithLineFeedsTabsAndSpaces)
{
    ASSERT_TRUE(ok);
    OSD osd(PooledString("Text"), 100);
    // Without a font: nothing drawn, the pen stays, no line height.
    EXPECT_EQ(osd.LineHeight(), 0.0f);
    // A count of 3 limits the text explicitly; the -1 used further down reads to the terminating
    // zero.
    const Vector2 still = osd.DrawText(Vector2(7, 9), "abc", 3);
    EXPECT_EQ(still.x, 7.0f);
    EXPECT_EQ(still.y, 9.0f);
    EXPECT_TRUE(Recorder().quads.empty());
    // A plugin that does not exist leaves the font without lines.
    osd.SetFont("nosuchfont");
    EXPECT_EQ(osd.LineHeight(), 0.0f);

    // A failed font name does no lasting harm: the same OSD accepts a valid one afterwards.
    osd.SetFont("font8a");
    const int w = osd.GetFont()->GetWidth('a');
    ASSERT_GT(w, 0);
    // A line feed returns the pen to the x it started from, 10 and not 0, and adds the line
    // height: 20 + 10 = 30. The two letters of the second line then advance it by 2 * w.
    const Vector2 pen = osd.DrawText(Vector2(10, 20), "ab\ncd", -1);
    EXPECT_FLOAT_EQ(pen.x, 10.0f + 2 * w);
    EXPECT_FLOAT_EQ(pen.y, 30.0f);
    ASSERT_EQ(Recorder().quads.size(), 4u);
    // The line feed itself makes no quad, so index 2 is the first letter of the second line.
    EXPECT_EQ(Recorder().quads[2].code, 'c');
    EXPECT_FLOAT_EQ(Recorder().quads[2].x, 10.0f);
    EXPECT_FLOAT_EQ(Recorder().quads[2].y, 30.0f);
    EXPECT_FLOAT_EQ(Recorder().quads[2].height, 10.0f);
    EXPECT_FLOAT_EQ(Recorder().quads[2].width, float(w));
    Recorder().quads.clear();
    // A tab goes to the next multiple of 32 pixels; a space moves without a quad.
    const Vector2 tabbed = osd.DrawText(Vector2(5, 0), "\tx y", -1);
    ASSERT_EQ(Recorder().quads.size(), 2u);
    // Tab stops count from the screen's edge, not from the starting x: from 5 the pen goes to 32,
    // not 37. The x, the space and the y then add one width each.
    EXPECT_FLOAT_EQ(Recorder().quads[0].x, 32.0f);
    EXPECT_FLOAT_EQ(Recorder().quads[1].x, 32.0f + 2 * w);
    EXPECT_FLOAT_EQ(tabbed.x, 32.0f + 3 * w);
    // The integer form rounds the pen less a half to the nearest (even) integer.
    EXPECT_EQ(osd.DrawText(Point{3, 4}, "a", 1), (Point{3 + w, 4}));
}

// Uses no fixture: the decoder and the built-in font work on plain memory and need no kernel or
// display.
TEST(OSDFontData, DecoderStaysInsideItsImage)
{
    // Makes ten header bytes, with width and height low byte first, and then 256 character widths
    // of 3. That is 266 bytes before any pixel unit, so the 100-byte input tried below ends inside
    // the widths. The other bad headers have no width, a unit size other than 2 or 4, or 60000 *
    // 60000 * 4 bytes of pixels, which does not fit in 32 bits.
    auto header = [](int width, int height, int unit) {
        std::vector<std::uint8_t> d = {std::uint8_t(width), std::uint8_t(width >> 8), std::uint8_t(height),
                                       std::uint8_t(height >> 8), std::uint8_t(unit), 0, 0x10, 0x27, 0, 0};
        d.resize(d.size() + 256, 3);
        return d;
    };
    // Appends one unit with its high byte first, the opposite of the byte order in the header's
    // sizes.
    auto unit4 = [](std::vector<std::uint8_t>& d, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            d.push_back(std::uint8_t(v >> shift));
    };
    // The first unit of the data names the escape, so each non-empty case begins with E and this
    // one yields no pixel. After that, E and a count repeat the previous pixel: P, E, 3 gives four
    // P. E followed by E stands for one literal E.
    const std::uint32_t E = 0x01020304, P = 0xFF112233, Q = 0x80445566;
    struct Case
    {
        const char* what;
        std::vector<std::uint32_t> units;
        std::vector<std::uint32_t> pixels; // 4 x 2
    } cases[] = {
        {"literals and a run", {E, P, E, 3, Q}, {P, P, P, P, Q, 0, 0, 0}},
        {"the escape value itself", {E, E, E, P}, {E, P, 0, 0, 0, 0, 0, 0}},
        {"a run after a run repeats the escape", {E, P, E, 1, E, 2}, {P, P, E, E, 0, 0, 0, 0}},
        {"a run past the end stops there", {E, Q, E, 100000, P}, {Q, Q, Q, Q, Q, Q, Q, Q}},
        {"an escape at the end", {E, P, E}, {P, 0, 0, 0, 0, 0, 0, 0}},
        {"no units", {}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // A 4 by 2 image has eight pixels; those the units do not reach must read as 0, and a run
        // of 100000 must stop at the eighth.
        std::vector<std::uint8_t> d = header(4, 2, 4);
        for (std::uint32_t u : c.units)
            unit4(d, u);
        PixelBuffer image;
        float line = 0;
        std::int8_t widths[256];
        ASSERT_TRUE(DecodeOSDFontData(d.data(), d.size(), image, line, widths)) << c.what;
        EXPECT_FLOAT_EQ(line, 10.0f);
        // Any code would do, as the header gives all 256 the width 3.
        EXPECT_EQ(widths[65], 3);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(image.GetPixel({i % 4, i / 4}), c.pixels[std::size_t(i)]) << c.what << " pixel " << i;
    }
    // Two-byte units: alpha from the low byte, grey from the high one.
    std::vector<std::uint8_t> grey = header(2, 1, 2);
    // Read in pairs: 00 07 names the escape, 80 FF is a pixel, then 00 07 with the count 00 01
    // repeats it once. Both pixels are thus grey 80 with alpha FF.
    for (std::uint8_t b : {0x00, 0x07, 0x80, 0xFF, 0x00, 0x07, 0x00, 0x01})
        grey.push_back(b);
    PixelBuffer image;
    float line = 0;
    std::int8_t widths[256];
    ASSERT_TRUE(DecodeOSDFontData(grey.data(), grey.size(), image, line, widths));
    EXPECT_EQ(image.GetPixel({0, 0}), 0xFF808080u);
    EXPECT_EQ(image.GetPixel({1, 0}), 0xFF808080u);
    // Headers that cannot be used.
    for (const std::vector<std::uint8_t>& bad : {header(0, 2, 4), header(4, 2, 3), header(60000, 60000, 4),
                                                 std::vector<std::uint8_t>(100, 4)})
        EXPECT_FALSE(DecodeOSDFontData(bad.data(), bad.size(), image, line, widths));

    // The built-in font: 512 x 512, lines of 10, glyphs at the top of their cells.
    OSDFont8a font8a;
    // Init comes before the image and the metrics are asked for.
    ASSERT_TRUE(font8a.Init());
    const PixelBuffer* atlas = font8a.GetImage();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->GetWidth(), 512);
    EXPECT_EQ(atlas->GetHeight(), 512);
    // Overwrites the line height and widths left by the decoder cases, so the checks below concern
    // the built-in font alone.
    font8a.GetMetrics(line, widths);
    EXPECT_FLOAT_EQ(line, 10.0f);
    EXPECT_GT(widths['A'], 0);
    EXPECT_EQ(widths['A'], widths['i']); // one advance for all: a fixed-width face
    int inkInLines = 0, inkBelow = 0;
    for (int code = 0; code < 256; ++code)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ((atlas->GetPixel({32 * (code % 16) + x, 32 * (code / 16) + y}) >> 24) ? (y < 10 ? inkInLines : inkBelow)
                                                                                     : x) += 1;
    EXPECT_GT(inkInLines, 1000);
    EXPECT_EQ(inkBelow, 0);
}

TEST_F(OSDTest, CursorSpriteKeepsItsHotSpotOnThePoint)
{
    ASSERT_TRUE(ok);
    data.WriteImage("arrow.tga", *Image(32, 32, 0xFF000000));
    data.WriteImage("bar.tga", *Image(2, 16, 0xFFFFFFFF));
    data.Write("Arrow.cursor.txt", "File=arrow.tga\nHotSpot=16,16\n");
    data.Write("Edit.cursor.txt", "File=bar.tga\nHotSpot=1,8\n");
    // Without a File line there is no picture to show, so setting this cursor fails.
    data.Write("Broken.cursor.txt", "HotSpot=1,1\n");
    CursorSprite sprite;
    EXPECT_FALSE(sprite.SetCursor(&data.Db(), "Broken.cursor"));
    // A failure on a sprite that has shown nothing yet leaves it without a canvas.
    EXPECT_EQ(sprite.GetCanvas(), nullptr);
    ASSERT_TRUE(sprite.SetCursor(&data.Db(), "Arrow.cursor"));
    Canvas* canvas = sprite.GetCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_STREQ(canvas->GetName().Text(), "Cursor");
    EXPECT_EQ(canvas->GetOrder(), CursorSprite::kLayerOrder);
    EXPECT_EQ(canvas->GetArea(), (Rect{0, 0, 32, 32}));
    sprite.SetPosition({100, 100});
    // The canvas is placed at the point less the hot spot: 100 - 16 = 84 on both axes.
    EXPECT_EQ(canvas->GetPosition(), (Point{84, 84}));
    sprite.SetLayerOrder(30000);
    EXPECT_EQ(canvas->GetOrder(), 30000);

    // The shown cursor again changes nothing; one that cannot be locked leaves the picture as it was.
    Resource* arrow = sprite.GetCursor();
    EXPECT_TRUE(sprite.SetCursor(arrow));
    // The same canvas pointer shows that nothing was rebuilt for a cursor already on display.
    EXPECT_EQ(sprite.GetCanvas(), canvas);
    Resource* broken = data.Use("Broken.cursor");
    EXPECT_FALSE(sprite.SetCursor(broken));
    EXPECT_EQ(sprite.GetCanvas(), canvas);
    EXPECT_EQ(canvas->GetPosition(), (Point{84, 84}));

    // Changed while hidden, it stays hidden, at the new hot spot and the layer order it had.
    canvas->SetEnabled(false);
    ASSERT_TRUE(sprite.SetCursor(data.Use("Edit.cursor")));
    // The canvas is fetched again from here on, since a pointer taken before the change need not
    // be the current one.
    ASSERT_NE(sprite.GetCanvas(), nullptr);
    EXPECT_FALSE(sprite.GetCanvas()->IsEnabled());
    EXPECT_EQ(sprite.GetCanvas()->GetOrder(), 30000);
    // The sprite remembers the point (100, 100) across the change and applies the new hot spot:
    // 100 - 1 = 99 and 100 - 8 = 92.
    EXPECT_EQ(sprite.GetCanvas()->GetPosition(), (Point{99, 92}));
    EXPECT_EQ(sprite.GetCanvas()->GetArea().width, 2);
}

TEST_F(OSDTest, SelectionBoxFramesOnPixelCentres)
{
    ASSERT_TRUE(ok);
    auto* box = new SelectionBox(PooledString("Selection"), 25000);
    box->SetRectangle({10, 20, 100, 50});
    // Cleared after the box is set up, so the lists hold only what the next update draws.
    Recorder().strips.clear();
    Recorder().stripKinds.clear();
    kernel->Update(0.02f);
    // The order is the fill, the inner frame and the outer frame. The check is fatal because the
    // strips are indexed 0 to 2 below.
    ASSERT_EQ(Recorder().stripKinds, (std::vector<int>{5, 1, 1}));
    const auto& fill = Recorder().strips[0];
    ASSERT_EQ(fill.size(), 4u);
    // The rectangle spans x 10 to 110 and y 20 to 70. The fill is inset by 2 on each side and
    // shifted by 0.375: 10 + 2 + 0.375 = 12.375 and 110 - 2 + 0.375 = 108.375.
    EXPECT_FLOAT_EQ(fill[0].x, 12.375f);
    EXPECT_FLOAT_EQ(fill[0].y, 22.375f);
    EXPECT_FLOAT_EQ(fill[2].x, 108.375f);
    EXPECT_FLOAT_EQ(fill[2].y, 68.375f);
    const auto& inner = Recorder().strips[1];
    ASSERT_EQ(inner.size(), 8u);
    // The inner frame is inset by 1, between fill and outer frame: 10 + 1 + 0.375 at the left and
    // 70 - 1 + 0.375 at the bottom.
    EXPECT_FLOAT_EQ(inner[0].x, 11.375f);
    EXPECT_FLOAT_EQ(inner[3].y, 69.375f);
    const auto& outer = Recorder().strips[2];
    ASSERT_EQ(outer.size(), 8u);
    // Only the extent of the outer frame is compared, so the order of its vertices is free. The
    // start values lie far outside the screen, and the first vertex replaces them.
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (const auto& v : outer)
        minX = std::min(minX, v.x), minY = std::min(minY, v.y), maxX = std::max(maxX, v.x), maxY = std::max(maxY, v.y);
    EXPECT_FLOAT_EQ(minX, 10.375f);
    EXPECT_FLOAT_EQ(minY, 20.375f);
    EXPECT_FLOAT_EQ(maxX, 110.375f);
    EXPECT_FLOAT_EQ(maxY, 70.375f);
    EXPECT_EQ(outer[0].z, 0.0f);
    // The box is removed before the fixture takes the kernel down.
    delete box;
}
