// The lens flare over a sky on the recording display: the distance share, the rings' places, sizes and
// opacities for a sun at the centre and off it, when the flare shows, and the blocks it refuses.
#include "SkyTestStage.h"

#include "Game/World/SkyLensFlare.h"
#include "Game/World/SkySun.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace SkyTest;
using Trellan::Sky;
using Trellan::SkyLensFlare;
using Trellan::SkyLensFlareRing;

namespace {

constexpr float kPi = 3.14159265f;

// A sun on the default upright orbit and a flare of three rings at 0, 0.5 and 1 along the line.
std::string FlareSky(const std::string& flareKeys, const std::string& rings = "")
{
    // The keys go in ahead of the rings, and the braces are closed here, so callers pass only the
    // inside of the block. With no rings given, the last two default rings leave out Size and
    // Opacity, and the tests below count on both being 1 for them.
    return "Sky\n{\n\tSun { Body { Texture = \"skysun.tga\"; Size = 5; } }\n\tLensFlare\n\t{\n" + flareKeys + "\n" +
           (rings.empty() ? "\t\tRing { Sprite = \"flarering1\"; Position = 0.0; Size = 2.0; Opacity = 0.5; }\n"
                            "\t\tRing { Sprite = \"flarering2\"; Position = 0.5; }\n"
                            "\t\tRing { Sprite = \"flarering3\"; Position = 1.0; }\n"
                          : rings) +
           "\t}\n}\n";
}

// The sky camera looking straight up, where the sun stands at noon.
void LookUp(Sky& sky) { sky.SetCameraOrientation(Qov::Quaternion::FromAxisAngle(kPi, Qov::Vector3(1, 0, 0))); }

// Drops z, which carries the drawing order and not a place on the screen.
Qov::Vector2 RingPlace(SkyLensFlareRing* ring)
{
    return Qov::Vector2(ring->Parameters().position.x, ring->Parameters().position.y);
}

} // namespace

TEST(SkyLensFlare, TheDistanceShareRunsFromTheCentreToTheMaximumDistance)
{
    SkyStage stage;
    Sky* sky = stage.Build(FlareSky("\t\tMaxDistance = 0.4;\n\t\tCenter = 0.5, 0.6;"));
    ASSERT_NE(sky->GetLensFlare(), nullptr);
    const SkyLensFlare& flare = *sky->GetLensFlare();
    struct Case {
        Qov::Vector2 sun;
        float share;
    };
    // The share is the straight-line distance from Center divided by MaxDistance and held at 1.
    // For (0.38, 0.44) the offsets are 0.12 and 0.16, so the distance is 0.2 and the share 0.2 /
    // 0.4 = 0.5. The slanted cases would come out differently if each axis were measured on its
    // own.
    const Case cases[] = {{{0.5f, 0.6f}, 0.0f}, {{0.5f, 0.8f}, 0.5f}, {{0.9f, 0.6f}, 1.0f}, {{-3.0f, 4.0f}, 1.0f},
                          {{0.26f, 0.28f}, 1.0f}, {{0.38f, 0.44f}, 0.5f}};
    for (const Case& c : cases)
        EXPECT_NEAR(flare.DistanceShare(c.sun), c.share, 1e-5f) << c.sun.x << " " << c.sun.y;
}

