// Water animations: the frame clock, the ocean spectrum and its frames, the choppy displacements, the tileable
// noise and the bump textures made from them.
#include "Qov/Render3DCore/SceneTestSupport.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/Water/WaterAnimation.h"
#include "Qov/Water/WaterAnimationFFT.h"
#include "Qov/Water/WaterAnimationPN.h"
#include "Qov/Water/WaterConfig.h"
#include "Qov/Water/WaterTextureAnimation.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "WaterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Qov;

namespace
{
    // Takes over the one reference the caller holds and gives it back at the end of the scope,
    // also when an assertion leaves the test early. Null is allowed. It must not be copied, since
    // both copies would release the same object.
    template <class T>
    struct Held
    {
        T* p;
        explicit Held(T* animation) : p(animation) {}
        ~Held()
        {
            if (p)
                p->Release();
        }
        T* operator->() const { return p; }
    };

    // The seed is fixed so that the frames repeat from run to run. The maximum height keeps its
    // default, which the tests below expect to be 3.
    WaterAnimationSettings Ocean(int side, int rate, int period)
    {
        WaterAnimationSettings s;
        s.size = {side, side};
        s.sampleRate = rate;
        s.period = period;
        s.worldSize = 100.0f;
        s.wind = {10.0f, 4.0f};
        s.seed = 3;
        return s;
    }

    // Joins the frames from 0 on, row after row, into one list that can be compared whole. The
    // animation must have been initialised, because the frame pointer is used unchecked.
    std::vector<float> AllSamples(WaterAnimation& animation, int frames)
    {
        std::vector<float> out;
        for (int n = 0; n < frames; ++n)
        {
            const WaterGrid<float>* f = animation.GetFrame(n);
            out.insert(out.end(), f->Samples(), f->Samples() + size_t(f->Width()) * f->Height());
        }
        return out;
    }

    // Opens the protected steps of the ocean to the tests.
    class OpenOcean : public WaterAnimationFFT
    {
    public:
        using WaterAnimationFFT::ApplySigns;
        using WaterAnimationFFT::LoopedSpectrum;
        // Gives the grid a size without Init, so that ApplySigns can be tried on a small array
        // made by hand.
        void SetSize(int n)
        {
            m_width = m_height = n;
        }
    };
}

TEST(WaterFrameClock, CountsFramesAndWrapsTheIndex)
{
    // 10 frames a second for 5 s make 50 frames. At 2.34 s the clock stands at 23.4, so frame 23;
    // at 5.05 s it stands at 50.5, which wraps to frame 0 and a fraction of 0.5.
    WaterFrameClock clock(10, 5);
    EXPECT_EQ(clock.frameCount, 50);
    clock.Advance(2.34f);
    EXPECT_EQ(clock.currentFrame, 23);
    clock.Advance(5.05f - 2.34f);
    EXPECT_EQ(clock.currentFrame, 0);
    EXPECT_NEAR(clock.fraction, 0.5f, 1e-4f);
    // 1000 s are 200 whole periods, so the clock comes back to the same frame.
    clock.Advance(1000.0f);
    EXPECT_EQ(clock.currentFrame, 0);

    // A rate or period that is zero or negative gives no frames, and the clock must then stay at 0
    // and not divide by the empty count. The loop takes copies because Advance changes them.
    for (WaterFrameClock stopped : {WaterFrameClock(0, 5), WaterFrameClock(10, 0), WaterFrameClock(-3, 2)})
    {
        stopped.Advance(1.7f);
        EXPECT_EQ(stopped.frameCount, 0);
        EXPECT_EQ(stopped.currentFrame, 0);
        EXPECT_EQ(stopped.fraction, 0.0f);
    }
}

TEST(WaterAnimationPlugins, AreCreatedByNameInTheirGroup)
{
    WaterTest::RegisterAnimations();
    for (const char* name : {"WaterAnimationFFT", "WaterAnimationFFTChoppy", "WaterAnimationPN"})
    {
        Held<WaterAnimation> animation(WaterAnimation::Create(name));
        EXPECT_NE(animation.p, nullptr) << name;
    }
    // An unknown name gives null, and so does the name of something that is not an animation.
    EXPECT_EQ(WaterAnimation::Create("WaterAnimationWobble"), nullptr);
    EXPECT_EQ(WaterAnimation::Create("WaterManagerGeneric"), nullptr);
}

