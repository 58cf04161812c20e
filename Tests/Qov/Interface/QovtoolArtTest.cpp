// qovtool art build, run as a program: the shipped recipes give the same bytes on every run and make cursors, the
// window icon and image fonts the engine loads; what a recipe writes loads through the resource system and its
// pictures decode (by the engine and by netpbm) as drawn; a bad line names file and line and writes nothing.
#include "ResourceTestData.h"

#include "Qov/Interface/BitmapBorderResource.h"
#include "Qov/Interface/CursorResource.h"
#include "Qov/Interface/FontResource.h"
#include "Qov/Interface/IconResource.h"
#include "Qov/KernelStandard/RunTool.h"
#include "Qov/Platform/Glyphs/GlyphFace.h"
#include "Qov/Render3DCore/SpriteResource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

// Without the tools in the build there is no qovtool to run.
#ifdef QOVTOOL_PATH
using namespace Qov;
using namespace InterfaceTest;

namespace
{
    namespace fs = std::filesystem;

    std::string SourceFile(const char* path) { return QovTest::BesideProgram(QOV_SOURCE_ROOT) + path; }

    bool HaveTool() { return fs::exists(QovTest::BesideProgram(QOVTOOL_PATH)); }

    // Every file below the folder, by its name relative to it, with its bytes.
    std::map<std::string, std::string> Files(const std::string& folder)
    {
        std::map<std::string, std::string> files;
        if (!fs::exists(folder))
            return files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
            {
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream bytes;
                bytes << in.rdbuf();
                files[fs::relative(entry.path(), folder).string()] = bytes.str();
            }
        return files;
    }

    bool EndsWith(const std::string& s, const std::string& end)
    {
        return s.size() >= end.size() && !s.compare(s.size() - end.size(), end.size(), end);
    }

    // Runs the recipe into the folder; the tool's output on failure.
    std::string BuildInto(const std::string& folder, const std::string& recipe)
    {
        std::string out;
        const int status = QovTest::RunToolJoined("art build " + recipe + " " + folder, out);
        return status == 0 ? std::string() : "status " + std::to_string(status) + ": " + out;
    }

    // Runs the recipe into the data's database folder ("ui").
    std::string Build(Data& data, const std::string& recipe) { return BuildInto(data.folder.Path("ui"), recipe); }

    // A shipped recipe's output, built once for the program: several checks read it, and the interface's recipe
    // takes long to draw under the sanitizers. A check loads a copy of it, so the files stay as the tool wrote them.
    struct ShippedArt
    {
        QovTest::TempFolder folder;
        std::string failure;
    };
    const ShippedArt& BuiltOnce(const std::string& recipe)
    {
        static std::map<std::string, std::unique_ptr<ShippedArt>> built;
        std::unique_ptr<ShippedArt>& art = built[recipe];
        if (!art)
        {
            art = std::make_unique<ShippedArt>();
            art->failure = BuildInto(art->folder.Path("ui"), SourceFile(recipe.c_str()));
        }
        return *art;
    }

    // What a loaded descriptor names must be there too (icons and borders look their pictures up only when they
    // draw): a sprite's atlas holding its rectangle, an icon's or a border's pictures, an icon's font. Names are
    // relative to the descriptor's folder, a sprite's texture to the database. An atlas is decoded once for all
    // its sprites: atlasSizes keeps each one's size by name, {-1, -1} when it did not load.
    std::string CheckReferences(Data& data, const std::string& descriptor, const std::string& bytes, Resource* r,
                                std::map<std::string, Size>& atlasSizes)
    {
        const std::string root = data.folder.Path("ui/");
        const std::string folder = descriptor.substr(0, descriptor.rfind('/') + 1);
        std::string missing;
        if (auto* sprite = dynamic_cast<SpriteResource*>(r))
        {
            const std::string texture = sprite->GetTextureName().Text();
            if (!atlasSizes.count(texture))
            {
                PixelBuffer atlas;
                atlasSizes[texture] = atlas.Load((root + texture).c_str())
                                          ? Size{atlas.GetWidth(), atlas.GetHeight()}
                                          : Size{-1, -1};
            }
            const Size atlas = atlasSizes[texture];
            const std::int32_t* rect = sprite->GetPixelRect();
            if (atlas.width < 0 || rect[0] < 0 || rect[1] < 0 || rect[0] + rect[2] > atlas.width ||
                rect[1] + rect[3] > atlas.height)
                missing += " " + descriptor + ":" + texture;
            return missing;
        }
        std::istringstream lines(bytes);
        for (std::string line; std::getline(lines, line);)
        {
            line.erase(0, line.find_first_not_of(" \t"));
            const std::size_t equals = line.find('=');
            const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
            if (equals == std::string::npos)
                continue;
            if (key == "Image" || key == "Image.Bitmap")
            {
                if (!fs::exists(root + folder + value))
                    missing += " " + descriptor + ":" + value;
            }
            else if (key == "Text.Font")
            {
                FontHandle font;
                font.Assign(&data.Db(), (folder + value).c_str());
                if (!font.Lock())
                    missing += " " + descriptor + ":" + value;
                else
                    font.Unlock();
            }
        }
        return missing;
    }

