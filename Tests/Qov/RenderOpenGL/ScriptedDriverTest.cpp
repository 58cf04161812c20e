// The OpenGL display on the scripted driver: library choice, extension tables, capabilities, the buffer-manager
// loop, back-end choice, cached setters, swap interval, activation and display-mode refusals.
#include "Qov/RenderOpenGL/ScriptedDisplayFixture.h"

#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/Platform/WindowMessages.h"
#include "Qov/RenderOpenGL/DisplayInterfaceWGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGL.h"
#include "Qov/RenderOpenGL/VertexProgramOpenGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

using namespace Qov;
using QovTest::ScriptedDisplay;

namespace
{
    // Runs DisplayOpenGL on a driver that is plain data: a test fills in the libraries,
    // extensions, version, integers or failures the driver reports, opens the display, then checks
    // what the display answers or which calls the driver recorded. The script has to be set before
    // Initialise or Open, because that is when the display reads it. Tests that look at calls
    // first empty the record, since opening sends calls of its own. Most cases are rows of a
    // table, each with a fresh display so that no state passes from row to row.
    size_t TableIndex(const char* extension)
    {
        for (size_t t = 0; t < GL::kExtensionTableCount; ++t)
            if (std::string(GL::ExtensionTable(t).extension) == extension)
                return t;
        return GL::kExtensionTableCount;
    }

    bool TableResolved(const char* extension)
    {
        // The name has to be that of an existing table: TableIndex answers an unknown one with
        // kExtensionTableCount, which is one past the last valid index.
        size_t t = TableIndex(extension);
        bool all = true;
        for (size_t e = 0; e < GL::ExtensionTable(t).entryCount; ++e)
            all = all && GL::IsExtensionEntryResolved(t, e);
        return all;
    }

    // This is stricter than the opposite of TableResolved. A table with some entries resolved and
    // some not fails both checks, which is how a half-filled table is caught.
    bool TableAtDefaults(const char* extension)
    {
        size_t t = TableIndex(extension);
        for (size_t e = 0; e < GL::ExtensionTable(t).entryCount; ++e)
            if (GL::IsExtensionEntryResolved(t, e))
                return false;
        return true;
    }

    // Collects the numbers of the held capabilities in a set, so one comparison shows a capability
    // too many as well as one that is lacking.
    std::set<int> Capabilities(const DisplayOpenGL& display)
    {
        std::set<int> held;
        for (int i = 0; i < DisplayOpenGL::kCapabilityCount; ++i)
            if (display.HasCapability(i))
                held.insert(i);
        return held;
    }
}

TEST(OpenGLLibraries, ChoiceAndFallbacks)
{
    // The two library sets are what the scripted system can load, and missing lists entry points
    // that the libraries lack. A named GLU library counts only together with a named GL library
    // that loads: with -GLULib alone, myglu.so is passed over although it is there.
    struct Row
    {
        const char* options;
        std::set<std::string> glLibraries, gluLibraries;
        std::set<std::string> missing;
        bool loads;
        std::string gl, glu;   // what is loaded at the end
    } rows[] = {
        {"-GLLib=mine.so -GLULib=myglu.so", {"mine.so", "libGL.so.1"}, {"myglu.so", "libGLU.so.1"}, {}, true,
         "mine.so", "myglu.so"},
        // A library that does not load falls back to the system's pair, not to the GLU named.
        {"-GLLib=absent.so -GLULib=myglu.so", {"libGL.so.1"}, {"myglu.so", "libGLU.so.1"}, {}, true, "libGL.so.1",
         "libGLU.so.1"},
        {"-GLULib=myglu.so", {"libGL.so.1"}, {"myglu.so", "libGLU.so.1"}, {}, true, "libGL.so.1", "libGLU.so.1"},
        {"", {"libGL.so.1"}, {"libGLU.so.1"}, {"glViewport"}, false, "", ""},
        {"", {"libGL.so.1"}, {"libGLU.so.1"}, {"glAccum"}, false, "", ""},
        {"", {"libGL.so.1"}, {}, {}, false, "libGL.so.1", ""},
        {"", {}, {"libGLU.so.1"}, {}, false, "", ""},
    };
    for (const Row& r : rows)
    {
        ScriptedDisplay d(r.options);
        d.driver.glLibraries = r.glLibraries;
        d.driver.gluLibraries = r.gluLibraries;
        d.driver.missing = r.missing;
        EXPECT_EQ(d->Initialise(&d.core), r.loads) << r.options;
        // Only rows that load compare the library names; in the other rows gl and glu are not
        // looked at. A missing entry point, a missing GLU and a missing GL all end in the same
        // failed step, "library".
        if (r.loads)
        {
            EXPECT_EQ(d.driver.loadedGL, r.gl) << r.options;
            EXPECT_EQ(d.driver.loadedGLU, r.glu) << r.options;
        }
        else
            EXPECT_EQ(d->GetFailedStep(), "library");
    }

    // The GLU error-string function is required too: without it Initialise fails although both
    // libraries are present.
    ScriptedDisplay noErrorString;
    noErrorString.driver.gluErrorStringPresent = false;
    EXPECT_FALSE(noErrorString->Initialise(&noErrorString.core));
}