TEST(SkyLensFlare, RingsSitOnTheSunAtTheCentreAndReachTheMirrorPointOffIt)
{
    SkyStage stage;
    // Both curves are keyed by the distance share, not by time: size grows from 1 to 3 and opacity
    // falls from 1 to 0 between the centre and the maximum distance.
    Sky* sky = stage.Build(FlareSky("\t\tSize { \"0.0\" = 1.0; \"1.0\" = 3.0; }\n"
                                    "\t\tOpacity { \"0.0\" = 1.0; \"1.0\" = 0.0; }"));
    SkyLensFlare* flare = sky->GetLensFlare();
    ASSERT_NE(flare, nullptr);
    ASSERT_EQ(flare->GetRingCount(), 3);
    ASSERT_NE(flare->GetRingLayer(), nullptr);
    EXPECT_EQ(flare->GetRingLayer()->GetOrder(), Sky::kFlareRingOrder);
    LookUp(*sky);
    sky->OnDayTime(0.5f);
    Qov::Vector2 s;
    ASSERT_TRUE(flare->GetSunScreenPosition(s));
    EXPECT_NEAR(s.x, 0.5f, 1e-4f);
    EXPECT_NEAR(s.y, 0.5f, 1e-4f);
    EXPECT_TRUE(flare->IsVisible());
    EXPECT_TRUE(flare->GetRingLayer()->IsEnabled());
    // With the sun at the centre, the sun, the centre and the mirror point coincide, so all three
    // rings land on one spot whatever their Position. Both curves give 1 there, which leaves each
    // ring's own size and opacity unchanged.
    for (int i = 0; i < 3; ++i)
    {
        SkyLensFlareRing* ring = flare->GetRing(i);
        EXPECT_NEAR(RingPlace(ring).x, 0.5f, 1e-4f) << "ring " << i << " on the sun";
        EXPECT_NEAR(RingPlace(ring).y, 0.5f, 1e-4f) << "ring " << i << " on the sun";
        EXPECT_NEAR(ring->Parameters().scale, ring->GetSize(), 1e-3f) << "size 1 at the centre";
        EXPECT_NEAR(ring->Parameters().colour.a, ring->GetOpacity(), 1e-3f) << "opacity 1 at the centre";
        EXPECT_EQ(ring->Parameters().position.z, -ring->GetPlace()) << "rings nearer the sun drawn first";
    }
    // The loop compares the rings with their own getters, so these two lines tie the getters to
    // the numbers in the sky text.
    EXPECT_EQ(flare->GetRing(0)->GetOpacity(), 0.5f);
    EXPECT_EQ(flare->GetRing(0)->GetSize(), 2.0f);

    // Off the centre the line runs from the sun (P = 0) through the centre to the mirror point (P = 1).
    sky->OnDayTime(0.45f);
    ASSERT_TRUE(flare->GetSunScreenPosition(s));
    EXPECT_GT(s.x, 0.55f);
    EXPECT_TRUE(flare->IsVisible());
    // The expected sizes and opacities below are worked out from the share the flare itself
    // reports, so the test does not depend on the exact path of the sun.
    const float q = flare->DistanceShare(s);
    EXPECT_GT(q, 0.0f);
    const Qov::Vector2 atSun = RingPlace(flare->GetRing(0)), middle = RingPlace(flare->GetRing(1)),
                       mirror = RingPlace(flare->GetRing(2));
    // The sun's screen y runs upward, so it is flipped for the layer. A sun at (0.7, 0.6) would
    // put ring 0 at (0.7, 0.4), ring 1 at (0.5, 0.5) and ring 2 at (0.3, 0.6).
    EXPECT_NEAR(atSun.x, s.x, 1e-4f);
    EXPECT_NEAR(atSun.y, 1.0f - s.y, 1e-4f) << "the layer's y runs downward";
    EXPECT_NEAR(middle.x, 0.5f, 1e-4f);
    EXPECT_NEAR(middle.y, 0.5f, 1e-4f);
    EXPECT_NEAR(mirror.x, 1.0f - s.x, 1e-4f);
    EXPECT_NEAR(mirror.y, s.y, 1e-4f);
    // Ring 1 has size 1, so its scale is the curve alone: a share of 0.25 would give 1 + 2 * 0.25
    // = 1.5. Ring 0 starts from opacity 0.5, and the same share would give 0.5 * 0.75 = 0.375.
    EXPECT_NEAR(flare->GetRing(1)->Parameters().scale, 1.0f + 2.0f * q, 1e-4f);
    EXPECT_NEAR(flare->GetRing(0)->Parameters().colour.a, 0.5f * (1.0f - q), 1e-4f);
    EXPECT_NEAR(flare->GetRing(0)->GetOpacityFactor(), 1.0f - q, 1e-4f);
}

TEST(SkyLensFlare, APlainOpacityHoldsAtEveryDistanceAndTheDayFadesIt)
{
    SkyStage stage;
    // A single number in place of a curve applies at every distance. The day curve has the same
    // value at both keys, so the day's factor is 0.5 at each of the times tried.
    Sky* sky = stage.Build(FlareSky("\t\tOpacity = 0.4;\n\t\tDayTimeOpacity { \"0.25\" = 0.5; \"0.75\" = 0.5; }"));
    SkyLensFlare* flare = sky->GetLensFlare();
    ASSERT_NE(flare, nullptr);
    LookUp(*sky);
    // Each time moves the sun to another distance from the centre, yet the opacities must not
    // change. Ring 1 gives 0.4 * 0.5 = 0.2, and ring 0, with its own 0.5, gives 0.1.
    for (float time : {0.5f, 0.45f, 0.4f})
    {
        sky->OnDayTime(time);
        ASSERT_TRUE(flare->IsVisible()) << time;
        EXPECT_NEAR(flare->GetRing(1)->Parameters().colour.a, 0.4f * 0.5f, 1e-5f) << time;
        EXPECT_NEAR(flare->GetRing(0)->Parameters().colour.a, 0.4f * 0.5f * 0.5f, 1e-5f) << time;
    }
}