TEST(WaterOcean, TheGeneratorAndTheSpectrumMatchValuesWorkedOutByHand)
{
    // Seed 0: the first pair of draws falls outside the unit circle, the second gives these.
    WaterGaussianReset();
    WaterRandom().Seed(0);
    EXPECT_NEAR(WaterGaussian(0.0f, 1.0f), 0.211889f, 1e-5f);
    EXPECT_NEAR(WaterGaussian(0.0f, 1.0f), -0.608737f, 1e-5f) << "the kept spare comes next";
    // No reset is needed here, as the second call used up the spare. This call leaves a new one,
    // which the reset below throws away before the ocean draws its own numbers.
    WaterRandom().Seed(0);
    EXPECT_NEAR(WaterGaussian(2.0f, 3.0f), 2.0f + 3.0f * 0.211889f, 1e-4f);
    WaterGaussianReset();

    Held<OpenOcean> ocean(new OpenOcean());
    WaterAnimationSettings s = Ocean(8, 1, 1);
    s.wind = {10.0f, 0.0f};
    s.worldSize = 100.0f;
    WaterFrameClock clock(1, 1);
    // Phillips and WaveVector use the wind and the world size, which reach the ocean through Init.
    // One frame is enough, as no frame is looked at.
    ASSERT_TRUE(ocean->Init(clock, s.size, s));
    // A = 0.001, wind 10 along x: Lw = 100 / 9.81.
    EXPECT_NEAR(ocean->Phillips({0.1f, 0.0f}), 3.8191938f, 3.8191938f * 1e-4f);
    EXPECT_NEAR(ocean->Phillips({0.3f, 0.4f}), 0.0055169477f, 0.0055169477f * 1e-4f);
    // A wave vector this short must give exactly zero.
    EXPECT_EQ(ocean->Phillips({0.005f, 0.005f}), 0.0f);
    // Cell (0, 0) of an 8 x 8 grid over 100 units: k = (-4, 4) x 2 pi / 100.
    EXPECT_NEAR(ocean->WaveVector(0, 0).x, -4 * 0.06283185f, 1e-6f);
    EXPECT_NEAR(ocean->WaveVector(0, 0).y, 4 * 0.06283185f, 1e-6f);
    EXPECT_EQ(ocean->WaveVector(4, 4).x, 0.0f);

    // The wind blows along x, so the vector (0.3, 0.4) has a cosine of 0.6 to it, between 0.5 and
    // 0.7, and is doubled. The vector (-0.1, 0) runs against the wind with a cosine of -1, below
    // -0.5, and keeps a quarter.
    s.acrossCosMin = 0.5f;
    s.acrossCosMax = 0.7f;
    s.acrossRatio = 2.0f;
    s.oppositeCos = -0.5f;
    s.oppositeRatio = 0.25f;
    Held<OpenOcean> shaped(new OpenOcean());
    ASSERT_TRUE(shaped->Init(clock, s.size, s));
    EXPECT_NEAR(shaped->Phillips({0.3f, 0.4f}), 2.0f * 0.0055169477f, 2.0f * 0.0055169477f * 1e-4f);
    EXPECT_NEAR(shaped->Phillips({-0.1f, 0.0f}), 0.25f * 3.8191938f, 3.8191938f * 1e-4f);
}