TEST(OpenGLLibraries, SplashSwitchSetsTheEnvironment)
{
    // Cleared first, so that the value found below can only come from this Initialise. The
    // variable belongs to the process and stays set after the test.
    unsetenv("FX_GLIDE_NO_SPLASH");
    ScriptedDisplay d;   // the defaults carry "-Disable3dfxSplash"
    ASSERT_TRUE(d->Initialise(&d.core));
    ASSERT_NE(std::getenv("FX_GLIDE_NO_SPLASH"), nullptr);
    EXPECT_STREQ(std::getenv("FX_GLIDE_NO_SPLASH"), "1");
}

TEST(OpenGLExtensionTables, WholeOrNotAtAll)
{
    // Besides its own name a table may need more: GL_ARB_texture_compression stays unresolved
    // until the s3tc extension is listed as well. One missing entry point, glGetFenceivNV, drops
    // the whole fence table, and GL_ARB_multitexturing does not pass for GL_ARB_multitexture.
    struct Row
    {
        std::string extensions;
        std::set<std::string> missing;
        const char* options;
        const char* table;
        bool resolved;
    } rows[] = {
        {"GL_NV_fence", {}, "", "GL_NV_fence", true},
        {"GL_NV_fence", {"glGetFenceivNV"}, "", "GL_NV_fence", false},
        {"GL_ARB_texture_compression", {}, "", "GL_ARB_texture_compression", false},
        {"GL_ARB_texture_compression GL_EXT_texture_compression_s3tc", {}, "", "GL_ARB_texture_compression", true},
        {"GL_EXT_stencil_two_side", {}, "", "GL_EXT_stencil_two_side", true},
        {"GL_EXT_stencil_two_side", {}, "-Emulate=geforce4", "GL_EXT_stencil_two_side", false},
        {"GL_ARB_multitexturing", {}, "", "GL_ARB_multitexture", false},
        {"", {}, "", "WGL_ARB_pixel_format", true},   // served by the window-system layer
        {"", {}, "", "WGL_ARB_pbuffer", false},
    };
    for (const Row& r : rows)
    {
        ScriptedDisplay d(r.options);
        d.driver.extensions = r.extensions;
        d.driver.missing = r.missing;
        ASSERT_TRUE(d.Open()) << r.extensions;
        EXPECT_EQ(TableResolved(r.table), r.resolved) << r.table << " with " << r.extensions;
        if (!r.resolved)
        {
            EXPECT_TRUE(TableAtDefaults(r.table)) << r.table;
        }
    }

    // A fence table at its defaults reports every fence finished; a hidden two-sided stencil records nothing.
    ScriptedDisplay d("-Emulate=GeForce3");
    d.driver.extensions = "GL_NV_fence GL_EXT_stencil_two_side";
    d.driver.missing = {"glGetFenceivNV"};
    ASSERT_TRUE(d.Open());
    // An answer of 1 matters to code that waits on a fence: a default of 0 would keep such a loop
    // turning for ever.
    EXPECT_EQ(GL::glTestFenceNV(1), 1);
    EXPECT_EQ(GL::glIsFenceNV(1), 1);
    d.driver.ClearCalls();
    GL::glActiveStencilFaceEXT(GL::GL_BACK);
    EXPECT_TRUE(d.driver.calls.empty());
}

