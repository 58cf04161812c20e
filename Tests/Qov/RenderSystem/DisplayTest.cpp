/*
 * These tests drive a display that works without a window and compare what it computes, counts and
 * stores with fixed numbers. Most get an opened display from a helper object, while the window
 * test goes through the steps by hand: initialise against an application core, open with options,
 * draw, grab, release. Draw calls add to running statistics that become readable as a finished
 * frame at the next present. The display selector is tested apart from any display, by feeding it
 * option strings and lists of modes or formats and reading its choice. Texture combine operations
 * are likewise built directly, from text or from argument arrays.
 */
#include "RenderTestSupport.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/RenderSystem/DisplaySelector.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/TexCombineOp.h"
#include "Qov/RenderSystem/VertexBufferManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Qov;

// A packed colour has red in the lowest byte and alpha in the highest. Each channel is clamped to
// 0..1, multiplied by 255 and cut, not rounded: 1.2 becomes 0xFF, and 0.5 gives 127.5 and so 0x7F.
TEST(DisplayColour, PackAndUnpackAreAbgrWithTruncationAndClamping)
{
    QovTest::OpenedDisplay d;
    EXPECT_EQ(d->PackColour({1.2f, 0.5f, 0, 1}), 0xFF007FFFu);
    EXPECT_EQ(d->PackColour({-1, 0, 1, 0}), 0x00FF0000u);
    Colour c;
    d->UnpackColour(c, 0x80FF0000u);
    EXPECT_FLOAT_EQ(c.r, 0);
    EXPECT_FLOAT_EQ(c.g, 0);
    EXPECT_FLOAT_EQ(c.b, 1.0f);
    // 0x80 is 128, and 128 / 255 is about 0.50196, so packing and unpacking do not return exactly
    // one half; hence the tolerance.
    EXPECT_NEAR(c.a, 0.502f, 0.001f);
    Colour many[2] = {{1, 0, 0, 1}, {0, 1, 0, 0}};
    uint32_t packed[2] = {};
    d->PackColours(many, packed, 2);
    EXPECT_EQ(packed[0], 0xFF0000FFu);
    EXPECT_EQ(packed[1], 0x0000FF00u);
}

TEST(DisplayStatistics, DrawsAreCountedByKindAndSizeAndRolledAtPresent)
{
    QovTest::OpenedDisplay d;
    // Closes the frame that opening the display began, so that the draws below are counted in a
    // frame of their own.
    d->Present(0.0f);
    EXPECT_EQ(d->GetFrameStatistics().smallestDraw, 0xFFFFFFFFu); // a frame without draws
    // The five draws cover each counter: data from client memory counts as dynamic (99 + 500),
    // data wholly in buffers or prepared as static (100 + 499), and DrawIndexedBuffer as mixed
    // (7). The sizes sit on the class borders: 99 and 7 fall under 100, 100 and 499 in the middle
    // class, and 500 in neither.
    d->DrawArrays({nullptr, 3, 99, nullptr, 0});
    d->DrawIndexed({nullptr, 3, 100});
    d->DrawIndexedClient({nullptr, 3, 500});
    d->DrawIndexedBuffer({nullptr, 3, 7});
    d->DrawPrepared(3, 499);
    d->Present(0.25f);
    const FrameStatistics& s = d->GetFrameStatistics();
    EXPECT_EQ(s.staticPrimitives, 100u + 499u);
    EXPECT_EQ(s.staticDraws, 2u);
    EXPECT_EQ(s.dynamicPrimitives, 99u + 500u);
    EXPECT_EQ(s.dynamicDraws, 2u);
    EXPECT_EQ(s.mixedPrimitives, 7u);
    EXPECT_EQ(s.mixedDraws, 1u);
    EXPECT_EQ(s.drawsUnder100, 2u);
    EXPECT_EQ(s.draws100To499, 2u);
    EXPECT_EQ(s.largestDraw, 500u);
    EXPECT_EQ(s.smallestDraw, 7u);
    float dt = 0;
    // The frame time is kept as the raw bits of a float in an integer field, so it has to be
    // copied back bytewise; a numeric conversion would give a different value. 0.25 has an exact
    // binary form, which allows the exact comparison.
    std::memcpy(&dt, &s.frameTimeBits, sizeof dt);
    EXPECT_EQ(dt, 0.25f);
    // Present moves the running counts into the finished frame and starts again from zero, so the
    // two getters differ right after it.
    EXPECT_EQ(d->GetCurrentStatistics().staticDraws, 0u);
}

