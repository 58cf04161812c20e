/*
 * Writes small sprite files to a temporary folder, loads them through SpriteInstance and checks
 * the resulting parameters, quad corners and draw calls. The fixture puts its own texture source
 * in place of the current one, so no image file is needed and each texture is 128 by 128. Drawing
 * goes from a SpriteManager through one kernel update into the stage's recorder, while binds go to
 * a journal shared by all tests. Both logs have to be cleared before the update whose calls are
 * counted.
 */
#include "SceneTestSupport.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Render3DCore/SpriteInstance.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qov;

namespace Qov::PluginRegistration
{
    void RegisterSpriteResource(const PluginEntry& entry);
}

namespace
{
    // A global because the textures are created inside the texture manager, which knows nothing of
    // the test. An entry is the texture's key, a space and the stage, in the order of the binds.
    std::vector<std::string> g_spriteBinds;

    // A texture of a fixed size whose binds are journaled by name.
    class SizedTexture : public Texture
    {
    public:
        SizedTexture(const PooledString& key, TextureManager* manager) : Texture(key, manager) {}
        // A power of two keeps the fractions exact: 64 pixels are 0.5 and 32 are 0.25.
        Size GetSourceSize() override { return Size{128, 128}; }
        void Bind(int stage) override { g_spriteBinds.push_back(std::string(GetKey().Text()) + " " + std::to_string(stage)); }
    };

    // Makes a texture for whatever name is asked, without opening a file. None of the tests writes
    // a "pic.tga".
    class SizedTextureSource : public TextureSource
    {
    public:
        Texture* CreateTexture(ResourceDatabase*, const char*, const PooledString& key, TextureManager* manager) override
        {
            return new SizedTexture(key, manager); // which files itself with the manager
        }
        Texture* GetSubstituteTexture(TextureManager*) override { return nullptr; }
    };

    void RegisterSpriteTestTypes() { PluginRegistration::RegisterSpriteResource(PluginEntries::Render2DCore_sprite_txt); }

    class SpriteTest : public ::testing::Test
    {
    protected:
        SpriteTest()
        {
            // Runs once per process, on the first test of the fixture. The registration list is
            // set only while there is no plugin system yet. If another test has created one
            // already, the direct call to RegisterSpriteTestTypes does the registering.
            static PluginSystem* plugins = [] {
                if (!PluginSystem::Instance())
                    PluginSystem::SetRegistrationList(&RegisterSpriteTestTypes);
                PluginSystem* system = PluginSystem::Acquire();
                RegisterSpriteTestTypes();
                return system;
            }();
            (void)plugins;
            options.Parse("-ResourceCaching=off");
            system.Init(&options);
            system.SetYieldToLoader(false);
            // The texture source is static, but the one set here is a member of the fixture. The
            // old pointer is kept so that the destructor can put it back before this object is
            // gone.
            previousSource = TextureManager::GetTextureSource();
            TextureManager::SetTextureSource(&source);
            g_spriteBinds.clear();
        }
        ~SpriteTest() override
        {
            // The instances go before the database their resources came from. All this runs in the
            // destructor's body, while the stage and the resource system are still alive, since
            // members are destroyed after it.
            for (SpriteInstance* s : owned)
                delete s;
            delete database;
            TextureManager::SetTextureSource(previousSource);
        }
        ResourceDatabase* Db()
        {
            if (!database)
                database = new ResourceDatabase("art", folder.Path().c_str());
            return database;
        }
        void Write(const std::string& name, const std::string& text) { folder.Write("art/" + name, text); }
        // The name leaves out ".txt", which the files on disk do have. The instance is recorded
        // before SetSprite runs, so one that fails to load is deleted with the rest.
        SpriteInstance* Make(const char* name, bool expect = true)
        {
            auto* s = new SpriteInstance();
            owned.push_back(s);
            EXPECT_EQ(s->SetSprite(stage.GetDisplay(), name, Db()), expect) << name;
            return s;
        }

