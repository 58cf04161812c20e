/*
 * Drives a Canvas against a recording display and checks the tile grid it makes, the texels it
 * uploads and the quads it draws. A canvas is created first, then given rectangles through
 * PrepareTiles, or through Upload together with pixels, and Draw turns what each tile holds into
 * textured quads. The display keeps a call log and a list of quads, both of which build up, so the
 * tests empty them just before the step they measure. Expected values are worked out by hand from
 * the tile size, the canvas position and the scale.
 */
#include "InterfaceTestSupport.h"

#include "Qov/Interface/Canvas.h"
#include "Qov/RenderSystem/DisplayTexture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qov;
using QovTest::DrawnQuad;

namespace
{
    // Canvases made by NewCanvas belong to the test, which deletes each one itself before the
    // fixture is torn down.
    class CanvasTest : public QovTest::KernelFixture
    {
    protected:
        Canvas* NewCanvas() { return new Canvas(PooledString("Dialog"), 500); }

        // Adds to the caller's list and hands the same list back, so rectangles already in it
        // stay.
        static DirtyRectList& ListOf(DirtyRectList& list, const std::vector<Rect>& rects)
        {
            for (const Rect& r : rects)
                list.Add(r);
            return list;
        }

        // Reads one texel of level 0 straight from the memory texture behind a tile. A tile or
        // level that does not exist gives 0xDEADBEEF, which differs from the blank 0 and from the
        // opaque test pattern, so a missing tile cannot pass for an empty one.
        static uint32_t TexelOf(const Canvas& canvas, int column, int row, int x, int y)
        {
            auto* tile = static_cast<const MemoryTexture*>(canvas.GetTile(column, row));
            const MemoryTexture::Image* image = tile ? tile->GetLevel(0) : nullptr;
            return image ? image->Word(x, y) : 0xDEADBEEFu;
        }
    };

    // A 32-bit image whose pixel (x, y) is (x mod 256, y mod 256, 128), opaque.
    std::vector<uint32_t> CanvasTestPattern(int width, int height)
    {
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[size_t(y) * size_t(width) + size_t(x)] =
                    0xFF000000u | uint32_t(x % 256) << 16 | uint32_t(y % 256) << 8 | 128u;
        return pixels;
    }
}