TEST(DisplayNull, OpensWithoutAWindowAtTheChosenSizeAndGrabsTheClearColour)
{
    AppCore core(nullptr, "", nullptr, "test");
    Options options;
    // The capability number is a bit mask: 5 is binary 101, so capabilities 0 and 2 are present
    // and 1 is not.
    QovTest::ParseOptions(options, "Width=16 Height=8 NullRenderCapabilities=5");
    auto* display = new DisplayNull();
    // The null display reports itself as unsupported, yet initialises and opens when it is created
    // directly.
    EXPECT_FALSE(display->IsSupported(&core));
    ASSERT_TRUE(display->Initialise(&core));
    EXPECT_EQ(core.hostWindow, display->GetHostWindow());
    ASSERT_TRUE(display->Open(&options));
    EXPECT_FALSE(display->GetHostWindow()->Exists());
    EXPECT_EQ(display->GetWidth(), 16);
    EXPECT_EQ(display->GetHeight(), 8);
    EXPECT_TRUE(display->HasCapability(0));
    EXPECT_FALSE(display->HasCapability(1));
    EXPECT_TRUE(display->HasCapability(2));
    EXPECT_NE(display->GetVertexType(17), nullptr);
    EXPECT_TRUE(display->Present(0.016f));
    display->SetClearColour({1, 0.5f, 0, 1});
    display->Clear(kClearColour | kClearDepth);
    PixelBuffer* image = display->GrabScreen();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetFormat(), PixelBuffer::kARGB);
    EXPECT_EQ(image->GetWidth(), 16);
    EXPECT_EQ(image->GetHeight(), 8);
    // The last pixel of the 16 by 8 image is read to show that the clear colour fills all of it.
    // The image is ARGB, so red 1 and green 0.5 give FF and 7F after the alpha byte, the reverse
    // of the byte order PackColour uses.
    EXPECT_EQ(image->GetPixel({15, 7}), 0xFFFF7F00u);
    // The grabbed image belongs to the caller. The display is released separately and must take
    // its host window out of the core.
    delete image;
    display->Release();
    EXPECT_EQ(core.hostWindow, nullptr);
}

TEST(DisplayNull, BuffersAndTexturesLiveInMemory)
{
    QovTest::OpenedDisplay d;
    StaticVertexBuffer* vb = d->AllocateVertexBuffer(4, 12);
    ASSERT_NE(vb, nullptr);
    float data[12] = {1, 2, 3};
    // Starts at a value other than the expected one, so that the check for 0 proves the call wrote
    // it.
    int out = 1;
    EXPECT_TRUE(d->GetVertexBufferManager()->SetVertices(nullptr, vb, data, 4, true, out, false));
    EXPECT_EQ(out, 0);
    // Five vertices do not fit a buffer made for four. The refusal also matters for the source,
    // since five records of 12 bytes need 60 bytes and the array holds 48.
    EXPECT_FALSE(d->GetVertexBufferManager()->SetVertices(nullptr, vb, data, 5, true, out, false));
    EXPECT_EQ(reinterpret_cast<const float*>(SystemMemoryVertexBufferManager::DataOf(vb))[2], 3.0f);
    // The byte size, 0x7FFFFFFF * 64, does not fit in 32 bits. The allocation must fail rather
    // than wrap round to a small buffer.
    EXPECT_EQ(d->AllocateVertexBuffer(0x7FFFFFFF, 64), nullptr);
    // Takes the address of the pointer so that it can null it, leaving the caller no stale buffer.
    d->FreeVertexBuffer(&vb);
    EXPECT_EQ(vb, nullptr);

    // The display's textures keep their pixels in memory (their calls are tested with the texture objects).
    DisplayTexture* texture = d->CreateTexture();
    EXPECT_NE(dynamic_cast<MemoryTexture*>(texture), nullptr);
    texture->Release();
    EXPECT_EQ(DisplayTexture::LevelCount(1, 1), 1);
    // The larger side decides: 256 is halved eight times to reach 1, which makes nine levels with
    // the full-sized one, whatever the shorter side does.
    EXPECT_EQ(DisplayTexture::LevelCount(256, 3), 9);
}