    // Locks every descriptor below the database (sprites, icons, borders, cursors) and reports those that fail or
    // name what is not there; the loaded ones stay locked in `locked` for the caller to look at.
    std::string LoadEverything(Data& data, std::map<std::string, Resource*>& locked)
    {
        std::string failed;
        std::map<std::string, Size> atlasSizes;
        for (const auto& [name, bytes] : Files(data.folder.Path("ui")))
        {
            if (!EndsWith(name, ".sprite.txt") && !EndsWith(name, ".icon.txt") && !EndsWith(name, ".bmborder.txt") &&
                !EndsWith(name, ".cursor.txt"))
                continue;
            const std::string resource = name.substr(0, name.size() - 4);
            Resource* r = data.Use(resource.c_str());
            if (!r || r->Lock(0) != RES_OK)
            {
                failed += " " + resource;
                continue;
            }
            locked[resource] = r;
            failed += CheckReferences(data, name, bytes, r, atlasSizes);
        }
        return failed;
    }

    class QovtoolArt : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!HaveTool())
                GTEST_SKIP() << "qovtool is not built";
        }
        ~QovtoolArt() override { UnlockAll(); }

        // Runs the recipe into the data and locks every descriptor it wrote.
        void BuildAndLoad(const std::string& recipe)
        {
            ASSERT_EQ(Build(data, recipe), "");
            EXPECT_EQ(LoadEverything(data, locked), "");
        }
        // The same for a shipped recipe, whose output the data gets a copy of.
        void LoadShipped(const std::string& recipe)
        {
            const ShippedArt& art = BuiltOnce(recipe);
            ASSERT_EQ(art.failure, "") << recipe;
            fs::copy(art.folder.Path("ui"), data.folder.Path("ui"), fs::copy_options::recursive);
            EXPECT_EQ(LoadEverything(data, locked), "");
        }
        void UnlockAll()
        {
            for (auto& [name, r] : locked)
                r->Unlock();
            locked.clear();
        }

        Data data;
        std::map<std::string, Resource*> locked;
    };
}

TEST_F(QovtoolArt, ShippedRecipesGiveTheSameBytesOnEveryRun)
{
    for (const char* recipe : {"Data/Interface/art.recipe.txt", "Resources/art.recipe.txt"})
    {
        const ShippedArt& first = BuiltOnce(recipe);
        Data second;
        ASSERT_EQ(first.failure, "") << recipe;
        ASSERT_EQ(Build(second, SourceFile(recipe)), "") << recipe;
        const auto a = Files(first.folder.Path("ui")), b = Files(second.folder.Path("ui"));
        EXPECT_FALSE(a.empty()) << recipe;
        EXPECT_TRUE(a == b) << recipe;
    }
}

