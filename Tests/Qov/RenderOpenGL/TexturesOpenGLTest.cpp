// OpenGL textures, render targets, texture set-ups and save buffers: call sequences on the scripted driver, and
// pixels on Mesa (textures read back with glGetTexImage, the window with glReadPixels).
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/RenderOpenGL/DisplayInterfaceWGL.h"
#include "Qov/RenderOpenGL/DisplayTextureOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/RenderTargetOpenGL.h"
#include "Qov/RenderOpenGL/ScriptedDisplayFixture.h"
#include "Qov/RenderSystem/TexEnv.h"
#include "Qov/RenderSystem/TextureFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // The extension list decides which paths the display takes on the scripted driver, so the
    // tests that use it assign it before opening the display. The blit extension is what save
    // buffers restore through, and the mipmap extension is what the frame copy of level -1
    // switches on and off.
    constexpr const char* kFramebufferDriver =
        "GL_ARB_multitexture GL_EXT_texture_env_combine GL_EXT_framebuffer_object GL_EXT_framebuffer_blit "
        "GL_SGIS_generate_mipmap GL_ARB_texture_cube_map";

    // Ends the test's hold through Release instead of delete, and does so even when a failed
    // ASSERT leaves the test early. unique_ptr does not call it for a null pointer.
    struct TextureDeleter
    {
        void operator()(DisplayTexture* t) const { t->Release(); }
    };
    using TexturePtr = std::unique_ptr<DisplayTextureOpenGL, TextureDeleter>;

    // The cast is unchecked. It holds because the parameter is an OpenGL display, whose
    // CreateTexture yields this texture class. The result still needs a Create before it can be
    // uploaded to.
    TexturePtr NewGLTexture(DisplayOpenGL* display)
    {
        return TexturePtr(static_cast<DisplayTextureOpenGL*>(display->CreateTexture()));
    }

    // The defaults describe a flat texture of one level. In these tests dimension 1 with depth 6
    // asks for a cube map, 2 for a volume and 3 for a one-dimensional texture.
    TextureDescription GLTextureDescription(int width, int height, int format, int levels = 1, int dimension = 0, int depth = 1)
    {
        TextureDescription d;
        d.size = {width, height};
        d.format = format;
        d.levels = levels;
        d.dimension = dimension;
        d.depth = depth;
        // Filter code 0 is nearest, so a texture read back or drawn here shows its own texels
        // without blending, unless a test sets other codes.
        d.minFilter = d.magFilter = 0;
        return d;
    }

    // The tests pass kind 1 for a surface with a colour buffer, 2 for depth only and 3 for targets
    // whose colour and depth are both cleared. A cached target shares the display's one surface
    // record, while an uncached one has a surface of its own.
    TextureDescription GLTargetDescription(int size, int kind, bool cached, SharedContext* shared = nullptr)
    {
        TextureDescription d = GLTextureDescription(size, size, kTexBGRA8888);
        d.renderTarget.kind = kind;
        d.renderTarget.pbuffer = 1;
        d.renderTarget.cached = cached;
        d.renderTarget.sharedContext = shared;
        return d;
    }

    // A raw image of rows without padding.
    std::unique_ptr<PixelBuffer> GLTextureImage(int width, int height, const std::vector<uint8_t>& texel)
    {
        auto image = std::make_unique<PixelBuffer>();
        const int64_t bytes = int64_t(width) * height * int64_t(texel.size());
        // An EXPECT, since ASSERT can only be used in functions that return void and this one
        // returns the image.
        EXPECT_TRUE(image->CreateRaw({width, height}, bytes));
        // The texel's bytes repeat over the whole image whatever their number. With a four-byte
        // texel in a 2 x 2 image there are 16 bytes, and byte 6 is texel[6 % 4], the third byte of
        // the second texel.
        for (int64_t i = 0; i < bytes; ++i)
            image->GetData()[i] = texel[size_t(i) % texel.size()];
        return image;
    }
}


// ---- the scripted driver ----

TEST(OpenGLTextures, CreateRefusesWhatTheDisplayCannotHoldAndStartsEmpty)
{
    QovTest::ScriptedDisplay d;
    ASSERT_TRUE(d.Open());
    auto cube = NewGLTexture(d.display);
    EXPECT_FALSE(cube->Create(GLTextureDescription(4, 4, kTexBGRA8888, 1, 1, 6))); // no cube maps on this driver
    auto volume = NewGLTexture(d.display);
    EXPECT_FALSE(volume->Create(GLTextureDescription(4, 4, kTexBGRA8888, 1, 2, 4)));

    // Each row gives the level count, the hint and the filter codes, then the GL filter that must
    // come out. One level leaves no mipmap part in the filter, and hint 1 has the same effect on
    // three levels. Otherwise min code 0 is nearest while 1 and 2 are linear, and mip code 1 is
    // linear while 0 and 2 are nearest.
    struct Case
    {
        int levels, hint, minCode, mipCode;
        uint32_t min;
    } cases[] = {
        {1, 0, 1, 1, GL::GL_LINEAR},
        {3, 1, 1, 1, GL::GL_LINEAR},
        {3, 0, 1, 1, GL::GL_LINEAR_MIPMAP_LINEAR},
        {3, 0, 0, 2, GL::GL_NEAREST_MIPMAP_NEAREST},
        {3, 0, 2, 0, GL::GL_LINEAR_MIPMAP_NEAREST},
    };
    for (const Case& c : cases)
    {
        TextureDescription description = GLTextureDescription(8, 8, kTexBGRA8888, c.levels);
        description.hint = c.hint;
        description.minFilter = c.minCode;
        description.mipFilter = c.mipCode;
        auto t = NewGLTexture(d.display);
        ASSERT_TRUE(t->Create(description));
        EXPECT_EQ(t->GetMinFilter(), c.min) << c.levels << " " << c.hint << " " << c.minCode;
    }

    auto t = NewGLTexture(d.display);
    ASSERT_TRUE(t->Create(GLTextureDescription(2, 2, kTexBGRA8888)));
    auto image = GLTextureImage(1, 1, {1, 2, 3, 4});
    // The driver records every call since it was opened, so the log is emptied to make the next
    // check see only what the upload sends.
    d.driver.ClearCalls();
    EXPECT_TRUE(t->Upload(3, kTexBGRA8888, *image, 0)); // beyond the one level: taken, nothing done
    EXPECT_TRUE(d.driver.calls.empty());
    // Never uploaded: the white texture is bound instead.
    ASSERT_TRUE(t->Bind(0));
    EXPECT_EQ(d.driver.CountCalls("glBindTexture(GL_TEXTURE_2D, " + std::to_string(d->GetWhiteTexture()) + ")"), 1u);
    // An image of the wrong size, or a compressed one shorter than its blocks, is refused.
    EXPECT_FALSE(t->Upload(0, kTexBGRA8888, *image, 0));
    // Even a 2 x 2 level takes a whole DXT1 block of 8 bytes, so these four bytes are too few.
    auto shortBlocks = GLTextureImage(1, 1, {0, 0, 0, 0});
    EXPECT_FALSE(t->Upload(0, kTexDXT1, *shortBlocks, 0));
}

