// The level's water: outlines cut into tiles, the water node's keys and companions, its surface on the null
// display, its save, its bounds, its see-through tiles and the banks the ambient sounds take from it.
#include "Game/Objects/ConfigKeys.h"
#include "Game/Render/TrxAlphaCaches.h"
#include "Game/Sound/AmbientSound.h"
#include "Game/World/TrxWater.h"
#include "LevelTestSupport.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Config/ConfigDump.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/Water/Water.h"
#include "Qov/Water/WaterGeometry.h"
#include "Qov/Water/WaterManager.h"
#include "Qov/Water/WaterMaterial.h"

#include <cmath>
#include <string>
#include <vector>

namespace Trellan::Test {
namespace {

using Points = std::vector<Qov::Vector2>;

// Takes the numbers two at a time as x and y. The loop needs both halves of a pair, so an odd
// number left at the end is dropped: {0, 0, 5} gives one point.
Points Outline(std::initializer_list<float> xy)
{
    Points points;
    for (auto it = xy.begin(); it + 1 < xy.end(); it += 2)
        points.emplace_back(*it, *(it + 1));
    return points;
}

// The centre is in the outline's own coordinates, while the corners are offsets from that centre.
// A whole cell over 100..200 in x therefore has cx 150, x0 -50 and x1 50.
struct Box {
    float cx, cy, x0, y0, x1, y1;
};

void ExpectBoxes(const std::vector<WaterTileCut>& tiles, const std::vector<Box>& want)
{
    // The sizes must agree before the loop, which indexes both lists by the expected count. A
    // mismatch ends this helper only, and the calling test goes on to its next case.
    ASSERT_EQ(tiles.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("tile " + std::to_string(i));
        EXPECT_FLOAT_EQ(tiles[i].centreX, want[i].cx);
        EXPECT_FLOAT_EQ(tiles[i].centreY, want[i].cy);
        // Corners come from cutting and snapping, so they get a small tolerance, while the centres
        // are compared as floats that should be equal.
        EXPECT_NEAR(tiles[i].x0, want[i].x0, 1e-4f);
        EXPECT_NEAR(tiles[i].y0, want[i].y0, 1e-4f);
        EXPECT_NEAR(tiles[i].x1, want[i].x1, 1e-4f);
        EXPECT_NEAR(tiles[i].y1, want[i].y1, 1e-4f);
    }
}

// Full 100 x 100 cells at the given centres, in build order.
std::vector<Box> FullCells(std::initializer_list<std::pair<float, float>> centres)
{
    std::vector<Box> out;
    // The corners are fixed at 50 either way, so this fits only tiles cut with the default cell
    // size of 100 by 100.
    for (const auto& [x, y] : centres)
        out.push_back({x, y, -50, -50, 50, 50});
    return out;
}

// Rows run along x first and then step in y, which is why the square lists (50, 50), (150, 50)
// before (50, 150). ExpectBoxes compares by position, so a change in build order fails here even
// when the set of cells is right.
TEST(WaterTiling, OutlinesGiveTheCellsTheyCoverInRowOrder)
{
    const struct {
        const char* name;
        Points points;
        std::vector<Box> tiles;
    } cases[] = {
        {"the square", Outline({0, 0, 0, 200, 200, 200, 200, 0}),
         FullCells({{50, 50}, {150, 50}, {50, 150}, {150, 150}})},
        // An edge toward +y bounds its cells on the low-x side whatever the winding: the reversed square also
        // covers the row and the column beyond it.
        {"the square reversed", Outline({200, 0, 200, 200, 0, 200, 0, 0}),
         FullCells({{50, 50}, {150, 50}, {250, 50}, {50, 150}, {150, 150}, {250, 150}, {50, 250}, {150, 250},
                    {250, 250}})},
        // Least y -150: the grid starts at -200; least x -150: it starts at -150 itself.
        {"below zero in y", Outline({0, -150, 0, -50, 100, -50, 100, -150}),
         {{50, -150, -50, 0, 50, 50}, {50, -50, -50, -50, 50, 0}}},
        {"below zero in x", Outline({-150, 0, -150, 100, -50, 100, -50, 0}), FullCells({{-100, 50}})},
        // A U whose arms share the top row: the row is water across the gap between them, up to the arms' top
        // at 250 on the outer cells and whole in the gap.
        {"concave", Outline({0, 0, 0, 250, 100, 250, 100, 100, 200, 100, 200, 250, 300, 250, 300, 0}),
         {{50, 50, -50, -50, 50, 50}, {150, 50, -50, -50, 50, 50}, {250, 50, -50, -50, 50, 50},
          {50, 150, -50, -50, 50, 50}, {150, 150, -50, -50, 50, 50}, {250, 150, -50, -50, 50, 50},
          {50, 250, -50, -50, 50, 0}, {150, 250, -50, -50, 50, 50}, {250, 250, -50, -50, 50, 0}}},
        // The cell beyond x = 100 is cut to nothing; the one inside stays whole.
        {"sliver", Outline({0, 0, 0, 100, 100.005f, 100, 100.005f, 0}), FullCells({{50, 50}})},
        {"two points", Outline({0, 0, 100, 100}), {}},
        {"no points", Outline({}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WaterTileCut> tiles;
        // Two points or none count as success with an empty list. Only settings or extents that
        // cannot be cut make the call return false.
        ASSERT_TRUE(CutWaterTiles(c.points, WaterTileSettings(), tiles));
        ExpectBoxes(tiles, c.tiles);
    }
}

TEST(WaterTiling, PartCellsSnapOutwardToTheVertexStepsAndCountTheirVertices)
{
    // A rectangle 0..130 x 0..100: the second cell holds 30 of its 100 units, 16 steps of 6.25 each.
    std::vector<WaterTileCut> tiles;
    ASSERT_TRUE(CutWaterTiles(Outline({0, 0, 0, 100, 130, 100, 130, 0}), WaterTileSettings(), tiles));
    ASSERT_EQ(tiles.size(), 2u);
    // Sixteen steps need seventeen vertices, one at each end of the row and fifteen between.
    EXPECT_EQ(tiles[0].countX, 17);
    EXPECT_EQ(tiles[0].countY, 17);
    // The cell centred on 150 ends at 130, 30 units in: 4.8 steps, so up to 5 and x1 = 5 * 6.25 - 50.
    EXPECT_FLOAT_EQ(tiles[1].x0, -50.0f);
    // That is -18.75, or 131.25 in the outline's coordinates: the tile reaches 1.25 past the edge
    // at 130, because a cut falls on a whole vertex step and is rounded away from the water.
    EXPECT_FLOAT_EQ(tiles[1].x1, 5 * 6.25f - 50.0f);
    // Five steps remain in x, so six vertices, while y still covers its full sixteen steps.
    EXPECT_EQ(tiles[1].countX, 6);
    EXPECT_EQ(tiles[1].countY, 17);
}

TEST(WaterTiling, SizesThatDivideByZeroAndOutlinesTooLargeAreRefused)
{
    const Points square = Outline({0, 0, 0, 200, 200, 200, 200, 0});
    const struct {
        const char* name;
        Points points;
        Qov::Vector2 size;
        int steps[2];
    } cases[] = {
        {"zero cell width", square, {0, 100}, {16, 16}},
        {"negative cell height", square, {100, -5}, {16, 16}},
        {"zero steps", square, {100, 100}, {0, 16}},
        {"negative steps", square, {100, 100}, {16, -1}},
        {"too many steps", square, {100, 100}, {2000, 2000}},
        {"huge outline", Outline({0, 0, 0, 1e9f, 1e9f, 1e9f, 1e9f, 0}), {100, 100}, {16, 16}},
        {"tiny cells", square, {0.01f, 0.01f}, {16, 16}},
        // One coordinate of a river bank changed from 45 to a million: far past any level.
        {"stray coordinate", Outline({0, -300, 0, 300, 1e6f, 300, 45, -300}), {100, 100}, {16, 16}},
        // Inside the extent, yet more tiles than one water builds.
        {"too many tiles", Outline({0, 0, 0, 400, 60000, 400, 60000, 0}), {100, 100}, {16, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the defaults, so only the cell size and the step counts differ from a normal
        // cut.
        WaterTileSettings s;
        s.tileMaxSize = c.size;
        s.tileGridSize[0] = c.steps[0];
        s.tileGridSize[1] = c.steps[1];
        std::vector<WaterTileCut> tiles;
        // Starts null so that the check below proves the cut itself set a reason. The argument is
        // optional, and the other tests leave it out.
        const char* fault = nullptr;
        EXPECT_FALSE(CutWaterTiles(c.points, s, tiles, &fault));
        EXPECT_NE(fault, nullptr);
        // A refusal must leave no part of a grid behind, since a caller could otherwise build a
        // surface from half an outline.
        EXPECT_TRUE(tiles.empty());
    }
}

TEST(WaterTiling, TheGeometryBlockKeysAndTheirDefaults)
{
    Qov::ConfigParser parser;
    ParseText(parser, "version 1.0\nWaterGeometry { GridSpacing = 8.0; UVScrollVelocity = (1.0, 2.0); "
                      "TileMaxSize = (50.0, 25.0); TileGridSize = (4, 8); WaveFreq = 0.5; }\n");
    WaterTileSettings s;
    // Read lays the block's keys over whatever the settings already hold. That is how TileUVScale
    // and the amplitude, which the text leaves out, come through with their default values.
    s.Read(*FindKey(*parser.GetRoot(), "WaterGeometry"));
    EXPECT_FLOAT_EQ(s.gridSpacing, 8.0f);
    EXPECT_FLOAT_EQ(s.scrollVelocity.y, 2.0f);
    EXPECT_FLOAT_EQ(s.tileMaxSize.x, 50.0f);
    // The two sizes differ, as do the two step counts, so x and y swapped while reading would
    // show.
    EXPECT_FLOAT_EQ(s.tileMaxSize.y, 25.0f);
    EXPECT_EQ(s.tileGridSize[1], 8);
    EXPECT_FLOAT_EQ(s.waveFreq, 0.5f);
    // Absent keys keep the defaults.
    EXPECT_FLOAT_EQ(s.tileUVScale.x, 2.0f);
    EXPECT_FLOAT_EQ(s.tileUVScale.y, 3.0f);
    EXPECT_FLOAT_EQ(s.maxAmp, 0.75f);
}

// The suffix is added to the whole name and does not replace an extension, so river.cfg becomes
// river.cfg.config.txt. Only a name that already ends in .txt, in upper, lower or mixed case, is
// opened as given.
TEST(WaterObjectNames, TheConfigurationFileGetsItsSuffixUnlessItIsText)
{
    const struct {
        const char* given;
        const char* opened;
    } cases[] = {
        {"Water/river", "Water/river.config.txt"},
        {"Water/river.cfg", "Water/river.cfg.config.txt"},
        {"Water/river.txt", "Water/river.txt"},
        {"Water/river.TXT", "Water/river.TXT"},
        {"Water/river.Txt", "Water/river.Txt"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(TrxWater::ConfigFileName(c.given).Text(), c.opened) << c.given;
}

// A small manager configuration: no detail animation, so the manager builds at once on the null display.
const char* const kManagerBlock = "WaterManager(WaterManagerGeneric) { DetailAnim { animMaxHeight = 0.0; } "
                                  "WaterMaterial { materialColor = (0.1, 0.3, 0.4, %s); } }";

// The inline manager block is added unless the body names its own manager or file, or "-" starts the body.
std::string Node(std::string body, const char* alpha = "1.0")
{
    // The alpha is pasted in as text, so callers pass it the way a configuration file would write
    // it. The filled block is far shorter than the buffer.
    char manager[512];
    std::snprintf(manager, sizeof manager, kManagerBlock, alpha);
    std::string text = "version 1.0\nNode(water) {\n";
    // The leading mark is for this helper alone and is cut off before the text is put together,
    // since it would not belong in the node.
    const bool none = !body.empty() && body[0] == '-';
    if (none)
        body.erase(0, 1);
    // The search is for the bare word, so both a WaterManager block and a WaterManagerConfigFile
    // key in the body keep the inline manager out. The condition covers the whole comparison with
    // the mark: the block goes in only when the word is absent and the mark is absent too.
    text += body.find("WaterManager") == std::string::npos && !none ? std::string(manager) + "\n" : std::string();
    text += body + "\n}\n";
    return text;
}

// With the default cells of 100 this gives two rows of two, hence the four tiles that the tests
// below expect.
const char* const kSquare = "WaterGeometry { Polygon = (0, 0, 0, 200, 200, 200, 200, 0); }";

// Sets up a data folder on disk, a database over it, a host with a render kernel and one
// registered water type. The type names Water/river as its manager configuration, so a node with
// no manager of its own falls back to the river file written here. The registry is global and
// hands out one shared water, so each test releases its references and TearDown empties the
// registry.
class WaterObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.Write("Data/Water/river.config.txt",
                     "version 1.0\nWaterManager(WaterManagerGeneric) { DetailAnim { animMaxHeight = 0.0; } }\n");
        folder.Write("Data/Water/river.geometry.txt", std::string("version 1.0\n") + kSquare + "\n");
        folder.Write("Data/Water/empty.geometry.txt", "version 1.0\nOther { }\n");
        folder.Write("Data/Water/broken.geometry.txt", "version 1.0\nWaterGeometry { Polygon = (0, \n");
        options.Parse("-ResourceCaching=off");
        resources.Init(&options);
        resources.SetYieldToLoader(false);
        // When this fails, the test body is skipped but TearDown still runs. The database pointer
        // is null by then, and deleting null does nothing.
        ASSERT_TRUE(host.StartRenderKernel());
        // The name given here is the prefix a file is reported under, as in
        // "Data:Water/wide.geometry.txt" further down.
        database = new Qov::ResourceDatabase("Data", folder.Path().c_str());
        LoadDefinitions("version 1.0\n"
                        "Type(water) { RTType = water; WaterManagerName = \"WaterManagerGeneric\"; "
                        "WaterManagerConfigFile = \"Water/river\"; }\n");
        TrxObject::SetApplication(&host);
    }
    void TearDown() override
    {
        // The prototypes go first, while the application pointer and the database they were made
        // with are still in place. The database is deleted by hand so that it goes before the
        // resource system, which is a member and is destroyed later.
        GetObjectPrototypeRegistry().Unload();
        TrxObject::SetApplication(nullptr);
        delete database;
    }

    // The registry's shared water, loaded from the node text; the test holds one reference.
    TrxWater* Load(const std::string& text, bool* result)
    {
        // Every call takes a reference on the same object, so a test that loads twice must release
        // twice. The result is written only when a water came back, so callers check the pointer
        // before they trust the flag.
        auto* water = dynamic_cast<TrxWater*>(GetObjectPrototypeRegistry().CreateObject("water"));
        EXPECT_NE(water, nullptr);
        if (!water)
            return nullptr;
        Qov::ConfigParser parser;
        ParseText(parser, text.c_str());
        *result = water->Load(*parser.GetRoot()->GetChild(0));
        return water;
    }

    QovTest::TempFolder folder;
    Qov::Options options;
    Qov::ResourceSystem resources;
    Qov::ResourceDatabase* database = nullptr;
    TestHost host;
};

// Two creations give one object with two references, and both must be released. The manager and
// file names are already there without a Load, since they come from the type definition and not
// from a node.
TEST_F(WaterObject, ItIsSharedAndTakesItsNamesFromTheDefinition)
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    TrxObject* first = registry.CreateObject("water");
    TrxObject* second = registry.CreateObject("water");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    auto* water = dynamic_cast<TrxWater*>(first);
    ASSERT_NE(water, nullptr);
    EXPECT_STREQ(water->GetManagerName().Text(), "WaterManagerGeneric");
    EXPECT_STREQ(water->GetConfigFile().Text(), "Water/river");
    first->Release();
    second->Release();
}

// Follows one load from node text to finished surface: the manager and its material, four tiles
// hung under the water node, the outline kept as a polygon, and bounds that follow the node's
// position.
TEST_F(WaterObject, AnInlineManagerBuildsTheSurfaceTilesAndOutlines)
{
    bool ok = false;
    TrxWater* water = Load(Node(kSquare), &ok);
    ASSERT_NE(water, nullptr);
    EXPECT_TRUE(ok);
    ASSERT_NE(water->GetManager(), nullptr);
    ASSERT_NE(water->GetSurface(), nullptr);
    EXPECT_EQ(water->GetSurface()->GetParent(), water);
    EXPECT_EQ(water->GetSurface()->GetTileCount(), 4);
    ASSERT_EQ(water->GetOutlineCount(), 1);
    const Qov::Polygon& outline = *water->GetOutline(0);
    ASSERT_EQ(outline.GetVertexCount(), 4);
    // The outline lies at the water height the host's level would give (none here: 0).
    EXPECT_FLOAT_EQ(outline.GetVertices()[2].x, 200.0f);
    // Only the size is checked, so the outline may face up or down, whichever way it is wound.
    EXPECT_FLOAT_EQ(std::fabs(outline.m_normal.z), 1.0f);

    Qov::WaterMaterialFresWave* material = water->GetManager()->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->IsTwoSided());
    EXPECT_FLOAT_EQ(material->GetGridSpacing(), 20.0f);
    // Starting at -1 shows that both values are really written, since the expected u of zero could
    // otherwise pass untouched.
    float u = -1, v = -1;
    material->GetScrollSpeed(u, v);
    EXPECT_FLOAT_EQ(u, 0.0f);
    EXPECT_FLOAT_EQ(v, 0.125f);
    for (const Qov::WaterTile* tile : water->GetSurface()->GetTiles()) {
        // All tiles share the manager's one material, so a change to it shows on the whole
        // surface.
        EXPECT_EQ(tile->GetMaterial(), material);
        ASSERT_NE(tile->GetGeometry(), nullptr);
        EXPECT_EQ(tile->GetGeometry()->GetGridSize().width, 17);
    }

    Qov::Vector3 low, high;
    water->GetWorldBounds(low, high);
    EXPECT_NEAR(low.x, 0.0f, 1.0f);
    EXPECT_NEAR(high.x, 200.0f, 1.0f);
    // Moving the node shifts the box without another Load: low x goes from 0 to 1000 while high y
    // stays at 200.
    water->SetPosition(Qov::Vector3(1000, 0, 0));
    water->GetWorldBounds(low, high);
    EXPECT_NEAR(low.x, 1000.0f, 1.0f);
    EXPECT_NEAR(high.y, 200.0f, 1.0f);
    water->Release();
}

TEST_F(WaterObject, TheSurfaceLiesAtTheLevelsWaterHeightButTheBoundsLeaveThatOut)
{
    Level level(&host);
    level.WaterLevel = -15.0f;
    auto* water = dynamic_cast<TrxWater*>(GetObjectPrototypeRegistry().CreateObject("water"));
    ASSERT_NE(water, nullptr);
    // The level has to be set before Load, which reads the water height when it places the surface
    // and the outlines.
    water->SetLevel(&level);
    Qov::ConfigParser parser;
    ParseText(parser, Node(kSquare).c_str());
    EXPECT_TRUE(water->Load(*parser.GetRoot()->GetChild(0)));
    ASSERT_NE(water->GetSurface(), nullptr);
    EXPECT_FLOAT_EQ(water->GetSurface()->GetPosition().z, -15.0f);
    EXPECT_FLOAT_EQ(water->GetOutline(0)->GetVertices()[0].z, -15.0f);
    // The product holds for either facing. With the normal up the distance is -15 and the factor
    // 1; with it down they are 15 and -1.
    EXPECT_FLOAT_EQ(water->GetOutline(0)->m_distance * water->GetOutline(0)->m_normal.z, -15.0f);
    // The tiles' box around the water object's own origin: the grids' 20 up and down, not about -15.
    Qov::Vector3 low, high;
    water->GetWorldBounds(low, high);
    // The 20 is the default grid spacing seen on the material. Bounds that took in the surface's
    // height would read -35 and 5 instead.
    EXPECT_FLOAT_EQ(low.z, -20.0f);
    EXPECT_FLOAT_EQ(high.z, 20.0f);
    water->StopSounds(0);
    // The level is a local, while the registry keeps the shared water until TearDown. The pointer
    // is cleared here so that the water does not hold on to a level that has gone.
    water->SetLevel(nullptr);
    water->Release();
}

TEST_F(WaterObject, ASecondLoadRebuildsAndSaveWritesBackTheLoadedNode)
{
    const std::string text = Node("WaterGeometry { Polygon = (0, 0, 0, 200, 200, 200, 200, 0); "
                                  "Polygon = (500, 0, 500, 100, 600, 100, 600, 0); TileUVScale = (1, 1); }");
    bool ok = false;
    TrxWater* water = Load(text, &ok);
    ASSERT_NE(water, nullptr);
    EXPECT_TRUE(ok);
    // The first polygon gives four tiles and the second, 100 by 100, gives one. Both go into a
    // single surface, but each keeps its own outline.
    EXPECT_EQ(water->GetSurface()->GetTileCount(), 5);
    EXPECT_EQ(water->GetOutlineCount(), 2);

    Qov::ConfigParser parser;
    ParseText(parser, text.c_str());
    const Qov::ConfigNode& given = *parser.GetRoot()->GetChild(0);
    Qov::ConfigNode saved;
    // The parser that Load used is gone by now, so the saved text shows that the water still holds
    // the node's content. The same text is parsed afresh to have something to compare with.
    water->Save(saved);
    std::string savedText, givenText;
    Qov::DumpConfigTree(saved, savedText);
    Qov::DumpConfigTree(given, givenText);
    EXPECT_EQ(savedText, givenText);
    // The value on the node itself is compared as well as the dumped tree.
    EXPECT_EQ(Qov::FormatConfigValue(saved), Qov::FormatConfigValue(given));
    // Two empty dumps would also be equal, so this makes sure that the comparison above had the
    // real keys in it.
    EXPECT_NE(givenText.find("TileUVScale"), std::string::npos);

    // The same object comes back with one more reference. Its earlier tiles and outlines must be
    // replaced, not added to: five tiles become four and two outlines become one.
    TrxWater* again = Load(Node(kSquare), &ok);
    EXPECT_EQ(again, water);
    EXPECT_TRUE(ok);
    EXPECT_EQ(water->GetSurface()->GetTileCount(), 4);
    EXPECT_EQ(water->GetOutlineCount(), 1);
    EXPECT_EQ(water->GetSurface()->GetParent(), water);
    EXPECT_EQ(water->ChildCount(), 1) << "the first surface went";
    again->Release();

    // This takes down everything Load built, including the node text, so Save afterwards adds no
    // children. The object itself stays usable until its references go.
    water->StopSounds(0);
    EXPECT_EQ(water->GetManager(), nullptr);
    EXPECT_EQ(water->GetSurface(), nullptr);
    EXPECT_EQ(water->GetOutlineCount(), 0);
    Qov::ConfigNode none;
    water->Save(none);
    EXPECT_EQ(none.CountAllChildren(), 0);
    water->Release();
}

// Runs the ways a node can name its manager and geometry, inline or by file, all on the same
// shared water. A load that fails must leave no surface, even straight after a case that built
// one. In the table -1 tiles stands for no surface, which differs from 0: an outline of two points
// loads and gives a surface without tiles.
TEST_F(WaterObject, CompanionFilesOfTheNode)
{
    const struct {
        const char* name;
        std::string body;
        bool loads;
        int tiles;
    } cases[] = {
        {"configuration file named by the definition", std::string("-") + kSquare, true, 4},
        {"configuration file named by the node",
         std::string("-WaterManagerConfigFile = \"Water/river.config.txt\"; ") + kSquare, true, 4},
        {"geometry file", "WaterGeometryFile = \"Water/river.geometry.txt\";", true, 4},
        {"geometry file without the block", "WaterGeometryFile = \"Water/empty.geometry.txt\";", false, -1},
        {"geometry file that does not parse", "WaterGeometryFile = \"Water/broken.geometry.txt\";", false, -1},
        {"geometry file that is missing", "WaterGeometryFile = \"Water/none.geometry.txt\";", false, -1},
        {"no geometry at all", "Position = (0, 0, 0);", false, -1},
        {"geometry file outside the data", "WaterGeometryFile = \"../Data/Water/river.geometry.txt\";", false, -1},
        {"configuration file outside the data",
         std::string("-WaterManagerConfigFile = \"../../river\"; ") + kSquare, false, -1},
        {"configuration file missing", std::string("-WaterManagerConfigFile = \"Water/lake\"; ") + kSquare,
         false, -1},
        {"unknown manager", std::string("WaterManager(WaterManagerNone) { } ") + kSquare, false, -1},
        {"refused cell size", "WaterGeometry { TileMaxSize = (0, 100); Polygon = (0, 0, 0, 1, 1, 1); }", false,
         -1},
        {"a polygon of two points", "WaterGeometry { Polygon = (0, 0, 10, 10); }", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of what is expected, so a result that was not written fails the
        // case.
        bool ok = !c.loads;
        TrxWater* water = Load(Node(c.body), &ok);
        ASSERT_NE(water, nullptr);
        EXPECT_EQ(ok, c.loads);
        if (c.tiles >= 0) {
            ASSERT_NE(water->GetSurface(), nullptr);
            EXPECT_EQ(water->GetSurface()->GetTileCount(), c.tiles);
        } else
            EXPECT_EQ(water->GetSurface(), nullptr);
        water->Release();
    }
}

// The vertex steps written as a list: an element no int32 holds is noted for the level's watch under the key, and
// charged to the geometry file when it comes from one rather than from the level's own node.
TEST_F(WaterObject, AStepListNoInt32HoldsIsNotedAndChargedToTheFileThatHoldsIt)
{
    // The first fits a float but is far above any int32, the second is 2^31, one more than the
    // largest int32, and the third lies below the range of a float as well.
    for (const char* number : {"1.0e30", "2147483648.0", "-1.0e39"}) {
        const std::string block =
            std::string("WaterGeometry { TileGridSize = (") + number + ", 16.0); Polygon = (0, 0, 0, 200, 200, 200, 200, 0); }";
        // Written again for each number, so the file case reads the same value as the inline one.
        folder.Write("Data/Water/wide.geometry.txt", "version 1.0\n" + block + "\n");
        const struct {
            const char* name;
            std::string body;
            const char* file;
        } cases[] = {
            {"the level's node", block, ""},
            {"a geometry file", "WaterGeometryFile = \"Water/wide.geometry.txt\";", "Data:Water/wide.geometry.txt"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + number);
            // Must exist before the load to catch what it notes. A new one for each case keeps a
            // fault from being carried into the next.
            Qov::ConfigNarrowingWatch watch;
            // The flag is only passed because Load needs it. The case is judged by the watch, not
            // by whether the water loaded.
            bool ok = true;
            TrxWater* water = Load(Node(c.body), &ok);
            ASSERT_NE(water, nullptr);
            EXPECT_TRUE(watch.HasFault());
            EXPECT_EQ(watch.Key(), "TileGridSize");
            EXPECT_EQ(watch.File(), c.file);
            water->Release();
        }
    }
}

// The first three points lie on y = 0, so their two edges have a zero cross product, and
// normalising that would give NaN. The second outline has only two points and so no area at all.
// Both must still get the plain upward normal.
TEST_F(WaterObject, AnOutlineStartingOnOneLineFacesUp)
{
    bool ok = false;
    TrxWater* water =
        Load(Node("WaterGeometry { Polygon = (0, 0, 50, 0, 100, 0, 100, 100); Polygon = (0, 0, 1, 1); }"), &ok);
    ASSERT_NE(water, nullptr);
    ASSERT_EQ(water->GetOutlineCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const Qov::Polygon& p = *water->GetOutline(i);
        EXPECT_FALSE(std::isnan(p.m_normal.z));
        EXPECT_FLOAT_EQ(p.m_normal.z, 1.0f) << i;
        EXPECT_FLOAT_EQ(p.m_normal.x, 0.0f) << i;
    }
    water->Release();
}

TEST_F(WaterObject, SeeThroughTilesJoinTheSortedTransparentDraws)
{
    // The cache is shared by the whole process: the tile's Draw reaches it without being handed
    // it, so it must exist before the draw and is destroyed at the end.
    TrxAlphaCache* cache = TrxAlphaCache::Create(MeshObject::GetRenderKernel());
    ASSERT_NE(cache, nullptr);
    for (const char* alpha : {"0.5", "1.0"}) {
        SCOPED_TRACE(alpha);
        bool ok = false;
        TrxWater* water = Load(Node("WaterGeometry { Polygon = (0, 0, 0, 100, 100, 100, 100, 0); }", alpha), &ok);
        ASSERT_NE(water, nullptr);
        ASSERT_EQ(water->GetSurface()->GetTileCount(), 1);
        // Emptied for each alpha, so the count below belongs to this one draw.
        cache->Reset();
        Qov::WaterTile* tile = *water->GetSurface()->GetTiles().begin();
        Qov::RenderItem item;
        // Puts the item at x = 50 through the translation column, and the same 50 must come back
        // as the queued request's position.
        item.world.At(0, 3) = 50.0f;
        item.element = tile;
        tile->Draw(MeshObject::GetRenderKernel()->GetDisplay(), nullptr, item);
        if (std::string(alpha) == "0.5") {
            ASSERT_EQ(cache->GetCount(), 1u);
            EXPECT_EQ(cache->GetRequest(0).material, tile->GetMaterial());
            EXPECT_EQ(cache->GetRequest(0).chunk, tile->GetGeometry()->GetChunk());
            EXPECT_FLOAT_EQ(cache->GetRequest(0).position.x, 50.0f);
        } else
            EXPECT_EQ(cache->GetCount(), 0u);
        water->Release();
    }
    TrxAlphaCache::Destroy();
}

// Unlike the tests that call StopSounds, this one leaves the taking down to the destructor.
TEST_F(WaterObject, TheSharedWaterLetsGoOfWhatItBuiltWhenDestroyed)
{
    bool ok = false;
    TrxWater* water = Load(Node(kSquare), &ok);
    ASSERT_NE(water, nullptr);
    Qov::WaterManager* manager = water->GetManager();
    Qov::Water* surface = water->GetSurface();
    ASSERT_NE(manager, nullptr);
    // The test takes references of its own so that both objects can still be examined once the
    // water is gone.
    manager->AddRef();
    surface->AddRef();
    water->Release();
    // Unloading the registry drops the prototype, never taken down by a level.
    GetObjectPrototypeRegistry().Unload();
    // A count of one is the test's own reference, so the water has given up its share of each
    // object.
    EXPECT_EQ(manager->RefCount(), 1);
    EXPECT_EQ(surface->RefCount(), 1);
    // The surface outlives its parent here, so its parent pointer must have been cleared rather
    // than left at the destroyed water.
    EXPECT_EQ(surface->GetParent(), nullptr);
    manager->Release();
    surface->Release();
}

// The sound's node names the water and also lists a polyline of two points. The result holds two
// lines of 4 and 3 vertices, which are the water's outlines, so the listed one is not used.
TEST_F(WaterObject, TheAmbientBanksComeFromTheWatersOutlines)
{
    bool ok = false;
    TrxWater* water =
        Load(Node("WaterGeometry { Polygon = (0, 0, 0, 200, 200, 200, 200, 0); Polygon = (5, 5, 6, 6, 7, 5); }"),
             &ok);
    ASSERT_NE(water, nullptr);
    AmbientSound sound(nullptr);
    Qov::ConfigParser parser;
    ParseText(parser, "version 1.0\nNode(River) { Polylines(water) { Polyline = 0.0, 0.0, 0.0, 5.0, 0.0, 0.0; } }\n");
    ASSERT_TRUE(sound.Load(*parser.GetRoot()->GetChild(0)));
    sound.SetEnabled(true);
    ASSERT_EQ(sound.GetPolylines().size(), 2u);
    EXPECT_EQ(sound.GetPolylines()[0].points.GetVertexCount(), 4);
    EXPECT_EQ(sound.GetPolylines()[1].points.GetVertexCount(), 3);
    // The second corner of the square is (0, 200), which shows that the points were taken over in
    // order and not just counted.
    EXPECT_FLOAT_EQ(sound.GetPolylines()[0].points.GetVertices()[1].y, 200.0f);
    // The sound lets go of its lines while the water they came from is still held.
    sound.Reset();
    water->Release();
}

} // namespace
} // namespace Trellan::Test