TEST_F(CanvasTest, CreateCountsTilesAndDefaultsToTheWholeDisplay)
{
    StartKernel(1024, 768);
    struct Row
    {
        Size tile;
        Rect area;
        int columns, rows, tileWidth, tileHeight;
        Rect expectedArea;
    };
    // The counts round up: 300 / 256 needs 2 columns, and 65 rows of pixels in tiles 64 high need
    // 2 rows. A tile side of zero or less becomes 256, each side on its own, as {-5, 64} shows. A
    // zero width or height of the area takes that side of the display: the last row keeps its x of
    // 30 and still gets the full 1024, not 1024 - 30.
    const std::vector<Row> rows = {
        {{0, 0}, {0, 0, 300, 100}, 2, 1, 256, 256, {0, 0, 300, 100}},
        {{0, 0}, {0, 0, 0, 0}, 4, 3, 256, 256, {0, 0, 1024, 768}},
        {{-5, 64}, {0, 0, 256, 65}, 1, 2, 256, 64, {0, 0, 256, 65}},
        {{0, 0}, {0, 0, 1920, 1080}, 8, 5, 256, 256, {0, 0, 1920, 1080}},
        {{0, 0}, {0, 0, 1920, 1300}, 8, 6, 256, 256, {0, 0, 1920, 1300}},
        {{0, 0}, {30, 40, 0, 50}, 4, 1, 256, 256, {30, 40, 1024, 50}},
    };
    for (const Row& r : rows)
    {
        Canvas* canvas = NewCanvas();
        // The log is emptied for each row of the table, so the create, upload and delete counts
        // below belong to this canvas alone.
        display->ClearLog();
        ASSERT_TRUE(canvas->Create(r.tile, r.area));
        const std::string what = std::to_string(r.area.width) + "x" + std::to_string(r.area.height);
        EXPECT_EQ(canvas->GetColumns(), r.columns) << what;
        EXPECT_EQ(canvas->GetRows(), r.rows) << what;
        EXPECT_EQ(canvas->GetTileWidth(), r.tileWidth) << what;
        EXPECT_EQ(canvas->GetTileHeight(), r.tileHeight) << what;
        EXPECT_EQ(canvas->GetArea(), r.expectedArea) << what;
        EXPECT_EQ(canvas->GetPosition(), (Point{r.area.x, r.area.y})) << what;
        const size_t tiles = size_t(r.columns * r.rows);
        EXPECT_EQ(display->CountOf("CreateTexture"), tiles) << what;
        // Each tile is made of its size and loaded with the blank picture.
        const std::vector<std::string> creates = display->CallsOf("TextureCreate");
        // This has to stop the test when it fails, because creates[0] is read next.
        ASSERT_EQ(creates.size(), tiles) << what;
        const std::string size = std::to_string(r.tileWidth) + "x" + std::to_string(r.tileHeight);
        EXPECT_NE(creates[0].find(size + " format 1"), std::string::npos) << creates[0];
        EXPECT_EQ(display->CountOf("TextureUpload"), tiles) << what;
        for (int column = 0; column < r.columns; ++column)
            for (int row = 0; row < r.rows; ++row)
            {
                ASSERT_NE(canvas->GetTile(column, row), nullptr);
                // The far corner texel is read because it is the last one a full upload reaches; 0
                // there means the blank picture covered the whole tile.
                EXPECT_EQ(TexelOf(*canvas, column, row, r.tileWidth - 1, r.tileHeight - 1), 0u);
            }
        // One past the last column or row gives null instead of a tile.
        EXPECT_EQ(canvas->GetTile(r.columns, 0), nullptr);
        EXPECT_EQ(canvas->GetTile(0, r.rows), nullptr);
        delete canvas;
        EXPECT_EQ(display->CountOf("TextureDelete"), tiles) << what;
    }
}

// The grid grows with the area: a full-width canvas on a 1920 x 1080 screen needs 8 x 5 tiles, one 1300 high 8 x 6,
// and every tile is drawn (a grid fixed at 7 x 5 would have written past its arrays).
TEST_F(CanvasTest, LargeAreasDrawEveryTile)
{
    StartKernel(1920, 1300);
    for (const Rect area : {Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1300}})
    {
        Canvas* canvas = NewCanvas();
        ASSERT_TRUE(canvas->Create({0, 0}, area));
        DirtyRectList all;
        // The rectangle starts at 0, 0 because dirty rectangles are relative to the canvas. It
        // covers the whole grid, so each tile gets one piece and the quad count equals the tile
        // count.
        all.Add({0, 0, area.width, area.height});
        canvas->PrepareTiles(all);
        // On the second pass the list could still hold the 40 quads of the first canvas, so it is
        // emptied before the draw that is counted.
        display->quads.clear();
        display->ClearLog();
        canvas->Draw();
        const size_t tiles = size_t(canvas->GetColumns() * canvas->GetRows());
        EXPECT_EQ(display->quads.size(), tiles);
        EXPECT_EQ(display->CountOf("TextureBind"), tiles);
        // The last column and row are cut to the area.
        const DrawnQuad& last = display->quads.back();
        EXPECT_FLOAT_EQ(last.vertices[2].x, float(area.width));
        EXPECT_FLOAT_EQ(last.vertices[2].y, float(area.height));
        // Seven full columns cover 1792 pixels, which leaves 128 of the 1920 for the last one, so
        // its right edge is at u = 128 / 256 = 0.5.
        EXPECT_FLOAT_EQ(last.vertices[2].u, float(area.width - 7 * 256) / 256.0f);
        delete canvas;
    }
}

