/*
 * Checks how a sky is built from configuration text and how it passes the time of day on. The
 * build tests compare the list of layers, the viewports, the limits and the fog records with what
 * the text says, and also cover clearing a sky and replacing a level. The day time tests set a
 * time through OnDayTime or through the level, then read the receivers: the background viewport,
 * the recording application, the level's ambients and the shadow layer. The stage keeps one
 * application and level through a test while its Build swaps the sky, so what an earlier sky wrote
 * there is still present for the next one.
 */
#include "SkyTestStage.h"

#include "Game/World/SkyLensFlare.h"
#include "Game/World/SkySun.h"

#include "Qov/KernelStandard/TempFolder.h"

#include "Qov/Render3DExtension/HazeMaterials.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/Render3DFoundation/ShadowRender.h"
#include "Qov/RenderSystem/Display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace SkyTest;
using Trellan::Sky;
using Trellan::SkyClouds;
using Trellan::SkyDome;
using Trellan::SkyHaze;
using Trellan::SkyPlane;
using Trellan::SkyScene;

namespace {

// The casts are tried from the top and the first match gives the name, so a kind derived from
// another one would have to be asked for before its base. A null pointer fails all the casts and
// comes out as "other".
const char* KindOf(const Trellan::SkyObject* layer)
{
    if (dynamic_cast<const SkyScene*>(layer))
        return "scene";
    if (dynamic_cast<const SkyDome*>(layer))
        return "dome";
    if (dynamic_cast<const SkyClouds*>(layer))
        return "clouds";
    if (dynamic_cast<const SkyHaze*>(layer))
        return "haze";
    if (dynamic_cast<const Trellan::SkySun*>(layer))
        return "sun";
    if (dynamic_cast<const Trellan::SkyLensFlare*>(layer))
        return "flare";
    return "other";
}

// The names follow the index order of the sky, so one comparison covers the count, the kinds and
// their order.
std::vector<std::string> Kinds(const Sky& sky)
{
    std::vector<std::string> kinds;
    for (int i = 0; i < sky.GetObjectCount(); ++i)
        kinds.push_back(KindOf(sky.GetObject(i)));
    return kinds;
}

// Four components are compared with a small tolerance because the colours come out of
// interpolation in floats, where 0.3 as a mean of 0.2 and 0.4 need not be exact.
void ExpectColour(const Qov::Vector4& actual, const Qov::Vector4& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
    EXPECT_NEAR(actual.w, expected.w, 1e-5f) << what;
}

// Background and Foreground each become a dome, the first with a box and the second with nothing
// in it, so the list below has two entries called "dome".
const char* const kFullSky = R"(Sky
{
	Background
	{
		Box
		{
			Mesh = "skydome.im";
		}
	}
	Sun
	{
		Size = 10.0;
	}
	Foreground
	{
	}
	Clouds
	{
		Plane
		{
			Mesh = "clouds.tga";
			Alpha = 0.5;
		}
	}
	LensFlare
	{
	}
}
)";

} // namespace

// ---- building

TEST(SkyBuild, LayersFollowTheBuildOrderWithTheSkyViewportsAroundTheMainView)
{
    SkyStage stage;
    ASSERT_TRUE(stage.started);
    bool built = false;
    Sky* sky = stage.Build(kFullSky, &built);
    ASSERT_TRUE(built);
    // The lens flare is a layer of the sky but no node of its scenes.
    EXPECT_EQ(Kinds(*sky),
              (std::vector<std::string>{"scene", "scene", "dome", "sun", "dome", "clouds", "flare", "haze"}));
    EXPECT_NE(sky->GetLensFlare(), nullptr);
    EXPECT_TRUE(sky->HasSun());
    ASSERT_NE(sky->GetBackground(), nullptr);
    ASSERT_NE(sky->GetForeground(), nullptr);
    // The stage gives the main view the priority 500, so 100 and 800 lie on either side of it.
    EXPECT_EQ(sky->GetBackground()->GetViewport()->GetOrder(), 100);
    EXPECT_EQ(sky->GetForeground()->GetViewport()->GetOrder(), 800);
    EXPECT_EQ(sky->GetSun()->GetTargetViewport(), sky->GetBackground()->GetViewport());
    // The drawn layers hang under the background scene in the same order; the foreground scene stays empty.
    const auto& children = sky->GetBackground()->GetChildren();
    ASSERT_EQ(children.size(), 4u);
    // Objects 0 and 1 are the two scenes, so child i is object 2 + i: dome, sun, dome and clouds.
    // The flare at 6 and the haze at 7 have no place among the children.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dynamic_cast<Trellan::SkyObject*>(children[size_t(i)]), sky->GetObject(2 + i)) << i;
    EXPECT_TRUE(sky->GetForeground()->GetChildren().empty());
    EXPECT_EQ(Sky::GetLevel(), stage.level.get());
}