TEST(WaterOcean, TheSignPatternAlternatesLikeACheckerboard)
{
    Held<OpenOcean> ocean(new OpenOcean());
    ocean->SetSize(2);
    WaterComplex values[4] = {{1, 5}, {1, 5}, {1, 5}, {1, 5}};
    // Cells lie row after row, so index 2 is column 0 of row 1. The real part changes its sign
    // where column plus row is even.
    ocean->ApplySigns(values);
    EXPECT_EQ(values[0].re, -1.0f); // column 0, row 0
    EXPECT_EQ(values[1].re, 1.0f);  // column 1, row 0
    EXPECT_EQ(values[2].re, 1.0f);  // column 0, row 1
    EXPECT_EQ(values[3].re, -1.0f); // column 1, row 1
    for (const WaterComplex& v : values)
        EXPECT_EQ(v.im, 5.0f) << "imaginary parts are left alone";
}

TEST(WaterOcean, FramesLoopRepeatFromTheSeedAndPeakAtTheMaximumHeight)
{
    WaterFrameClock clock(4, 2);
    WaterAnimationSettings s = Ocean(16, 4, 2);
    s.maxHeight = 2.5f;
    // Both oceans are initialised before either is read. Equal frames therefore need each Init to
    // start the random numbers again from the seed, not go on from where the other stopped.
    Held<OpenOcean> first(new OpenOcean()), second(new OpenOcean());
    ASSERT_TRUE(first->Init(clock, s.size, s));
    ASSERT_TRUE(second->Init(clock, s.size, s));
    const std::vector<float> a = AllSamples(*first.p, 8), b = AllSamples(*second.p, 8);
    EXPECT_EQ(a, b);
    float largest = 0.0f;
    for (float v : a)
        largest = std::fmax(largest, std::fabs(v));
    // The largest height is taken over all 8 frames, not frame by frame: one factor scales the
    // whole loop, so most frames may stay below 2.5.
    EXPECT_NEAR(largest, 2.5f, 1e-5f);
    EXPECT_FLOAT_EQ(first->GetMaxHeight(), 2.5f);

    s.seed = 4;
    Held<OpenOcean> other(new OpenOcean());
    ASSERT_TRUE(other->Init(clock, s.size, s));
    EXPECT_NE(AllSamples(*other.p, 8), a);

    // The loop closes: the spectrum at the period equals the one at 0.
    const float period = 2.0f * s.speed;
    for (int cell = 0; cell < 16; ++cell)
    {
        // Going down one diagonal visits each row and each column of the 16 x 16 grid once. The
        // tolerance grows with the value and has a small floor for values near zero.
        const WaterComplex at0 = first->LoopedSpectrum(cell, 15 - cell, 0.0f);
        const WaterComplex atT = first->LoopedSpectrum(cell, 15 - cell, period);
        EXPECT_NEAR(at0.re, atT.re, 1e-6f + std::fabs(at0.re) * 1e-4f);
        EXPECT_NEAR(at0.im, atT.im, 1e-6f + std::fabs(at0.im) * 1e-4f);
    }
    first->ComputeFrame(0.0f);
    // Output is overwritten by the next ComputeFrame, so the first result is copied before the
    // second is made.
    const std::vector<WaterComplex> start(first->Output(), first->Output() + 256);
    first->ComputeFrame(period);
    for (int q = 0; q < 256; ++q)
        EXPECT_NEAR(first->Output()[q].re, start[size_t(q)].re, 1e-5f + std::fabs(start[size_t(q)].re) * 1e-3f);
}