// The 13 cursors in the order the camera control picks them, their hot spots where their tips are (opaque ink
// under each pointing cursor's hot spot), all inside 32 x 32; the window icon beside them.
TEST_F(QovtoolArt, ProgramResourcesLoadAsCursorsWithTheirHotSpots)
{
    LoadShipped("Resources/art.recipe.txt");
    const struct
    {
        int id;
        Point hotSpot;
        bool pointing;
    } cursors[] = {{104, {1, 1}, true},   {105, {0, 16}, true},   {106, {0, 0}, true},   {107, {16, 0}, true},
                   {108, {31, 0}, true},  {109, {31, 16}, true},  {110, {31, 31}, true}, {111, {16, 31}, true},
                   {112, {0, 31}, true},  {113, {12, 12}, false}, {114, {16, 16}, false}, {115, {16, 16}, true},
                   {116, {16, 16}, false}};
    EXPECT_EQ(locked.size(), std::size(cursors));
    for (const auto& c : cursors)
    {
        const std::string name = "cursor" + std::to_string(c.id) + ".cursor";
        auto* cursor = locked.count(name) ? dynamic_cast<CursorResource*>(locked[name]) : nullptr;
        ASSERT_NE(cursor, nullptr) << name;
        EXPECT_EQ(cursor->GetArea(), (Rect{0, 0, 32, 32})) << name;
        const Point spot = cursor->GetHotSpot();
        EXPECT_EQ(spot, c.hotSpot) << name;
        EXPECT_TRUE(spot.x >= 0 && spot.y >= 0 && spot.x < 32 && spot.y < 32) << name;
        ASSERT_NE(cursor->GetBitmap(), nullptr) << name;
        if (c.pointing)
        {
            EXPECT_GE(cursor->GetBitmap()->GetPixel(spot) >> 24, 0x80u) << name;
        }
    }
    UnlockAll();
    PixelBuffer icon;
    ASSERT_TRUE(icon.Load(data.folder.Path("ui/icon118.tga").c_str()));
    EXPECT_EQ(icon.GetWidth(), 64);
    EXPECT_EQ(icon.GetHeight(), 64);
}

TEST_F(QovtoolArt, ImageFontsLoadWith256Glyphs)
{
    LoadShipped("Data/Interface/art.recipe.txt");
    UnlockAll();
    for (const char* name : {"Interface/Spanwright_font_white.tga.font", "Interface/credits.tga.font",
                             "Interface/Fonts/ui16.tga.font", "Interface/Fonts/ui16red.tga.font",
                             "Interface/Fonts/ui20.tga.font", "Interface/Fonts/ui28.tga.font"})
    {
        FontHandle handle;
        handle.Assign(&data.Db(), name);
        Font* font = handle.Lock();
        ASSERT_NE(font, nullptr) << name;
        auto* grid = dynamic_cast<FontFxBitmap*>(font->GetEffect());
        ASSERT_NE(grid, nullptr) << name;
        EXPECT_EQ(grid->GetGlyphCount(), 256) << name;
        // Letters have width, and "W" is wider than "i" in every face but the monospaced one.
        EXPECT_GT(font->CharWidth('i'), 0) << name;
        EXPECT_GE(font->CharWidth('W'), font->CharWidth('i')) << name;
        handle.Unlock();
    }
}

