/*
 * Tests two separate things: loading a terrain together with its render cache, and the console
 * that prints render statistics. For the terrain, small plugin types are registered, so that
 * LoadTerrain reads a text file, gets a terrain from its resource, asks the cache plugin for a
 * cache and hands that to the kernel. For the console, updates with chosen frame times are fed in
 * and the rows are read back as text. Both parts rest on static state, the cache switch and the
 * running averages, so each test sets or resets it in a certain order.
 */
#include "SceneTestSupport.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/Interface/OSDConsole.h"
#include "Qov/Interface/OSDFont.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Render3DCore/RenderStatsConsole.h"
#include "Qov/Render3DCore/Terrain.h"

#include <gtest/gtest.h>

#include <string>

using namespace Qov;

namespace
{
    // The console's rows, oldest first, without their trailing blanks, each ended by a line feed.
    std::string ConsoleText(const OSDConsole& console)
    {
        std::string text;
        for (int age = 0; age < console.GetHeight(); ++age)
        {
            // The width is passed along, so the row need not end in a zero.
            std::string line(console.GetLine(age), std::size_t(console.GetWidth()));
            // In a blank row nothing is found and the result is npos. Adding 1 wraps that to 0, so
            // the whole row is erased.
            line.erase(line.find_last_not_of(' ') + 1);
            text += line + "\n";
        }
        return text;
    }

    class FlatTerrain : public Terrain
    {
    public:
        bool Init(ResourceDatabase*, Particle*, Particle*, Camera*) override { return true; }
    };

    // The constructor is not given the order 4.5, so when the test finds that order on the cache
    // it can only have come from the resource's GetRenderCacheOrder.
    class ReadyCache : public TerrainRenderCache
    {
    public:
        explicit ReadyCache(bool ready) : TerrainRenderCache(PooledString("terrainDefault"), 0.0f), m_ready(ready) {}
        bool IsReady() const override { return m_ready; }
        void Reset() override {}
        void BeginView(Display*, Layer*) override {}
        void Flush(Display*, Layer*) override {}

    private:
        bool m_ready;
    };

    // Read when a cache is created and copied into it, so a change affects the next cache and
    // leaves existing ones as they are.
    bool g_terrainCacheReady = true;

    class CacheHolder : public TerrainCachePlugin
    {
    public:
        // Each call makes a new cache and keeps no pointer to it, so ownership passes to the
        // caller.
        TerrainRenderCache* GetRenderingCache() override { return new ReadyCache(g_terrainCacheReady); }
    };

    class CacheHolderFactory : public PluginFactory
    {
    public:
        using PluginFactory::PluginFactory;
        PluginInstance* CreateInstance() override { return new CacheHolder(); }
    };

    // "*.terrain.txt" files: a terrain unless the file says "broken".
    class TestTerrainResource : public TerrainResource
    {
    public:
        using TerrainResource::TerrainResource;
        // The resource owns the terrain, so the pointer that LoadTerrain returns is good only
        // while the resource lives.
        ~TestTerrainResource() override { delete m_terrain; }
        int LoadText(int, char* path) override
        {
            // A file that cannot be opened reads as "broken", so it fails in the same way as one
            // that says so.
            std::string text = TerrainText(path);
            if (text.find("broken") != std::string::npos)
                return RES_FAILED_TO_LOAD;
            // Noted during the load itself, which shows that the resource already has its kernel
            // by then.
            kernelSeen = GetKernel();
            m_terrain = new FlatTerrain();
            return RES_OK;
        }
        Terrain* GetTerrain() override { return m_terrain; }
        // Has to be the name under which the cache factory is registered, or no cache would be
        // found for the terrain.
        PooledString GetRenderCacheName() const override { return PooledString("terrainDefault"); }
        float GetRenderCacheOrder() const override { return 4.5f; }
        static RenderKernel* kernelSeen;

    private:
        std::string TerrainText(const char* path)
        {
            char qualified[kMaxLoadPath];
            GetDatabase()->Qualify(qualified, kMaxLoadPath, path);
            File file;
            if (file.Open(qualified, kFileReadDetect) != kFileOk)
                return "broken";
            // Filled with zeros, so it is a valid empty string even if nothing is read.
            char line[256] = {};
            file.ReadText(line, sizeof line);
            return line;
        }
        FlatTerrain* m_terrain = nullptr;
    };
    RenderKernel* TestTerrainResource::kernelSeen = nullptr;