TEST(WaterOcean, NoWindGivesFlatWaterAndBadGridsAreRefused)
{
    WaterFrameClock clock(2, 2);
    WaterAnimationSettings s = Ocean(8, 2, 2);
    // A wind this weak counts as none. With all heights at 0 there is no largest one to scale by,
    // and the frames must come out as plain zeros, not as NaN.
    s.wind = {0.005f, 0.005f};
    Held<WaterAnimationFFT> calm(new WaterAnimationFFT());
    ASSERT_TRUE(calm->Init(clock, s.size, s));
    EXPECT_EQ(calm->GetMaxHeight(), 0.0f);
    for (float v : AllSamples(*calm.p, 4))
        ASSERT_EQ(v, 0.0f);

    Held<WaterAnimationFFTChoppy> choppy(new WaterAnimationFFTChoppy());
    ASSERT_TRUE(choppy->Init(clock, s.size, s));
    EXPECT_FLOAT_EQ(choppy->GetMaxHeight(), 3.0f) << "the choppy ocean keeps the configured height";
    for (int n = 0; n < 4; ++n)
        for (int q = 0; q < 64; ++q)
        {
            ASSERT_EQ(choppy->GetFrame(n)->Samples()[q], 0.0f);
            ASSERT_EQ(choppy->GetDisplacement(n)->Samples()[q].x, 0.0f);
            ASSERT_EQ(choppy->GetDisplacement(n)->Samples()[q].y, 0.0f);
        }

    // Refused are a grid that is not square, a single cell, a rate of 0, a period of 0, and a loop
    // that is too large: 4096 x 4096 samples in 50 frames are over 800 million heights.
    const struct
    {
        Size size;
        int rate, period;
    } refused[] = {{{16, 8}, 2, 2}, {{1, 1}, 2, 2}, {{8, 8}, 0, 2}, {{8, 8}, 2, 0}, {{4096, 4096}, 10, 5}};
    for (const auto& r : refused)
    {
        WaterFrameClock c(r.rate, r.period);
        // The settings keep a good 8 x 8 size, so for the bad grids the refusal has to come from
        // the size handed to Init.
        WaterAnimationSettings bad = Ocean(8, r.rate, r.period);
        Held<WaterAnimationFFT> plain(new WaterAnimationFFT());
        EXPECT_FALSE(plain->Init(c, r.size, bad)) << r.size.width << "x" << r.size.height;
        Held<WaterAnimationFFTChoppy> rough(new WaterAnimationFFTChoppy());
        EXPECT_FALSE(rough->Init(c, r.size, bad)) << r.size.width << "x" << r.size.height;
    }
}

TEST(WaterOcean, ChoppyHeightsKeepTheirSpectrumValuesAndMoveSideways)
{
    WaterFrameClock clock(2, 1);
    WaterAnimationSettings s = Ocean(16, 2, 1);
    Held<WaterAnimationFFT> plain(new WaterAnimationFFT());
    Held<WaterAnimationFFTChoppy> choppy(new WaterAnimationFFTChoppy());
    ASSERT_TRUE(plain->Init(clock, s.size, s));
    ASSERT_TRUE(choppy->Init(clock, s.size, s));
    // The same spectrum: the plain frames are the choppy heights scaled by one factor.
    const std::vector<float> scaled = AllSamples(*plain.p, 2), raw = AllSamples(*choppy.p, 2);
    float largest = 0.0f;
    for (float v : raw)
        largest = std::fmax(largest, std::fabs(v));
    // Guards the division below and shows that the waves are not simply flat.
    ASSERT_GT(largest, 0.0f);
    for (size_t q = 0; q < raw.size(); ++q)
        EXPECT_NEAR(scaled[q], raw[q] / largest * 3.0f, 1e-4f);
    // The centre cell's wave vector is (0, 0) and has no direction: it must add nothing, not a NaN everywhere.
    float moved = 0.0f;
    for (int n = 0; n < 2; ++n)
        for (int q = 0; q < 256; ++q)
        {
            const Vector2 d = choppy->GetDisplacement(n)->Samples()[q];
            ASSERT_TRUE(std::isfinite(d.x) && std::isfinite(d.y)) << n << " " << q;
            moved = std::fmax(moved, std::fabs(d.x));
        }
    // All displacements at zero would pass the finite check, so at least one must really move.
    EXPECT_GT(moved, 0.0f);
}

