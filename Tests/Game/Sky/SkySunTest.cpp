/*
 * Builds skies whose Sun block comes from short configuration texts and checks where the sun
 * stands, how it faces, its colour and its lights. A test hands the lines under test to SunSky,
 * the stage turns the text into a sky, and the results are read from the sun that the sky owns.
 * Time goes in either through PositionAt or through the sky's OnDayTime, after which the sun's own
 * position and orientation are read. A second Build on the stage replaces the sky, so the sun has
 * to be fetched again.
 */
#include "SkyTestStage.h"

#include "Game/Render/LightObject.h"
#include "Game/World/SkySun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

using namespace SkyTest;
using Trellan::Sky;
using Trellan::SkyLuminary;
using Trellan::SkySun;

namespace {

void ExpectNear(const Qov::Vector3& actual, const Qov::Vector3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what;
}

std::string SunSky(const std::string& sun) { return "Sky\n{\n\tSun\n\t{\n" + sun + "\n\t}\n}\n"; }

} // namespace

TEST(SkyLuminary, AnUprightOrbitRisesAtTheHorizonAndStandsOverheadAtNoon)
{
    SkyStage stage;
    // A quarter turn about x stands the circle up in the xz plane. Over the day the sun runs
    // through half of it, at the angle t * pi: 0 gives (40, 0, 0), 0.5 gives (0, 0, 40) and 1
    // gives (-40, 0, 0).
    Sky* sky = stage.Build(SunSky("\t\tOrbit { Orientation = 1.5707963, 0, 0; Position = 0; Radius = 40; }\n"
                                  "\t\tBody { Texture = \"skygradient.tga\"; Size = 6; }"));
    ASSERT_NE(sky->GetSun(), nullptr);
    EXPECT_TRUE(sky->HasSun());
    SkySun& sun = *sky->GetSun();
    EXPECT_EQ(sun.GetParent(), sky->GetBackground());
    ExpectNear(sun.PositionAt(0.0f), Qov::Vector3(40.0f, 0.0f, 0.0f), "rise");
    ExpectNear(sun.PositionAt(1.0f), Qov::Vector3(-40.0f, 0.0f, 0.0f), "set");
    ExpectNear(sun.PositionAt(0.5f), Qov::Vector3(0.0f, 0.0f, 40.0f), "noon");
    // At 0.25 the angle is pi / 4, so x and z are both 40 * 0.7071 = 28.28.
    const float c = 40.0f * std::cos(3.14159265f / 4.0f);
    sky->OnDayTime(0.25f);
    ExpectNear(sun.GetPosition(), Qov::Vector3(c, 0.0f, c), "morning");
    // Turned so that its face (+z) looks along the place from the eye.
    Qov::Matrix3 turn;
    sun.GetOrientationQuaternion().ToMatrix3(turn);
    // Column 2 of the matrix is where the local +z axis points; c / 40 scales the place to a unit
    // vector.
    ExpectNear(Qov::Vector3(turn.At(0, 2), turn.At(1, 2), turn.At(2, 2)), Qov::Vector3(c / 40.0f, 0.0f, c / 40.0f),
               "facing");
    // Beyond the day the place stays at the horizon.
    ExpectNear(sun.PositionAt(-0.5f), sun.PositionAt(0.0f), "before the day");
    ExpectNear(sun.PositionAt(1.7f), sun.PositionAt(1.0f), "after the day");
    EXPECT_FLOAT_EQ(sun.GetSize(), 6.0f);
}

TEST(SkyLuminary, AFlatOrbitCirclesOnceADayAndAnOffsetBeyondHalfTheRadiusIsRefused)
{
    SkyStage stage;
    Sky* sky = stage.Build(SunSky("\t\tOrbit { Orientation = 0, 0, 0; Position = 10; Radius = 40; }"));
    ASSERT_NE(sky->GetSun(), nullptr);
    SkySun& sun = *sky->GetSun();
    // The offset shifts the circle along its axis while its points stay 40 from the centre, which
    // leaves a circle radius of sqrt(1600 - 100) = 38.73.
    const float r = std::sqrt(40.0f * 40.0f - 100.0f);
    EXPECT_NEAR(sun.GetCircleRadius(), r, 1e-3f);
    ExpectNear(sun.PositionAt(0.0f), Qov::Vector3(r, 0.0f, 10.0f), "midnight");
    ExpectNear(sun.PositionAt(0.25f), Qov::Vector3(0.0f, r, 10.0f), "a quarter turn");
    ExpectNear(sun.PositionAt(0.5f), Qov::Vector3(-r, 0.0f, 10.0f), "half a turn");
    ExpectNear(sun.PositionAt(1.0f), Qov::Vector3(r, 0.0f, 10.0f), "round again");

    // The offset 30 is more than half of 40; the other texts have a radius that is not a positive
    // number or an angle that is not finite.
    for (const char* orbit : {"Position = 30; Radius = 40;", "Radius = 0;", "Radius = -5;", "Radius = nan;",
                              "Orientation = 1, inf, 0;"})
    {
        SCOPED_TRACE(orbit);
        sky = stage.Build(SunSky(std::string("\t\tOrbit { ") + orbit + " }"));
        EXPECT_EQ(sky->GetSun(), nullptr);
        EXPECT_FALSE(sky->HasSun());
        EXPECT_EQ(sky->GetObjectCount(), 3) << "the rest of the sky loads";
    }
}