// The pages' fonts space words as the face does and draw every glyph whole: the pen moves by the face's advance,
// and each glyph's ink, from its first column to its last, lands where the face puts it after the pen (ink that
// starts before the pen starts at the pen). Ink that passes the advance ("k", "T", "Y") is drawn too; no letter ("m"
// above all) leaves a wider gap after it than the face has.
TEST_F(QovtoolArt, ImageFontsDrawEveryGlyphWholeWhereTheFacePlacesIt)
{
    LoadShipped("Data/Interface/art.recipe.txt");
    UnlockAll();
    const struct
    {
        const char* name;
        const char* face;
        int pixels, style;
    } fonts[] = {{"Interface/Fonts/ui16.tga.font", "DejaVu Sans", 16, 0},
                 {"Interface/Fonts/ui16red.tga.font", "DejaVu Sans", 16, 0},
                 {"Interface/Fonts/ui16grey.tga.font", "DejaVu Sans", 16, 0},
                 {"Interface/Fonts/ui16amber.tga.font", "DejaVu Sans", 16, 1},
                 {"Interface/Fonts/ui20.tga.font", "DejaVu Sans", 20, 1},
                 {"Interface/Fonts/ui28.tga.font", "DejaVu Sans", 29, 1},
                 {"Interface/credits.tga.font", "DejaVu Serif", 18, 0}};
    constexpr int kPen = 24, kWide = 128, kHigh = 48;
    for (const auto& f : fonts)
    {
        SCOPED_TRACE(f.name);
        bool known = false;
        std::unique_ptr<Platform::GlyphFace> face(
            Platform::GlyphFace::Open(Platform::GlyphFaceFile(f.face, f.style, known), f.pixels, f.style));
        ASSERT_TRUE(face);
        ASSERT_LE(face->Height(), kHigh);
        FontHandle handle;
        handle.Assign(&data.Db(), f.name);
        Font* font = handle.Lock();
        ASSERT_NE(font, nullptr);
        std::vector<std::uint8_t> coverage(std::size_t(kWide) * std::size_t(face->Height()));
        for (int code = 33; code < 256; ++code)
        {
            Platform::GlyphBox box;
            if (code == 127 || !face->Box(std::uint32_t(code), box))
                continue;
            SCOPED_TRACE(code);
            EXPECT_EQ(font->CharWidth(std::uint32_t(code)), box.a + box.b + box.c);
            // The face's own ink columns, the pen at kPen.
            ASSERT_TRUE(face->Render(std::uint32_t(code), kPen, coverage.data(), kWide, kWide));
            int faceFirst = -1, faceLast = -1;
            for (int x = 0; x < kWide; ++x)
                for (int y = 0; y < face->Height(); ++y)
                    if (coverage[std::size_t(y) * kWide + std::size_t(x)])
                    {
                        faceFirst = faceFirst < 0 ? x : faceFirst;
                        faceLast = x;
                        break;
                    }
            if (faceFirst < 0)
                continue;
            PixelBuffer target;
            ASSERT_TRUE(target.Create({kWide, kHigh}, 0, PixelBuffer::kARGB, nullptr, 0));
            target.ZeroPixels();
            const char text[2] = {char(code), 0};
            font->DrawTextZ(target, {kPen, 0, kWide - kPen, kHigh}, target.GetBounds(), 0, 0, text);
            int first = -1, last = -1;
            for (int x = 0; x < kWide; ++x)
                for (int y = 0; y < kHigh; ++y)
                    if (target.GetPixel({x, y}) >> 24)
                    {
                        first = first < 0 ? x : first;
                        last = x;
                        break;
                    }
            const int shift = -std::min(box.a, 0);
            EXPECT_EQ(first, faceFirst + shift);
            EXPECT_EQ(last, faceLast + shift);
        }
        handle.Unlock();
    }
}