TEST(SkyBuild, AMissingSkyBlockFailsAndWrongKindsAreLeftOut)
{
    SkyStage stage;
    // Starts as true, so the false expected below has to come from Build.
    bool built = true;
    Sky* sky = stage.Build("Weather\n{\n}\n", &built);
    EXPECT_FALSE(built);
    EXPECT_EQ(sky->GetObjectCount(), 0);
    EXPECT_EQ(sky->GetBackground(), nullptr);

    // A value where a layer block belongs, and a box whose mesh is not there: the dome with it still loads.
    sky = stage.Build("Sky\n{\n\tBackground = 5;\n\tForeground\n\t{\n\t\tBox\n\t\t{\n\t\t\tMesh = \"nowhere.im\";\n"
                      "\t\t}\n\t}\n\tClouds = \"sheep\";\n}\n",
                      &built);
    ASSERT_TRUE(built);
    // Background and Clouds hold plain values here and make no layer. The one dome is the
    // Foreground, next to the two scenes and the haze that a sky has even when its block is empty.
    EXPECT_EQ(Kinds(*sky), (std::vector<std::string>{"scene", "scene", "dome", "haze"}));
    // The dome comes right after the two scenes, which is what the static_cast relies on. Its box
    // is dropped because the mesh could not be found.
    EXPECT_EQ(static_cast<SkyDome*>(sky->GetObject(2))->GetBoxCount(), 0);
}

TEST(SkyBuild, DayTimeLimitsAreOrderedAndKeptWithinTheDay)
{
    struct Case {
        const char* key;
        float minimum, maximum;
    };
    // The two ends are put in order and held within 0 to 1, whichever way round the text gives
    // them: 0.8, 0.3 becomes 0.3 to 0.8, and 1.5, -3.0 becomes 0 to 1.
    const Case cases[] = {
        {"", 0.0f, 1.0f},
        {"DayTimeLimit = 0.2, 0.9;", 0.2f, 0.9f},
        {"DayTimeLimit = 0.8, 0.3;", 0.3f, 0.8f},
        {"DayTimeLimit = -0.5, 2.0;", 0.0f, 1.0f},
        {"DayTimeLimit = 1.5, -3.0;", 0.0f, 1.0f},
        // Both ends past the same end of the day: an empty range there, never an inverted one.
        {"DayTimeLimit = 2.0, 21.0;", 1.0f, 1.0f},
        {"DayTimeLimit = -5, -1;", 0.0f, 0.0f},
    };
    SkyStage stage;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        Sky* sky = stage.Build(std::string("Sky\n{\n\t") + c.key + "\n}\n");
        EXPECT_FLOAT_EQ(sky->GetDayTimeMin(), c.minimum);
        EXPECT_FLOAT_EQ(sky->GetDayTimeMax(), c.maximum);
    }
}