TEST(OpenGLCapabilities, PerExtensionSet)
{
    // The expected set is exact, so each row also proves what is not held. GL_NV_texture_shader3
    // gives 15 without 14, because it does not count as GL_NV_texture_shader.
    // GL_NV_vertex_array_range gives 21 only along with GL_NV_fence. Version "1.1.5" stays below
    // 1.2, so that row has 5 from its stencil bits but not 17.
    struct Row
    {
        std::string extensions;
        const char* version;
        int stencilBits;
        const char* options;
        std::set<int> expected;
    } rows[] = {
        {"", "1.1", 0, "", {}},
        {"", "1.2", 0, "", {17}},   // version 1.2 without cube maps: 17 and not 18
        {"", "1.1.5", 8, "", {5}},
        {"GL_EXT_texture_cube_map", "1.1", 0, "", {17, 18}},
        {"GL_ARB_multitexture GL_EXT_texture_env_combine GL_NV_texture_env_combine4", "1.1", 0, "", {0, 1, 2, 3}},
        {"GL_EXT_stencil_two_side GL_EXT_stencil_wrap GL_NV_depth_clamp", "1.1", 0, "", {6, 7, 9}},
        {"GL_ATI_fragment_shader", "1.1", 0, "", {14, 15, 16}},
        {"GL_NV_texture_shader GL_NV_register_combiners2", "1.1", 0, "", {14}},
        {"GL_NV_texture_shader3 GL_NV_register_combiners2", "1.1", 0, "", {15}},
        {"GL_NV_texture_shader3 GL_NV_register_combiners2", "1.1", 0, "-Emulate=geforce3", {}},
        {"GL_NV_texture_shader3 GL_NV_register_combiners2", "1.1", 0, "-Emulate=GeForce4", {15}},
        {"GL_NV_fragment_program", "1.1", 0, "", {16}},
        {"GL_NV_fragment_program", "1.1", 0, "-Emulate=GeForce4", {}},
        {"GL_ARB_vertex_program GL_NV_texture_shader", "1.1", 0, "", {10, 11, 20}},
        {"GL_NV_vertex_program GL_NV_vertex_program2", "1.1", 0, "", {10, 11, 12}},
        {"GL_NV_vertex_program2", "1.1", 0, "-Emulate=GeForce3", {}},
        {"GL_NV_vertex_array_range", "1.1", 0, "", {}},
        {"GL_NV_vertex_array_range GL_NV_fence", "1.1", 0, "", {21}},
        {"GL_ARB_vertex_buffer_object GL_ARB_imaging GL_ARB_texture_env_dot3", "1.1", 0, "", {19, 21, 22}},
        {"GL_ARB_texture_env_dot3x GL_ARB_imagingX", "1.1", 0, "", {}},
    };
    for (const Row& r : rows)
    {
        ScriptedDisplay d(r.options);
        d.driver.extensions = r.extensions;
        d.driver.version = r.version;
        // The display learns its stencil depth from the GL integer and not from an extension, so
        // this has to be in place before Open.
        d.driver.integers[GL::GL_STENCIL_BITS] = r.stencilBits;
        ASSERT_TRUE(d.Open()) << r.extensions;
        EXPECT_EQ(Capabilities(*d.display), r.expected) << r.extensions << " " << r.options;
    }

    ScriptedDisplay versions;
    versions.driver.version = "2.1 Mesa";
    ASSERT_TRUE(versions.Open());
    // Major times 10000 plus minor times 100: "2.1 Mesa" gives 20000 + 100, and the text after the
    // number is ignored.
    EXPECT_EQ(versions->GetVersion(), 20100);
}

namespace
{
    // A buffer manager registered under a name that has no manager of its own here: it fails to start, or
    // says it is not available.
    int g_failingLive = 0;
    // Read by IsAvailable on every FailingManager, so it has to be set before the display that
    // will ask is opened.
    bool g_failingAvailable = false;

    // Counts its live objects, which lets the test see that a refused manager is really destroyed.
    // Initialise fails in either case, so with g_failingAvailable true the failed start is the
    // only ground for refusal.
    class FailingManager : public VertexBufferManagerOpenGLPlugin
    {
    public:
        FailingManager() { ++g_failingLive; }
        bool Initialise(Display*, const Options*) override { return false; }
        bool IsAvailable() const override { return g_failingAvailable; }