        SceneTest::Stage stage;
        QovTest::TempFolder folder;
        // Declared before the resource system, which is given its address: members are destroyed
        // in reverse order, so the options outlive it.
        Options options;
        ResourceSystem system;
        ResourceDatabase* database = nullptr;
        SizedTextureSource source;
        TextureSource* previousSource = nullptr;
        std::vector<SpriteInstance*> owned;
    };
}

TEST_F(SpriteTest, ATextureAloneCoversTheScreenWhiteAtKeyOne)
{
    Write("menu/logo.sprite.txt", "version 1.00\nSprite { Texture = \"pic.tga\"; }\n");
    SpriteInstance* s = Make("menu/logo.sprite");
    ASSERT_NE(s->GetResource(), nullptr);
    EXPECT_STREQ(s->GetResource()->GetTextureName().Text(), "menu/pic.tga"); // beside the sprite file
    EXPECT_EQ(s->Parameters().position, Vector3(0.5f, 0.5f, 1.0f));
    int32_t w = 0, h = 0;
    s->GetPixelSize(w, h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    s->SetAnchor(kSpriteAnchorCentre);
    s->BuildQuad(stage.GetDisplay());
    const PackedVertexPCT* v = s->GetVertices();
    // Each row is x, y, u, v. A quad of size 1 centred on 0.5 spans 0 to 1 on both axes, and v
    // grows with y. Row 3 is the minimum corner, which the corner anchor check reads afterwards.
    const float expected[4][4] = {{0, 1, 0, 1}, {1, 1, 1, 1}, {1, 0, 1, 0}, {0, 0, 0, 0}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(v[i].position[0], expected[i][0]);
        EXPECT_FLOAT_EQ(v[i].position[1], expected[i][1]);
        EXPECT_FLOAT_EQ(v[i].uv[0], expected[i][2]);
        EXPECT_FLOAT_EQ(v[i].uv[1], expected[i][3]);
        EXPECT_EQ(v[i].colour, 0xFFFFFFFFu);
    }
    // The default anchor puts the minimum corner at the position.
    s->SetAnchor(kSpriteAnchorCorner);
    s->BuildQuad(stage.GetDisplay());
    EXPECT_FLOAT_EQ(s->GetVertices()[3].position[0], 0.5f);
    EXPECT_FLOAT_EQ(s->GetVertices()[3].position[1], 0.5f);
}

TEST_F(SpriteTest, KeysPixelRectanglesColoursAndRotation)
{
    Write("a.sprite.txt", "version 1.00\nSprite { Texture = \"pic.tga\"; UVI = 0, 0, 64, 32; Color = 1.0, 0.0, 0.0; }\n");
    Write("b.sprite.txt", "version 1.00\nSprite { Texture = \"pic.tga\"; UVI = 100, 0, 64, 32; UV = 0.0, 0.0, 0.5, 0.5; }\n");
    Write("c.sprite.txt",
          "version 1.00\nSprite { Texture = \"/skins/pic.tga\"; Size = 1.0, 1.0; Rotation = 1.5707964; Position = 0.5, 0.5, 2.0; }\n");
    SpriteInstance* a = Make("a.sprite");
    // "UVI" is x, y, width and height in pixels: 64 / 128 = 0.5 and 32 / 128 = 0.25. A colour of
    // three numbers gets alpha 1.
    EXPECT_FLOAT_EQ(a->Parameters().uMax, 0.5f);
    EXPECT_FLOAT_EQ(a->Parameters().vMax, 0.25f);
    EXPECT_EQ(a->Parameters().colour, (Colour{1, 0, 0, 1}));
    SpriteInstance* b = Make("b.sprite");
    // From x = 100, 64 pixels would reach 164, past the width of 128.
    EXPECT_FLOAT_EQ(b->Parameters().uMax, 0.5f); // the rectangle does not fit: "UV" stays
    SpriteInstance* c = Make("c.sprite");
    EXPECT_STREQ(c->GetResource()->GetTextureName().Text(), "skins/pic.tga"); // rooted in the database
    c->SetAnchor(kSpriteAnchorCentre);
    c->BuildQuad(stage.GetDisplay());
    EXPECT_NEAR(c->GetVertices()[0].position[0], 1.0f, 1e-6f); // (-0.5, 0.5) turned a quarter: (0.5, 0.5) about the centre
    EXPECT_NEAR(c->GetVertices()[0].position[1], 1.0f, 1e-6f);

    // Keys 2, 0.5 and 1 draw as 2, 1, 0.5; one bind per run of a texture.
    auto* manager = new SpriteManager(PooledString("Sprites"), 100);
    SpriteInstance* d = Make("a.sprite");
    c->SetDepth(2.0f);
    a->SetDepth(0.5f);
    d->SetDepth(1.0f);
    manager->Add(a);
    manager->Add(c);
    manager->Add(d);
    manager->Add(b);
    // Depth changes here after Add, so the order has to follow the depths as they are at the
    // update: 2, 1, 0.75 and 0.5, which is c, d, b, a.
    b->SetDepth(0.75f);
    stage.Recorder()->ClearLog();
    g_spriteBinds.clear();
    stage.kernel->Update(0.02f);
    EXPECT_EQ(manager->Instances()[0], c);
    EXPECT_EQ(manager->Instances()[1], d);
    EXPECT_EQ(manager->Instances()[3], a);
    // d, b and a share one texture and are drawn one after another, so four sprites need two
    // binds. There are still four draw calls, one for each sprite.
    EXPECT_EQ(g_spriteBinds, (std::vector<std::string>{"art:skins/pic.tga-tex 0", "art:pic.tga-tex 0"}));
    EXPECT_EQ(stage.Recorder()->CountOf("DrawThroughVertexType 18 5 2 4"), 4u);
    EXPECT_EQ(stage.Recorder()->CallsOf("SetOrthographic"), std::vector<std::string>{"SetOrthographic 0 1 1 0 -1 1"});
}

TEST_F(SpriteTest, BrokenFilesFailAndFailedInstancesDrawNothing)
{
    Write("empty.sprite.txt", "version 1.00\nOther { Texture = \"pic.tga\"; }\n");
    Write("notexture.sprite.txt", "version 1.00\nSprite { Size = 1.0, 1.0; }\n");
    // A texture name may not climb out of the database's folder with "..", nor name a drive. Both
    // make the whole sprite fail, not just its texture.
    Write("escape.sprite.txt", "version 1.00\nSprite { Texture = \"../../etc/passwd\"; }\n");
    Write("drive.sprite.txt", "version 1.00\nSprite { Texture = \"C:\\\\x.tga\"; }\n");
    Write("garbage.sprite.txt", "Sprite { Texture = ");
    // Numbers no sprite can have: not finite, or texture coordinates outside the texture.
    Write("nanturn.sprite.txt", "version 1.00\nSprite { Texture = \"pic.tga\"; Rotation = \"nan\"; }\n");
    Write("infscale.sprite.txt", "version 1.00\nSprite { Texture = \"pic.tga\"; Scale = 1e999; }\n");
    Write("outside.sprite.txt", "version 1.00\nSprite { Texture = \"pic.tga\"; UV = -0.5, 0.0, 2.0, 1.0; }\n");
    auto* manager = new SpriteManager(PooledString("Sprites"), 100);
    // SetSprite returns false for each of these, yet the instance is added to the manager all the
    // same. The update has to pass over it without a bind or a draw.
    for (const char* name : {"empty.sprite", "notexture.sprite", "escape.sprite", "drive.sprite", "garbage.sprite",
                             "missing.sprite", "nanturn.sprite", "infscale.sprite", "outside.sprite"})
        manager->Add(Make(name, false));
    stage.Recorder()->ClearLog();
    stage.kernel->Update(0.02f);
    EXPECT_EQ(stage.Recorder()->CountOf("DrawThroughVertexType"), 0u);
    EXPECT_TRUE(g_spriteBinds.empty());
}