TEST(SkyBuild, FogsGoToTheirRecordsAndMissingOnesAreLeftAlone)
{
    SkyStage stage;
    Trellan::MainViewport& view = *stage.application.mainViewport;
    // These values differ from the defaults checked for the sky's own fog below, so a build that
    // reset the records of the main view would show up.
    view.airFog.mode = Trellan::kFogExp2;
    view.airFog.density = 0.25f;
    view.waterFog.mode = Trellan::kFogExp;
    view.waterFog.density = 0.75f;
    const size_t waterKeys = view.waterColour.Keys().Size();
    Sky* sky = stage.Build("Sky\n{\n}\n");
    // The sky's own fog belongs to the background viewport, whereas air fog, water fog and water
    // colour belong to the main view and outlive the sky. Without a Fog block the sky fog is off
    // but still has a density and a range.
    const Trellan::FogSettings& skyFog = sky->GetBackground()->GetViewport()->fog;
    EXPECT_EQ(skyFog.mode, Trellan::kFogNone);
    EXPECT_FLOAT_EQ(skyFog.density, 0.5f);
    EXPECT_FLOAT_EQ(skyFog.start, 100.0f);
    EXPECT_FLOAT_EQ(skyFog.end, 1000.0f);
    EXPECT_EQ(view.airFog.mode, Trellan::kFogExp2);
    EXPECT_FLOAT_EQ(view.airFog.density, 0.25f);
    EXPECT_EQ(view.waterFog.mode, Trellan::kFogExp);
    EXPECT_EQ(view.waterColour.Keys().Size(), waterKeys);

    sky = stage.Build(R"(Sky
{
	Fog { Mode = "Linear"; Range = 300.0, 2000.0; Color = 0.5, 0.6, 0.7; }
	AirFog { Mode = "Exp"; Density = 0.01; Color = 0.1, 0.2, 0.3; }
	WaterFog { Mode = "Exp2"; Density = 0.2; }
	WaterColor { "0.25" = 1.0, 0.0, 0.0, 0.5; "0.75" = 0.0, 0.0, 1.0, 0.5; }
}
)");
    // The background viewport is now that of the new sky, so the record has to be fetched again;
    // skyFog refers to the sky that this build replaced.
    const Trellan::FogSettings& read = sky->GetBackground()->GetViewport()->fog;
    EXPECT_EQ(read.mode, Trellan::kFogLinear);
    EXPECT_FLOAT_EQ(read.start, 300.0f);
    EXPECT_FLOAT_EQ(read.end, 2000.0f);
    // A colour written as one value holds at any time of day, and its three components are
    // completed with an alpha of 1.
    ExpectColour(read.colour.Evaluate(0.5f), Qov::Vector4(0.5f, 0.6f, 0.7f, 1.0f), "sky fog");
    EXPECT_EQ(view.airFog.mode, Trellan::kFogExp);
    EXPECT_FLOAT_EQ(view.airFog.density, 0.01f);
    ExpectColour(view.airFog.colour.Evaluate(0.0f), Qov::Vector4(0.1f, 0.2f, 0.3f, 1.0f), "air fog");
    EXPECT_EQ(view.waterFog.mode, Trellan::kFogExp2);
    EXPECT_EQ(view.waterColour.Keys().Size(), 2u);
    // The time 0.5 is half way between the keys at 0.25 and 0.75, so red and blue mix to 0.5 each,
    // and the alpha, equal in both keys, stays 0.5.
    ExpectColour(view.waterColour.Evaluate(0.5f), Qov::Vector4(0.5f, 0.0f, 0.5f, 0.5f), "water colour");
}

TEST(SkyBuild, TheObjectArrayGrowsToTheCountPlusFourRoundedDownToFours)
{
    struct Case {
        const char* layers;
        int count, capacity;
    };
    // An empty sky has three objects, the two scenes and the haze, and each layer block here adds
    // one. Four objects just fill the capacity of 4; the fifth makes the array grow to 8, which
    // also holds the sixth.
    const Case cases[] = {
        {"", 3, 4},
        {"Background { }", 4, 4},
        {"Background { } Foreground { }", 5, 8},
        {"Background { } Foreground { } Clouds { }", 6, 8},
    };
    SkyStage stage;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layers);
        Sky* sky = stage.Build(std::string("Sky\n{\n") + c.layers + "\n}\n");
        EXPECT_EQ(sky->GetObjectCount(), c.count);
        EXPECT_EQ(sky->GetObjectCapacity(), c.capacity);
    }
}