    protected:
        // Protected, so code outside the class cannot delete a manager directly.
        ~FailingManager() override { --g_failingLive; }
    };
}

TEST(OpenGLBufferManagers, ChoiceAndFallback)
{
    // The program's factories first, then ours under a name that has none.
    PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
    PluginSystem::Acquire();
    // Static, so running the test again in the same process does not register a second factory
    // under this name.
    static auto* factory = NewPluginFactory<PluginFactoryOf<FailingManager, VertexBufferManagerOpenGLPlugin>>(
        PluginEntries::RenderOpenGL_NVidiaBasic);
    (void)factory;
    struct Row
    {
        std::string extensions;
        const char* options;
        bool chosen;
        const char* name;
    } rows[] = {
        {"GL_ARB_vertex_buffer_object", "", false, ""},   // buffer objects only with "VBO"
        {"GL_ARB_vertex_buffer_object", "-VBO", true, "ARB"},
        {"GL_ARB_vertex_buffer_object", "-VBO -noHwTnL", false, ""},
        {"GL_ARB_vertex_buffer_object", "-VBO -noHwTnL=off", false, ""},   // presence counts, not the value
        {"GL_NV_vertex_array_range", "-VBO", true, "NVidiaBasic"},
        {"GL_NV_vertex_array_range", "-excalvb", true, "NVidiaExcal"},
        {"", "-VBO", false, ""},
    };
    for (const Row& r : rows)
    {
        ScriptedDisplay d;
        // A separate, empty Options rather than the display's own, which has already parsed the
        // defaults. Only the switches in the row can influence the choice.
        Options options;
        options.Parse(r.options);
        d.driver.extensions = r.extensions;
        ASSERT_TRUE(d.Open());
        std::string name;
        // This asks for the decision and its name alone. With the same GL_NV_vertex_array_range,
        // -VBO leads to "NVidiaBasic" and -excalvb to "NVidiaExcal"; -noHwTnL overrules -VBO.
        EXPECT_EQ(d->ChooseVertexBufferManager(&options, name), r.chosen) << r.extensions << " " << r.options;
        if (r.chosen)
        {
            EXPECT_EQ(name, r.name);
        }
    }

    // A manager that does not start, or is not available, is released and "NoHardware" is taken.
    for (bool available : {true, false})
    {
        g_failingAvailable = available;
        ScriptedDisplay d;
        d.driver.extensions = "GL_NV_vertex_array_range";
        ASSERT_TRUE(d.Open());
        EXPECT_EQ(d->GetVertexBufferManagerName(), "NoHardware");
        EXPECT_NE(dynamic_cast<VertexBufferManagerOpenGLNoHardware*>(d->GetVertexBufferManager()), nullptr);
        // Checked while the display is still open: the refused manager has to be gone by now, not
        // only once the display is released.
        EXPECT_EQ(g_failingLive, 0);
    }
    // Balances the Acquire at the top of the test.
    PluginSystem::ReleaseGlobal();
}