TEST_F(CanvasTest, SeventeenthRectangleMakesTheTileOneRectangle)
{
    StartKernel();
    Canvas* canvas = NewCanvas();
    ASSERT_TRUE(canvas->Create({0, 0}, {0, 0, 512, 256}));
    DirtyRectList sixteen, seventeen, twenty;
    for (int i = 0; i < 20; ++i)
    {
        // The squares are 4 wide and 12 apart, so they never touch. The last one, i = 19, ends at
        // 10 + 228 + 4 = 242, still inside the first 256-pixel tile, so all twenty land in tile
        // (0, 0).
        const Rect small{10 + 12 * i, 20 + (i % 3) * 10, 4, 4};
        if (i < 16)
            sixteen.Add(small);
        if (i < 17)
            seventeen.Add(small);
        twenty.Add(small);
    }
    canvas->PrepareTiles(sixteen);
    EXPECT_EQ(canvas->GetTileRectCount(0, 0), 16);
    // Square 15 is the sixteenth and last that a tile keeps by itself: x is 10 + 180 = 190, and 15
    // % 3 = 0 leaves y at 20.
    EXPECT_EQ(canvas->GetTileRects(0, 0)[15], (Rect{10 + 12 * 15, 20, 4, 4}));
    EXPECT_EQ(canvas->GetTileRectCount(1, 0), 0);
    canvas->PrepareTiles(seventeen);
    // One rectangle more than sixteen gives up the separate pieces for a single one of the full
    // tile, in tile coordinates.
    ASSERT_EQ(canvas->GetTileRectCount(0, 0), 1);
    EXPECT_EQ(canvas->GetTileRects(0, 0)[0], (Rect{0, 0, 256, 256}));
    // Twenty small rectangles in one tile are drawn as one quad of the whole tile.
    canvas->PrepareTiles(twenty);
    display->quads.clear();
    canvas->Draw();
    ASSERT_EQ(display->quads.size(), 1u);
    EXPECT_FLOAT_EQ(display->quads[0].vertices[2].x, 256.0f);
    EXPECT_FLOAT_EQ(display->quads[0].vertices[2].u, 1.0f);
    delete canvas;
}

