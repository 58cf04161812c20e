/*
 * These tests check how materials and textures are found by name, created on demand, shared and
 * let go. A material request splits the decorated name, looks for a living material, then asks the
 * plugin of that kind to make one, and ends at a tinted default if there is none. A texture
 * request goes through a key and a replaceable source that may offer a substitute. Neither manager
 * owns what it lists: callers hold the references, and the entries have to disappear with the
 * objects. The texture source and the texture defaults are static, so the tests that change them
 * put them back.
 */
#include "RenderTestSupport.h"

#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Plugins/Guid.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"

#include <gtest/gtest.h>

using namespace Qov;

namespace
{
    class PlainMaterial : public Material
    {
    };

    // Registered under two of the program's material kinds: "notex" is supported, "onetex" asks for "notex".
    class TestMaterialPlugin : public MaterialPlugin
    {
    public:
        explicit TestMaterialPlugin(const PluginEntry& entry) : MaterialPlugin(entry.name, entry.classId, entry.groupId) {}
        // The kind is both input and output. For "onetex" the answer is no, but the kind is
        // rewritten to "notex" as the one to try instead; an unknown kind is refused and left as
        // it was.
        bool IsSupported(Display*, PooledString* kind) override
        {
            if (*kind == PooledString("onetex"))
            {
                *kind = PooledString("notex");
                return false;
            }
            return *kind == PooledString("notex");
        }
        Material* CreateMaterial(MaterialManager*, RenderKernel*) override
        {
            ++created;
            return new PlainMaterial();
        }
        // Lets the test tell a newly made material from one that was found again.
        int created = 0;
    };
}