TEST(OpenGLBackEnds, Choice)
{
    // With both vertex program extensions the NV one wins, and -noNvVP takes it out of the
    // running, leaving ARB or nothing. The ATI combiner back end needs GL_ATI_fragment_shader and
    // GL_ARB_fragment_program together; either one alone gives "None".
    struct Row
    {
        std::string extensions;
        const char* options;
        const char* vertexPrograms;   // "None": unavailable
        const char* textureCombiners;
    } rows[] = {
        {"", "", "None", "None"},
        {"GL_ARB_vertex_program", "", "ARB", "None"},
        {"GL_NV_vertex_program GL_ARB_vertex_program", "", "NVidia", "None"},
        {"GL_NV_vertex_program GL_ARB_vertex_program", "-noNvVP", "ARB", "None"},
        {"GL_NV_vertex_program", "-noNvVP", "None", "None"},
        // Combiners through their NV alternative take the register-combiner back end; fragment programs the
        // other; ATI fragment shaders alone have no back end.
        {"GL_NV_texture_shader GL_NV_register_combiners2", "", "None", "NVidia"},
        {"GL_ATI_fragment_shader GL_ARB_fragment_program", "", "None", "ATI"},
        {"GL_ATI_fragment_shader GL_ARB_fragment_program", "-Emulate=GeForce3", "None", "None"},
        {"GL_ATI_fragment_shader", "", "None", "None"},
        {"GL_ARB_fragment_program", "", "None", "None"},
    };
    for (const Row& r : rows)
    {
        ScriptedDisplay d(r.options);
        d.driver.extensions = r.extensions;
        ASSERT_TRUE(d.Open()) << r.extensions;
        // The back end's name is asked for only when programs are available; otherwise the row's
        // "None" stands in for it.
        std::string vp = d->AreVertexProgramsAvailable() ? d->GetVertexProgramBackEnd() : "None";
        std::string tc = d->AreTextureCombinersAvailable() ? d->GetTextureCombinerBackEnd() : "None";
        EXPECT_EQ(vp, r.vertexPrograms) << r.extensions << " " << r.options;
        EXPECT_EQ(tc, r.textureCombiners) << r.extensions << " " << r.options;
        EXPECT_EQ(d->UsesNvVertexPrograms(d.core.options), std::string(r.vertexPrograms) == "NVidia");
        // The display makes programs of the chosen back end.
        Qov::VertexProgram* program = d->CreateVertexProgram(d->GetVertexType(0));
        // Creation agrees with availability: a null program is the answer when there is no back
        // end, and the casts below check the class made when there is one.
        EXPECT_EQ(program != nullptr, vp != "None") << r.extensions << " " << r.options;
        if (vp == "NVidia")
        {
            EXPECT_NE(dynamic_cast<Qov::VertexProgramOpenGLNV*>(program), nullptr);
        }
        if (vp == "ARB")
        {
            EXPECT_NE(dynamic_cast<Qov::VertexProgramOpenGLARB*>(program), nullptr);
        }
        if (program)
            program->Release();
    }
}

TEST(OpenGLState, SettersSendOnlyChangedValues)
{
    ScriptedDisplay d;
    ASSERT_TRUE(d.Open());
    // Opening sends a full set of starting state. Without this the exact comparisons below would
    // see those calls too.
    d.driver.ClearCalls();

    DisplayMaterial material;
    material.diffuse = {1, 0, 0, 1};
    d->SetMaterial(material);
    // The open applied the default block: only the diffuse colour differs from it.
    EXPECT_EQ(d.driver.calls, std::vector<std::string>{"glMaterialfv(GL_FRONT, GL_DIFFUSE, [1,0,0,1])"});
    d.driver.ClearCalls();
    d->SetMaterial(material);
    EXPECT_TRUE(d.driver.calls.empty());
    // One field changed since the last SetMaterial, so one call is expected and the diffuse colour
    // is not sent again.
    material.shininess = 12;
    d->SetMaterial(material);
    EXPECT_EQ(d.driver.calls, std::vector<std::string>{"glMaterialf(GL_FRONT, GL_SHININESS, 12)"});

    DisplayLight light(DisplayLight::kPoint);
    light.diffuse = {0.5f, 0.5f, 0.5f, 1};
    light.position = {1, 2, 3};
    d.driver.ClearCalls();
    d->SetLight(2, &light);
    EXPECT_EQ(d.driver.CallsStartingWith("glLight").size(), 10u);   // 3 colours, position, direction, 5 values
    d.driver.ClearCalls();
    // The same light again drops eight of the ten calls. Position and direction still go out,
    // because GL transforms them by the modelview matrix current at the call, so equal numbers can
    // mean another place. 0x4002 is GL_LIGHT0 plus 2.
    d->SetLight(2, &light);
    EXPECT_EQ(d.driver.calls, (std::vector<std::string>{"glLightfv(0x4002, GL_POSITION, [1,2,3,1])",
                                                         "glLightfv(0x4002, GL_SPOT_DIRECTION, [0,0,0,0])"}));
    DisplayLight parallel(DisplayLight::kParallel);
    parallel.direction = {0, -1, 0};
    d.driver.ClearCalls();
    d->SetLight(0, &parallel);
    // GL takes a parallel light as a position with w = 0 that points towards the light, so the
    // direction (0,-1,0) is sent negated as (0,1,0). The "-0" entries are negated float zeros and
    // belong to the compared text.
    EXPECT_EQ(d.driver.CountCalls("glLightfv(GL_LIGHT0, GL_POSITION, [-0,1,-0,0])"), 1u);

    // Texture units and targets: repeated requests send nothing.
    d.driver.ClearCalls();
    d->SetActiveTextureUnit(1);
    d->SetActiveTextureUnit(1);
    d->EnableTextureTarget(GL::GL_TEXTURE_2D);
    d->EnableTextureTarget(GL::GL_TEXTURE_2D);
    // Going back to unit 0 is a real change and is sent, while the second request for unit 1 and
    // the second enable above leave no trace.
    d->SetActiveTextureUnit(0);
    EXPECT_EQ(d.driver.calls, (std::vector<std::string>{"glActiveTextureARB(GL_TEXTURE1_ARB)", "glEnable(GL_TEXTURE_2D)",
                                                         "glActiveTextureARB(GL_TEXTURE0_ARB)"}));

    // Fog mode 0 disables fog without touching the mode; cull mode 2 culls counter-clockwise faces.
    d.driver.ClearCalls();
    d->SetFogMode(0);
    // Making clockwise faces the front turns counter-clockwise ones into back faces, the side GL
    // culls by default.
    d->SetCullMode(2);
    EXPECT_EQ(d.driver.calls, (std::vector<std::string>{"glDisable(GL_FOG)", "glEnable(GL_CULL_FACE)",
                                                         "glFrontFace(GL_CW)"}));
}