TEST_F(CanvasTest, RectangleSpanningTwoTilesIsUploadedAndDrawnInTwoPieces)
{
    StartKernel();
    Canvas* canvas = NewCanvas();
    ASSERT_TRUE(canvas->Create({0, 0}, {0, 0, 400, 300}));
    canvas->SetPosition({100, 50});
    const std::vector<uint32_t> image = CanvasTestPattern(400, 300);
    DirtyRectList changed, shown;
    // Columns 250 to 269 cross the tile border at 256: 6 columns fall in the first tile and 14 in
    // the second, where they start at x = 0.
    ListOf(changed, {{250, 10, 20, 5}});
    ListOf(shown, {{250, 10, 20, 5}});
    display->ClearLog();
    // The last argument is the length of an image row in pixels. Upload also prepares the tiles
    // from the shown list, which is why Draw below works without a call of PrepareTiles.
    canvas->Upload(changed, shown, image.data(), 400);
    EXPECT_EQ(display->CallsOf("TextureUpdateRegion"),
              (std::vector<std::string>{"TextureUpdateRegion 1 level 0 face 0 at 250 10 6x5 format 1 = 1",
                                        "TextureUpdateRegion 2 level 0 face 0 at 0 10 14x5 format 1 = 1"}));
    // The pixels landed where the image has them, each in its own tile.
    EXPECT_EQ(TexelOf(*canvas, 0, 0, 250, 10), image[10 * 400 + 250]);
    // The first and last texel of each piece are compared with the source. Column 269 of the image
    // is column 13 of the second tile, since 269 - 256 = 13.
    EXPECT_EQ(TexelOf(*canvas, 0, 0, 255, 14), image[14 * 400 + 255]);
    EXPECT_EQ(TexelOf(*canvas, 1, 0, 0, 10), image[10 * 400 + 256]);
    EXPECT_EQ(TexelOf(*canvas, 1, 0, 13, 14), image[14 * 400 + 269]);
    // The neighbours just outside the pieces are still blank. Pattern pixels are opaque and so
    // never 0, which means a copy one texel too wide would show here.
    EXPECT_EQ(TexelOf(*canvas, 1, 0, 14, 14), 0u);
    EXPECT_EQ(TexelOf(*canvas, 0, 0, 249, 10), 0u);

    display->ClearLog();
    canvas->Draw();
    ASSERT_EQ(display->quads.size(), 2u);
    EXPECT_EQ(display->CallsOf("TextureBind"),
              (std::vector<std::string>{"TextureBind 1 stage 0 = 1", "TextureBind 2 stage 0 = 1"}));
    EXPECT_EQ(display->CallsOf("DrawThroughVertexType"),
              (std::vector<std::string>{"DrawThroughVertexType 18 5 2 4", "DrawThroughVertexType 18 5 2 4"}));
    struct Corner
    {
        float x, y, u, v;
    };
    // One texel of a 256-pixel tile in texture coordinates.
    const float t = 1.0f / 256.0f;
    // Corners run from the top left to the top right, bottom right and bottom left. The position
    // is added to the rectangle, so x starts at 100 + 250 = 350 and y at 50 + 10 = 60. The two
    // pieces meet at x = 356, where u is 1 in the left tile and 0 in the right one.
    const Corner left[4] = {{350, 60, 250 * t, 10 * t}, {356, 60, 1.0f, 10 * t}, {356, 65, 1.0f, 15 * t},
                            {350, 65, 250 * t, 15 * t}};
    const Corner right[4] = {{356, 60, 0, 10 * t}, {370, 60, 14 * t, 10 * t}, {370, 65, 14 * t, 15 * t},
                             {356, 65, 0, 15 * t}};
    for (int i = 0; i < 4; ++i)
    {
        const auto& a = display->quads[0].vertices[size_t(i)];
        const auto& b = display->quads[1].vertices[size_t(i)];
        EXPECT_FLOAT_EQ(a.x, left[i].x) << i;
        EXPECT_FLOAT_EQ(a.y, left[i].y) << i;
        EXPECT_FLOAT_EQ(a.u, left[i].u) << i;
        EXPECT_FLOAT_EQ(a.v, left[i].v) << i;
        EXPECT_FLOAT_EQ(b.x, right[i].x) << i;
        EXPECT_FLOAT_EQ(b.y, right[i].y) << i;
        EXPECT_FLOAT_EQ(b.u, right[i].u) << i;
        EXPECT_FLOAT_EQ(b.v, right[i].v) << i;
        EXPECT_FLOAT_EQ(a.z, 0.0f);
    }
    delete canvas;
}