    // A resource kind that is not a terrain: LoadTerrain must not write into it.
    class PlainResource : public Resource
    {
    public:
        using Resource::Resource;
        // The load succeeds, so when LoadTerrain refuses this resource it is because of its type.
        int LoadBinary(int, char*) override { return RES_OK; }
    };

    void RegisterTerrainTestTypes()
    {
        // Function statics, so repeated calls register each type once and the objects last as long
        // as the process. The cache factory is only constructed and never handed to anything, so
        // its constructor has to do the registering.
        static auto* terrain =
            RegisterResourceTypeOnce<ResourceType<TestTerrainResource>>(PluginEntries::Render3DFoundation_terrain_txt);
        static auto* plain = RegisterResourceTypeOnce<ResourceType<PlainResource>>(PluginEntries::Render3DFoundation_height);
        static auto* cache = new CacheHolderFactory(PluginEntries::Render3DFoundation_terrainDefault.name,
                                                    PluginEntries::Render3DFoundation_terrainDefault.classId,
                                                    PluginEntries::Render3DFoundation_terrainDefault.groupId);
        (void)terrain;
        (void)plain;
        (void)cache;
    }
}

TEST(TerrainEntry, LoadsTerrainsRegistersTheirCacheAndRefusesOtherKinds)
{
    static PluginSystem* plugins = [] {
        PluginSystem* system = PluginSystem::Acquire();
        RegisterTerrainTestTypes();
        return system;
    }();
    (void)plugins;
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    QovTest::TempFolder folder;
    folder.Write("data/hills.terrain.txt", "fine\n");
    folder.Write("data/cliff.terrain.txt", "broken\n");
    folder.Write("data/rock.height", "x\n");
    Options options;
    options.Parse("-ResourceCaching=off");
    ResourceSystem system;
    system.Init(&options);
    system.SetYieldToLoader(false);
    auto* db = new ResourceDatabase("data", folder.Path().c_str());
    RenderKernel* kernel = stage.kernel.get();

    // Three ways to fail with null: no such file, a resource whose load fails, and a resource of
    // another type that loads well.
    EXPECT_EQ(LoadTerrain(kernel, db, "nothing.terrain"), nullptr);
    EXPECT_EQ(LoadTerrain(kernel, db, "cliff.terrain"), nullptr);
    EXPECT_EQ(LoadTerrain(kernel, db, "rock.height"), nullptr);
    // Counted after the failures, so the one cache added later belongs to "hills.terrain".
    const uint32_t caches = kernel->GetCacheCount();

    Terrain* terrain = LoadTerrain(kernel, db, "hills.terrain");
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(TestTerrainResource::kernelSeen, kernel);
    ASSERT_NE(terrain->GetRenderCache(), nullptr);
    EXPECT_FLOAT_EQ(terrain->GetRenderCache()->GetOrder(), 4.5f);
    EXPECT_EQ(kernel->GetCacheCount(), caches + 1);
    // A terrain that has its cache keeps it.
    TerrainRenderCache* first = terrain->GetRenderCache();
    EXPECT_EQ(LoadTerrain(kernel, db, "hills.terrain"), terrain);
    EXPECT_EQ(terrain->GetRenderCache(), first);
    // A cache that is not ready is not kept.
    terrain->SetRenderCache(nullptr);
    // The terrain has just lost its cache, so the next load asks the plugin again and gets one
    // that is not ready.
    g_terrainCacheReady = false;
    // The load still succeeds, so a caller can get a terrain whose render cache is null.
    EXPECT_EQ(LoadTerrain(kernel, db, "hills.terrain"), terrain);
    EXPECT_EQ(terrain->GetRenderCache(), nullptr);
    // The switch is global, so it is set back for whatever runs later in the same process.
    g_terrainCacheReady = true;
    delete db;
}