// A recipe with each kind of output: the sprites sit in the atlas where their descriptors say, in recipe order;
// icons, borders, cursors and fonts load; the shapes land on the pixels the recipe names, as the engine and
// netpbm both read them.
TEST_F(QovtoolArt, WritesWhatTheResourceSystemLoads)
{
    data.Write("recipe.txt",
               "atlas Art/sheet 64\n"
               "image 20 10\nfill FF0000FF\nsprite first foreground\n"
               "image 30 12\nrect FF00FF00 0 0 30 12\nsprite sub/second background\n"
               "image 40 6   # does not fit beside them: a new row\nfill FFFFFFFF\nsprite third frame\n"
               "image 60 50  # does not fit below them: a new atlas\nfill FFFFFFFF\nsprite fourth 2.5\n"
               "image 16 8\n"
               "fill 00000000\n"
               "rect FFFF0000 2 2 4 4\n"
               "circle FFFFFFFF 12 4 3\n"
               "roundrect FF00FF00 0 0 16 8 3 # laid over, its corners rounded off\n"
               "tga pic.tga\n"
               "cursor pointer 15 7\n"
               "font Fonts/small.tga \"DejaVu Sans,8\"\n"
               "icon label Image.Bitmap=pic.tga Text.Font=Fonts/small.tga.font Text.Just.Hor=Left "
               "Text.Offset=2,0\n"
               "border edge\npart pic.tga repeat=0,0,0,0\ngroup\npart pic.tga just=Left indent=1,1,1,1\n"
               "part pic.tga just=Right\n");
    BuildAndLoad(data.folder.Path("ui/recipe.txt"));
    EXPECT_EQ(locked.size(), 7u);
    for (const char* name : {"pointer.cursor", "label.icon", "edge.bmborder"})
        EXPECT_EQ(locked.count(name), 1u) << name;
    FontHandle font;
    font.Assign(&data.Db(), "Fonts/small.tga.font");
    EXPECT_NE(font.Lock(), nullptr);
    font.Unlock();

    const struct
    {
        const char* name;
        const char* atlas;
        std::int32_t rect[4];
        float key;
    } sprites[] = {{"first.sprite", "Art/sheet0.tga", {1, 1, 20, 10}, 1.0f},
                   {"sub/second.sprite", "Art/sheet0.tga", {23, 1, 30, 12}, 3.0f},
                   {"third.sprite", "Art/sheet0.tga", {1, 15, 40, 6}, 4.0f},
                   {"fourth.sprite", "Art/sheet1.tga", {1, 1, 60, 50}, 2.5f}};
    for (const auto& s : sprites)
    {
        auto* sprite = locked.count(s.name) ? dynamic_cast<SpriteResource*>(locked[s.name]) : nullptr;
        ASSERT_NE(sprite, nullptr) << s.name;
        EXPECT_STREQ(sprite->GetTextureName().Text(), s.atlas) << s.name;
        PixelBuffer sheet;
        ASSERT_TRUE(sheet.Load(data.folder.Path(std::string("ui/") + s.atlas).c_str()));
        EXPECT_EQ(sheet.GetWidth(), 64);
        const std::int32_t* r = sprite->GetPixelRect();
        EXPECT_EQ(std::vector<std::int32_t>(r, r + 4), std::vector<std::int32_t>(s.rect, s.rect + 4)) << s.name;
        EXPECT_EQ(sprite->GetParameters().position.z, s.key) << s.name;
        // The picture fills its rectangle exactly: transparent on the pixel around it.
        EXPECT_EQ(sheet.GetPixel({r[0], r[1]}) >> 24, 0xFFu) << s.name;
        EXPECT_EQ(sheet.GetPixel({r[0] + r[2] - 1, r[1] + r[3] - 1}) >> 24, 0xFFu) << s.name;
        EXPECT_EQ(sheet.GetPixel({r[0] - 1, r[1]}), 0u) << s.name;
        EXPECT_EQ(sheet.GetPixel({r[0] + r[2], r[1] + r[3]}), 0u) << s.name;
    }
    auto* cursor = dynamic_cast<CursorResource*>(locked["pointer.cursor"]);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetHotSpot(), (Point{15, 7}));
    UnlockAll();
    // The check sees a picture or a font that is not there.
    data.Write("broken.icon.txt", "Image.Bitmap=gone.tga\nText.Font=Fonts/gone.tga.font\n");
    EXPECT_EQ(LoadEverything(data, locked), " broken.icon.txt:gone.tga broken.icon.txt:Fonts/gone.tga.font");
    UnlockAll();

    // Pixels of the picture: engine and netpbm agree on colour, and the shapes cover what they should.
    const std::string pic = data.folder.Path("ui/pic.tga");
    PixelBuffer image;
    ASSERT_TRUE(image.Load(pic.c_str()));
    // netpbm's plain form: "P3", the size, the maxval, then the samples as decimal numbers.
    std::string ppm;
    ASSERT_EQ(QovTest::RunCommand("tgatoppm -plain " + pic + " 2>/dev/null", ppm), 0);
    std::istringstream words(ppm);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    words >> magic >> width >> height >> maxval;
    ASSERT_EQ(magic + " " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(maxval),
              "P3 16 8 255");
    std::vector<std::uint32_t> decoded;
    for (unsigned r, g, b; words >> r >> g >> b;)
        decoded.push_back(r << 16 | g << 8 | b);
    ASSERT_EQ(decoded.size(), 16u * 8u);
    const auto netpbm = [&](int x, int y) { return decoded[std::size_t(y * 16 + x)]; };
    const struct
    {
        Point at;
        std::uint32_t colour;
    } pixels[] = {
        {{0, 0}, 0x00000000},  // the rounded corner leaves it clear
        {{1, 4}, 0xFF00FF00},  // green laid over everything inside
        {{3, 3}, 0xFF00FF00},  // ... the red square as well
        {{12, 4}, 0xFF00FF00}, // ... and the circle
        {{15, 7}, 0x00000000},
    };
    for (const auto& p : pixels)
    {
        EXPECT_EQ(image.GetPixel(p.at), p.colour) << p.at.x << "," << p.at.y;
        EXPECT_EQ(netpbm(p.at.x, p.at.y), p.colour & 0xFFFFFF) << p.at.x << "," << p.at.y;
    }
}