TEST(WaterNoise, TilesInBothDirectionsAndLoopsInTime)
{
    WaterTest::RegisterAnimations();
    Held<WaterAnimationPN> a(new WaterAnimationPN()), b(new WaterAnimationPN());
    const PerlinNoise& noise = a->Noise();
    for (float t : {0.0f, 1.3f, 7.7f, 9.99f})
    {
        // The last two arguments are the lengths after which the noise repeats: 10 in x and y, 25
        // in z. Each check compares the two ends of one axis while the other two stand still.
        EXPECT_NEAR(noise.TileableLoop(0.0f, t, 3.0f, 10.0f, 25.0f), noise.TileableLoop(10.0f, t, 3.0f, 10.0f, 25.0f),
                    1e-4f);
        EXPECT_NEAR(noise.TileableLoop(t, 0.0f, 3.0f, 10.0f, 25.0f), noise.TileableLoop(t, 10.0f, 3.0f, 10.0f, 25.0f),
                    1e-4f);
        EXPECT_NEAR(noise.TileableLoop(t, 2.0f, 0.0f, 10.0f, 25.0f), noise.TileableLoop(t, 2.0f, 25.0f, 10.0f, 25.0f),
                    1e-4f);
    }
    bool differ = false;
    for (int i = 0; i < 256 && !differ; ++i)
        differ = a->Noise().Permutation(i) != b->Noise().Permutation(i);
    EXPECT_TRUE(differ) << "the second animation draws on from the same generator";
    // The table goes on past 256 with a copy of its beginning, so an index somewhat above 255
    // finds the same entry as the wrapped one.
    for (int i = 0; i < 258; ++i)
        ASSERT_EQ(noise.Permutation(256 + i), noise.Permutation(i));

    WaterFrameClock clock(2, 3);
    WaterAnimationSettings s;
    // Unlike the ocean, the noise takes a grid that is not square, here 16 x 8.
    ASSERT_TRUE(a->Init(clock, {16, 8}, s));
    EXPECT_EQ(a->GetMaxHeight(), 0.0f);
    // Frame 1 of 6 is z = 25 / 6; sample (column 4, row 2) lies at x = 2.5, y = 2.5.
    EXPECT_NEAR(a->GetFrame(1)->At(4, 2), noise.TileableLoop(2.5f, 2.5f, 25.0f / 6.0f, 10.0f, 25.0f), 1e-5f);
    float largest = 0.0f;
    for (float v : AllSamples(*a.p, 6))
        largest = std::fmax(largest, std::fabs(v));
    // The samples are not flat although GetMaxHeight reported 0, so that 0 must not be read as
    // still water.
    EXPECT_GT(largest, 0.0f);
}

TEST(WaterBumpTextures, EncodeNormalsAndHeightsWithWrappedNeighbours)
{
    WaterGrid<float> flat(8, 4);
    std::vector<uint32_t> words(32);
    WaterTextureAnimation::EncodeFrame(flat, 2.0f, 1.0f, 3.0f, words.data());
    // The word holds the height in its top byte, then the x, y and z of the normal. 127 stands for
    // zero and 254 for one, so flat water points straight up.
    for (uint32_t w : words)
        ASSERT_EQ(w, 127u << 24 | 127u << 16 | 127u << 8 | 254u);
    WaterTextureAnimation::EncodeFrame(flat, 2.0f, 1.0f, 0.0f, words.data());
    EXPECT_EQ(words[0] >> 24, 0u) << "no maximum height, no height channel";

    WaterGrid<float> peak(8, 4);
    peak.At(0, 1) = 2.0f;
    peak.At(5, 3) = -9.0f;
    WaterTextureAnimation::EncodeFrame(peak, 2.0f, 1.5f, 3.0f, words.data());
    // Cells are column + 8 x row. Column 7 is the left neighbour of column 0 by wrapping round, so
    // the peak at (0, 1) must tilt both cells, in opposite directions: their x bytes add up to
    // twice 127.
    const uint32_t right = words[1 + 8], left = words[7 + 8];
    EXPECT_GT(right >> 16 & 0xFF, 127u) << "the slope falls away from the peak";
    EXPECT_EQ((right >> 16 & 0xFF) + (left >> 16 & 0xFF), 254u) << "mirrored across the peak";
    EXPECT_EQ(right & 0xFFFF, left & 0xFFFF);
    // A height of 2 out of 3 gives 85 + 127 = 212.
    EXPECT_EQ(words[0 + 8] >> 24, uint32_t(std::nearbyint(2.0f * 127.5f / 3.0f + 127.0f)));
    // The -9 is held at -3, which gives -127.5 + 127 = -0.5 and ends as 0.
    EXPECT_EQ(words[5 + 24] >> 24, 0u) << "clamped to minus the maximum height";
    // Row 0's upper neighbour is the last row: the trough at (5, 3) tilts (5, 0) as it tilts (5, 2), the other way.
    const uint32_t top = words[5] >> 8 & 0xFF, third = words[5 + 16] >> 8 & 0xFF;
    EXPECT_LT(top, 127u);
    EXPECT_EQ(top + third, 254u);
}