TEST(RenderStats, ThousandsAndAveragesOverASecond)
{
    struct Case
    {
        uint64_t n;
        const char* text;
    } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {1000005, "1,000,005"}};
    // Groups after the first keep their leading zeros: 1000005 gives "1,000,005", not "1,0,5".
    for (const Case& c : cases)
        EXPECT_EQ(RenderStatsConsole::FormatThousands(c.n), c.text);

    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    // The font has to be registered before a console is constructed, since the checks expect the
    // console to have it from the start.
    PluginRegistration::RegisterOSDFont8a(PluginEntries::InterfaceSystem_font8a);
    // The averages are static and shared by all consoles, so a test that expects them to start at
    // 0 has to reset them.
    RenderStatsConsole::ResetAverages();
    // A grid tall enough for the whole short form; the text reads back line by line.
    RenderStatsConsole console(stage.kernel.get(), 10, 20, 120, 12, false, 0.5f);
    OSDConsole* osd = console.GetConsole();
    EXPECT_STREQ(osd->GetName().Text(), "RenderConsole");
    EXPECT_EQ(osd->GetOrder(), RenderStatsConsole::kLayerOrder);
    ASSERT_NE(osd->GetFont(), nullptr);
    EXPECT_STREQ(osd->GetFont()->GetPluginName().Text(), "font8a");
    EXPECT_FLOAT_EQ(osd->LineHeight(), 10.0f);
    EXPECT_TRUE(osd->IsEnabled());
    EXPECT_EQ(osd->GetOrigin(), (Point{10, 20}));
    EXPECT_FLOAT_EQ(osd->GetColour().a, 0.5f);
    EXPECT_EQ(osd->GetGrid(), (Size{120, 12}));
    // Three updates add up to 0.75 seconds, and no rate is given before a full second has passed.
    // The fourth reaches exactly 1.0, as 0.25 has no rounding error in binary, and 4 frames in 1
    // second give 4.0.
    for (int i = 0; i < 3; ++i)
    {
        console.Update(0.25f);
        EXPECT_EQ(RenderStatsConsole::GetFramesPerSecond(), 0.0f);
    }
    console.Update(0.25f);
    EXPECT_FLOAT_EQ(RenderStatsConsole::GetFramesPerSecond(), 4.0f);
    const std::string text = ConsoleText(*osd);
    // Searching backwards from position 0 can only match at the very start, so this tests how the
    // text begins.
    EXPECT_EQ(text.rfind("Frames per second:     4.0\nPolygons per second: 0\n", 0), 0u) << text;
    EXPECT_NE(text.find("Static memory: "), std::string::npos);
    EXPECT_NE(text.find("bytes ( 0%)"), std::string::npos) << text; // an empty static pool is 0 %

    // Hidden, the averages stand still; shown again they resume.
    console.SetVisible(false);
    EXPECT_FALSE(osd->IsEnabled());
    // Four seconds pass at 2 frames per second. Had they been counted, the rate would no longer be
    // 4.
    for (int i = 0; i < 8; ++i)
        console.Update(0.5f);
    EXPECT_FLOAT_EQ(RenderStatsConsole::GetFramesPerSecond(), 4.0f);
    console.SetVisible(true);
    console.Update(0.5f);
    console.Update(0.5f);
    EXPECT_FLOAT_EQ(RenderStatsConsole::GetFramesPerSecond(), 2.0f);

    // Each form in 90 columns and as many rows as its lines: every line stays, the first on the top row and none
    // wrapped; a grid of two rows keeps only the last two.
    const struct Rows {
        bool fullForm;
        int rows;
        const char* first;
        // Whether the form's first line is still on the grid after one update. The two line
        // constants have to equal the number of lines printed, since one more would push the first
        // line off the top.
        bool kept;
    } grids[] = {{false, RenderStatsConsole::kShortFormLines, "Frames per second:", true},
                 {true, RenderStatsConsole::kFullFormLines, "Frame time ", true},
                 {true, 2, "Frame time ", false}};
    for (const Rows& g : grids)
    {
        SCOPED_TRACE(g.rows);
        RenderStatsConsole grid(stage.kernel.get(), 150, 20, 90, float(g.rows), g.fullForm, 1.0f);
        EXPECT_EQ(grid.GetConsole()->GetGrid(), (Size{90, g.rows}));
        EXPECT_EQ(grid.GetConsole()->GetOrder(), 100000);
        // The text is written on every update, not just when a second is full: 0.02 seconds are
        // enough to fill the grid.
        grid.Update(0.02f);
        const std::string lines = ConsoleText(*grid.GetConsole());
        EXPECT_EQ(lines.rfind(g.first, 0) == 0, g.kept) << lines;
        const std::size_t last = lines.rfind("Static memory");
        ASSERT_NE(last, std::string::npos) << lines;
        // The first line feed after "Static memory" must be the last character of the text, so
        // that line sits on the bottom row, neither wrapped nor followed by a blank row.
        EXPECT_EQ(lines.find('\n', last), lines.size() - 1) << lines;
    }
    RenderStatsConsole full(stage.kernel.get(), 150, 20, 90, 2, true, 1.0f);
    // Both consoles ask for "font8a": one OSD font serves them.
    EXPECT_EQ(full.GetConsole()->GetFont(), osd->GetFont());
}