// Two states are kept apart here: the flare's IsVisible follows the sun and the camera, while the
// layer is enabled only if the sky is enabled as well.
TEST(SkyLensFlare, ShownOnlyWhileEnabledWithTheSunInViewAndTheCameraAboveWater)
{
    SkyStage stage;
    Sky* sky = stage.Build(FlareSky(""));
    SkyLensFlare* flare = sky->GetLensFlare();
    ASSERT_NE(flare, nullptr);
    Qov::Layer* layer = flare->GetRingLayer();
    EXPECT_TRUE(flare->IsEnabled());

    // Looking down: the sun overhead is behind the camera.
    sky->SetCameraOrientation(Qov::Quaternion());
    sky->OnDayTime(0.5f);
    EXPECT_FALSE(flare->IsSunVisible());
    EXPECT_FALSE(flare->IsVisible());
    EXPECT_FALSE(layer->IsEnabled());
    Qov::Vector2 s;
    EXPECT_FALSE(flare->GetSunScreenPosition(s)) << "behind the eye";

    // Turning the camera is enough to work out the visibility again; neither a new day time nor an
    // update is needed.
    LookUp(*sky);
    EXPECT_TRUE(layer->IsEnabled());
    // Disabled, a turn of the camera does not show it; enabled again it shows at once.
    sky->SetEnabled(false);
    EXPECT_FALSE(layer->IsEnabled());
    // A turn of 0.98 pi is 176.4 degrees, only 3.6 degrees from straight up, so the sun stays in
    // view. The flare therefore counts as visible while the disabled sky keeps its layer off.
    sky->SetCameraOrientation(Qov::Quaternion::FromAxisAngle(kPi * 0.98f, Qov::Vector3(1, 0, 0)));
    EXPECT_TRUE(flare->IsVisible());
    EXPECT_FALSE(layer->IsEnabled());
    sky->SetEnabled(true);
    EXPECT_TRUE(layer->IsEnabled());

    // The camera under the water hides it at the next update.
    stage.application.hasLevel = true;
    stage.application.waterLevel = stage.mainCamera->GetPosition().z + 1.0f;
    // IsSunVisible looks at the water level when called, but IsVisible and the layer keep their
    // last result until Update runs.
    EXPECT_FALSE(flare->IsSunVisible());
    sky->Update(0.02f);
    EXPECT_FALSE(flare->IsVisible());
    EXPECT_FALSE(layer->IsEnabled());
    // Without a level the water level no longer counts, although it still lies above the camera.
    stage.application.hasLevel = false;
    sky->Update(0.02f);
    EXPECT_TRUE(layer->IsEnabled());

    // The viewport's rectangle goes to the ring layer.
    sky->SetViewportRect(Qov::Rect{10, 20, 320, 240});
    EXPECT_EQ(flare->GetRingLayer()->rect, (Qov::Rect{10, 20, 320, 240}));
}

