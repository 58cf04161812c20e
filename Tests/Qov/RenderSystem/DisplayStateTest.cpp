/*
 * Pins down which device calls the display makes when its render state is reset or changed through
 * the caching setters. The null display writes each device call as a line of text into calls, and
 * the tests compare that log with an expected list, often together with the flags and values kept
 * in the DisplayContext. A caching setter compares the request with that context and calls the
 * device only on a difference, so the state left by the opening reset is the starting point of
 * each list. Steps within a test build on each other, and their order is part of what is checked.
 */
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qov;
using Ctx = Display::DisplayContext;

TEST(DisplayState, ResetPushesTheWholeStateInDeviceOrder)
{
    QovTest::OpenedDisplay d;
    d->ResetState(d->GetContext(), false, true, &d.options);
    // The full sequence is compared, so a call added to, dropped from or moved within the reset
    // must be mirrored here. SetWriteMask appears twice: target 1 is the colour mask, 15 being all
    // four channels, and target 2 is depth writing. This display has no two-sided stencil, so the
    // stencil calls come for face 0 alone.
    std::vector<std::string> expected = {
        "SetWriteMask 1 15", "SetBlendEquation 0", "EnableDepthTest 1", "SetDepthFunc 2", "EnableScissor 1",
        "SetCullMode 1", "EnableAlphaTest 0", "SetAlphaFunc 7 0", "EnableBlend 0", "SetBlendFunc 1 0",
        "EnableLighting 0", "EnableTexture 1", "EnableStencil 0 0", "SetClearStencil 0",
        "SetClearColour 0 0 0 0", "SetClearDepth 1", "EnableDepthClamp 0", "SetTexCoordGen 0 0 2",
        "SetAmbientLight 1 1 1 1", "SetPolygonOffset 0 0", "EnablePolygonOffset 0 0", "EnablePolygonOffset 1 0",
        "EnablePolygonOffset 2 0", "SetFogMode 0", "SetFogColour 0 0 0 0", "SetFogDensity 1", "SetFogRange 0 1",
        "SetColourMaterial 0", "SetWireframe 0", "SetWriteMask 2 1", "SetAmbientLight 1 1 1 1",
        "SetStencilWriteMask 0 4294967295", "SetStencil 0 7 0 0 0 0 0", "EnableLight 0 0", "EnableLight 1 0",
        "EnableLight 2 0", "EnableLight 3 0", "EnableLight 4 0", "EnableLight 5 0", "EnableLight 6 0",
        "EnableLight 7 0", "SetMaterial 0", "EnableMultiSample 0"};
    EXPECT_EQ(d->calls, expected);
    // The ambient colour 1 1 1 1 packed into bytes, 255 per channel.
    EXPECT_EQ(d->GetContext()->packedAmbient, 0xFFFFFFFFu);
}

TEST(DisplayState, ResetWithProjectionViewportAndBackStencil)
{
    // The option is a bit mask: 64 is capability 6, which adds the second stencil face checked at
    // the end.
    QovTest::OpenedDisplay d("NullRenderCapabilities=64");
    Ctx* c = d->GetContext();
    // Fills the context by hand before the reset, which then has a projection, a viewport and a
    // scissor to send; the plain reset above sends none of them.
    c->projectionKind = 3;
    float p[6] = {2, 1.5f, 0.25f, 100, 0.5f, 0};
    std::copy(p, p + 6, c->projection);
    c->viewport = {0, 0, 64, 32};
    c->scissor = {1, 2, 3, 4};
    d->ResetState(c, false, false, &d.options);
    // Gives the index of the first logged call that begins with the name, or -1 if there is none,
    // so the order can be checked without listing the whole log.
    auto at = [&](const char* name) {
        for (size_t i = 0; i < d->calls.size(); ++i)
            if (d->calls[i].rfind(name, 0) == 0)
                return static_cast<int>(i);
        return -1;
    };
    // The third argument reaches the device as 0.75, not as the 0.25 stored in that slot.
    EXPECT_EQ(d->CallsOf("SetPerspective"), std::vector<std::string>{"SetPerspective 2 1.5 0.75 100"});
    EXPECT_LT(at("EnablePolygonOffset 2"), at("SetPerspective"));
    // The scissor must follow the viewport directly, with no call between them.
    EXPECT_EQ(at("SetViewport") + 1, at("SetScissor"));
    EXPECT_LT(at("SetPerspective"), at("SetViewport"));
    // One call per face, front and back.
    EXPECT_EQ(d->CallsOf("SetStencil").size(), 2u);
    EXPECT_EQ(d->CallsOf("SetStencilWriteMask").size(), 2u);
}