TEST(WaterBumpTextures, BuildsNamedTexturesAndBakedFramesGiveTheSamePictures)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    WaterFrameClock clock(2, 2);
    WaterAnimationSettings s = Ocean(8, 2, 2);
    Held<WaterAnimationFFT> ocean(new WaterAnimationFFT());
    ASSERT_TRUE(ocean->Init(clock, s.size, s));

    WaterTextureAnimation first, second, baked;
    ASSERT_TRUE(first.BuildFromAnimation(stage.kernel.get(), clock, ocean.p, s.worldSize, 1.0f));
    ASSERT_TRUE(second.BuildFromAnimation(stage.kernel.get(), clock, ocean.p, s.worldSize, 1.0f));
    ASSERT_EQ(first.GetTextureCount(), 4);
    // The build number depends on what was built earlier in the process, so it is read from the
    // first name and the second must be one higher. Nothing else may build textures between the
    // two calls.
    int build = 0, frame = 0;
    ASSERT_EQ(std::sscanf(first.GetTexture(3)->GetName().Text(), "WaterBumpTex%d_%d", &build, &frame), 2);
    EXPECT_EQ(frame, 3);
    EXPECT_EQ(std::string(second.GetTexture(3)->GetName().Text()),
              "WaterBumpTex" + std::to_string(build + 1) + "_3");
    // 100 units of world over 8 samples give 12.5 between neighbours.
    EXPECT_FLOAT_EQ(first.GetSpacing(), 100.0f / 8.0f);

    // Baked into a "WANI" file and read back, the words make the same textures.
    std::unique_ptr<uint32_t[]> words = baked.BakeFrames(4, ocean.p, s.worldSize, 1.0f);
    QovTest::TempFolder folder;
    folder.Write("ocean.wani", WaterTest::WaniBytes(s, words.get(), 4 * 64));
    WaterAnimationSettings read;
    ASSERT_TRUE(read.Load(folder.Path("ocean.wani").c_str())) << read.GetFault();
    // Size, world size and words come from the file that was read back, so an error in saving or
    // loading shows up in the pictures.
    ASSERT_TRUE(baked.BuildFromFrameData(stage.kernel.get(), 4, read.size.width, read.size.height, read.frames.get(),
                                         read.worldSize, s.maxHeight));
    ASSERT_EQ(baked.GetTextureCount(), 4);
    // Textures made from baked frames carry only their frame number, without a build number.
    EXPECT_STREQ(baked.GetTexture(2)->GetName().Text(), "BumpTex_2");
    for (int n = 0; n < 4; ++n)
    {
        // The cast gives null for a display texture of another kind, so both results are checked
        // before their bytes are compared.
        auto* made = dynamic_cast<MemoryTexture*>(first.GetTexture(n)->GetDisplayTexture());
        auto* loaded = dynamic_cast<MemoryTexture*>(baked.GetTexture(n)->GetDisplayTexture());
        ASSERT_TRUE(made && loaded);
        ASSERT_TRUE(made->GetLevel(0) && loaded->GetLevel(0));
        EXPECT_EQ(made->GetLevel(0)->bytes, loaded->GetLevel(0)->bytes) << n;
        // Equal bytes could still be wrong in the same way. This checks one texel against the
        // baked words: column 3, row 5 is word 43 of its frame.
        EXPECT_EQ(made->GetLevel(0)->Word(3, 5), words[size_t(n) * 64 + 3 + 5 * 8]) << n;
    }
    first.Clear();
    EXPECT_EQ(first.GetTextureCount(), 0);
}
