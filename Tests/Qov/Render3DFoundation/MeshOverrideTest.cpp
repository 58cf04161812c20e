// The mesh override file: its spellings, what the mesh and material blocks change, and how the parser goes on
// after syntax errors, a scanner failure and nesting deeper than its stack.
#include "MeshFileBytes.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/Render3DFoundation/MeshOverrideFileParser.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Qov;

namespace Qov::PluginRegistration
{
    // Declared by hand so that the fixture can register the ".notex" material type itself before
    // it loads a mesh.
    void RegisterNoTextureMaterial(const PluginEntry& entry);
}

namespace
{
    // A mesh of two quads, "grey.notex" and "red.notex", loaded with an override text; each test loads its own
    // materials, so changes do not leak between cases.
    struct Overridden
    {
        // The options are the switches the definition starts with. The text is read during the
        // load and may replace them, so a test can see which of the two wins.
        explicit Overridden(const std::string& text, const MeshOverrides& options = MeshOverrides())
            : definition(options)
        {
            PluginRegistration::RegisterNoTextureMaterial(PluginEntries::Render3DCore_notex);
            manager = new MaterialManager(nullptr);
            MeshTest::Mesh m;
            m.chunks = {MeshTest::Quad(0, "grey.notex"), MeshTest::Quad(1, "red.notex")};
            const std::vector<uint8_t> bytes = MeshTest::Write(m);
            // The last argument is the name that stands in front of each override message, as in
            // "crane.mesh.txt(3): ...".
            result = definition.LoadFromMemory(nullptr, manager, nullptr, bytes.data(), bytes.size(), ~0u, &text,
                                               "crane.mesh.txt");
        }
        ~Overridden() { manager->Release(); }
        // The destructor releases the manager, so a copy would release it a second time.
        Overridden(const Overridden&) = delete;
        Overridden& operator=(const Overridden&) = delete;

        Material* Grey() const { return definition.GetMaterial(0); }
        Material* Red() const { return definition.GetMaterial(1); }
        const std::vector<std::string>& Messages() const { return definition.GetOverrideMessages(); }

        MaterialManager* manager;
        IndexedMeshDefinition definition;
        int result = -1;
    };

    MeshOverrides SoftwareAnimation()
    {
        MeshOverrides o;
        // A switch has two parts: present says that it was given, value whether it is on. "dynVert
        // = false" is thus present but off, which differs from a switch nobody mentioned.
        o.value[MeshOverrides::kSoftwareAnimation] = o.present[MeshOverrides::kSoftwareAnimation] = 1;
        return o;
    }

    // Tokens of a text, as "NAME:text" words.
    std::string Tokens(const char* text)
    {
        MemoryFile input;
        input.Attach(text, int(std::strlen(text)));
        mfFlexLexer scanner(&input);
        std::string out;
        for (int token = scanner.Scan(); token != kMfEnd; token = scanner.Scan())
        {
            out += out.empty() ? "" : " ";
            out += MeshOverrideTokenName(token);
            // Punctuation carries no text and appears as its name alone, so "wood.tga =" becomes
            // "STRING:wood.tga ASSIGN".
            if (!scanner.Text().empty())
                out += ":" + scanner.Text();
        }
        return out;
    }
}