TEST(DisplayState, DefaultsKeepWireframeDepthWritesAndStencil)
{
    QovTest::OpenedDisplay d;
    Ctx* c = d->GetContext();
    // Mixes flags the reset keeps, wireframe and stencil test, with flags it must clear: alpha
    // test, depth clamp and blending. The depth test is left out, so its presence afterwards shows
    // that the reset turns it on.
    c->flagsA = Ctx::kWireframe | Ctx::kStencilTest | Ctx::kAlphaTest | Ctx::kDepthClamp | Ctx::kBlend;
    c->flagsB = Ctx::kLighting | Ctx::kMultiSampleAvailable;
    d->ResetState(c, false, true, nullptr);
    EXPECT_EQ(c->flagsA, Ctx::kWireframe | Ctx::kStencilTest | Ctx::kDepthTest);
    // Lighting is cleared, and multisampling is switched on because the context marks it as
    // available.
    EXPECT_EQ(c->flagsB, Ctx::kMultiSampleAvailable | Ctx::kMultiSampleOn);
}

TEST(DisplayState, CachedSettersSkipRedundantDeviceCalls)
{
    QovTest::OpenedDisplay d;
    // Each setter twice with a new value, then once with the same value: two device calls.
    d->EnableBlendCached(true);
    d->EnableBlendCached(true);
    d->EnableBlendCached(false);
    d->SetWireframeCached(true);
    d->SetWireframeCached(true);
    // Depth writing is on after the reset, so the first call is a change and logs "SetWriteMask 2
    // 0"; the second matches the record.
    d->EnableDepthWriteCached(false);
    d->EnableDepthWriteCached(false);
    d->EnableDepthTestCached(true); // already on after the reset
    d->EnableLightingCached(true);
    d->EnableLightingCached(true);
    d->SetBlendFuncCached(4, 5);
    d->SetBlendFuncCached(4, 5);
    d->SetScissorCached({0, 0, 10, 10});
    d->SetScissorCached({0, 0, 10, 10});
    d->SetFogModeCached(1);
    d->SetFogModeCached(1);
    d->SetTexGenCached(true, false);
    // Differs from the call before in the second argument alone, and the expected list has no
    // second SetProjectedTexturing for it.
    d->SetTexGenCached(true, true);
    DisplayMaterial m;
    // A default material equals the one the reset set, so this makes no call; the shininess of 8
    // below does.
    d->SetMaterialCached(m);
    m.shininess = 8;
    d->SetMaterialCached(m);
    std::vector<std::string> expected = {"EnableBlend 1",       "EnableBlend 0",        "SetWireframe 1",
                                         "SetWriteMask 2 0",    "EnableLighting 1",     "SetBlendFunc 4 5",
                                         "SetScissor 0 0 10 10", "SetFogMode 1",        "SetProjectedTexturing 1 0",
                                         "SetMaterial 8"};
    EXPECT_EQ(d->calls, expected);
    int s = 0, t = 0;
    // Reads the factors from the context, which shows that the setter recorded what it sent.
    d->GetBlendFuncCached(s, t);
    EXPECT_EQ(s, 4);
    EXPECT_EQ(t, 5);
}