TEST(OpenGLState, StencilAndClearNeedAStencilBuffer)
{
    for (int bits : {0, 8})
    {
        ScriptedDisplay d;
        d.driver.integers[GL::GL_STENCIL_BITS] = bits;
        d.driver.extensions = "GL_EXT_stencil_two_side";
        ASSERT_TRUE(d.Open());
        d.driver.ClearCalls();
        // The three calls below run in the order of the expected list. With no stencil bits each
        // of them must stay silent, and EnableStencil also reports false.
        d->Clear(kClearStencil);
        EXPECT_EQ(d->EnableStencil(true, true), bits > 0);
        // The leading 0 selects the front face, and 5, 6, 0 become GL_INCR, GL_DECR and GL_KEEP.
        // As the wrap extension is not listed, the plain operations that stop at the ends of the
        // range are used.
        d->SetStencilOp(0, 5, 6, 0);
        if (bits == 0)
            EXPECT_TRUE(d.driver.calls.empty());
        else
            EXPECT_EQ(d.driver.calls,
                      (std::vector<std::string>{"glClear(0x400)", "glEnable(GL_STENCIL_TEST)",
                                                "glEnable(GL_STENCIL_TEST_TWO_SIDE_EXT)",
                                                "glActiveStencilFaceEXT(GL_FRONT)",
                                                "glStencilOp(GL_INCR, GL_DECR, GL_KEEP)"}));   // no wrap extension
        EXPECT_EQ(d->GetStencilBits(), bits);
    }
}

TEST(OpenGLState, SecondModelviewMatrixNeedsVertexWeighting)
{
    Matrix4 m;
    // An arbitrary mark that tells this matrix from an untouched one when it is read back.
    m.m[12] = 5;
    for (bool weighting : {false, true})
    {
        ScriptedDisplay d;
        d.driver.extensions = weighting ? "GL_EXT_vertex_weighting" : "";
        ASSERT_TRUE(d.Open());
        d.driver.ClearCalls();
        d->SetMatrix(1, m);
        Matrix4 kept;
        // The display keeps its own copy with or without the extension; only the transfer to GL
        // depends on it, since GL_MODELVIEW1_EXT is an enum of that extension.
        d->GetMatrix(1, kept);
        EXPECT_EQ(kept.m[12], 5.0f);
        EXPECT_EQ(d.driver.CountCalls("glMatrixMode(GL_MODELVIEW1_EXT)"), weighting ? 1u : 0u);
        EXPECT_EQ(d.driver.CallsStartingWith("glLoadMatrixf").size(), weighting ? 1u : 0u);
    }
}