// The second argument of SetSampling chooses between settings that last for one bind (false) and
// settings the texture keeps (true). The getters report the kept ones, whatever the driver holds
// at the moment.
TEST(OpenGLTextures, SamplingForOneBindAndForGood)
{
    QovTest::ScriptedDisplay d;
    ASSERT_TRUE(d.Open());
    auto t = NewGLTexture(d.display);
    TextureDescription description = GLTextureDescription(2, 2, kTexBGRA8888);
    // Filter code 1 is linear, which makes the nearest filter set below a real change that the
    // driver has to be told about.
    description.minFilter = description.magFilter = 1;
    ASSERT_TRUE(t->Create(description));
    ASSERT_TRUE(t->Upload(0, kTexBGRA8888, *GLTextureImage(2, 2, {9, 9, 9, 9}), 0));
    d.driver.ClearCalls();
    ASSERT_TRUE(t->SetSampling(0, false, 2, 2, 0, 0, 2));
    EXPECT_EQ(d.driver.CountCalls("glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST)"), 1u);
    EXPECT_EQ(d.driver.CountCalls("glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT)"), 1u);
    // The driver was just given GL_NEAREST, yet the getter still answers GL_LINEAR, because the
    // one-bind settings do not replace the texture's own.
    EXPECT_EQ(t->GetMinFilter(), GL::GL_LINEAR);
    d.driver.ClearCalls();
    ASSERT_TRUE(t->Bind(0)); // the lasting settings come back
    EXPECT_EQ(d.driver.CountCalls("glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)"), 1u);
    EXPECT_EQ(d.driver.CountCalls("glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)"), 1u);
    d.driver.ClearCalls();
    ASSERT_TRUE(t->Bind(0)); // and are not sent again
    EXPECT_TRUE(d.driver.CallsStartingWith("glTexParameteri").empty());
    // This time the settings are kept, so the bind that follows does not bring the old ones back:
    // min code 0 reads as nearest, mag code 2 as linear and wrap code 2 as repeat.
    ASSERT_TRUE(t->SetSampling(0, true, 2, 2, 0, 2, 2));
    ASSERT_TRUE(t->Bind(0));
    EXPECT_EQ(t->GetMinFilter(), GL::GL_NEAREST);
    EXPECT_EQ(t->GetMagFilter(), GL::GL_LINEAR);
    EXPECT_EQ(t->GetWrapS(), GL::GL_REPEAT);
}

// GL makes the mipmaps when the base level changes while the generate flag is on. The flag must
// therefore be set before the copy and cleared after it, or a later change of the base level would
// also rebuild the chain.
TEST(OpenGLTextures, FrameCopyOfLevelMinusOneMakesTheMipmaps)
{
    QovTest::ScriptedDisplay d;
    d.driver.extensions = kFramebufferDriver;
    ASSERT_TRUE(d.Open());
    auto t = NewGLTexture(d.display);
    ASSERT_TRUE(t->Create(GLTextureDescription(8, 8, kTexBGRA8888, 4)));
    d.driver.ClearCalls();
    // Level -1 asks for level 0 plus generated mipmaps. The empty rectangle stands for the whole
    // level, so 8 x 8 texels are copied from frame position 3, 4 to texel 0, 0.
    ASSERT_TRUE(t->CopyFromFrameBuffer(-1, {3, 4}, {}, 0));
    std::vector<std::string> calls = d.driver.calls;
    // Gives the position of a call in the log, or the log's size when the call is absent. The
    // chain on < copy < off < size therefore proves both the order and that all three calls were
    // made.
    auto at = [&](const std::string& text) { return std::find(calls.begin(), calls.end(), text) - calls.begin(); };
    const auto on = at("glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_ONE)");
    const auto copy = at("glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, 4, 8, 8)");
    const auto off = at("glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_ZERO)");
    EXPECT_LT(on, copy);
    EXPECT_LT(copy, off);
    EXPECT_LT(off, static_cast<long>(calls.size()));
    EXPECT_EQ(t->GetLowestLevel(), 0);
    // A one-dimensional texture takes one row.
    auto line = NewGLTexture(d.display);
    ASSERT_TRUE(line->Create(GLTextureDescription(8, 1, kTexBGRA8888, 1, 3)));
    d.driver.ClearCalls();
    // The frame position is 1, 2 and the rectangle starts at texel 2 and is 4 wide. The driver
    // must see offset 2, source 1, 2 and width 4, with no y offset since the target has only one
    // row.
    ASSERT_TRUE(line->CopyFromFrameBuffer(0, {1, 2}, {2, 0, 4, 1}, 0));
    EXPECT_EQ(d.driver.CountCalls("glCopyTexSubImage1D(GL_TEXTURE_1D, 0, 2, 1, 2, 4)"), 1u);
}

namespace
{
    // Opens the display on the framebuffer driver and makes a cached render target of the size and kind: the
    // surface it holds, null when either fails.
    PBufferData* OpenWithCachedSurface(QovTest::ScriptedDisplay& d, TexturePtr& first, int size, int kind)
    {
        // The extensions must be in place before Open, or the display would start without
        // framebuffer objects.
        d.driver.extensions = kFramebufferDriver;
        if (!d.Open())
            return nullptr;
        first = NewGLTexture(d.display);
        // The returned surface is not owned by the caller. It lasts only as long as some texture
        // uses it, so the texture in first has to be kept while the pointer is used.
        return first->Create(GLTargetDescription(size, kind, true)) ? d->GetInterface()->GetCachedPBuffer() : nullptr;
    }
}

// Cached targets of one display share a single surface record, counted by the textures that use
// it. The record keeps its address while it grows, so textures made earlier follow the new surface
// without being told.
TEST(OpenGLRenderTargets, CachedSurfacesAreSharedGrownAndForgotten)
{
    QovTest::ScriptedDisplay d;
    TexturePtr big;
    PBufferData* cached = OpenWithCachedSurface(d, big, 512, 3);
    ASSERT_TRUE(cached);
    DisplayInterfaceWGL* layer = d->GetInterface();
    EXPECT_FALSE(cached->renderTexture); // cached surfaces are copied from
    auto small = NewGLTexture(d.display);
    // 256 x 256 fits inside the 512 x 512 surface, so nothing new is made and only the count
    // rises.
    ASSERT_TRUE(small->Create(GLTargetDescription(256, 3, true)));
    EXPECT_EQ(small->GetPBuffer(), cached);
    EXPECT_EQ(cached->refs, 2);
    // The GL name is kept to tell the old surface from its replacement, since the record's address
    // stays the same.
    const uint32_t firstSurface = cached->framebuffer;

    // A larger request grows the same record: the new surface first, the old one deleted after it.
    TextureDescription wide = GLTargetDescription(256, 3, true);
    // Each side grows on its own to the larger of surface and request: width max(512, 1024) =
    // 1024, height max(512, 256) = 512.
    wide.size = {1024, 256};
    auto grown = NewGLTexture(d.display);
    d.driver.ClearCalls();
    ASSERT_TRUE(grown->Create(wide));
    EXPECT_EQ(grown->GetPBuffer(), cached);
    EXPECT_EQ(cached->width, 1024);
    EXPECT_EQ(cached->height, 512); // the 512 x 512 texture still copies from it
    EXPECT_NE(cached->framebuffer, firstSurface);
    auto made = std::find(d.driver.calls.begin(), d.driver.calls.end(), "glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT)");
    auto gone = std::find(d.driver.calls.begin(), d.driver.calls.end(), "glDeleteFramebuffersEXT(1, ptr)");
    EXPECT_LT(made, gone);

    // A growth that fails leaves the surface the others hold.
    d.driver.framebufferStatus = 0;
    TextureDescription huge = GLTargetDescription(2048, 3, true);
    auto failed = NewGLTexture(d.display);
    EXPECT_FALSE(failed->Create(huge));
    EXPECT_EQ(cached->width, 1024);
    // The three holders are big, small and grown. The failed texture must not add to the count, or
    // the record would outlive its last real user.
    EXPECT_EQ(cached->refs, 3);
    d.driver.framebufferStatus = GL::GL_FRAMEBUFFER_COMPLETE_EXT;

    // The record has to survive until its last user goes, in whatever order they are released.
    // When grown goes the display forgets the record, so the pointer in cached must not be
    // followed after that.
    big.reset();
    small.reset();
    EXPECT_EQ(layer->GetCachedPBuffer(), cached);
    grown.reset();
    EXPECT_EQ(layer->GetCachedPBuffer(), nullptr);
}