TEST(DisplayState, StencilScissorMaskDepthAndClampSetters)
{
    // Capability 5: the null display has a stencil buffer.
    QovTest::OpenedDisplay d("NullRenderCapabilities=32");
    d->EnableStencilTestCached(true, true);
    d->EnableStencilTestCached(true, true);
    d->EnableStencilTestCached(true, false); // the mode alone changes
    // The first argument is the face, 1 for back and 0 for front; the log prints the arguments in
    // the order given here.
    d->SetStencilStateCached(1, 7, 1, 0xFFu, 0, 0, 5);
    d->SetStencilStateCached(1, 7, 1, 0xFFu, 0, 0, 5);
    d->SetStencilStateCached(0, 7, 1, 0xFFu, 0, 0, 5); // the front face is cached apart
    // The write mask is not part of the state: same state, new mask; same mask, no call.
    d->SetStencilWriteMaskCached(0, 0xFFFFFFFFu);
    d->SetStencilWriteMaskCached(1, 0x0Fu);
    // Changing the write mask must not spoil the cached stencil state, so this repeat makes no
    // call.
    d->SetStencilStateCached(1, 7, 1, 0xFFu, 0, 0, 5);
    d->EnableScissorCached(true); // on after the reset
    d->EnableScissorCached(false);
    d->SetColourMaskCached(0);
    d->SetColourMaskCached(0);
    d->SetDepthFuncCached(2); // LEQUAL after the reset
    d->SetDepthFuncCached(1);
    d->EnableDepthClampCached(true);
    d->EnableDepthClampCached(true);
    d->EnableAlphaTestCached(true);
    // Switching the test off drops the two-sided request: the device gets "EnableStencil 0 0".
    // That is why the next call, with false for the mode, is already up to date.
    d->EnableStencilTestCached(false, true);
    d->EnableStencilTestCached(false, false);
    const std::vector<std::string> expected = {
        "EnableStencil 1 1", "EnableStencil 1 0", "SetStencil 1 7 1 255 0 0 5", "SetStencil 0 7 1 255 0 0 5",
        "SetStencilWriteMask 1 15", "EnableScissor 0", "SetWriteMask 1 0", "SetDepthFunc 1", "EnableDepthClamp 1",
        "EnableAlphaTest 1", "EnableStencil 0 0"};
    EXPECT_EQ(d->calls, expected);
    const Ctx* c = d->GetContext();
    EXPECT_EQ(c->back.writeMask, 0x0Fu);
    EXPECT_EQ(c->colourWriteMask, 0u);
    // Neither flag may survive, or a later enable would be compared with a stale mode.
    EXPECT_EQ(c->flagsA & (Ctx::kStencilTest | Ctx::kTwoSidedStencil), 0);

    // Without a stencil buffer the test stays off in the record, so every request goes to the device again.
    QovTest::OpenedDisplay plain;
    plain->EnableStencilTestCached(true, false);
    plain->EnableStencilTestCached(true, false);
    EXPECT_EQ(plain->CountOf("EnableStencil"), 2u);
    EXPECT_EQ(plain->GetContext()->flagsA & Ctx::kStencilTest, 0);
}

TEST(DisplayState, MirroredCullingSwapsWindingButCachesTheAskedMode)
{
    QovTest::OpenedDisplay d;
    d->SetCullModeCached(0);
    d->SetMirrored(true);
    // With mirroring on, 1 and 2 swap on their way to the device and 0 stays. The context keeps
    // the asked 1. Had it kept the swapped 2, the repeat below would be sent again and the request
    // for 2 after it would be skipped.
    d->SetCullModeCached(1);
    d->SetCullModeCached(1);
    d->SetCullModeCached(2);
    d->SetCullModeCached(0);
    EXPECT_EQ(d->calls, (std::vector<std::string>{"SetCullMode 0", "SetCullMode 2", "SetCullMode 1", "SetCullMode 0"}));
    EXPECT_EQ(d->GetContext()->cullMode, 0);
}

TEST(DisplayState, TexturingMasterSwitch)
{
    QovTest::OpenedDisplay d;
    // Turns texturing off on the device but leaves the record as it was, so the next line still
    // reads true.
    d->AllowTexturing(false);
    EXPECT_TRUE(d->IsTextureEnabled());
    d->EnableTextureCached(false); // stored, not sent while disallowed
    d->EnableTextureCached(true);
    // Sends the stored setting, here true from the last request, as "EnableTexture 1". The repeat
    // changes nothing and makes no call.
    d->AllowTexturing(true);
    d->AllowTexturing(true);
    EXPECT_EQ(d->calls, (std::vector<std::string>{"EnableTexture 0", "EnableTextureCached 0", "EnableTextureCached 1",
                                                  "EnableTexture 1"}));
    EXPECT_TRUE(d->IsTexturingAllowed());
}

TEST(DisplayState, DisableLightsFromSwitchesOffOnlyTheLaterLights)
{
    QovTest::OpenedDisplay d;
    // Writes the switches straight into the context, so the log stays empty and the lights count
    // as on.
    for (int i = 0; i < 4; ++i)
        d->GetContext()->lightSwitches[i] = 1;
    // Lights 2 and 3 are on and get a call each; 4 to 7 are already off and get none. The matrix
    // is loaded after the lights.
    d->DisableLightsFrom(2, Matrix4());
    EXPECT_EQ(d->calls, (std::vector<std::string>{"DisableLightsFrom 2", "EnableLight 2 0", "EnableLight 3 0",
                                                  "LoadMatrix"}));
    EXPECT_EQ(d->GetContext()->lightSwitches[1], 1);
    EXPECT_EQ(d->GetContext()->lightSwitches[2], 0);
    d->ClearLog();
    // A start of -1 switches no light off, although 0 and 1 are still on; the matrix is loaded all
    // the same.
    d->DisableLightsFrom(-1, Matrix4());
    EXPECT_EQ(d->calls, (std::vector<std::string>{"DisableLightsFrom -1", "LoadMatrix"}));
}
