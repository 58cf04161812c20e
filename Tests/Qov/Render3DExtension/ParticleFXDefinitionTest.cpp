// The particle-effect definition: what a load takes from the file and what makes it fail, the limits it puts on
// "maxParticles" and "updateDelay", the emitter and modifier templates, the material it configures on the
// recording display's material manager, and the "pfx.txt" resource reading through a database.
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Render3DExtension/ParticleFXDefinition.h"
#include "Qov/Render3DExtension/ParticleFxParser.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // A material that notes the textures it is given: "channel name amount".
    class NotedMaterial : public Material
    {
    public:
        explicit NotedMaterial(MaterialManager* manager) : Material(manager) {}
        // The amount arrives as the bit pattern of a float inside an integer parameter. Copying
        // the bytes recovers it, where a plain conversion would turn the bits into a large whole
        // number.
        int SetTextureByName(int channel, ResourceDatabase*, const char* name, int32_t source) override
        {
            float amount = 0;
            std::memcpy(&amount, &source, sizeof amount);
            char line[300];
            std::snprintf(line, sizeof line, "%d %s %g", channel, name, double(amount));
            textures.emplace_back(line);
            return kTextureDone;
        }
        std::vector<std::string> textures;
    };

    // Accepts whatever display it is asked about and makes noting materials, so a test can read
    // back what a definition configured.
    class NotedMaterialPlugin : public MaterialPlugin
    {
    public:
        using MaterialPlugin::MaterialPlugin;
        bool IsSupported(Display*, PooledString*) override { return true; }
        Material* CreateMaterial(MaterialManager* manager, RenderKernel*) override { return new NotedMaterial(manager); }
    };

    // Makes -NullRender produce a recording display, so the kernel starts without a window or a
    // graphics device.
    class RecordingKernel : public RenderKernel
    {
    public:
        RecordingKernel() : RenderKernel(nullptr, 8.0f) {}

    protected:
        Display* NewNullDisplay() override { return new RecordingDisplay(); }
    };

    // Loads a definition from a string as if it had come from a file. Logging is turned off first,
    // so the deliberate errors do not fill the output. A test reads ok, the fault and the messages
    // instead.
    struct Loaded
    {
        // The name is not opened. It supplies the folder "fx/", which texture names are later
        // resolved against.
        explicit Loaded(const std::string& text, const char* fileName = "fx/smoke.pfx.txt")
        {
            definition.SetLogging(false);
            // The length is passed along, so a text with a zero byte inside reaches the parser
            // whole.
            ok = definition.LoadText(fileName, text.data(), text.size());
        }
        ParticleFXDefinition definition;
        bool ok = false;
    };

    // The least a load accepts: a system section with an integer maxParticles, and an emitter
    // section. In the key list "0 - 10" means the value 10 at time 0, the dash being a separator
    // and not a minus sign. Other tests append sections to this text.
    const std::string kMinimal = "version 1.0\nsystem { maxParticles = 100; }\nemitter(point) { rate = < 0 - 10; > }\n";

    // Flattens a track into time and value pairs, so that a whole track can be compared with a
    // literal in one check.
    std::vector<std::pair<float, float>> Keys(const KeyTrack<float>& track)
    {
        std::vector<std::pair<float, float>> keys;
        for (const auto& k : track.Keys())
            keys.emplace_back(k.time, k.value);
        return keys;
    }
}