TEST(SkyBuild, ClearForgetsEveryLayerAndTakesTheViewportsOffTheKernel)
{
    SkyStage stage;
    Sky* sky = stage.Build(kFullSky);
    // Taken before Clear because the scene that leads to it is gone afterwards. From then on it
    // serves as an address to search for, and the search does not read through it.
    Trellan::SkyViewport* background = sky->GetBackground()->GetViewport();
    // Walks the kernel's own list of layers, so the answer does not depend on what the sky says
    // about itself.
    auto listed = [&stage](const Qov::Layer* wanted) {
        for (const Qov::Layer* layer = stage.kernel->FirstLayer(); layer; layer = stage.kernel->NextLayer(layer))
            if (layer == wanted)
                return true;
        return false;
    };
    EXPECT_TRUE(listed(background));
    sky->Clear();
    EXPECT_EQ(sky->GetObjectCount(), 0);
    EXPECT_EQ(sky->GetBackground(), nullptr);
    EXPECT_EQ(sky->GetForeground(), nullptr);
    EXPECT_EQ(sky->GetHaze(), nullptr);
    EXPECT_FALSE(listed(background));
    // Nothing is left to call: the calls reach no layer.
    sky->Update(1.0f);
    sky->SetCameraOrientation(Qov::Quaternion());
    sky->SetViewportRect(Qov::Rect{0, 0, 10, 10});
    sky->SetEnabled(false);
    sky->OnDayTime(0.3f);
    EXPECT_EQ(sky->GetObjectCount(), 0);
    // One more frame of the kernel shows that it can run on without the sky's viewports.
    stage.kernel->Update(0.02f);
}

TEST(SkyBuild, AnOldSkyGoingLeavesTheNewerLevelInPlace)
{
    SkyStage stage;
    Sky* first = stage.Build("Sky\n{\n}\n");
    ASSERT_EQ(Sky::GetLevel(), stage.level.get());
    // The next level and its sky are built before the old level goes.
    Trellan::Level next(&stage.application);
    // Held outside the stage, because stage.Build would destroy the first sky before building the
    // next, and this test needs both alive at once.
    auto second = std::make_unique<Sky>();
    SkyText text("Sky\n{\n}\n");
    ASSERT_TRUE(second->Build(&next, *text.node));
    ASSERT_EQ(Sky::GetLevel(), &next);
    (void)first;
    // The level is shared by all skies through a static. A sky that goes may clear it only while
    // it still names the sky's own level, or the layers of the newer sky would lose theirs.
    stage.sky.reset();
    EXPECT_EQ(Sky::GetLevel(), &next) << "the old sky took the new level from the sky's layers";
    EXPECT_EQ(Sky::GetApplication(), &stage.application);
    // This sky's level is the current one, so now the static is cleared.
    second.reset();
    EXPECT_EQ(Sky::GetLevel(), nullptr);
}

// ---- the time of day