TEST(TexCombineOp, ParsesOperationsArgumentsAndStages)
{
    TexCombineOp op;
    // Keywords are matched without regard to case, and a carriage return left at the end of a line
    // is tolerated. Each argument is a source followed by an operand, with an optional MINUS that
    // selects one minus the value.
    ASSERT_TRUE(op.Parse("color modulate TEX COLOR PREV COLOR\r"));
    EXPECT_EQ(op.result, TexCombineOp::kColour);
    EXPECT_EQ(op.operation, 1);
    EXPECT_EQ(op.GetArgCount(), 2);
    EXPECT_EQ(op.GetSource(0), 2);
    EXPECT_EQ(op.GetSource(1), 0);
    EXPECT_FALSE(op.IsOneMinus(1));
    ASSERT_TRUE(op.Parse("ALPHA REPLACE TEX ALPHA MINUS"));
    EXPECT_EQ(op.GetArgCount(), 1);
    EXPECT_TRUE(op.IsOneMinus(0));
    EXPECT_EQ(op.GetOperand(0), 1);
    ASSERT_TRUE(op.Parse("STAGE 2"));
    EXPECT_EQ(op.GetStage(), 2);
    ASSERT_TRUE(op.Parse("COLOR ADD_SIGNED CONST COLOR PRIM ALPHA MINUS"));
    EXPECT_EQ(op.operation, 3);
    // The rejected lines cover blank and comment input, too few arguments, a trailing source
    // without operand, a comment sign in place of a source, unknown keywords and a stage that is
    // no number.
    for (const char* bad : {"", "# comment", "COLOR", "COLOR MODULATE TEX COLOR", "COLOR REPLACE TEX COLOR PREV",
                            "COLOR REPLACE # COLOR", "RESULT REPLACE TEX COLOR", "STAGE x", "COLOR_REPLACE TEX"})
        EXPECT_FALSE(op.Parse(bad)) << bad;
}

TEST(TexCombineOp, BuiltFromArgumentsTakesWhatTheOperationNeeds)
{
    TexCombineArg args[4] = {{2, 0, 0}, {0, 0, 0}, {1, 3, 3}, {3, 0, 0}};
    // Operation 1 needs two arguments, so the third entry of the array is not read and operand 3,
    // meaning none, stays in its slot.
    TexCombineOp modulate(1, 0, 1, args);
    EXPECT_EQ(modulate.result, 0);
    EXPECT_EQ(modulate.args[1].operand, 0);
    EXPECT_EQ(modulate.args[2].operand, 3); // not taken
    // Operation 6 needs three arguments and the third one lacks an operand, so the whole operation
    // is refused: the result is kNone, and the second argument reads 3 although it was passed with
    // 0.
    TexCombineOp interpolate(0, 1, 6, args); // third argument has no operand
    EXPECT_EQ(interpolate.result, TexCombineOp::kNone);
    EXPECT_EQ(interpolate.args[1].operand, 3);
    EXPECT_EQ(interpolate.argCount, 3);
}

namespace
{
    // The 16-bit mode comes first and 1024 by 768 at 32 bits appears with two frequencies, so a
    // choice by list order would differ from a choice by depth or frequency.
    struct Modes
    {
        std::vector<DisplayMode> modes{{1024, 768, 16, 60}, {1024, 768, 32, 60}, {1024, 768, 32, 85}, {800, 600, 32, 60}};
    };
    DisplaySelector* NewSelector() { return new DisplaySelector(); }
}

TEST(DisplaySelector, SizeStateAndWindowPlacement)
{
    DisplaySelector* s = NewSelector();
    // A bare number picks a preset size, and 640 by 480 applies without one. Width and Height each
    // replace one side and leave the other: "1600 Width=800" keeps the preset's 1200.
    struct SizeCase
    {
        const char* options;
        int32_t width, height;
    } sizes[] = {{"", 640, 480}, {"1024 1600", 1600, 1200}, {"1600 Width=800", 800, 1200}, {"320 Height=10", 320, 10}};
    for (const SizeCase& c : sizes)
    {
        Options o;
        QovTest::ParseOptions(o, c.options);
        int32_t w = 0, h = 0;
        s->ChooseSize(&o, w, h);
        EXPECT_EQ(w, c.width) << c.options;
        EXPECT_EQ(h, c.height) << c.options;
    }
    // State 0 is a window smaller than the desktop, 1 a window that fills it exactly, and 2 full
    // screen. A 15-bit desktop forces 2 even when a window was asked for.
    struct StateCase
    {
        const char* options;
        DisplayMode desktop;
        int32_t state;
    } states[] = {
        {"1024 Windowed", {1024, 768, 32, 0}, 1}, {"1024 Windowed", {1280, 1024, 32, 0}, 0},
        {"1024", {800, 600, 16, 0}, 2},           {"1024 Windowed", {1280, 1024, 15, 0}, 2},
        {"Fullscreen", {1920, 1200, 32, 0}, 2},
    };
    for (const StateCase& c : states)
    {
        Options o;
        QovTest::ParseOptions(o, c.options);
        int32_t state = -1;
        s->ChooseWindowState(&o, nullptr, c.desktop, state);
        EXPECT_EQ(state, c.state) << c.options;
    }
    // Naming one coordinate sets the other to 0 instead of leaving it to the system. The centred
    // case gives (1280 - 640) / 2 = 320 and (600 - 480) / 2 = 60, and a window larger than the
    // desktop is cut to 1280 by 600.
    struct RectCase
    {
        const char* options;
        DisplayRect rect;
    } rects[] = {
        {"WindowPosX=10", {10, 0, 640, 480}},
        {"", {DisplaySelector::kSystemPlaced, DisplaySelector::kSystemPlaced, 640, 480}},
        {"WindowHorizontalCentered", {320, 60, 640, 480}},
        {"1920", {DisplaySelector::kSystemPlaced, DisplaySelector::kSystemPlaced, 1280, 600}},
    };
    for (const RectCase& c : rects)
    {
        Options o;
        QovTest::ParseOptions(o, c.options);
        DisplayRect r;
        s->ChooseWindowRect(&o, nullptr, {1280, 600, 32, 0}, r);
        EXPECT_EQ(r, c.rect) << c.options;
    }
    s->Release();
}