// Pins down what a definition holds when the file leaves a setting out: a delay of 0.1, a lifetime
// of -1, empty tracks, and the emitter's own stretch sizes and colour.
TEST(ParticleFXDefinition, MinimalFileTakesTheDefaults)
{
    Loaded l(kMinimal);
    ASSERT_TRUE(l.ok) << l.definition.GetFault();
    const ParticleFXDefinition& d = l.definition;
    EXPECT_EQ(d.GetVersion(), 1.0f);
    EXPECT_EQ(d.GetMaxParticles(), 100);
    EXPECT_EQ(d.GetUpdateDelay(), 0.1f);
    EXPECT_EQ(d.GetLifeTime(), -1.0f);
    EXPECT_TRUE(d.GetParticleLifetime().Keys().IsEmpty());
    EXPECT_STREQ(d.GetFolder().Text(), "fx/");
    float priority = 0.5f;
    // A missing key returns false and leaves the variable alone, so callers can put their default
    // into it beforehand.
    EXPECT_FALSE(d.GetSystemSection()->GetFloat("Priority", priority));
    EXPECT_EQ(priority, 0.5f);
    const ParticleFXEmitterDefn* e = d.GetEmitterDefn();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->TypeId(), 1000);
    EXPECT_EQ(Keys(e->rate), (std::vector<std::pair<float, float>>{{0, 10}}));
    EXPECT_TRUE(e->speed.Keys().IsEmpty());
    EXPECT_EQ(e->stretchLength, 0.5f);
    EXPECT_EQ(e->stretchWidth, 0.2f);
    EXPECT_EQ((std::vector<float>{e->colour.x, e->colour.y, e->colour.z, e->colour.w}),
              (std::vector<float>{0.8f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(d.GetModifierCount(), 0);
    // With no modifiers, index 0 is already out of range and yields null.
    EXPECT_EQ(d.GetModifierDefn(0), nullptr);
    EXPECT_TRUE(d.GetMessages().empty());
}

// The text ends in 2000 stray semicolons. Only the first kMaxReported errors get a message of
// their own, and one closing line stands for the rest, so a badly damaged file cannot flood the
// message list.
TEST(ParticleFXDefinition, AFileFullOfErrorsReportsTheFirstFewAndCountsTheRest)
{
    std::string text = "version 1.0 system { maxParticles = 5; } emitter(point) { }";
    for (int i = 0; i < 500; ++i)
        text += " ; ; ; ;";
    Loaded l(text);
    EXPECT_FALSE(l.ok);
    const std::vector<std::string>& messages = l.definition.GetMessages();
    ASSERT_EQ(messages.size(), size_t(ParticleFxParser::kMaxReported + 1));
    EXPECT_NE(messages.back().find("further errors are not reported"), std::string::npos) << messages.back();
    EXPECT_NE(l.definition.GetFault().find("syntax errors"), std::string::npos) << l.definition.GetFault();
}

// Separates what makes a load fail from what is only corrected. A failure sets the fault text and
// leaves no emitter template. A correction keeps the load good, leaves the fault empty and adds
// one message.
TEST(ParticleFXDefinition, LoadFailuresAndLimits)
{
    // The row with 100000 particles is cut to 16384 with a note, while exactly 16384 passes
    // without one. A delay below 0.001 is not raised to that limit but replaced by the default:
    // 0.0009 becomes 0.1, and 0.001 stays. A whole number is accepted as a delay, but a decimal
    // one is refused for maxParticles.
    const struct
    {
        const char* name;
        // A std::string rather than a char pointer, because the "not text" row has a zero byte
        // among its five.
        std::string text;
        bool ok;
        int32_t maxParticles;
        float updateDelay;
        const char* fault;
        // The number of messages expected, syntax errors and corrections alike.
        size_t notes;
    } cases[] = {
        {"float maxParticles", "version 1.0 system { maxParticles = 100.0; } emitter(point) { }", false, 0, 0.1f,
         "has no integer \"maxParticles\" in its \"system\" section", 0},
        {"no system", "version 1.0 emitter(point) { }", false, 0, 0.1f, "has no \"system\" section", 0},
        {"no emitter", "version 1.0 system { maxParticles = 5; }", false, 0, 0.1f, "has no \"emitter\" section", 0},
        {"not text", std::string("\x01\x02\xFF\0\x7F", 5), false, 0, 0.1f, "has 1 syntax error", 1},
        // Cut inside its second modifier: what parsed is not the effect the file describes.
        {"cut", "version 1.0 system { maxParticles = 5; } emitter(point) { } modifier(a) { x = 1.0; } modifier(b) { y",
         false, 0, 0.1f, "has 1 syntax error", 1},
        {"negative", "version 1.0 system { maxParticles = -1; } emitter(point) { }", false, 0, 0.1f,
         "has a negative \"maxParticles\" (-1)", 0},
        {"above the limit", "version 1.0 system { maxParticles = 100000; } emitter(point) { }", true, 16384, 0.1f, "", 1},
        {"the limit", "version 1.0 system { maxParticles = 16384; } emitter(point) { }", true, 16384, 0.1f, "", 0},
        {"zero delay", "version 1.0 system { maxParticles = 5; updateDelay = 0; } emitter(point) { }", true, 5, 0.1f, "", 1},
        {"negative delay", "version 1.0 system { maxParticles = 5; updateDelay = -2; } emitter(point) { }", true, 5, 0.1f, "", 1},
        {"tiny delay", "version 1.0 system { maxParticles = 5; updateDelay = 0.0009; } emitter(point) { }", true, 5, 0.1f, "", 1},
        {"integer delay", "version 1.0 system { maxParticles = 5; updateDelay = 2; } emitter(point) { }", true, 5, 2.0f, "", 0},
        {"smallest delay", "version 1.0 system { maxParticles = 5; updateDelay = 0.001; } emitter(point) { }", true, 5, 0.001f, "", 0},
    };
    for (const auto& c : cases)
    {
        Loaded l(c.text);
        EXPECT_EQ(l.ok, c.ok) << c.name;
        EXPECT_EQ(l.definition.GetFault(), c.fault) << c.name;
        EXPECT_EQ(l.definition.GetMessages().size(), c.notes) << c.name;
        // The particle count and delay columns are compared only for a good load; in the failing
        // rows they are fillers.
        if (c.ok)
        {
            EXPECT_EQ(l.definition.GetMaxParticles(), c.maxParticles) << c.name;
            EXPECT_EQ(l.definition.GetUpdateDelay(), c.updateDelay) << c.name;
        }
        else
            EXPECT_EQ(l.definition.GetEmitterDefn(), nullptr) << c.name;
    }
}

TEST(ParticleFXDefinition, TemplatesReadTheirSections)
{
    // The text covers what the minimal file leaves out: section types, several keys in a track,
    // keys out of order, two emitter sections, modifiers, and a section name the definition has no
    // use for.
    Loaded l("version 1.0\n"
             "system(hwVertex) { maxParticles = 20; lifeTime = 3; particleLifetime = < 0 - 2; 0.5 - 4; > }\n"
             "particle { stretch = true; stretchLength = 1.5; color = 0.25; size = < 1 - 3 4; 0 - 1 2; > }\n"
             "emitter(disc) { rate = < 0 - 1; > }\n"
             "emitter(point) { position = < 0 - 1 2 3; > speed = < 0.5 - 7; > age = < 0 - 1; > rateVariation = < 0 - 2; > }\n"
             "modifier(field) { acceleration = < 0 - 9.81; > }\nmodifier(color) { }\ngame(extra) { a = 1; }\n");
    ASSERT_TRUE(l.ok) << l.definition.GetFault();
    const ParticleFXDefinition& d = l.definition;
    EXPECT_EQ(d.GetLifeTime(), 3.0f);
    EXPECT_EQ(Keys(d.GetParticleLifetime()), (std::vector<std::pair<float, float>>{{0, 2}, {0.5f, 4}}));
    EXPECT_STREQ(d.GetSystemSection()->GetType().Text(), "hwVertex");

    // The second emitter section wins.
    const ParticleFXEmitterDefn* e = d.GetEmitterDefn();
    // The sections are not merged. The rate was given only in the disc section, so the rate of the
    // winning point section is empty.
    EXPECT_STREQ(e->GetSection()->GetType().Text(), "point");
    EXPECT_TRUE(e->rate.Keys().IsEmpty());
    EXPECT_EQ(Keys(e->speed), (std::vector<std::pair<float, float>>{{0.5f, 7}}));
    // The file calls this key "age", while the template stores it as startAge.
    EXPECT_EQ(Keys(e->startAge), (std::vector<std::pair<float, float>>{{0, 1}}));
    EXPECT_EQ(Keys(e->rateVariation), (std::vector<std::pair<float, float>>{{0, 2}}));
    ASSERT_EQ(e->position.Keys().Size(), 1u);
    EXPECT_EQ(e->position.Keys().Begin()->value.z, 3.0f);
    // The stretch settings, colour and size come from the separate particle section but end up in
    // the emitter template. The stretch width is not in the file and keeps its default of 0.2.
    EXPECT_TRUE(e->stretch);
    EXPECT_EQ(e->stretchLength, 1.5f);
    EXPECT_EQ(e->stretchWidth, 0.2f);
    // A single colour number sets all four components.
    EXPECT_EQ((std::vector<float>{e->colour.x, e->colour.y, e->colour.z, e->colour.w}),
              (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
    // Size keys sorted by their wrapped time: 1.0 stays at the end of the period.
    ASSERT_EQ(e->size.Keys().Size(), 2u);
    // The file lists time 1 before time 0, and the track holds them in rising order. Had 1.0 been
    // wrapped to 0, the two keys would fall on the same time.
    EXPECT_EQ(e->size.Keys().Begin()->time, 0.0f);
    EXPECT_EQ(e->size.Keys().Last()->value.y, 4.0f);

    ASSERT_EQ(d.GetModifierCount(), 2);
    // Modifiers keep the order in which the file lists them, even when their section is empty.
    EXPECT_STREQ(d.GetModifierDefn(0)->GetSection()->GetType().Text(), "field");
    EXPECT_STREQ(d.GetModifierDefn(1)->GetSection()->GetType().Text(), "color");
    EXPECT_EQ(d.GetModifierDefn(0)->TypeId(), 2000);
    // An unknown section does not fail the load; it is kept here for others to read.
    ASSERT_EQ(d.GetOtherSections()->Size(), 1u);
    EXPECT_STREQ(d.GetOtherSections()->Begin()->get()->GetName().Text(), "game");

    // A running emitter copies the template; the running systems start it.
    struct Copy : ParticleFXEmitter
    {
    };
    auto* copy = new Copy();
    // This key exists only to be lost: CopyFrom must replace the tracks and not add to them.
    copy->rate.AddKey(0.3f, 99.0f);
    copy->CopyFrom(*e);
    EXPECT_TRUE(copy->rate.Keys().IsEmpty());
    EXPECT_EQ(Keys(copy->speed), Keys(e->speed));
    EXPECT_TRUE(copy->stretch);
    EXPECT_EQ(copy->SetCapacity(10), 20);
    // Sixty is six indices for each of the ten particles.
    EXPECT_EQ(copy->indexCount, 60);
    copy->Release();
}

// A leading slash or backslash starts from the data root instead of the effect's folder. Going up
// is allowed as long as the path stays below that root: "fx/../a.tga" ends up level with it, while
// "fx/../../x.tga" would leave it. Names with a drive colon and empty names are refused.
TEST(ParticleFXDefinition, TextureNamesStayInsideTheData)
{
    const struct
    {
        const char* folder;
        const char* bitmap;
        const char* name; // null: refused
    } cases[] = {
        {"fx/", "smoke.tga", "fx/smoke.tga"},  {"fx/", "/skins/a.tga", "skins/a.tga"}, {"fx/", "\\a.tga", "a.tga"},
        {"fx/", "../a.tga", "fx/../a.tga"},    {"", "../x.tga", nullptr},             {"fx/", "../../x.tga", nullptr},
        {"fx/", "c:x.tga", nullptr},           {"fx/", "/../x.tga", nullptr},          {"fx/", "", nullptr},
    };
    for (const auto& c : cases)
    {
        // A refusal must leave the output string as it was, which this marker makes visible.
        std::string out = "untouched";
        EXPECT_EQ(ParticleFXDefinition::ResolveTextureName(c.folder, c.bitmap, out), c.name != nullptr) << c.bitmap;
        EXPECT_EQ(out, c.name ? c.name : "untouched") << c.bitmap;
    }
}

// Builds materials from the material section and reads back textures, blend factors and surface
// values. A later definition that names an existing material must get that material unchanged.
TEST(ParticleFXDefinition, MaterialFromTheSection)
{
    // A kind no factory of this program answers to otherwise.
    static auto* plugin = NewPluginFactory<NotedMaterialPlugin>(PluginEntries::Render3DCore_shader);
    (void)plugin;
    AppCore core(nullptr, "", nullptr, "Test");
    core.options->Parse("-NullRender");
    RecordingKernel kernel;
    ASSERT_TRUE(kernel.Init(&core, nullptr));

    // In the first row a texture with an unknown channel and one without a bitmap are left out,
    // and the rest arrive in file order with an amount of 1 unless the file gives one. A blend
    // mode takes effect only with two words, and the pair "one zero" equals the default, so the
    // leave-blend flag stays set.
    const struct
    {
        const char* name;
        const char* material;
        std::vector<std::string> textures;
        int32_t source, destination;
        bool leaveBlend;
    } cases[] = {
        {"textures and colours",
         "material(a.shader) { texture(diffuse) { bitmap = smoke.tga; } texture(opacity) { bitmap = /m.tga; amount = 0.5; }"
         " texture(nochannel) { bitmap = n.tga; } texture(ambient) { amount = 2; } texture(diffuse) { bitmap = ../x.tga; }"
         " diffuse = 1 0.5 0; shininess = 8; opacity = 0.75; twoSided = true; }",
         // Separators and lone points are not name characters: "/m.tga" and "../x.tga" name files beside the effect.
         {"1 fx/smoke.tga 1", "6 fx/m.tga 0.5", "1 fx/x.tga 1"}, 1, 0, true},
        {"one blend word changes nothing", "material(b.shader) { blendMode = srcAlpha; }", {}, 1, 0, true},
        {"a blended pair", "material(c.shader) { blendMode = srcAlpha oneMinusSrcAlpha; }", {}, 4, 5, false},
        {"the first of two keys", "material(d.shader) { blendMode = srcAlpha one; blendMode = x; }", {}, 4, 1, false},
        {"the pair one zero", "material(e.shader) { blendMode = one zero; }", {}, 1, 0, true},
    };
    std::vector<Material*> made;
    for (const auto& c : cases)
    {
        Loaded l(kMinimal + c.material);
        ASSERT_TRUE(l.ok) << c.name;
        Material* m = l.definition.CreateMaterial(&kernel, nullptr);
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(static_cast<NotedMaterial*>(m)->textures, c.textures) << c.name;
        EXPECT_EQ(m->GetBlendSource(), c.source) << c.name;
        EXPECT_EQ(m->GetBlendDestination(), c.destination) << c.name;
        EXPECT_EQ((m->GetFlags() & Material::kLeaveBlendState) != 0, c.leaveBlend) << c.name;
        // Kept until the end of the test, so that a.shader still exists when it is asked for a
        // second time.
        made.push_back(m);
    }

    // A material made before is returned as it is; without a material section there is none.
    Loaded first(kMinimal + "material(a.shader) { opacity = 0.1; texture(diffuse) { bitmap = other.tga; } }");
    Material* again = first.definition.CreateMaterial(&kernel, nullptr);
    ASSERT_NE(again, nullptr);
    // 0.75 comes from the first definition. The second asked for 0.1 and one other texture, and
    // both are ignored, so the texture count below is still three.
    EXPECT_EQ(again->GetAlpha(), 0.75f);
    // The file gives three numbers for the diffuse colour, and the fourth component becomes 1.
    EXPECT_EQ(again->GetDisplayMaterial().diffuse, (Colour{1, 0.5f, 0, 1}));
    EXPECT_EQ(again->GetDisplayMaterial().shininess, 8.0f);
    EXPECT_TRUE(again->IsTwoSided());
    EXPECT_EQ(static_cast<NotedMaterial*>(again)->textures.size(), 3u);
    // The second request handed out a reference of its own, which is returned in addition to the
    // one kept in made.
    again->Release();
    for (Material* m : made)
        m->Release();
    Loaded none(kMinimal);
    EXPECT_EQ(none.definition.CreateMaterial(&kernel, nullptr), nullptr);
    EXPECT_EQ(none.definition.CreateMaterial(nullptr, nullptr), nullptr);
}

TEST(ParticleFXResource, LoadsThroughTheDatabase)
{
    QovTest::TempFolder folder;
    // The doubled folder is intended: the first "fx" is the database's root inside the temporary
    // folder, and the second belongs to the resource path.
    folder.Write("fx/fx/smoke.pfx.txt", kMinimal);
    folder.Write("fx/broken.pfx.txt", "version 1.0 system { }");
    ResourceDatabase database("fx", folder.Path().c_str());

    ParticleFXResource good(PooledString("fx/smoke.pfx"), &database);
    // A writable array, like the copied string in the loop below, since the path is not passed as
    // a literal.
    char path[] = "fx/smoke.pfx.txt";
    ASSERT_EQ(good.LoadText(0, path), RES_OK);
    ASSERT_NE(good.GetDefinition(), nullptr);
    EXPECT_EQ(good.GetObject(), good.GetDefinition());
    EXPECT_EQ(good.GetDefinition()->GetMaxParticles(), 100);
    EXPECT_STREQ(good.GetDefinition()->GetFolder().Text(), "fx/");
    EXPECT_EQ(good.CreateInstance(), nullptr);
    char binary[] = "fx/smoke.pfx";
    // Effects exist only as text, so the binary route reports that there is no load method.
    EXPECT_EQ(good.LoadBinary(0, binary), RES_NO_LOAD_METHOD);

    // A file that breaks the rules and a file that does not exist look the same to the caller: a
    // failed load and no definition.
    for (const char* name : {"broken.pfx.txt", "missing.pfx.txt"})
    {
        ParticleFXResource bad(PooledString("x"), &database);
        std::string copy = name;
        EXPECT_EQ(bad.LoadText(0, copy.data()), RES_FAILED_TO_LOAD) << name;
        EXPECT_EQ(bad.GetDefinition(), nullptr) << name;
    }
}

namespace Qov::PluginRegistration
{
    // Declared by hand, so that the registration function can be called without a header of its
    // own.
    void RegisterParticleFXResource(const PluginEntry& entry);
}

namespace
{
    // Wraps the call in a function without parameters, which is the form the registration list is
    // given below.
    void RegisterPfxTestTypes() { PluginRegistration::RegisterParticleFXResource(PluginEntries::Render3DExtension_pfx_txt); }
}

TEST(ParticleFXResource, TheDatabaseFindsEffectsByTheirPfxName)
{
    // Runs once per program, and the acquired system is kept for good. The list can be set only
    // while no plugin system exists yet; the direct call below also covers the case where an
    // earlier test has already created one.
    static PluginSystem* plugins = [] {
        if (!PluginSystem::Instance())
            PluginSystem::SetRegistrationList(&RegisterPfxTestTypes);
        PluginSystem* system = PluginSystem::Acquire();
        RegisterPfxTestTypes();
        return system;
    }();
    (void)plugins;
    Options options;
    options.Parse("-ResourceCaching=off");
    ResourceSystem system;
    system.Init(&options);
    system.SetYieldToLoader(false);
    QovTest::TempFolder folder;
    folder.Write("data/Effects/dust.pfx.txt", kMinimal);
    folder.Write("data/Effects/broken.pfx.txt", "version 1.0 system { maxParticles = -1; } emitter(point) { }");
    auto* database = new ResourceDatabase("data", folder.Path().c_str());

    // The name asked for ends in ".pfx", while the file on disk is "dust.pfx.txt". The database
    // has to find the text form by itself.
    Resource* found = database->Get("Effects/dust.pfx");
    auto* effect = dynamic_cast<ParticleFXResource*>(found);
    ASSERT_NE(effect, nullptr);
    // The definition is read between Lock and Unlock, while the resource is held loaded.
    EXPECT_EQ(effect->Lock(), RES_OK);
    ASSERT_NE(effect->GetDefinition(), nullptr);
    EXPECT_EQ(effect->GetDefinition()->GetMaxParticles(), 100);
    // The folder is relative to the database's root, so "data" does not appear in it.
    EXPECT_STREQ(effect->GetDefinition()->GetFolder().Text(), "Effects/");
    effect->Unlock();
    ReleaseResourceUse(found);

    Resource* broken = database->Get("Effects/broken.pfx");
    ASSERT_NE(broken, nullptr);
    // A broken effect is still found by name; its failure shows only when it is locked. As the
    // lock did not succeed, there is no Unlock to match it.
    EXPECT_NE(broken->Lock(), RES_OK);
    EXPECT_EQ(static_cast<ParticleFXResource*>(broken)->GetDefinition(), nullptr);
    ReleaseResourceUse(broken);
    // Deleted after the uses of both resources have been given back.
    delete database;
}