// The first half keeps the textures alive and checks a failed and then a successful growth. The
// second half lets the record go and starts again with a small surface, to separate the missing
// buffer from the missing size.
TEST(OpenGLRenderTargets, ACachedSurfaceKeepsTheBuffersItHadAndAFailedGrowthChangesNothing)
{
    QovTest::ScriptedDisplay d;
    TexturePtr colourOnly;
    PBufferData* cached = OpenWithCachedSurface(d, colourOnly, 512, 1);
    ASSERT_TRUE(cached);
    ASSERT_TRUE(cached->colour && !cached->depth);
    DisplayInterfaceWGL* layer = d->GetInterface();
    const uint32_t firstSurface = cached->framebuffer;

    // A depth-only request that cannot be met: the record still describes the surface it has.
    d.driver.framebufferStatus = 0;
    // This request differs from the surface in both ways at once: it is wider, and it wants a
    // depth buffer where the surface has only colour.
    TextureDescription wideDepth = GLTargetDescription(256, 2, true);
    wideDepth.size = {1024, 256};
    auto failed = NewGLTexture(d.display);
    EXPECT_FALSE(failed->Create(wideDepth));
    // All fields are compared, because a growth that wrote the new size or buffers into the record
    // before it succeeded would leave it describing a surface that does not exist.
    EXPECT_EQ(cached->framebuffer, firstSurface);
    EXPECT_TRUE(cached->colour);
    EXPECT_FALSE(cached->depth);
    EXPECT_EQ(cached->width, 512);
    EXPECT_EQ(cached->height, 512);
    EXPECT_EQ(cached->refs, 1);
    d.driver.framebufferStatus = GL::GL_FRAMEBUFFER_COMPLETE_EXT;

    // Met: a depth buffer joins the colour one, each side the larger of the two.
    auto depth = NewGLTexture(d.display);
    // The buffers are joined, not replaced: colourOnly still copies colour from this record while
    // the new texture needs depth. The size becomes max(512, 1024) by max(512, 256), which is 1024
    // x 512.
    ASSERT_TRUE(depth->Create(wideDepth));
    EXPECT_EQ(depth->GetPBuffer(), cached);
    EXPECT_TRUE(cached->colour && cached->depth);
    EXPECT_NE(cached->colourBuffer, 0u);
    EXPECT_NE(cached->depthBuffer, 0u);
    EXPECT_EQ(cached->width, 1024);
    EXPECT_EQ(cached->height, 512);

    // A surface large enough but without a buffer the request needs is rebuilt with it, at its size.
    depth.reset();
    colourOnly.reset();
    auto square = NewGLTexture(d.display);
    ASSERT_TRUE(square->Create(GLTargetDescription(64, 1, true)));
    PBufferData* again = layer->GetCachedPBuffer();
    ASSERT_TRUE(again && again->colour && !again->depth);
    auto smallDepth = NewGLTexture(d.display);
    // The size alone would fit, 32 inside 64, so only the missing depth buffer can cause the
    // rebuild. The size stays at max(64, 32) = 64.
    ASSERT_TRUE(smallDepth->Create(GLTargetDescription(32, 2, true)));
    EXPECT_EQ(smallDepth->GetPBuffer(), again);
    EXPECT_TRUE(again->colour && again->depth);
    EXPECT_NE(again->depthBuffer, 0u);
    EXPECT_EQ(again->width, 64);
    EXPECT_EQ(again->height, 64);
}

// Runs the same switches in both modes. By default the surface renders into the texture itself.
// With the option the pixels stay in the surface until a switch or a resolve copies them to the
// texture.
TEST(OpenGLRenderTargets, SwitchingCopiesTheCopyModeTargetAndIgnoresDepthOnlyOnes)
{
    for (const char* options : {"", " -noRenderTexture"})
    {
        QovTest::ScriptedDisplay d(options);
        d.driver.extensions = kFramebufferDriver;
        ASSERT_TRUE(d.Open());
        const bool copyMode = std::strlen(options) > 0;
        SharedContext* shared = d->CreateSharedContext();
        auto first = NewGLTexture(d.display);
        auto second = NewGLTexture(d.display);
        auto depthOnly = NewGLTexture(d.display);
        ASSERT_TRUE(first->Create(GLTargetDescription(64, 1, false, shared)));
        ASSERT_TRUE(second->Create(GLTargetDescription(32, 3, false, shared)));
        ASSERT_TRUE(depthOnly->Create(GLTargetDescription(32, 2, false)));
        // The test gives up its own hold on the shared context once the targets are made. They go
        // on using it below, so they must keep it alive themselves.
        shared->Release();
        EXPECT_EQ(first->GetPBuffer()->renderTexture, !copyMode) << options;
        // One context for the two that share it, one of its own for the third.
        EXPECT_EQ(first->GetPBuffer()->context, second->GetPBuffer()->context);
        EXPECT_NE(first->GetPBuffer()->context, depthOnly->GetPBuffer()->context);

        // A depth-only target has no colour to draw into, so the request leaves the current target
        // as it was, here none.
        d->SetRenderTarget(depthOnly.get(), 0);
        EXPECT_EQ(d->GetRenderTarget(), nullptr);
        d->SetRenderTarget(first.get(), 0);
        EXPECT_EQ(d->GetRenderTarget(), first.get());
        EXPECT_NE(d->GetGLContext(), d->GetWindowGLContext()); // the surface's context has its own cache
        EXPECT_EQ(d->GetGLContext()->initialised, 1);
        d.driver.ClearCalls();
        // glCopyTexSubImage2D reads from the framebuffer bound at that moment. In copy mode the
        // first target's 64 x 64 pixels must therefore be fetched before the second surface is
        // bound, or the copy would read the wrong surface.
        d->SetRenderTarget(second.get(), 0);
        const auto& calls = d.driver.calls;
        auto copy = std::find(calls.begin(), calls.end(), "glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 64, 64)");
        auto bind = std::find(calls.begin(), calls.end(),
                              "glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, " +
                                  std::to_string(second->GetPBuffer()->framebuffer) + ")");
        // The bind must be in the log before the order is judged, since a missing copy is also
        // reported as end().
        ASSERT_NE(bind, calls.end());
        if (copyMode)
            EXPECT_LT(copy, bind);
        else
            EXPECT_EQ(copy, calls.end());
        // Resolving copies the whole texture in copy mode only.
        d.driver.ClearCalls();
        // The current target is now the second one, so a resolve concerns its 32 x 32 pixels. When
        // the surface renders into the texture there is nothing to bring over.
        d->RestoreRenderTarget();
        EXPECT_EQ(d.driver.CountCalls("glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 32, 32)"), copyMode ? 1u : 0u);
        d->SetRenderTarget(nullptr, 0);
        EXPECT_EQ(d->GetRenderTarget(), nullptr);
        EXPECT_EQ(d->GetGLContext(), d->GetWindowGLContext());
        // Framebuffer 0 is the window's own in GL, and binding it must be the last call so that
        // drawing goes to the window again.
        EXPECT_EQ(d.driver.calls.back(), "glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0)");
    }
}