TEST(DisplaySelector, ModeAndPixelFormatChoice)
{
    DisplaySelector* s = NewSelector();
    Modes m;
    // Without a Frequency option the mode comes back with frequency 0 instead of the 60 or 85 of
    // the list entry. A frequency that is asked for must match exactly, so 75 finds nothing.
    struct ModeCase
    {
        const char* options;
        bool found;
        DisplayMode mode;
    } modes[] = {
        {"1024", true, {1024, 768, 32, 0}},
        {"1024 ColorBits=16", true, {1024, 768, 16, 0}},
        {"1024 Frequency=85", true, {1024, 768, 32, 85}},
        {"1024 Frequency=75", false, {}},
        {"640", false, {}},
    };
    for (const ModeCase& c : modes)
    {
        Options o;
        QovTest::ParseOptions(o, c.options);
        DisplayMode mode;
        ASSERT_EQ(s->ChooseDisplayMode(&o, m.modes, mode), c.found) << c.options;
        if (c.found)
        {
            EXPECT_EQ(mode, c.mode) << c.options;
        }
    }
    std::vector<DisplayPixelFormat> formats = {
        {1, 0, 32, 24, 8, 8, 0, 1}, // secondary class
        {2, 0, 16, 16, 0, 0, 0, 0},
        {3, 0, 32, 24, 8, 8, 0, 0},
        {4, 0, 32, 24, 8, 8, 4, 0}, // multisampled
        {5, 0, 32, 0, 0, 8, 0, 0},  // no depth
        {6, 0, 32, 16, 0, 8, 0, 0},
    };
    // Format 1 has the same bits as format 3 and comes first, but its secondary class makes it
    // lose. Asking for 16 depth bits takes the format with exactly 16, not a deeper one.
    // DisableStencil makes the stencil request count for nothing, so the default choice returns.
    struct FormatCase
    {
        const char* options;
        uint32_t chosen;
    } cases[] = {
        {"", 3},
        {"multiSample=4", 4},
        {"ColorBits=16", 2},
        {"DepthBits=16", 6},
        {"StencilBits=16", 0},
        {"StencilBits=16 DisableStencil", 3},
    };
    for (const FormatCase& c : cases)
    {
        Options o;
        QovTest::ParseOptions(o, c.options);
        DisplayPixelFormat f;
        bool found = s->ChoosePixelFormat(&o, formats, f);
        // 0 stands for "nothing found", which is unambiguous because the formats in the list are
        // numbered from 1.
        EXPECT_EQ(found ? f.driverFormat : 0u, c.chosen) << c.options;
    }
    s->Release();
}

TEST(DisplayNull, PrepareDrawWantsASourcePerStreamOfTheType)
{
    QovTest::OpenedDisplay d;
    VertexType* split = d->GetVertexType(94);   // three streams
    ASSERT_NE(split, nullptr);
    VertexSource sources[3];
    // A type split over three streams needs three sources: two are refused, and so is a null array
    // even with the right count.
    EXPECT_FALSE(d->PrepareDraw(split, sources, 2, 4, nullptr, nullptr, 0, 0));
    EXPECT_FALSE(d->PrepareDraw(split, nullptr, 3, 4, nullptr, nullptr, 0, 0));
    EXPECT_TRUE(d->PrepareDraw(split, sources, 3, 4, nullptr, nullptr, 0, 0));
    EXPECT_TRUE(d->EndPreparedDraws());
}