TEST(OpenGLSwapInterval, FromTheOption)
{
    // -1 and 0 are different results: without the option the driver's interval is left untouched,
    // while -vSync=0 sets it to 0. A bare -vSync means 1. Without swap control the option has no
    // effect and the interval stays at -1.
    struct Row
    {
        const char* options;
        bool swapControl;
        int interval;   // -1: never set
    } rows[] = {
        {"", true, -1},
        {"-vSync", true, 1},
        {"-vSync=0", true, 0},
        {"-vSync=2", true, 2},
        {"-vSync", false, -1},
    };
    for (const Row& r : rows)
    {
        ScriptedDisplay d(r.options);
        d.driver.swapControl = r.swapControl;
        ASSERT_TRUE(d.Open());
        EXPECT_EQ(d.driver.swapInterval, r.interval) << r.options;
        // The display's own record has to agree with what reached the driver, also when nothing
        // was sent.
        EXPECT_EQ(d->GetSwapIntervalSetting(), r.interval) << r.options;
    }
    ScriptedDisplay d;
    ASSERT_TRUE(d.Open());
    // 3 is accepted and 5 is refused, so the upper limit lies at 3 or 4.
    EXPECT_FALSE(d->SetSwapInterval(5));
    EXPECT_TRUE(d->SetSwapInterval(3));
    EXPECT_EQ(d.driver.swapInterval, 3);
}

TEST(OpenGLOpen, FailsAtTheStepThatFails)
{
    // Each row breaks one thing and names the step that has to report it. Several causes share a
    // step: a failed probe, context creation, make-current or pixel format setting all come back
    // as "pixel format". The lambdas capture nothing, which lets them convert to plain function
    // pointers.
    struct Row
    {
        void (*script)(ScriptedGLDriver&);
        const char* options;
        const char* step;
    } rows[] = {
        {[](ScriptedGLDriver& s) { s.windowSystem = false; }, "", "window system"},
        {[](ScriptedGLDriver& s) { s.glLibraries.clear(); }, "", "library"},
        {[](ScriptedGLDriver& s) { s.failProbe = true; }, "", "pixel format"},
        {[](ScriptedGLDriver&) {}, "-AllowHardwareRender=off", "pixel format"},
        {[](ScriptedGLDriver& s) { s.failCreateContext = true; }, "", "pixel format"},
        {[](ScriptedGLDriver& s) { s.failMakeCurrent = true; }, "", "pixel format"},
        {[](ScriptedGLDriver& s) { s.failSetPixelFormat = true; }, "", "pixel format"},
        {[](ScriptedGLDriver& s) { s.modes.clear(); }, "", "display modes"},
        {[](ScriptedGLDriver& s) { s.desktop.width = 0; }, "", "desktop mode"},
    };
    for (const Row& r : rows)
    {
        ScriptedDisplay d(r.options);
        r.script(d.driver);
        EXPECT_FALSE(d.Open()) << r.step;
        EXPECT_EQ(d->GetFailedStep(), r.step);
        // Released by hand so that the contexts can be counted while the driver still exists. The
        // pointer is then cleared, because the fixture's destructor releases a display that is not
        // null.
        d->Release();
        d.display = nullptr;
        // A context made before the failing step has to be deleted again on the way out.
        EXPECT_EQ(d.driver.liveContexts, 0) << r.step;
    }
}

TEST(OpenGLModes, RefusedSwitches)
{
    ScriptedDisplay d;
    ASSERT_TRUE(d.Open());
    // Only the depth of 16 stands in the way here; the later full-screen request uses 32 and is
    // stopped by the driver instead.
    EXPECT_FALSE(d->SwitchToFullScreen({800, 600, 16, 60}));   // the pixel format cannot change depth
    EXPECT_FALSE(d->SwitchToWindowed({0, 0, 4000, 300}));        // larger than the desktop
    EXPECT_FALSE(d->SwitchToWindowed({1280, 0, 100, 100}));      // starts beyond the desktop
    // Starts at -500 and is 100 wide, so it ends at -400, left of the desktop's edge at 0.
    EXPECT_FALSE(d->SwitchToWindowed({-500, 0, 100, 100}));      // ends before it
    EXPECT_FALSE(d->SetMultiSample(4));
    d.driver.failModeChange = true;
    EXPECT_FALSE(d->SwitchToFullScreen({640, 480, 32, 60}));
    // A refused mode change must leave the display windowed, which is state 0.
    EXPECT_EQ(d->GetWindowState(), 0);
    // The driver still refuses mode changes at this point, so the move passes only if it asks for
    // none.
    EXPECT_TRUE(d->SwitchToWindowed({10, 10, 100, 80}));
}