TEST_F(CanvasTest, ColourOpacityAndScaleShapeTheQuads)
{
    StartKernel();
    Canvas* canvas = NewCanvas();
    EXPECT_EQ(canvas->GetColour(), (Colour{1, 1, 1, 1}));
    EXPECT_FLOAT_EQ(canvas->GetScale(), 1.0f);
    ASSERT_TRUE(canvas->Create({64, 64}, {0, 0, 100, 100}));
    canvas->SetPosition({10, 20});
    canvas->SetColour({0.5f, 1.0f, 0.25f, 1.0f});
    canvas->SetOpacity(0.5f);
    canvas->SetScale(2.0f);
    DirtyRectList shown;
    shown.Add({4, 6, 8, 10});
    canvas->PrepareTiles(shown);
    canvas->Draw();
    ASSERT_EQ(display->quads.size(), 1u);
    const uint32_t packed = display->PackColour({0.5f, 1.0f, 0.25f, 0.5f});
    // The scale applies to the rectangle but not to the position: x runs from 10 + 4 * 2 = 18 to
    // 18 + 8 * 2 = 34, and y from 20 + 6 * 2 = 32 to 32 + 10 * 2 = 52.
    const float x[4] = {18, 34, 34, 18}, y[4] = {32, 32, 52, 52};
    for (int i = 0; i < 4; ++i)
    {
        const auto& v = display->quads[0].vertices[size_t(i)];
        EXPECT_EQ(v.colour, packed);
        EXPECT_FLOAT_EQ(v.x, x[i]);
        EXPECT_FLOAT_EQ(v.y, y[i]);
    }
    // The alpha is in the top byte. Half of 255 is 127.5, so the tolerance accepts rounding to 127
    // or to 128.
    EXPECT_NEAR(double(packed >> 24), 127.5, 0.5);
    // Destroying the tiles resets the canvas as it was built.
    canvas->DestroyTiles();
    EXPECT_EQ(canvas->GetColour(), (Colour{1, 1, 1, 1}));
    EXPECT_FLOAT_EQ(canvas->GetScale(), 1.0f);
    EXPECT_EQ(canvas->GetColumns(), 0);
    // With no columns left, Draw must add no quad, so the quad from before has to go first.
    display->quads.clear();
    canvas->Draw();
    EXPECT_TRUE(display->quads.empty());
    delete canvas;
}

TEST_F(CanvasTest, WireframeIsSwitchedOffForTheDrawAndCullingStaysOff)
{
    StartKernel();
    Canvas* canvas = NewCanvas();
    ASSERT_TRUE(canvas->Create({0, 0}, {0, 0, 64, 64}));
    DirtyRectList shown;
    shown.Add({0, 0, 64, 64});
    canvas->PrepareTiles(shown);
    // The states that Draw has to change are set before the log is emptied, so only the calls made
    // by Draw itself are collected.
    display->SetWireframeCached(true);
    display->SetCullModeCached(1);
    display->GetContext()->cullMode = 1;
    display->ClearLog();
    canvas->Draw();
    std::vector<std::string> order;
    // Keeps the calls that start with one of three names, in the order they were made; rfind with
    // position 0 tests for a prefix.
    for (const std::string& call : display->calls)
        if (call.rfind("SetWireframe", 0) == 0 || call.rfind("SetCullMode", 0) == 0 ||
            call.rfind("DrawThroughVertexType", 0) == 0)
            order.push_back(call);
    // Wireframe goes off before the quad and comes back after it, while culling is switched off
    // and not put back.
    EXPECT_EQ(order, (std::vector<std::string>{"SetWireframe 0", "SetCullMode 0", "DrawThroughVertexType 18 5 2 4",
                                               "SetWireframe 1"}));
    EXPECT_EQ(display->GetContext()->cullMode, 0);
    EXPECT_NE(display->GetContext()->flagsA & Display::DisplayContext::kWireframe, 0);
    // Filled and unculled already: nothing is switched.
    display->SetWireframeCached(false);
    display->ClearLog();
    canvas->Draw();
    EXPECT_EQ(display->CountOf("SetWireframe"), 0u);
    EXPECT_EQ(display->CountOf("SetCullMode"), 0u);
    delete canvas;
}

TEST_F(CanvasTest, WithoutADisplayNothingIsMade)
{
    // StartKernel is not called here, so the canvas finds no display and Create must fail with the
    // grid left at zero columns.
    Canvas canvas(PooledString("Loose"), 0);
    EXPECT_FALSE(canvas.Create({0, 0}, {0, 0, 100, 100}));
    EXPECT_EQ(canvas.GetColumns(), 0);
    DirtyRectList shown;
    shown.Add({0, 0, 10, 10});
    // These two calls carry no expectation: on a canvas without tiles they only have to return.
    canvas.PrepareTiles(shown);
    canvas.Draw();
}