// A set-up is turned into a GL display list the first time it is applied and replayed from that
// list afterwards. Without the combine extension no set-up can be made, and the caller gets null.
TEST(OpenGLTexEnv, SetUpsCompileOnceAndNeedCombiners)
{
    QovTest::ScriptedDisplay plain;
    plain.driver.extensions = "GL_ARB_multitexture";
    ASSERT_TRUE(plain.Open());
    EXPECT_EQ(plain->CreateTexEnv(0, TexCombineOp(), TexCombineOp()), nullptr);
    EXPECT_EQ(plain->LoadTexEnv(nullptr), nullptr);

    QovTest::ScriptedDisplay d;
    // The combine4 extension adds a fourth source, which the multiply-add below relies on.
    d.driver.extensions = "GL_ARB_multitexture GL_EXT_texture_env_combine GL_NV_texture_env_combine4";
    ASSERT_TRUE(d.Open());
    TexCombineOp modulate, add;
    ASSERT_TRUE(modulate.Parse("COLOR MODULATE TEX COLOR PREV COLOR"));
    ASSERT_TRUE(add.Parse("ALPHA MULTIPLY_ADD TEX ALPHA PREV ALPHA PRIM ALPHA"));
    TexEnv* env = d->CreateTexEnv(1, add, modulate);
    ASSERT_TRUE(env);
    d.driver.ClearCalls();
    d->ApplyTexEnv(env);
    // GL_COMPILE_AND_EXECUTE records the list and carries it out at once, so the first application
    // already takes effect without a second call.
    EXPECT_EQ(d.driver.CountCalls("glNewList(" + std::to_string(env->GetCompiled()) + ", GL_COMPILE_AND_EXECUTE)"), 1u);
    EXPECT_EQ(d.driver.CountCalls("glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV)"), 1u);
    EXPECT_EQ(d.driver.CountCalls("glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_EXT, GL_MODULATE)"), 1u);
    // In combine4 mode GL_ADD computes a0 * a1 + a2 * a3, but the text names only three arguments.
    // The fourth is source zero with the operand one-minus-alpha, which is 1 - 0 = 1, so the
    // result is TEX * PREV + PRIM.
    EXPECT_EQ(d.driver.CountCalls("glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE3_ALPHA_NV, GL_ZERO)"), 1u);
    EXPECT_EQ(d.driver.CountCalls("glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND3_ALPHA_NV, GL_ONE_MINUS_SRC_ALPHA)"), 1u);
    // The set-up is for unit 1, and applying it must end with unit 0 active again, so that later
    // calls without a unit of their own do not land on unit 1.
    EXPECT_EQ(d.driver.calls.back(), "glActiveTextureARB(GL_TEXTURE0_ARB)");
    d.driver.ClearCalls();
    d->ApplyTexEnv(env);
    EXPECT_EQ(d.driver.CountCalls("glCallList(" + std::to_string(env->GetCompiled()) + ")"), 1u);
    EXPECT_TRUE(d.driver.CallsStartingWith("glNewList").empty());
    d->FreeTexEnv(env);
    EXPECT_EQ(d.driver.CallsStartingWith("glDeleteLists").size(), 1u);

    d.driver.ClearCalls();
    // GL's environment colour runs from 0 to 1, so signed values are moved by (c + 1) / 2: -1
    // becomes 0, 0 becomes 0.5 and 1 stays 1.
    d->SetTexEnvSignedColour(0, {-1, 0, 1, 1});
    EXPECT_EQ(d.driver.CountCalls("glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, [0,0.5,1,1])"), 1u);
    // A null set-up means plain modulation, the same state that ResetTexEnv gives unit 0 below.
    d->ApplyTexEnv(nullptr);
    EXPECT_EQ(d.driver.CountCalls("glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE)"), 1u);
    d.driver.ClearCalls();
    d->ResetTexEnv(0);
    EXPECT_EQ(d.driver.CountCalls("glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE)"), 1u);
    d->EnableTexture(true);
    // With texturing enabled in general but nothing bound to unit 1, resetting that unit has to
    // switch its texturing off.
    d->UnbindTexture(1);
    d.driver.ClearCalls();
    d->ResetTexEnv(1);
    EXPECT_EQ(d.driver.CountCalls("glDisable(GL_TEXTURE_2D)"), 1u);
}