TEST(SkyLensFlare, RingColoursComeFromTheFlareTheRingOrTheSun)
{
    SkyStage stage;
    const std::string rings = "\t\tRing { Sprite = \"flarering1\"; Color = 0.0, 1.0, 0.0; }\n"
                              "\t\tRing { Sprite = \"flarering2\"; }\n";
    // The flare has no Color of its own in this sky, so ring 0 keeps its green and ring 1, which
    // names no colour, takes the sun body's.
    Sky* sky = stage.Build("Sky\n{\n\tSun { Body { Texture = \"skysun.tga\"; Color = 1.0, 0.5, 0.25; } }\n"
                           "\tLensFlare\n\t{\n" + rings + "\t}\n}\n");
    SkyLensFlare* flare = sky->GetLensFlare();
    ASSERT_NE(flare, nullptr);
    ASSERT_EQ(flare->GetRingCount(), 2);
    sky->OnDayTime(0.5f);
    const Qov::Colour& own = flare->GetRing(0)->Parameters().colour;
    EXPECT_EQ((Qov::Vector3(own.r, own.g, own.b)), (Qov::Vector3(0.0f, 1.0f, 0.0f)));
    const Qov::Colour& sunLit = flare->GetRing(1)->Parameters().colour;
    EXPECT_EQ((Qov::Vector3(sunLit.r, sunLit.g, sunLit.b)), (Qov::Vector3(1.0f, 0.5f, 0.25f)));

    // A Color on the flare comes before a ring's own: ring 0 still asks for green but gets 0.2,
    // 0.3, 0.4 like its neighbour. This sky has no sun, so the colours have to be set without one.
    sky = stage.Build("Sky\n{\n\tLensFlare\n\t{\n\t\tColor = 0.2, 0.3, 0.4;\n" + rings + "\t}\n}\n");
    flare = sky->GetLensFlare();
    ASSERT_NE(flare, nullptr);
    sky->OnDayTime(0.5f);
    for (int i = 0; i < 2; ++i)
    {
        const Qov::Colour& c = flare->GetRing(i)->Parameters().colour;
        EXPECT_EQ((Qov::Vector3(c.r, c.g, c.b)), (Qov::Vector3(0.2f, 0.3f, 0.4f))) << i;
    }
    EXPECT_FALSE(flare->IsVisible()) << "a sky without a sun shows no flare";
}

TEST(SkyLensFlare, BadBlocksFailTheFlareAndBadRingsAreLeftOut)
{
    SkyStage stage;
    // Each text has one bad key beside three good rings, so a refusal can only come from that key.
    // The cases cover range, NaN and infinity, a missing component, a word in place of a number
    // and a curve key that is not a number.
    for (const char* keys : {"MaxDistance = 0;", "MaxDistance = -0.5;", "MaxDistance = nan;", "Extend = inf;",
                             "Center = 0.5;", "Center = \"middle\";", "Opacity { \"0.5\" = nan; }",
                             "Size { \"near\" = 1.0; }", "DayTimeOpacity = \"bright\";"})
    {
        SCOPED_TRACE(keys);
        Sky* sky = stage.Build(FlareSky(std::string("\t\t") + keys));
        EXPECT_EQ(sky->GetLensFlare(), nullptr);
        EXPECT_NE(sky->GetSun(), nullptr) << "the rest of the sky loads";
        EXPECT_EQ(sky->GetObjectCount(), 4);
    }
    // One line in the log for a refused flare, with its reason.
    std::vector<std::string> lines;
    // The lambda captures nothing, so it can serve as a plain function pointer, and the vector
    // reaches it through the context argument. The tap has to be removed while that vector still
    // exists.
    Qov::Log::SetTap([](const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
                     &lines);
    Trellan::SetSkySource("Levels/test.sky.txt");
    stage.Build(FlareSky("\t\tMaxDistance = 0;"));
    Trellan::SetSkySource("");
    Qov::Log::SetTap(nullptr, nullptr);
    // The log's own header may come with the first line it writes.
    std::vector<std::string> flare;
    // A line that holds both words is kept once, so a count of 1 means the refusal is reported in
    // a single line.
    for (const std::string& line : lines)
        if (line.find("LensFlare") != std::string::npos || line.find("MaxDistance") != std::string::npos)
            flare.push_back(line);
    ASSERT_EQ(flare.size(), 1u);
    EXPECT_NE(flare[0].find("Levels/test.sky.txt"), std::string::npos) << flare[0];
    EXPECT_NE(flare[0].find("\"MaxDistance\" is not above 0"), std::string::npos) << flare[0];

    // Five of the six rings are left out, for faults such as a path in the sprite name, a missing
    // Sprite, an unknown sprite or a NaN size. None of them refuses the whole flare, and the ring
    // that remains moves up to index 0, recognised by its place of 0.25.
    const std::string rings = "\t\tRing { Sprite = \"../../flarering1\"; }\n"
                              "\t\tRing { Sprite = \"\"; }\n"
                              "\t\tRing { Position = 0.5; }\n"
                              "\t\tRing { Sprite = \"nosuchsprite\"; }\n"
                              "\t\tRing { Sprite = \"flarering1\"; Size = nan; }\n"
                              "\t\tRing { Sprite = \"flarering4\"; Position = 0.25; }\n";
    Sky* sky = stage.Build(FlareSky("", rings));
    ASSERT_NE(sky->GetLensFlare(), nullptr);
    ASSERT_EQ(sky->GetLensFlare()->GetRingCount(), 1);
    EXPECT_EQ(sky->GetLensFlare()->GetRing(0)->GetPlace(), 0.25f);
}