// Shapes and text, each alone on a picture: where their ink lies.
TEST_F(QovtoolArt, DrawsShapesAndTextWhereTheRecipeSays)
{
    const struct
    {
        const char* draw;
        Point inside, outside;
    } cases[] = {
        {"rect FFFFFFFF 2 2 4 4", {5, 5}, {6, 5}},
        {"roundrect FFFFFFFF 0 0 20 20 6", {10, 0}, {0, 0}},
        {"frame FFFFFFFF 2 0 0 20 20", {1, 10}, {2, 10}},
        {"frame FFFFFFFF 12 0 0 16 16", {8, 8}, {17, 17}}, // wider than half: all edge
        {"polygon FFFFFFFF 0,0 20,0 0,20", {3, 3}, {15, 15}},
        {"outline FFFFFFFF 2 2,2 18,2 18,18 2,18", {2, 10}, {10, 10}},
        {"lines FFFFFFFF 2 0,10 20,10", {10, 10}, {10, 12}},
        {"circle FFFFFFFF 10 10 5", {10, 14}, {10, 16}},
        {"arc FFFFFFFF 2 10 10 8 0 180", {10, 18}, {10, 2}},
        {"arrow FFFFFFFF 2 8 10,0 10,20", {12, 13}, {12, 5}},
        {"gradient FFFFFFFF FFFFFFFF down 4 4 8 8", {4, 4}, {3, 4}},
        {"text FFFFFFFF \"DejaVu Sans\" 16 bold 0 0 20 20 centre,middle \"I\"", {10, 10}, {2, 10}},
        {"text FFFFFFFF \"DejaVu Sans\" 16 regular 0 0 20 20 left,top \"I\"", {2, 7}, {10, 7}},
    };
    for (const auto& c : cases)
    {
        Data one;
        one.Write("recipe.txt", std::string("image 20 20\n") + c.draw + "\ntga out.tga\n");
        ASSERT_EQ(Build(one, one.folder.Path("ui/recipe.txt")), "") << c.draw;
        PixelBuffer image;
        ASSERT_TRUE(image.Load(one.folder.Path("ui/out.tga").c_str())) << c.draw;
        // Shapes cover their pixels whole; text is smoothed, but its colour stays.
        EXPECT_GE(image.GetPixel(c.inside), 0x80FFFFFFu) << c.draw;
        EXPECT_EQ(image.GetPixel(c.outside) >> 24, 0u) << c.draw;
    }
    // A gradient runs from its first colour on the first row to its second on the last.
    data.Write("recipe.txt", "image 4 11\ngradient FF000000 FFC8C8C8 down\ntga out.tga\n");
    ASSERT_EQ(Build(data, data.folder.Path("ui/recipe.txt")), "");
    PixelBuffer image;
    ASSERT_TRUE(image.Load(data.folder.Path("ui/out.tga").c_str()));
    EXPECT_EQ(image.GetPixel({0, 0}), 0xFF000000u);
    EXPECT_EQ(image.GetPixel({3, 5}), 0xFF646464u);
    EXPECT_EQ(image.GetPixel({2, 10}), 0xFFC8C8C8u);
}