// The rows fix some less obvious spellings. Keywords match by exact case: "mesh" is a keyword and
// "Mesh" a plain word, though "Material" and "Texture" are keywords as well. A decimal number
// needs digits on both sides of the point, so ".5" and "1." come out as the integers 5 and 1.
TEST(MeshOverride, ScannerSpellingsModesAndComments)
{
    struct Case
    {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"version 1.0", "VERSION:version FLOAT:1.0"},
        {"ver -2 +3.25", "VERSION:ver INT:-2 FLOAT:+3.25"},
        {"mesh meshData Mesh", "MESH:mesh MESH:meshData STRING:Mesh"},
        {"swLight softwareLight softwareLighting swAnim softwareAnim softwareAnimation",
         "SWLIGHT:swLight SWLIGHT:softwareLight SWLIGHT:softwareLighting SWANIM:swAnim SWANIM:softwareAnim "
         "SWANIM:softwareAnimation"},
        {"dynVert dynamicVertex dynamicVertices dynIndx dynamicIndex dynamicIndices hwAnimFloat hardwareAnimFloat",
         "DYNAMICVERT:dynVert DYNAMICVERT:dynamicVertex DYNAMICVERT:dynamicVertices DYNAMICINDEX:dynIndx "
         "DYNAMICINDEX:dynamicIndex DYNAMICINDEX:dynamicIndices HWANIMFLOAT:hwAnimFloat HWANIMFLOAT:hardwareAnimFloat"},
        {"mat Material tex Texture", "MAT:mat MAT:Material TEX:tex TEX:Texture"},
        {"true false True", "BOOL:true BOOL:false STRING:True"},
        {"wood.tga = ; { }", "STRING:wood.tga ASSIGN SEP BLOCKSTART BLOCKEND"},
        // Inside brackets and quotes: spaces and separators belong to the name, keywords are words.
        {"tex(my maps/bump map.tga) \"ambient\"", "TEX:tex OPP STRING:my maps/bump map.tga CLP STRING:ambient"},
        {"a, b: .5 1. // ambient\n# diffuse\n/* mesh\n */ c", "STRING:a STRING:b INT:5 INT:1 STRING:c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
    // Unlike the keywords, slot and blend names are matched in mixed case. An unknown slot gives
    // -1, so a caller can tell that it failed. An unknown blend factor falls back quietly, to 1
    // for the source and 0 for the destination.
    EXPECT_EQ(MeshOverrideTextureSlot("Bump"), 8);
    EXPECT_EQ(MeshOverrideTextureSlot("lookup3"), 15);
    EXPECT_EQ(MeshOverrideTextureSlot("sparkle"), -1);
    EXPECT_EQ(MeshOverrideSourceFactor("src_Alpha_Saturate"), 8);
    EXPECT_EQ(MeshOverrideSourceFactor("bogus"), 1);
    EXPECT_EQ(MeshOverrideDestinationFactor("ONEMINUSSRCCOLOR"), 3);
    EXPECT_EQ(MeshOverrideDestinationFactor("bogus"), 0);
}

TEST(MeshOverride, OnlyAVersionLineChangesNothing)
{
    Overridden f("version 1.0\n", SoftwareAnimation());
    ASSERT_EQ(f.result, kMeshOk);
    EXPECT_TRUE(f.Messages().empty());
    // The text has no mesh block, so the switch passed in as an option survives.
    EXPECT_TRUE(f.definition.GetOverrides().IsOn(MeshOverrides::kSoftwareAnimation));
    EXPECT_EQ(f.Grey()->GetDisplayMaterial().diffuse, (Colour{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(IndexedMeshDefinition::OverrideFileName("Models/crane.im"), "Models/crane.mesh.txt");
    // The dot in the folder name must not be taken for an extension. The file itself has none, so
    // the new ending is simply added.
    EXPECT_EQ(IndexedMeshDefinition::OverrideFileName("v1.2/crane"), "v1.2/crane.mesh.txt");
}

TEST(MeshOverride, TheMeshBlockReplacesEveryBuildSwitch)
{
    Overridden f("version 1.0\nmesh\n{\n\tswLight\n\tdynVert = false;\n}\n", SoftwareAnimation());
    ASSERT_EQ(f.result, kMeshOk);
    // gtest evaluates the streamed part only when the check fails, so Messages()[0] is not read
    // from an empty list.
    EXPECT_TRUE(f.Messages().empty()) << f.Messages()[0];
    const MeshOverrides& o = f.definition.GetOverrides();
    // A switch named without a value counts as on.
    EXPECT_TRUE(o.IsOn(MeshOverrides::kSoftwareLighting));
    EXPECT_TRUE(o.present[MeshOverrides::kDynamicVertices]);
    EXPECT_FALSE(o.value[MeshOverrides::kDynamicVertices]);
    // It was on in the options and the block does not name it. A mesh block with entries replaces
    // the whole set and does not merge with it.
    EXPECT_FALSE(o.present[MeshOverrides::kSoftwareAnimation]);
    EXPECT_FALSE(o.present[MeshOverrides::kDynamicIndices]);
    EXPECT_FALSE(o.present[MeshOverrides::kFloatBlendWeights]);
    // The chunks read after it are lit on the processor.
    EXPECT_NE(f.definition.GetChunk(0)->GetFlags() & 0x20, 0u);

    // An empty mesh block changes nothing.
    Overridden empty("version 1.0 mesh { }", SoftwareAnimation());
    EXPECT_TRUE(empty.definition.GetOverrides().IsOn(MeshOverrides::kSoftwareAnimation));
}

TEST(MeshOverride, MaterialBlocksChangeTheMaterialsTheyName)
{
    // One text covers the looser parts of the syntax: a material name in another case, quoted or
    // bare, semicolons present or left out, and colours with or without braces. The block for a
    // material the mesh does not have must be skipped without a message.
    Overridden f("version 1.0\n"
                 "mat(GREY.NoTex)\n{\n"
                 "\tname = whatever;\n"
                 "\tambient = 0.5 0.5 0.5\n"
                 "\tdiffuse = {1 0 0 0.5}\n"
                 "\tspecular = 1;\n"
                 "\tshininess = 12\n"
                 "\ttwoSided = true;\n"
                 "\topacity = 0.25;\n"
                 "\tblend = srcAlpha oneMinusSrcAlpha;\n"
                 "\tseason(winter);\n"
                 "\tempty();\n"
                 "\ttex(bump) { name = \"rivets.tga\"; }\n"
                 "}\n"
                 "mat(\"red.notex\") { blend = one zero; }\n"
                 "mat(missing.notex) { opacity = 0.5; }\n");
    ASSERT_EQ(f.result, kMeshOk);
    EXPECT_TRUE(f.Messages().empty()) << f.Messages()[0];
    const DisplayMaterial& grey = f.Grey()->GetDisplayMaterial();
    // Three numbers were given for ambient, and alpha becomes 1.
    EXPECT_EQ(grey.ambient, (Colour{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(grey.diffuse, (Colour{1.0f, 0.0f, 0.0f, 0.5f}));
    // With a single number only red is set: green and blue become 0 and alpha 1.
    EXPECT_EQ(grey.specular, (Colour{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(grey.shininess, 12.0f);
    EXPECT_TRUE(f.Grey()->IsTwoSided());
    // Opacity is kept apart from the diffuse colour, whose own alpha is 0.5 here.
    EXPECT_EQ(f.Grey()->GetAlpha(), 0.25f);
    EXPECT_EQ(f.Grey()->GetBlendSource(), 4);
    EXPECT_EQ(f.Grey()->GetBlendDestination(), 5);
    // Real blending has to clear this flag. The red material's "one zero" only overwrites the
    // target, and there the flag is expected to be set.
    EXPECT_EQ(f.Grey()->GetFlags() & Material::kLeaveBlendState, 0);
    EXPECT_EQ(std::string(f.Grey()->FindTextureSet(PooledString("season")).Text()), "winter");
    bool found = false;
    // The found flag is needed because a set with nothing in its brackets has no text to tell it
    // from a set that does not exist.
    f.Grey()->FindTextureSetEx(PooledString("empty"), found);
    EXPECT_TRUE(found);
    // The overrides ran after both materials, yet the pair is listed once.
    int seasons = 0;
    for (const auto& set : f.Grey()->GetTextureSets())
        seasons += set.first == PooledString("season") ? 1 : 0;
    EXPECT_EQ(seasons, 1);
    EXPECT_NE(f.Red()->GetFlags() & Material::kLeaveBlendState, 0);
    EXPECT_EQ(f.Red()->GetBlendSource(), 1);
    // Neither the grey block's opacity nor that of the missing material may reach this one.
    EXPECT_EQ(f.Red()->GetAlpha(), 1.0f);
}

TEST(MeshOverride, SyntaxErrorsAreLoggedAndTheRestApplies)
{
    struct Case
    {
        const char* what;
        const char* text;
        // The number in brackets is the line of the offending token. Words and numbers are shown
        // as written, keywords and punctuation by token name, such as MESH or BLOCKEND.
        const char* message;     // the first message, "" for none
        // 1.0 means that no opacity was applied. An integer opacity is refused and only that item
        // is lost, a block with a stray word before its brace is dropped whole, and without a
        // version line nothing applies, not even the valid block after it.
        float greyOpacity, redOpacity;
        bool softwareLighting;
    } cases[] = {
        {"an integer opacity", "version 1.0\nmat(grey.notex) {\n opacity = 1;\n twoSided = true; }\nmat(red.notex) { opacity = 0.5; }",
         "crane.mesh.txt(3): Syntax error at 1.", 1.0f, 0.5f, false},
        {"a broken block among good ones",
         "version 1.0\nmat(grey.notex) { opacity = 0.75; }\nmat(red.notex) oops { opacity = 0.1; }\nmat(red.notex) { opacity = 0.5; }",
         "crane.mesh.txt(3): Syntax error at oops.", 0.75f, 0.5f, false},
        {"a mesh block after the materials", "version 1.0\nmat(grey.notex) { opacity = 0.75; }\nmesh { swLight }",
         "crane.mesh.txt(3): Syntax error at MESH.", 0.75f, 1.0f, false},
        {"keywords of another case are words", "version 1.0\nMesh { swLight }\nmat(red.notex) { opacity = 0.5; }",
         "crane.mesh.txt(2): Syntax error at Mesh.", 1.0f, 0.5f, false},
        {"no version line", "mesh { swLight }\nmat(red.notex) { opacity = 0.5; }",
         "crane.mesh.txt(1): Syntax error at MESH.", 1.0f, 1.0f, false},
        {"an unclosed block", "version 1.0\nmesh { swLight ", "crane.mesh.txt(2): Syntax error at end of file.", 1.0f,
         1.0f, false},
        {"an error item in the mesh block", "version 1.0\nmesh { swLight = 3; dynVert }", "crane.mesh.txt(2): Syntax error at 3.",
         1.0f, 1.0f, false},
        {"an empty texture block", "version 1.0\nmat(red.notex) { tex(bump) { } opacity = 0.5; }",
         "crane.mesh.txt(2): Syntax error at BLOCKEND.", 1.0f, 0.5f, false},
    };
    for (const Case& c : cases)
    {
        Overridden f(c.text);
        // A faulty override text does not fail the mesh: the load succeeds and the errors are only
        // listed.
        ASSERT_EQ(f.result, kMeshOk) << c.what;
        ASSERT_FALSE(f.Messages().empty()) << c.what;
        EXPECT_EQ(f.Messages()[0], c.message) << c.what;
        EXPECT_EQ(f.Grey()->GetAlpha(), c.greyOpacity) << c.what;
        EXPECT_EQ(f.Red()->GetAlpha(), c.redOpacity) << c.what;
        EXPECT_EQ(f.definition.GetOverrides().IsOn(MeshOverrides::kSoftwareLighting), c.softwareLighting) << c.what;
    }
    // Errors close together give one message until the parser has taken four tokens again.
    Overridden close("version 1.0\nmat(grey.notex) { opacity = 1; twoSided = 2; }\nmat(red.notex) { opacity = 3; }");
    // Three errors but two messages. Only ";", "twoSided" and "=" stand between the bad 1 and the
    // bad 2, so the second stays silent. The bad 3 comes much later and is reported again.
    EXPECT_EQ(close.Messages().size(), 2u);
    // The mesh block with an error item still replaces the switches.
    Overridden item("version 1.0\nmesh { swLight = 3; dynVert }", SoftwareAnimation());
    EXPECT_FALSE(item.definition.GetOverrides().present[MeshOverrides::kSoftwareAnimation]);
    // The item after the faulty one in the same block is still read.
    EXPECT_TRUE(item.definition.GetOverrides().IsOn(MeshOverrides::kDynamicVertices));
}

TEST(MeshOverride, ScannerFailuresAndDeepNestingEndThatParseOnly)
{
    // A closing bracket with no mode to return to stops the scanner: what came before stays applied.
    Overridden stray("version 1.0\nmat(grey.notex) { opacity = 0.75; }\n) mat(red.notex) { opacity = 0.5; }");
    ASSERT_EQ(stray.result, kMeshOk);
    ASSERT_FALSE(stray.Messages().empty());
    // The scanner's own message takes the place of "Syntax error at ...", with the same file and
    // line in front.
    EXPECT_EQ(stray.Messages()[0], "crane.mesh.txt(3): start-condition stack underflow");
    EXPECT_EQ(stray.Grey()->GetAlpha(), 0.75f);
    // The red block comes after the stray bracket in the text and is never parsed, so its opacity
    // stays at 1.
    EXPECT_EQ(stray.Red()->GetAlpha(), 1.0f);

    // Braces nested past the parser's stack drop its state; a later version line starts a parse again.
    std::string deep = "version 1.0\nmat(grey.notex) { diffuse = ";
    // Braces around a colour are allowed, so it is the depth of 500 and not the syntax that ends
    // this parse.
    deep += std::string(500, '{') + "1" + std::string(500, '}') + "\n";
    deep += "version 1.0 mat(red.notex) { opacity = 0.5; }";
    Overridden nested(deep);
    ASSERT_EQ(nested.result, kMeshOk);
    ASSERT_FALSE(nested.Messages().empty());
    EXPECT_EQ(nested.Messages()[0], "crane.mesh.txt(2): Parser stack overflow.");
    EXPECT_EQ(nested.Red()->GetAlpha(), 0.5f);
    // The nested value was never completed, so the grey material keeps the diffuse colour it was
    // loaded with.
    EXPECT_EQ(nested.Grey()->GetDisplayMaterial().diffuse, (Colour{0.5f, 0.5f, 0.5f, 1.0f}));
}