// A save buffer needs a driver that can hold a region and at least one buffer bit. Null is
// returned when either is lacking, and also when the region's framebuffer turns out incomplete.
TEST(OpenGLSaveBuffers, NeedBufferRegionsAndBufferBits)
{
    QovTest::ScriptedDisplay plain;
    ASSERT_TRUE(plain.Open());
    EXPECT_EQ(plain->CreateSaveBuffer(1), nullptr);
    QovTest::ScriptedDisplay d;
    d.driver.extensions = kFramebufferDriver;
    ASSERT_TRUE(d.Open());
    ASSERT_TRUE(d->HasCapability(8));
    EXPECT_EQ(d->CreateSaveBuffer(0), nullptr);
    d.driver.framebufferStatus = 0;
    EXPECT_EQ(d->CreateSaveBuffer(1), nullptr); // the region could not be made
    d.driver.framebufferStatus = GL::GL_FRAMEBUFFER_COMPLETE_EXT;
    // Code 7 sets three buffer bits, and the blit mask below shows them all: 0x4000 for colour,
    // 0x0400 for stencil and 0x0100 for depth make 0x4500.
    DisplaySaveBuffer* buffer = d->CreateSaveBuffer(7);
    ASSERT_TRUE(buffer);
    d.driver.ClearCalls();
    // Restoring before any save goes to the driver as it is.
    EXPECT_TRUE(buffer->Restore(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(d.driver.CountCalls("glBlitFramebufferEXT(5, 6, 8, 10, 1, 2, 4, 6, 0x4500, GL_NEAREST)"), 1u);
    buffer->Release();
}

// ---- Mesa ----

namespace
{
    // Holds an application core and a real OpenGL display for one test. Construction and Open are
    // separate so that a test can parse more options in between. Textures declared after this
    // object are destroyed first, while the display still exists.
    struct MesaTextures
    {
        std::unique_ptr<AppCore> core;
        DisplayOpenGL* display = nullptr;

        MesaTextures()
        {
            // The plug-in list is registered before the core is constructed.
            PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "TestRenderOpenGL");
            core->options->Parse(Options::kDefaultOptions);
            // Parsed after the defaults so that these values replace them. The 64 x 32 window is
            // the size that the viewports and pixel positions below count on.
            core->options->Parse(" -Windowed -Width=64 -Height=32");
            display = new DisplayOpenGL();
        }
        ~MesaTextures()
        {
            // Runs before the members are destroyed, so the core that the display was initialised
            // with is still there while the display closes.
            if (display)
                display->Release();
        }
        bool Open() { return display->Initialise(core.get()) && display->Open(core->options); }
    };

    // The texels of a level of a face as R, G, B, A bytes.
    std::vector<uint8_t> ReadLevel(const DisplayTextureOpenGL& t, int level, int face = 0)
    {
        // Each level halves the sides but no side falls below 1: a 4 x 4 texture has levels 4, 2
        // and 1, and a side of 1 would shift to 0 without the max.
        const int w = std::max(1, t.GetWidth() >> level), h = std::max(1, t.GetHeight() >> level);
        std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
        // This binds straight through GL and leaves the texture on the active unit. Checks of what
        // is bound there have to come before a call to this function.
        GL::glBindTexture(t.GetTarget(), t.GetName());
        GL::glPixelStorei(GL::GL_PACK_ALIGNMENT, 1);
        // A cube map is bound by its cube target but read one face at a time, so the read needs
        // the face's own target.
        GL::glGetTexImage(t.FaceTarget(face), level, GL::GL_RGBA, GL::GL_UNSIGNED_BYTE, out.data());
        GL::glPixelStorei(GL::GL_PACK_ALIGNMENT, 4);
        return out;
    }

    // Expects four values in want and compares every texel with them. A difference of 1 is allowed
    // for rounding in the driver's conversions, and an empty image counts as a mismatch so that a
    // failed read cannot pass.
    bool AllTexels(const std::vector<uint8_t>& rgba, std::vector<uint8_t> want)
    {
        for (size_t i = 0; i < rgba.size(); ++i)
            if (std::abs(int(rgba[i]) - int(want[i % 4])) > 1)
                return false;
        return !rgba.empty();
    }
}

TEST(MesaTextures, MipLevelsAndCubeFacesKeepTheirOwnTexels)
{
    MesaTextures m;
    ASSERT_TRUE(m.Open());
    const std::vector<std::vector<uint8_t>> colours = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                                       {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    auto mips = NewGLTexture(m.display);
    ASSERT_TRUE(mips->Create(GLTextureDescription(4, 4, kTexBGRA8888, 3)));
    // The level sizes are 4 >> 0 = 4, 4 >> 1 = 2 and 4 >> 2 = 1. Each level gets its own colour,
    // so an upload that lands on the wrong level shows up in the read.
    for (int level = 0; level < 3; ++level)
        ASSERT_TRUE(mips->Upload(level, kTexBGRA8888, *GLTextureImage(4 >> level, 4 >> level, colours[size_t(level)]), 0));
    for (int level = 0; level < 3; ++level)
        EXPECT_TRUE(AllTexels(ReadLevel(*mips, level), colours[size_t(level)])) << "level " << level;

    auto cube = NewGLTexture(m.display);
    ASSERT_TRUE(cube->Create(GLTextureDescription(2, 2, kTexBGRA8888, 1, 1, 6)));
    for (int face = 0; face < 6; ++face)
        ASSERT_TRUE(cube->Upload(0, kTexBGRA8888, *GLTextureImage(2, 2, colours[size_t(face)]), face));
    // The faces are 0 to 5, so 6 is refused even though the image itself has the right size.
    EXPECT_FALSE(cube->Upload(0, kTexBGRA8888, *GLTextureImage(2, 2, colours[0]), 6));
    for (int face = 0; face < 6; ++face)
        EXPECT_TRUE(AllTexels(ReadLevel(*cube, 0, face), colours[size_t(face)])) << "face " << face;
}

TEST(MesaTextures, RowsOfAnyPitchAndDepthTexelsUploadExactly)
{
    MesaTextures m;
    ASSERT_TRUE(m.Open());
    // Three 24-bit texels a row: the image's rows are padded to four bytes, the texture's are not.
    PixelBuffer image;
    ASSERT_TRUE(image.Create({3, 3}, 0, PixelBuffer::kRGB24, nullptr, 0));
    // Three texels of 3 bytes are 9, padded to 12. A tight upload that ignored the pitch would
    // shift every row after the first by 3 bytes.
    ASSERT_EQ(image.GetPitch(), 12);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
        {
            uint8_t* p = image.GetRow(y) + x * 3;
            // Every channel follows the position in its own way, so a swapped channel, a shifted
            // row and exchanged axes each give different wrong values.
            p[0] = uint8_t(10 * x), p[1] = uint8_t(20 * y), p[2] = uint8_t(100 + x + y); // B, G, R
        }
    auto t = NewGLTexture(m.display);
    ASSERT_TRUE(t->Create(GLTextureDescription(3, 3, kTexRGB888)));
    ASSERT_TRUE(t->Upload(0, kTexRGB888, image, 0));
    std::vector<uint8_t> rgba = ReadLevel(*t, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
        {
            const uint8_t* p = rgba.data() + (y * 3 + x) * 4;
            EXPECT_EQ(p[0], 100 + x + y);
            EXPECT_EQ(p[1], 20 * y);
            EXPECT_EQ(p[2], 10 * x);
        }
    // A rectangle from a pitched image, and one that does not fit, refused.
    ASSERT_TRUE(t->UpdateRegion(0, {1, 1, 2, 2}, kTexRGB888, image, 0));
    EXPECT_EQ(ReadLevel(*t, 0)[(1 * 3 + 1) * 4], 100);
    // Starting at 2 with size 2 would end at 4, past the 3 texels of each side.
    EXPECT_FALSE(t->UpdateRegion(0, {2, 2, 2, 2}, kTexRGB888, image, 0));

    // Depth texels: 16 bits as shorts, 24 widened, 32 as ints (no GL error, the values kept to their bits).
    struct Case
    {
        int kind;
        std::vector<uint8_t> texel;
        // The bytes are little-endian: 0x34, 0x12 is 0x1234, and the longer values 0x123456 and
        // 0x12345678 begin with the same 16 bits. Only these are compared, since the lower bits
        // depend on how many the driver stores.
        uint32_t top16;
    } cases[] = {{kTexDepth16, {0x34, 0x12}, 0x1234}, {kTexDepth24, {0x56, 0x34, 0x12}, 0x1234},
                 {kTexDepth32, {0x78, 0x56, 0x34, 0x12}, 0x1234}};
    for (const Case& c : cases)
    {
        auto depth = NewGLTexture(m.display);
        ASSERT_TRUE(depth->Create(GLTextureDescription(2, 2, c.kind)));
        ASSERT_TRUE(depth->Upload(0, c.kind, *GLTextureImage(2, 2, c.texel), 0)) << c.kind;
        uint32_t values[4] = {};
        GL::glBindTexture(GL::GL_TEXTURE_2D, depth->GetName());
        GL::glGetTexImage(GL::GL_TEXTURE_2D, 0, GL::GL_DEPTH_COMPONENT, GL::GL_UNSIGNED_INT, values);
        for (uint32_t v : values)
            EXPECT_EQ(v >> 16, c.top16) << c.kind;
    }
}

// Every stored colour kind reads back as the same colour whether the driver takes its texels as they are or the
// display converts them first (as it does for all of them without the driver's packed and BGR layouts); the
// block encoder reads stored texels through the same reader, so a prepared texture compresses to what it shows.
TEST(MesaTextures, EveryStoredColourKindUploadsItsColourDirectOrConverted)
{
    struct Case
    {
        int kind;
        std::vector<uint8_t> texel;
        std::vector<uint8_t> rgba;
    };
    // The packed rows follow from their words. 0x9638 splits into 9, 6, 3, 8, each times 17.
    // 0x9306 splits into 18, 24, 6, and 18 * 255 / 31 = 148, 24 * 255 / 63 = 97, 6 * 255 / 31 =
    // 49. In 0x930D green has 5 bits, so 12 * 255 / 31 = 99.
    const Case cases[] = {
        {kTexRGBA8888, {0x30, 0x60, 0x90, 0x80}, {0x90, 0x60, 0x30, 0x80}}, // B, G, R, A
        {kTexBGRA8888, {0x90, 0x60, 0x30, 0x80}, {0x90, 0x60, 0x30, 0x80}}, // R, G, B, A
        {kTexRGB0888, {0x30, 0x60, 0x90, 0x11}, {0x90, 0x60, 0x30, 0xFF}},  // the spare byte is not alpha
        {kTexBGR0888, {0x90, 0x60, 0x30, 0x11}, {0x90, 0x60, 0x30, 0xFF}},
        {kTexRGB888, {0x30, 0x60, 0x90}, {0x90, 0x60, 0x30, 0xFF}},
        {kTexBGR888, {0x90, 0x60, 0x30}, {0x90, 0x60, 0x30, 0xFF}},
        {kTexBGR555a, {0x38, 0x96}, {0x99, 0x66, 0x33, 0x88}}, // R4 G4 B4 A4 in a little-endian word
        {kTexBGR555b, {0x06, 0x93}, {148, 97, 49, 0xFF}},      // R5 G6 B5: 18, 24, 6
        {kTexBGR555c, {0x0D, 0x93}, {148, 99, 49, 0xFF}},      // R5 G5 B5 A1: 18, 12, 6, set (kept opaque)
    };
    for (const bool extensions : {true, false})
    {
        MesaTextures m;
        // Has to be parsed before Open, since the display settles which texel layouts it can pass
        // on when it opens.
        if (!extensions)
            m.core->options->Parse(" -DisableOpenGLExtensions");
        ASSERT_TRUE(m.Open());
        for (const Case& c : cases)
        {
            const std::string at = "kind " + std::to_string(c.kind) + (extensions ? " direct" : " converted");
            auto t = NewGLTexture(m.display);
            ASSERT_TRUE(t->Create(GLTextureDescription(2, 2, c.kind))) << at;
            ASSERT_TRUE(t->Upload(0, c.kind, *GLTextureImage(2, 2, c.texel), 0)) << at;
            const std::vector<uint8_t> rgba = ReadLevel(*t, 0);
            EXPECT_TRUE(AllTexels(rgba, c.rgba)) << at << ": " << int(rgba[0]) << " " << int(rgba[1]) << " "
                                                 << int(rgba[2]) << " " << int(rgba[3]);
            // The reader the block encoder uses gives the same colour.
            uint8_t read[4] = {};
            ASSERT_TRUE(ReadTexelRGBA(c.kind, c.texel.data(), read)) << at;
            EXPECT_TRUE(AllTexels(std::vector<uint8_t>(read, read + 4), c.rgba)) << at << " (reader)";
        }
    }
}

// Loading or copying into a texture on the unit a draw has just given another texture leaves that texture there:
// a bump map loaded on its first bind to unit 1, with unit 0 still active, once took the place of the diffuse
// texture the pass had bound to unit 0.
TEST(MesaTextures, LoadingATextureKeepsTheActiveUnitsTexture)
{
    MesaTextures m;
    ASSERT_TRUE(m.Open());
    const std::vector<uint8_t> green = {0, 255, 0, 255}, blue = {0, 0, 255, 255};
    auto bound = NewGLTexture(m.display);
    ASSERT_TRUE(bound->Create(GLTextureDescription(2, 2, kTexBGRA8888)));
    ASSERT_TRUE(bound->Upload(0, kTexBGRA8888, *GLTextureImage(2, 2, green), 0));
    // Each case is a way of filling a texture other than the bound one. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    struct Case
    {
        const char* work;
        bool (*run)(DisplayTextureOpenGL&, const std::vector<uint8_t>&);
    } cases[] = {
        {"upload", [](DisplayTextureOpenGL& t, const std::vector<uint8_t>& texel) {
             return t.Upload(0, kTexBGRA8888, *GLTextureImage(2, 2, texel), 0);
         }},
        {"region", [](DisplayTextureOpenGL& t, const std::vector<uint8_t>& texel) {
             // The level is first filled with black, so the blue found afterwards can only have
             // come from the region update.
             return t.Upload(0, kTexBGRA8888, *GLTextureImage(2, 2, {0, 0, 0, 255}), 0) &&
                    t.UpdateRegion(0, {0, 0, 2, 2}, kTexBGRA8888, *GLTextureImage(2, 2, texel), 0);
         }},
        {"frame copy", [](DisplayTextureOpenGL& t, const std::vector<uint8_t>& texel) {
             return t.Upload(0, kTexBGRA8888, *GLTextureImage(2, 2, texel), 0) &&
                    t.CopyFromFrameBuffer(0, {0, 0}, {0, 0, 2, 2}, 0);
         }},
    };
    for (int unit : {0, 1})
        for (const Case& c : cases)
        {
            // Binding also leaves this unit active, which matters because the GL query below
            // answers for the active unit only.
            ASSERT_TRUE(bound->Bind(unit));
            auto loaded = NewGLTexture(m.display);
            ASSERT_TRUE(loaded->Create(GLTextureDescription(2, 2, kTexBGRA8888)));
            ASSERT_TRUE(c.run(*loaded, blue)) << c.work;
            GL::GLint name = 0;
            GL::glGetIntegerv(GL::GL_TEXTURE_BINDING_2D, &name);
            EXPECT_EQ(GL::GLuint(name), bound->GetName()) << c.work << " with unit " << unit << " active";
            // The display keeps its own record of what is on each unit. It has to agree with GL,
            // or a later bind could be judged by a wrong state.
            EXPECT_EQ(DisplayTextureOpenGL::BoundOn(unit), bound.get()) << c.work;
            // The frame copy replaces the uploaded blue with whatever the window holds, so its
            // colour is not checked. The read comes after the binding checks because it binds the
            // loaded texture itself.
            if (std::string(c.work) != "frame copy")
            {
                EXPECT_TRUE(AllTexels(ReadLevel(*loaded, 0), blue)) << c.work;
            }
        }
    // The cube maps' binding likewise.
    auto cube = NewGLTexture(m.display);
    ASSERT_TRUE(cube->Create(GLTextureDescription(2, 2, kTexBGRA8888, 1, 1, 6)));
    for (int face = 0; face < 6; ++face)
        ASSERT_TRUE(cube->Upload(0, kTexBGRA8888, *GLTextureImage(2, 2, green), face));
    ASSERT_TRUE(cube->Bind(0));
    auto other = NewGLTexture(m.display);
    ASSERT_TRUE(other->Create(GLTextureDescription(2, 2, kTexBGRA8888, 1, 1, 6)));
    ASSERT_TRUE(other->Upload(0, kTexBGRA8888, *GLTextureImage(2, 2, blue), 0));
    GL::GLint name = 0;
    // Cube maps have a binding point of their own in GL, which the checks of the 2D binding above
    // do not cover.
    GL::glGetIntegerv(GL::GL_TEXTURE_BINDING_CUBE_MAP_ARB, &name);
    EXPECT_EQ(GL::GLuint(name), cube->GetName());
}

TEST(MesaTextures, RenderTargetsAndSaveBuffersDrawWhereTheyShould)
{
    for (const char* options : {"", " -noRenderTexture"})
    {
        MesaTextures m;
        m.core->options->Parse(options);
        ASSERT_TRUE(m.Open());
        DisplayOpenGL& d = *m.display;
        d.SetViewport({0, 0, 64, 32});
        // The window is blue and the target will be green, so drawing that reaches the wrong one
        // of the two changes a colour that is checked.
        d.SetClearColour({0, 0, 1, 1});
        d.Clear(kClearColour);
        auto target = NewGLTexture(&d);
        ASSERT_TRUE(target->Create(GLTargetDescription(16, 3, false)));
        d.SetRenderTarget(target.get(), 0);
        ASSERT_EQ(d.GetRenderTarget(), target.get());
        d.SetViewport({0, 0, 16, 16});
        d.SetClearColour({0, 1, 0, 1});
        d.Clear(kClearColour | kClearDepth);
        // Leaving the target is what brings its pixels to the texture in copy mode, so the texture
        // is read only after this.
        d.SetRenderTarget(nullptr, 0);
        EXPECT_TRUE(AllTexels(ReadLevel(*target, 0), {0, 255, 0, 255})) << options;
        uint32_t pixel = 0;
        ASSERT_TRUE(d.ReadPixels({4, 4, 1, 1}, &pixel));
        // ReadPixels packs red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The mask
        // drops the top byte.
        EXPECT_EQ(pixel & 0xFFFFFF, 0x0000FFu) << options; // the window kept its blue

        // A rectangle saved red, cleared blue, restored.
        d.SetViewport({0, 0, 64, 32});
        d.SetClearColour({1, 0, 0, 1});
        d.Clear(kClearColour);
        DisplaySaveBuffer* saved = d.CreateSaveBuffer(1);
        ASSERT_TRUE(saved);
        // Only the 8 x 8 rectangle at 8, 8 is kept, so it covers 8 to 15 in both directions.
        ASSERT_TRUE(saved->Save(8, 8, 8, 8));
        d.SetClearColour({0, 0, 1, 1});
        d.Clear(kClearColour);
        ASSERT_TRUE(saved->Restore(8, 8, 8, 8, 8, 8));
        // Column 10 lies inside the restored rectangle and must be red again. Column 20 lies
        // outside and must keep the later blue, which shows that the restore stayed within its
        // bounds.
        ASSERT_TRUE(d.ReadPixels({10, 10, 1, 1}, &pixel));
        EXPECT_EQ(pixel & 0xFFFFFF, 0xFF0000u);
        ASSERT_TRUE(d.ReadPixels({20, 10, 1, 1}, &pixel));
        EXPECT_EQ(pixel & 0xFFFFFF, 0x0000FFu);
        saved->Release();
    }
}

// The strip needs 1024 x 256 and the square 512 x 512, and both use one surface. If the surface
// simply took the strip's size, half of the square's rows would have nothing to be copied from.
TEST(MesaTextures, AWideRequestDoesNotShortenTheCachedSurfaceASquareTextureCopiesFrom)
{
    MesaTextures m;
    ASSERT_TRUE(m.Open());
    DisplayOpenGL& d = *m.display;
    auto square = NewGLTexture(&d);
    ASSERT_TRUE(square->Create(GLTargetDescription(512, 3, true)));
    TextureDescription wide = GLTargetDescription(256, 3, true);
    wide.size = {1024, 256};
    auto strip = NewGLTexture(&d);
    ASSERT_TRUE(strip->Create(wide));
    ASSERT_EQ(strip->GetPBuffer(), square->GetPBuffer());
    d.SetRenderTarget(square.get(), 0);
    d.SetViewport({0, 0, 512, 512});
    d.SetScissorCached({0, 0, 512, 512}); // the surface's context starts with the window's rectangle
    d.SetClearColour({0, 1, 0, 1});
    d.Clear(kClearColour | kClearDepth);
    d.SetRenderTarget(nullptr, 0);
    const std::vector<uint8_t> texels = ReadLevel(*square, 0);
    ASSERT_EQ(texels.size(), size_t(512) * 512 * 4);
    // Every row, the top ones included, was drawn through the surface.
    for (int row : {0, 255, 256, 511})
        EXPECT_TRUE(AllTexels({texels.begin() + row * 2048, texels.begin() + (row + 1) * 2048}, {0, 255, 0, 255}))
            << "row " << row;
    EXPECT_EQ(GL::glGetError(), GL::GL_NO_ERROR);
}

TEST(MesaTextures, DriverCompressionMakesBlocksThatUpload)
{
    MesaTextures m;
    ASSERT_TRUE(m.Open());
    auto magenta = GLTextureImage(4, 4, {255, 0, 255, 255});
    PixelBuffer* blocks = nullptr;
    EXPECT_FALSE(m.display->ConvertTextureImage(&blocks, *magenta, kTexBGRA8888, kTexBGRA8888)); // not compressed
    ASSERT_TRUE(m.display->ConvertTextureImage(&blocks, *magenta, kTexDXT1Alpha, kTexBGRA8888));
    // The converted image belongs to the caller, so it is taken over here and deleted at the end
    // of the test.
    std::unique_ptr<PixelBuffer> owned(blocks);
    // DXT1 stores 4 x 4 texels in one block of 8 bytes, and this image is exactly one block.
    EXPECT_EQ(blocks->GetDataSize(), 8);
    auto t = NewGLTexture(m.display);
    ASSERT_TRUE(t->Create(GLTextureDescription(4, 4, kTexDXT1Alpha)));
    ASSERT_TRUE(t->Upload(0, kTexDXT1Alpha, *blocks, 0));
    EXPECT_TRUE(AllTexels(ReadLevel(*t, 0), {255, 0, 255, 255}));
    // A rectangle of a compressed texture is refused even when it covers the whole level and the
    // data has the right length.
    EXPECT_FALSE(t->UpdateRegion(0, {0, 0, 4, 4}, kTexDXT1Alpha, *blocks, 0));
    const TextureStatistics& statistics = Display::GetTextureStatistics();
    EXPECT_GE(statistics.frame[0], 1u);
}

TEST(MesaTextures, SetUpsReadFromTextDrawTheirCombine)
{
    MesaTextures m;
    ASSERT_TRUE(m.Open());
    DisplayOpenGL& d = *m.display;
    QovTest::TempFolder folder;
    // The texture is 204, 102, 51, the vertex colour 255, 128, 128 and the constant 64, 128, 191.
    // Modulating gives 102 * 128 / 255 = 51 for green. Adding stops at 255. Interpolating weighs
    // by the constant: red is 204 * 0.25 + 255 * 0.75 = 242. The dot product is about 4 * (0.8 -
    // 0.5) * (1 - 0.5) = 0.6, or 152 in each channel.
    struct Case
    {
        const char* lines;
        int r, g, b;
    } cases[] = {
        {"COLOR MODULATE TEX COLOR PRIM COLOR\n", 204, 51, 26},
        {"color add tex color prim color\n", 255, 230, 179},
        {"COLOR INTERPOLATE TEX COLOR PRIM COLOR CONST COLOR\nNOT A STAGE\n", 242, 115, 70},
        {"COLOR DOT3_RGB TEX COLOR PRIM COLOR", 152, 152, 152},
    };
    auto texture = NewGLTexture(&d);
    ASSERT_TRUE(texture->Create(GLTextureDescription(2, 2, kTexBGRA8888)));
    ASSERT_TRUE(texture->Upload(0, kTexBGRA8888, *GLTextureImage(2, 2, {204, 102, 51, 255}), 0));
    d.SetViewport({0, 0, 64, 32});
    // One unit is one pixel of the 64 x 32 window, so the two triangles below cover it completely.
    d.SetOrthographic(0, 64, 0, 32, -1, 1);
    d.ResetWorldMatrix();
    d.SetCullMode(0);
    d.EnableLighting(false);
    d.EnableDepthTest(false);
    d.EnableTexture(true);
    // The vertices are handed over as raw memory, so the order and sizes of these fields must
    // match the vertex layout requested in the draw call.
    struct Vertex
    {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    const uint32_t primary = d.PackColour({1.0f, 128 / 255.0f, 128 / 255.0f, 1});
    const Vertex square[6] = {{0, 0, 0, primary, 0, 0},   {64, 0, 0, primary, 1, 0},  {64, 32, 0, primary, 1, 1},
                              {0, 0, 0, primary, 0, 0},   {64, 32, 0, primary, 1, 1}, {0, 32, 0, primary, 0, 1}};
    for (const Case& c : cases)
    {
        folder.Write("setup.txt", c.lines);
        File file;
        ASSERT_EQ(file.Open(folder.Path("setup.txt").c_str(), kFileReadPlain), 0);
        TexEnv* env = d.LoadTexEnv(&file);
        ASSERT_TRUE(env);
        // One stage each time shows that lower-case words are accepted, that the line which is no
        // stage is skipped and that the last line needs no line end.
        EXPECT_EQ(env->GetStages().size(), 1u) << c.lines;
        d.SetTexEnvColour(0, {0.25f, 0.5f, 0.75f, 1});
        for (int pass = 0; pass < 2; ++pass) // compiled, then replayed
        {
            d.SetClearColour({0, 0, 0, 1});
            d.Clear(kClearColour);
            ASSERT_TRUE(texture->Bind(0));
            d.ApplyTexEnv(env);
            d.DrawThroughVertexType(18, 3, 2, square, 6);
            uint32_t pixel = 0;
            ASSERT_TRUE(d.ReadPixels({32, 16, 1, 1}, &pixel));
            // A tolerance of 3 leaves room for the rounding of the 8-bit colours before and after
            // the combine.
            EXPECT_NEAR(int(pixel >> 16 & 0xFF), c.r, 3) << c.lines << " pass " << pass;
            EXPECT_NEAR(int(pixel >> 8 & 0xFF), c.g, 3) << c.lines << " pass " << pass;
            EXPECT_NEAR(int(pixel & 0xFF), c.b, 3) << c.lines << " pass " << pass;
        }
        EXPECT_NE(env->GetCompiled(), 0u);
        d.FreeTexEnv(env);
        // Returns the unit to plain modulation once the set-up is freed, so the next one starts
        // from a known state.
        d.ApplyTexEnv(nullptr);
    }
}

TEST(OpenGLTextures, TexturesOutlivingTheDisplayLetGoOfIt)
{
    // Held by pointer so that the display can be destroyed while the textures are still in scope.
    auto d = std::make_unique<QovTest::ScriptedDisplay>();
    d->driver.extensions = kFramebufferDriver;
    ASSERT_TRUE(d->Open());
    auto plain = NewGLTexture(d->display);
    auto target = NewGLTexture(d->display);
    ASSERT_TRUE(plain->Create(GLTextureDescription(2, 2, kTexBGRA8888)));
    // A cached target that is also the current one when the display goes, so its surface has both
    // the cache and the display to be detached from.
    ASSERT_TRUE(target->Create(GLTargetDescription(16, 3, true)));
    (*d)->SetRenderTarget(target.get(), 0);
    d.reset(); // the display and its driver go first
    auto image = GLTextureImage(2, 2, {1, 2, 3, 4});
    // The texture objects stay valid but have no display to work with, so their operations fail or
    // give null instead of reaching into the destroyed one. Their own release at the end of the
    // test must work in that state too.
    EXPECT_FALSE(plain->Upload(0, kTexBGRA8888, *image, 0));
    EXPECT_FALSE(plain->Bind(0));
    EXPECT_EQ(plain->Clone(), nullptr);
    EXPECT_EQ(target->GetPBuffer(), nullptr);
}

TEST(MesaTextures, CubeFacesAreDrawnIntoOneByOne)
{
    for (const char* options : {"", " -noRenderTexture"})
    {
        MesaTextures m;
        m.core->options->Parse(options);
        ASSERT_TRUE(m.Open());
        DisplayOpenGL& d = *m.display;
        auto cube = NewGLTexture(&d);
        TextureDescription description = GLTargetDescription(8, 1, false);
        description.dimension = 1;
        description.depth = 6;
        description.renderTarget.useWindowFormat = 1; // drawn with the window's context
        ASSERT_TRUE(cube->Create(description));
        const Colour colours[2] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
        for (int face : {2, 5})
        {
            // The second round switches between faces of one texture. In copy mode face 2 must be
            // copied before face 5 is drawn, although the texture stays the same.
            d.SetRenderTarget(cube.get(), face);
            ASSERT_EQ(d.GetGLContext(), d.GetWindowGLContext());
            d.SetViewport({0, 0, 8, 8});
            // The comparison serves as the index: face 2 gives 0 and red, face 5 gives 1 and blue.
            d.SetClearColour(colours[face == 5]);
            d.Clear(kClearColour);
        }
        d.SetRenderTarget(nullptr, 0);
        EXPECT_TRUE(AllTexels(ReadLevel(*cube, 0, 2), {255, 0, 0, 255})) << options;
        EXPECT_TRUE(AllTexels(ReadLevel(*cube, 0, 5), {0, 0, 255, 255})) << options;
        // Face 0 was never drawn into. Red there would mean that face 2's drawing went to the
        // first face.
        EXPECT_FALSE(AllTexels(ReadLevel(*cube, 0, 0), {255, 0, 0, 255})) << options;
    }
}

TEST(OpenGLTextures, AnImageWithoutPixelsGivesStorageOnly)
{
    // The haze's frame copy: the level gets its storage and no contents; the frame is copied into it later.
    QovTest::ScriptedDisplay d;
    d.driver.extensions = kFramebufferDriver;
    ASSERT_TRUE(d.Open());
    auto t = NewGLTexture(d.display);
    ASSERT_TRUE(t->Create(GLTextureDescription(16, 8, kTexBGRA8888)));
    PixelBuffer storage;
    // The image has a size but no pixel memory, and that is how the upload learns that only
    // storage is wanted.
    ASSERT_TRUE(storage.Create({16, 8}, 0, PixelBuffer::kNoMemory, PixelBuffer::kNoPixelMemory, 0));
    d.driver.ClearCalls();
    EXPECT_TRUE(t->Upload(0, kTexBGRA8888, storage, 0));
    const std::vector<std::string> images = d.driver.CallsStartingWith("glTexImage2D(GL_TEXTURE_2D, 0, ");
    ASSERT_EQ(images.size(), 1u);
    // The width and height must still reach the driver, while the last argument, the pixel
    // pointer, is null. GL then allocates the level and leaves its contents undefined.
    EXPECT_NE(images[0].find(", 16, 8, "), std::string::npos) << images[0];
    EXPECT_NE(images[0].find(", null)"), std::string::npos) << images[0];
    // A block-compressed level cannot be stored empty through this call: refused, nothing sent.
    auto blocks = NewGLTexture(d.display);
    // A driver may not offer compressed textures at all. Create then fails and there is nothing to
    // check.
    if (blocks->Create(GLTextureDescription(16, 8, kTexDXT1)))
    {
        d.driver.ClearCalls();
        EXPECT_FALSE(blocks->Upload(0, kTexDXT1, storage, 0));
        EXPECT_TRUE(d.driver.CallsStartingWith("glCompressedTexImage2DARB").empty());
    }
}