TEST(SkyDayTime, TracksAreReadAtTheFractionOfTheDayWhileLayersGetTheTimeItself)
{
    SkyStage stage;
    Sky* sky = stage.Build(R"(Sky
{
	SkyAmbient = 0.2, 0.4, 0.6;
	SceneAmbient { "0.25" = 1.0, 0.0, 0.0, 1.0; "0.75" = 0.0, 0.0, 1.0, 0.0; }
}
)");
    const Trellan::SkyViewport& view = *sky->GetBackground()->GetViewport();
    // A track with a single key gives the same colour at any time, close to the end of the day as
    // well.
    for (float t : {0.0f, 0.3f, 0.99f})
    {
        sky->OnDayTime(t);
        ExpectColour(view.ambient, Qov::Vector4(0.2f, 0.4f, 0.6f, 1.0f), "one key");
    }
    // The loop above has also sent the scene ambient to the application, so the record is emptied
    // before the calls are counted.
    stage.application.sceneAmbients.clear();
    sky->OnDayTime(0.0f);
    ASSERT_EQ(stage.application.sceneAmbients.size(), 1u);
    // The track runs on over midnight: from the key at 0.75 to the one at 1.25 it is 0.5 long, and
    // midnight lies 0.25 into it. Half blue with alpha 0 and half red with alpha 1 give (0.5, 0,
    // 0.5, 0.5).
    ExpectColour(stage.application.sceneAmbients[0].first, Qov::Vector4(0.5f, 0.0f, 0.5f, 0.5f),
                 "midnight lies half way from dusk to dawn");
    sky->OnDayTime(1.25f);
    ExpectColour(stage.application.sceneAmbients[1].first, Qov::Vector4(1.0f, 0.0f, 0.0f, 1.0f), "1.25 is 0.25");
    // The viewport keeps the time as it came, 1.25, although the tracks were read at 0.25.
    EXPECT_FLOAT_EQ(view.dayTime, 1.25f);
    // The main view's air fog, water fog and tint are read at the same time as the sky's colours.
    EXPECT_FLOAT_EQ(stage.application.mainViewport->dayTime, 1.25f);
}

TEST(SkyDayTime, EachTrackReachesItsReceiverAndAnEmptyOneNothing)
{
    SkyStage stage;
    // The dark layer is there once a shadow cache exists. The test makes a cache only if it finds
    // no layer, and the pointer stays null otherwise, so that the end of the test knows whether
    // there is anything to release.
    Qov::ShadowCache* shadows = Qov::ShadowDarkLayer::Get() ? nullptr : new Qov::ShadowCache();
    ASSERT_NE(Qov::ShadowDarkLayer::Get(), nullptr);
    Qov::ShadowDarkLayer::Get()->SetColour(0.7f, 0.7f, 0.7f, 1.0f);
    // No track in this test gives this colour, so a write to either ambient without a track would
    // be seen.
    const Qov::Vector4 untouched(0.9f, 0.8f, 0.7f, 0.6f);
    stage.level->billboardAmbient = untouched;
    stage.level->waterAmbient = untouched;

    Sky* sky = stage.Build("Sky\n{\n}\n");
    sky->OnDayTime(0.5f);
    EXPECT_TRUE(stage.application.sceneAmbients.empty());
    ExpectColour(stage.level->billboardAmbient, untouched, "no billboard track");
    ExpectColour(stage.level->waterAmbient, untouched, "no water track");
    EXPECT_EQ(Qov::ShadowDarkLayer::Get()->GetColour(), (Qov::Colour{0.7f, 0.7f, 0.7f, 1.0f}));
    // The viewport's ambient differs from the other receivers here: without a track it is white.
    ExpectColour(sky->GetBackground()->GetViewport()->ambient, Qov::Vector4(1.0f, 1.0f, 1.0f, 1.0f), "no sky track");

    sky = stage.Build(R"(Sky
{
	SkyAmbient = 0.1, 0.1, 0.1;
	SceneAmbient = 0.2, 0.2, 0.2;
	BillboardAmbient = 0.3, 0.3, 0.3;
	WaterAmbient = 0.4, 0.4, 0.4;
	ShadowColor = 0.5, 0.5, 0.5, 0.5;
}
)");
    sky->OnDayTime(0.5f);
    ExpectColour(sky->GetBackground()->GetViewport()->ambient, Qov::Vector4(0.1f, 0.1f, 0.1f, 1.0f), "sky");
    ASSERT_EQ(stage.application.sceneAmbients.size(), 1u);
    ExpectColour(stage.application.sceneAmbients[0].first, Qov::Vector4(0.2f, 0.2f, 0.2f, 1.0f), "scene");
    EXPECT_TRUE(stage.application.sceneAmbients[0].second) << "the scene ambient is stored";
    ExpectColour(stage.level->billboardAmbient, Qov::Vector4(0.3f, 0.3f, 0.3f, 1.0f), "billboards");
    ExpectColour(stage.level->waterAmbient, Qov::Vector4(0.4f, 0.4f, 0.4f, 1.0f), "water");
    EXPECT_EQ(Qov::ShadowDarkLayer::Get()->GetColour(), (Qov::Colour{0.5f, 0.5f, 0.5f, 0.5f}));
    if (shadows)
        shadows->Release();
}