// The name is lowered in case and may itself contain dots, since the last dot starts the kind:
// "defaultMaterial.m.notex" gives "defaultmaterial.m" and "notex". The kind "undefined" counts as
// no kind at all, and an empty or null string has a code of its own.
TEST(MaterialManager, DecoratedNamesSplitAtTheLastDot)
{
    struct Case
    {
        const char* decorated;
        int code;
        const char* name;
        const char* kind;
    } cases[] = {
        {"defaultMaterial.m.notex", 0, "defaultmaterial.m", "notex"},
        {"Steel.onetex", 0, "steel", "onetex"},
        {"nodot", kMaterialNoType, nullptr, nullptr},
        {"wood.undefined", kMaterialNoType, nullptr, nullptr},
        {"", kMaterialNoDecoratedName, nullptr, nullptr},
        {nullptr, kMaterialNoDecoratedName, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        PooledString name, kind;
        EXPECT_EQ(MaterialManager::SplitDecoratedName(c.decorated, name, kind), c.code);
        // A null name marks the failing cases, where the code alone is checked and the two output
        // strings are not.
        if (c.name)
        {
            EXPECT_STREQ(name.Text(), c.name);
            EXPECT_STREQ(kind.Text(), c.kind);
        }
    }
    EXPECT_STREQ(MaterialManager::ResultName(7), "RES_USING_DEFAULT");
}

TEST(MaterialManager, MaterialsComeFromPluginsAndFallBackToTheTintedDefault)
{
    // The plugins have to exist before the first request, as the manager creates materials through
    // them.
    auto* good = new TestMaterialPlugin(PluginEntries::Render3DCore_notex);
    auto* redirect = new TestMaterialPlugin(PluginEntries::Render3DCore_onetex);
    auto* textures = new TextureManager();
    auto* manager = new MaterialManager(textures);
    // Drops the test's own reference once the manager has been given the texture manager.
    textures->Release();

    Material* first = nullptr;
    Material* second = nullptr;
    ASSERT_EQ(manager->GetMaterial(first, "Oak.notex"), kMaterialOk);
    ASSERT_EQ(manager->GetMaterial(second, "Oak.notex"), kMaterialOk);
    EXPECT_EQ(first, second);
    // The count equals the two pointers held here, so the manager's table adds no reference of its
    // own. Each successful GetMaterial must therefore be matched by one Release.
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_STREQ(first->GetName().Text(), "oak");
    EXPECT_STREQ(first->GetKind().Text(), "notex");
    EXPECT_EQ(good->created, 1);
    EXPECT_EQ(manager->GetMaterialCount(), 1u);

    // A kind without a plugin gets the default material (made by its own kind's plugin), tinted.
    Material* missing = nullptr;
    EXPECT_EQ(manager->GetMaterial(missing, "Oak.nosuchkind"), kMaterialUsingDefault);
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(missing->GetDecoratedName().Text(), MaterialManager::kDefaultMaterialName);
    EXPECT_EQ(missing->GetDisplayMaterial().emissive, (Colour{1.0f, 0.3f, 0.3f, 1.0f}));
    EXPECT_EQ(missing->GetDisplayMaterial().ambient, (Colour{0, 0, 0, 1}));
    EXPECT_EQ(missing->GetDisplayMaterial().diffuse, (Colour{0, 0, 0, 1}));
    Material* none = nullptr;
    // A name without a kind is an error and not a case for the default: the code says so and the
    // pointer stays null.
    EXPECT_EQ(manager->GetMaterial(none, "Oak"), kMaterialNoType);
    EXPECT_EQ(none, nullptr);
    Material* fallback = missing;
    // Adds a reference for the second pointer before the first one is given up; the other way
    // round the material could be destroyed in between.
    fallback->AddRef();
    missing->Release();

    // Destroying the manager leaves the materials alive and no longer pointing at it.
    manager->Release();
    EXPECT_EQ(first->GetManager(), nullptr);
    // Two releases of the same object, one for each GetMaterial call. The plugins go last, after
    // the materials they made.
    first->Release();
    second->Release();
    fallback->Release();
    good->Release();
    redirect->Release();
}

namespace
{
    // Stands in for a real texture: it reports a chosen size and adds up the time it is given. It
    // is built without a manager, so it is listed nowhere until a test adds it.
    class CountedTexture : public Texture
    {
    public:
        CountedTexture(const char* key, uint8_t flags, uint32_t size) : Texture(PooledString(key), nullptr), size(size)
        {
            SetFlags(flags);
        }
        uint32_t GetMemorySize() const override { return size; }
        void Update(float dt, float) override { updated += dt; }
        uint32_t size;
        float updated = 0;
    };

    // Creates nothing, which forces each request on to the substitute.
    class FakeSource : public TextureSource
    {
    public:
        Texture* CreateTexture(ResourceDatabase*, const char*, const PooledString&, TextureManager*) override
        {
            return nullptr;
        }
        Texture* GetSubstituteTexture(TextureManager*) override
        {
            // The caller releases what it gets, so a reference is added for it. The substitute is
            // a member and not a heap object; its starting reference keeps the count from falling
            // to zero and deleting it.
            substitute.AddRef();
            return &substitute;
        }
        CountedTexture substitute{"substitute", 0, 0};
    };
}

TEST(TextureManager, KeysTableAnimationUsageAndSubstitute)
{
    // A key is the database name, a colon and the file name. An ordinary image gets "-tex" at the
    // end, while the .texture and .movie endings, in upper or lower case, are left as they are.
    EXPECT_STREQ(TextureManager::MakeKey(PooledString("db"), "wood.tga").Text(), "db:wood.tga-tex");
    EXPECT_STREQ(TextureManager::MakeKey(PooledString("db"), "sky.texture").Text(), "db:sky.texture");
    EXPECT_STREQ(TextureManager::MakeKey(PooledString("db"), "clip.MOVIE").Text(), "db:clip.MOVIE");

    auto* manager = new TextureManager();
    auto* still = new CountedTexture("db:a-tex", 0, 4096);
    auto* moving = new CountedTexture("db:b-tex", Texture::kAnimated, 2048);
    manager->AddTexture(still);
    manager->AddTexture(moving);
    EXPECT_EQ(manager->FindTexture(PooledString("db:a-tex")), still);
    // The total is in kilobytes, (4096 + 2048) / 1024 = 6, whereas the memory used in a frame,
    // checked below, is in bytes.
    EXPECT_EQ(manager->GetTotalMemoryKB(), 6u);
    // Starts the usage count for a new frame; NoteUsed then adds the size of each texture drawn in
    // it.
    manager->BeginFrame();
    manager->NoteUsed(still);
    manager->NoteUsed(moving);
    EXPECT_EQ(manager->GetUsedMemory(), 6144u);
    // Update passes the time on to animated textures and leaves still ones alone, so the first
    // texture's sum stays 0.
    manager->Update(0.5f);
    EXPECT_EQ(moving->updated, 0.5f);
    EXPECT_EQ(still->updated, 0.0f);
    // Removal must also take the texture off the animated list: the next Update leaves its sum at
    // 0.5, and the total falls to the 4 KB of the other one.
    manager->RemoveTexture(moving);
    manager->Update(0.5f);
    EXPECT_EQ(moving->updated, 0.5f);
    EXPECT_EQ(manager->GetTotalMemoryKB(), 4u);
    EXPECT_EQ(manager->GetTexture(nullptr, "x.tga"), nullptr); // no source, no substitute
    FakeSource source;
    TextureManager::SetTextureSource(&source);
    Texture* t = manager->GetTexture(nullptr, "x.tga");
    EXPECT_EQ(t, &source.substitute);
    t->Release();
    // The source is a local object and the setting is static, so it has to be cleared before the
    // test ends or later requests would reach a dead object.
    TextureManager::SetTextureSource(nullptr);
    manager->RemoveTexture(still);
    // RemoveTexture ended the listing and nothing more; the test still holds its reference and has
    // to give it up.
    still->Release();
    moving->Release();
    manager->Release();
}

namespace
{
    // A texture that files itself with its manager, as every texture made with one does.
    class FiledTexture : public Texture
    {
    public:
        // The base constructor files the texture before SetFlags runs, so the animated flag
        // arrives when the entry already exists. Update must reach the texture all the same.
        FiledTexture(const char* key, TextureManager* manager, uint8_t flags) : Texture(PooledString(key), manager)
        {
            SetFlags(flags);
        }
        void Update(float dt, float) override { updated += dt; }
        float updated = 0;
    };
}

// A source that adds what it makes, though the texture has already added itself: the manager holds it once, so
// once destroyed it is no longer found (a second entry would outlive it and be handed out freed).
TEST(TextureManager, ATextureAddedTwiceIsHeldOnceAndGoneOnceDestroyed)
{
    auto* manager = new TextureManager();
    // Both rounds use one manager and one key, so the second also shows that the first left
    // nothing behind. The still and the animated texture are tried in turn because animated ones
    // are updated as well as looked up.
    for (const uint8_t flags : {uint8_t(0), uint8_t(Texture::kAnimated)})
    {
        SCOPED_TRACE(int(flags));
        auto* texture = new FiledTexture("db:twice-tex", manager, flags);
        manager->AddTexture(texture);
        EXPECT_EQ(manager->GetTextureCount(), 1u);
        EXPECT_EQ(manager->FindTexture(PooledString("db:twice-tex")), texture);
        manager->Update(0.5f);
        // A texture listed twice for animation would be updated twice and show 1.0 here.
        EXPECT_EQ(texture->updated, flags ? 0.5f : 0.0f);
        // Gives up the one reference there is, which destroys the texture and must take its entry
        // out of the table.
        texture->Release();
        // Checked first: with an entry left, the look-up below would read the freed texture.
        ASSERT_EQ(manager->GetTextureCount(), 0u);
        EXPECT_EQ(manager->FindTexture(PooledString("db:twice-tex")), nullptr);
    }
    manager->Release();
}

// The combined filter option sets all three filters: linear gives 1, 1, 0 and trilinear 1, 1, 1.
// The single options set one each. Values are read without regard to case, and an unknown one
// leaves the default in place, as "bogus" keeps format 1 and "odd" keeps the magnifying filter at
// 1.
TEST(TextureManager, DefaultsFromOptions)
{
    struct Case
    {
        const char* options;
        int format, minFilter, magFilter, mipFilter;
    } cases[] = {
        {"DefaultTextureFilter=linear", 1, 1, 1, 0},
        {"DefaultTextureFilter=Trilinear DefaultTextureFormat=dxt5", 13, 1, 1, 1},
        {"DefaultTextureFilter=none DefaultTextureFormat=bogus", 1, 0, 0, 0},
        {"DefaultMinFilter=nearest DefaultMipFilter=LINEAR DefaultMagFilter=odd DefaultTextureFormat=BGR555", 7, 0, 1, 1},
    };
    for (const Case& c : cases)
    {
        // The defaults are shared by all managers, so each case starts from fresh ones; otherwise
        // a value set by one case would pass for the result of the next.
        TextureManager::Defaults() = TextureDefaults();
        AppCore core(nullptr, "", nullptr, "Test");
        QovTest::ParseOptions(*core.options, c.options);
        // Declared after the core and therefore destroyed before it, so the kernel's stored
        // pointer to the core does not outlive the object.
        struct CoreKernel : RenderKernel
        {
            CoreKernel() : RenderKernel(nullptr, 8.0f) {}
        } kernel;
        // Only the core is needed: Init fails to find a display but has stored it.
        EXPECT_FALSE(kernel.Init(&core, nullptr));
        auto* manager = new TextureManager();
        // Init reads the options through the kernel's core and writes the static defaults, which
        // is why the result is read from the class and not from this manager.
        manager->Init(&kernel);
        const TextureDefaults& d = TextureManager::Defaults();
        EXPECT_EQ(d.format, c.format) << c.options;
        EXPECT_EQ(d.minFilter, c.minFilter) << c.options;
        EXPECT_EQ(d.magFilter, c.magFilter) << c.options;
        EXPECT_EQ(d.mipFilter, c.mipFilter) << c.options;
        manager->Release();
    }
    // Puts the defaults back for whichever test runs next in the same process.
    TextureManager::Defaults() = TextureDefaults();
}