TEST(SkyLuminary, TheColourFollowsTheWholeDayAndEachLuminaryHasItsOwnMaterial)
{
    SkyStage stage;
    const std::string text = SunSky("\t\tBody { Color { \"0.25\" = 1.0, 0.0, 0.0; \"0.75\" = 0.0, 0.0, 1.0; } }");
    Sky* sky = stage.Build(text);
    ASSERT_NE(sky->GetSun(), nullptr);
    SkySun& sun = *sky->GetSun();
    ASSERT_NE(sun.GetMaterial(), nullptr);
    EXPECT_TRUE(sun.GetMaterial()->IsTwoSided());
    EXPECT_EQ(sun.GetMaterial()->GetDisplayMaterial().ambient, (Qov::Colour{0, 0, 0, 1}));
    // The time 1.25 tells wrapping from clamping: the colour is read at 0.25, the red key, and the
    // place at 1.
    sky->OnDayTime(1.25f);
    EXPECT_EQ(sun.GetMaterial()->GetDisplayMaterial().emissive, (Qov::Colour{1, 0, 0, 1})) << "the colour wraps";
    ExpectNear(sun.GetPosition(), sun.PositionAt(1.0f), "the place clamps");
    std::set<std::string> names{sun.GetMaterial()->GetDecoratedName().Text()};
    // Both suns must exist together, and another stage.Build would destroy the first, so the
    // second sky is a local one on the same level.
    Sky other;
    SkyText config(text);
    ASSERT_TRUE(other.Build(stage.level.get(), *config.node));
    ASSERT_NE(other.GetSun(), nullptr);
    names.insert(other.GetSun()->GetMaterial()->GetDecoratedName().Text());
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(names.begin()->rfind("skyLum", 0), 0u);

    sky = stage.Build(SunSky("\t\tBody { Texture = \"../../secret.tga\"; }"));
    EXPECT_EQ(sky->GetSun(), nullptr) << "a texture outside the data folder fails the sun";
}

TEST(SkySun, TheMainSunLightIsTheFirstWithoutOrientationKeysAndTurnsWithTheSun)
{
    SkyStage stage;
    Sky* sky = stage.Build(SunSky(R"(		Lights
		{
			Light { Name = "Fill"; Type = 2; }
			Light { Name = "MainSunLight"; Type = 2; Orientation { "0.5" = 0, 0, 0, 1; } }
			Light { Name = "MainSunLight"; Type = 2; }
			Light { Name = "MainSunLight"; Type = 2; }
		})"));
    ASSERT_NE(sky->GetSun(), nullptr);
    SkySun& sun = *sky->GetSun();
    ASSERT_EQ(sun.GetLights().size(), 4u);
    // Light 0 has another name, light 1 has orientation keys of its own and light 3 comes too
    // late.
    EXPECT_EQ(sun.GetMainLight(), sun.GetLights()[2]);
    for (Trellan::LightObject* light : sun.GetLights())
        EXPECT_EQ(light->GetParent(), stage.level->GetRoot(Trellan::Level::kCommon));
    sky->OnDayTime(0.3f);
    // A quaternion and its negative are the same rotation, so the size of the dot product is what
    // counts.
    EXPECT_NEAR(std::fabs(sun.GetMainLight()->GetOrientationQuaternion().Dot(sun.GetOrientationQuaternion())), 1.0f,
                1e-5f);
    EXPECT_FLOAT_EQ(sun.GetDayTime(), 0.3f);
    Trellan::LightObject* main = sun.GetMainLight();
    // This reference keeps the light alive past the end of the sky, so that its parent can still
    // be read.
    main->AddRef();
    stage.sky.reset();
    EXPECT_EQ(main->GetParent(), nullptr) << "the sky's lights leave the level with it";
    main->Release();
}