TEST_F(QovtoolArt, ABadLineFailsNamingFileAndLineAndWritesNothing)
{
    const struct
    {
        const char* line;
        const char* said;
    } cases[] = {
        {"paint FF000000", "unknown command \"paint\""},
        {"image 0 10", "a width is a whole number from 1 to 4096, not \"0\""},
        {"image 10", "usage: image WIDTH HEIGHT"},
        {"fill red", "a colour is AARRGGBB in hexadecimal, not \"red\""},
        {"rect FF000000 1 2 3 x", "a height is a number, not \"x\""},
        {"roundrect FF000000 1 2 -3 4 1", "a width is not below 0, not \"-3\""},
        {"arc FF000000 1 4 4 3 90 45", "an arc runs from an angle to a larger one, at most 360 degrees on"},
        {"polygon FF000000 1,1 2;2 3,3", "a point is X,Y, not \"2;2\""},
        {"gradient FF000000 FFFFFFFF sideways", "a gradient runs \"down\" or \"across\", not \"sideways\""},
        {"text FFFFFFFF \"DejaVu Sans\" 16 heavy 0 0 8 8 left,top \"x\"",
         "a style is regular, bold, italic or bolditalic, not \"heavy\""},
        {"text FFFFFFFF \"Comic Sans\" 16 bold 0 0 8 8 left,top \"x\"", "\"Comic Sans\" is not a face we have"},
        {"text FFFFFFFF \"DejaVu Sans\" 16 bold 0 0 8 8 up,top \"x\"",
         "an alignment is left|centre|right,top|middle|bottom, not \"up,top\""},
        {"text FFFFFFFF \"DejaVu Sans 16 bold", "a quoted word has no closing quote"},
        {"cursor pointer 8 2", "a hot spot x is a whole number from 0 to 7, not \"8\""},
        {"tga ../outside.tga", "\"../outside.tga\" is not a name below the output folder"},
        {"tga /tmp/abs.tga", "\"/tmp/abs.tga\" is not a name below the output folder"},
        {"tga picture.png", "a picture's file ends in \".tga\""},
        {"tga first.tga", "\"first.tga\" is written a second time"},
        {"sprite s foreground", "a sprite needs an \"atlas\" line before it"},
        {"atlas Art/a 16\nimage 20 20\nsprite s foreground", "the picture is larger than the atlas"},
        {"font f.tga \"DejaVu Sans\"", "the font \"DejaVu Sans\" cannot be made"},
        {"icon i Image.Bitmap=first.tga Colour=red", "an icon takes Image.Bitmap"},
        {"icon i Text.Just.Hor=Sideways", "\"Sideways\" is not a justification word"},
        {"part first.tga", "\"part\" belongs to a border"},
        {"border b\npart first.tga just=Upward", "a part takes just=WORD, repeat=A,B,C,D and indent=L,T,R,B"},
        {"border b\nimage 4 4", "the border of line 4 has no part"},
    };
    for (const auto& c : cases)
    {
        Data one;
        const std::string recipe = one.folder.Path("ui/recipe.txt");
        // The bad line is the fourth, after a picture that would be written.
        one.Write("recipe.txt", std::string("# a picture\nimage 8 8\ntga first.tga\n") + c.line + "\n");
        std::string out;
        EXPECT_EQ(QovTest::RunToolJoined("art build " + recipe + " " + one.folder.Path("out"), out), 1) << c.line;
        const int lines = int(std::count(c.line, c.line + std::strlen(c.line), '\n'));
        const std::string where = "qovtool: " + recipe + ":" + std::to_string(4 + lines) + ": ";
        EXPECT_EQ(out.rfind(where + c.said, 0), 0u) << c.line << "\n" << out;
        EXPECT_FALSE(fs::exists(one.folder.Path("out"))) << c.line;
    }
}

// A run that cannot write its pictures (a full disk) fails naming the file and leaves the earlier run's file whole,
// with no temporary left behind.
TEST_F(QovtoolArt, AFailedWriteKeepsTheEarlierFile)
{
    const std::string recipe = data.folder.Path("ui/recipe.txt"), out = data.folder.Path("out");
    data.Write("recipe.txt", "image 64 64\nfill FF0000FF\ntga pic.tga\n");
    std::string said;
    ASSERT_EQ(QovTest::RunToolJoined("art build " + recipe + " " + out, said), 0) << said;
    const auto before = Files(out);
    data.Write("recipe.txt", "image 64 64\nfill FFFF0000\ntga pic.tga\n");
    EXPECT_EQ(QovTest::RunToolWithFileLimit("art build " + recipe + " " + out, 4096, said), 1);
    EXPECT_EQ(said, "qovtool: " + out + "/pic.tga: cannot be written\n");
    EXPECT_TRUE(Files(out) == before);
}
#endif