TEST(OpenGLActivation, FullScreenGivesTheDesktopBack)
{
    // Parsed after the fixture's own -Windowed and 64x48, these switches override them.
    ScriptedDisplay d(" -Fullscreen -Width=1280 -Height=1024");
    d.driver.modes = {{1280, 1024, 32, 60}};
    ASSERT_TRUE(d.Open());
    ASSERT_EQ(d->GetWindowState(), 2);
    HostWindow* window = d->GetHostWindow();
    // The open has already switched the mode, so the record is emptied to hold only what the
    // messages cause.
    d.driver.layerCalls.clear();
    int swaps = d.driver.swaps;

    window->SendMessage(Platform::kMsgActivate, Platform::PackActivate(false, false), 0);
    // Losing activation is enough to count as minimised in full screen, even though the second
    // flag of the message is false.
    EXPECT_TRUE(d->GetInterface()->IsMinimised());
    EXPECT_EQ(d.driver.layerCalls, std::vector<std::string>{"RestoreDisplayMode"});
    d->BeginFrame(0);
    d->EndFrame(0);
    EXPECT_EQ(d.driver.swaps, swaps);   // no swaps while switched away

    d.driver.layerCalls.clear();
    window->SendMessage(Platform::kMsgActivate, Platform::PackActivate(true, false), 0);
    EXPECT_FALSE(d->GetInterface()->IsMinimised());
    // Coming back asks for the same mode the display was opened with, since the desktop's mode was
    // restored in between.
    EXPECT_EQ(d.driver.layerCalls, std::vector<std::string>{"ChangeDisplayMode 1280x1024x32"});
    d->EndFrame(0);
    // Exactly one swap more than before: the frame ended while switched away is dropped, not made
    // up for later.
    EXPECT_EQ(d.driver.swaps, swaps + 1);

    // Windowed: the flag follows the message, and the screen's mode is left alone.
    ScriptedDisplay w;
    ASSERT_TRUE(w.Open());
    w.driver.layerCalls.clear();
    w->GetHostWindow()->SendMessage(Platform::kMsgActivate, Platform::PackActivate(false, true), 0);
    EXPECT_TRUE(w->GetInterface()->IsMinimised());
    w->GetHostWindow()->SendMessage(Platform::kMsgActivate, Platform::PackActivate(true, false), 0);
    EXPECT_FALSE(w->GetInterface()->IsMinimised());
    EXPECT_TRUE(w.driver.layerCalls.empty());
}

TEST(OpenGLExtensions, WholeWordSearch)
{
    // A hit counts only when it is bounded by spaces or the ends of the list on both sides. "XGL_A
    // GL_A" needs the search to go on after a rejected hit, and a null list is treated like an
    // empty one.
    struct Row
    {
        const char* extensions;
        const char* name;
        bool found;
    } rows[] = {
        {"GL_A GL_B", "GL_A", true},
        {"GL_A GL_B", "GL_B", true},
        {"GL_AB GL_B", "GL_A", false},
        {"XGL_A GL_A", "GL_A", true},
        {"GL_A_long", "GL_A", false},
        {"", "GL_A", false},
        {nullptr, "GL_A", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DisplayInterfaceOpenGL::FindWord(r.extensions, r.name), r.found)
            << (r.extensions ? r.extensions : "null") << " / " << r.name;
    // Emulation hides whole names only.
    EXPECT_TRUE(DisplayInterfaceWGL::IsHiddenByEmulation(1, "GL_NV_texture_shader3"));
    // Level 1 hides this name and level 2 does not, in line with the capability rows, where
    // -Emulate=geforce3 loses 15 and GeForce4 keeps it.
    EXPECT_FALSE(DisplayInterfaceWGL::IsHiddenByEmulation(2, "GL_NV_texture_shader3"));
    EXPECT_FALSE(DisplayInterfaceWGL::IsHiddenByEmulation(2, "GL_NV_vertex_program2_option"));
    // Level 0 stands for no emulation and leaves the name visible.
    EXPECT_FALSE(DisplayInterfaceWGL::IsHiddenByEmulation(0, "GL_NV_vertex_program2"));
}