TEST(SkyDayTime, KeysThatAreNotFiniteNumbersAreLeftOut)
{
    SkyStage stage;
    // The second key has a bad colour and the third a bad time. With both left out, 0.5 lies half
    // way between 0.2 at 0.25 and 0.4 at 0.75, which gives the 0.3 expected at the end.
    Sky* sky = stage.Build(R"(Sky
{
	SkyAmbient { "0.25" = 0.2, 0.2, 0.2; "0.5" = nan, 1.0, 1.0; "nan" = 1.0, 1.0, 1.0; "0.75" = 0.4, 0.4, 0.4; }
	SceneAmbient = inf, 0.0, 0.0;
}
)");
    EXPECT_EQ(sky->SkyAmbient().Keys().Size(), 2u);
    // The single value was the whole track, so leaving it out empties the track, which then counts
    // as absent.
    EXPECT_TRUE(sky->SceneAmbient().Keys().IsEmpty());
    sky->OnDayTime(0.5f);
    ExpectColour(sky->GetBackground()->GetViewport()->ambient, Qov::Vector4(0.3f, 0.3f, 0.3f, 1.0f), "between");
}

TEST(SkyDayTime, TheLevelLetsItsSkyFollowTheDayWhileItIsCurrent)
{
    SkyStage stage;
    stage.level->skyName = "Samples/clear";
    ASSERT_TRUE(stage.level->LoadSky());
    Trellan::Sky* sky = stage.level->sky.get();
    ASSERT_NE(sky, nullptr);
    // An empty sky block would give 0, so the 0.2 shows that the limits were read from the file.
    EXPECT_FLOAT_EQ(sky->GetDayTimeMin(), 0.2f);
    // Set before the level becomes current: Activate adds the sky as an observer and passes this
    // time on without waiting for the next change.
    stage.level->DayTime = 0.75f;
    stage.level->Activate();
    EXPECT_TRUE(stage.application.dayTime.Contains(sky));
    EXPECT_FLOAT_EQ(sky->GetBackground()->GetViewport()->dayTime, 0.75f) << "told at once";
    stage.level->Deactivate();
    EXPECT_FALSE(stage.application.dayTime.Contains(sky));
}

TEST(SkyDayTime, ABrokenSkyFileIsAWarningAndTheLevelHasNoSky)
{
    // Declared before the stage, so the folder and its files are still there while the stage shuts
    // down.
    QovTest::TempFolder folder;
    // The list of values stops after a comma and the block is not closed, so the parser fails. The
    // second file parses well but has no Sky block.
    folder.Write("Levels/broken.sky.txt", "version 1.0\nSky\n{\n\tSkyAmbient = 1.0,\n");
    folder.Write("Levels/blockless.sky.txt", "version 1.0\nWeather\n{\n}\n");
    SkyStage stage(folder.Path());
    struct Case {
        const char* name;
        bool warned;
    };
    for (const Case& c : {Case{"missing", false}, Case{"broken", true}, Case{"blockless", true},
                          Case{"../outside", true}})
    {
        SCOPED_TRACE(c.name);
        // The level collects its warnings over the whole loop, so each case checks how many were
        // added: none for a file that does not exist, one for the others.
        const size_t before = stage.level->GetWarnings().size();
        stage.level->skyName = c.name;
        EXPECT_FALSE(stage.level->LoadSky());
        EXPECT_EQ(stage.level->sky, nullptr);
        ASSERT_EQ(stage.level->GetWarnings().size(), before + (c.warned ? 1 : 0));
        if (c.warned) {
            // For the name that leaves the folder, the search is for its last part alone; the
            // other names are looked up whole.
            EXPECT_NE(stage.level->GetWarnings().back().find(c.name[0] == '.' ? "outside" : c.name), std::string::npos);
        }
    }
}
