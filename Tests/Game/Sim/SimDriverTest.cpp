// The per-frame driver, speed control, readings and read-back, and the simulation sound table.
#include <algorithm>
#include <cmath>

#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "SimTestSupport.h"

namespace Trellan::Test {
namespace {

// Starts each test with an empty design, enough for the clock and speed tests; tests that need
// points or links call Sim_Setup again with their own.
class SimDriver : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        FillGameMaterials(prototypes, 0);
        Init();
        NoGround();
        Sim_Setup(SimDesign{});
    }
};

TEST_F(SimDriver, AccumulatorRunsAtMostFiveStepsAndCarriesAtMostOneSecond)
{
    Sim_Update(-1, 2.0f);  // counts as 0.5 s
    // Five steps of 20 ms use 0.1 s of the 0.5 s, and the remaining 0.4 s is carried over.
    EXPECT_EQ(Sim_GetTimeMs(), 100);
    EXPECT_NEAR(g_Sim.accumulator, 0.4f, 1e-6f);
    // This call leaves 0.4 + 0.5 - 0.1 = 0.8 s. The next one fills the accumulator to its limit of
    // 1 s and leaves 0.9 s after its five steps.
    Sim_Update(-1, 0.5f);
    Sim_Update(-1, 0.5f);  // 1.4 s would be owed; the accumulator stops at 1
    EXPECT_EQ(Sim_GetTimeMs(), 300);
    EXPECT_NEAR(g_Sim.accumulator, 0.9f, 1e-5f);

    Sim_SetPaused(true);
    Sim_Update(-1, 0.1f);
    EXPECT_EQ(Sim_GetTimeMs(), 300);
    Sim_SetPaused(false);
    // A frame of no length still runs five steps, paid for by the time carried over from before
    // the pause.
    Sim_Update(-1, 0.0f);
    EXPECT_EQ(Sim_GetTimeMs(), 400);
}

TEST_F(SimDriver, SpeedSliderSetsTheStepLength)
{
    // The centre is range / 2 in whole numbers, and only there is the step 0.02. Positions above
    // it shorten the step and positions below lengthen it, in proportion: with range 10, position
    // 7 is two fifths of the way from 5 to the top.
    struct Case {
        int range, position;
        float stepLength;
    } cases[] = {
        {2, 1, 0.02f},
        {2, 2, 0.02f - 0.013333333f},
        {2, 0, 0.02f + 0.099999994f},
        {10, 7, 0.02f - 0.013333333f / 5.0f * 2.0f},
        {1, 1, 0.02f},  // no room either side of a centre at 0
        {1, 0, 0.02f},
        {0, 3, 0.02f},
    };
    for (const Case& c : cases) {
        Sim_SetSpeedRange(c.range);
        // Setting a range also puts the step length back to 0.02, whatever the previous case left.
        EXPECT_EQ(g_Sim.stepLength, 0.02f);
        Sim_SetSpeed(c.position);
        EXPECT_FLOAT_EQ(g_Sim.stepLength, c.stepLength) << c.range << " " << c.position;
        // A range of 0 or 1 has its centre at 0, where a division by the distance to the centre
        // would not give a finite number.
        EXPECT_TRUE(std::isfinite(Sim_GetSpeedFactor()));
    }
    Sim_SetSpeedRange(2);
    Sim_SetSpeed(2);
    // The factor is the normal step over the current one: 0.02 / 0.0066667 = 3.
    EXPECT_NEAR(Sim_GetSpeedFactor(), 3.0f, 1e-4f);
    Sim_Update(-1, 0.04f);  // three times real time: 0.04 s hold six steps, but five at most
    // The clock counts 20 ms for each step whatever the step length, so five shortened steps still
    // make 100.
    EXPECT_EQ(Sim_GetTimeMs(), 100);
}

TEST_F(SimDriver, AverageMaxStressCountsBrokenLinksAsFull)
{
    g_Sim.broken = 3;
    // With no links standing, the three broken ones are the whole average: 3 / 3 = 1.
    EXPECT_EQ(Sim_GetAverageMaxStress(), 1.0f);

    DesignBuilder d;
    d.Point(kSimAnchor, 0.0f, 0.0f, 0.0f);
    d.Point(kSimAnchor, 1.0f, 0.0f, 0.0f);
    d.Point(kSimAnchor, 2.0f, 0.0f, 0.0f);
    d.Link(2, 0, 1);
    d.Link(2, 1, 2);
    Sim_Setup(d.design);
    g_Sim.links[0].maxStressRatio = 0.5f;
    g_Sim.links[1].maxStressRatio = 0.2f;
    g_Sim.links[1].type = kSimTypeCoupling;  // couplings are left out
    EXPECT_FLOAT_EQ(Sim_GetAverageMaxStress(), 0.5f);
    g_Sim.broken = 1;
    // The broken link joins both the sum and the count: (0.5 + 1) / 2 = 0.75. The coupling's 0.2
    // enters neither.
    EXPECT_FLOAT_EQ(Sim_GetAverageMaxStress(), 0.75f);
    EXPECT_EQ(Sim_GetAverageMaxStress(), (0.5f + 1.0f) / 2.0f);
}

TEST_F(SimDriver, ReadBackIsInSceneAxes)
{
    DesignBuilder d;
    d.Point(kSimAnchor, 1.0f, 2.0f, 3.0f);
    d.Point(kSimAnchor, 4.0f, 2.0f, 3.0f);
    d.Link(2, 0, 1);
    Sim_Setup(d.design);
    // Scene (x, y, z) is stored as (x, z, -y); the read-back functions undo this.
    EXPECT_EQ(g_Sim.points[0].position, SimVec3(1.0f, 3.0f, -2.0f));
    EXPECT_EQ(Sim_GetPointPosition(0), SimVec3(1.0f, 2.0f, 3.0f));
    SimLinkState s = Sim_GetLinkState(0);
    EXPECT_EQ(s.b, SimVec3(4.0f, 2.0f, 3.0f));
    // Indices past the end are answered with a zero position or false.
    EXPECT_EQ(Sim_GetPointPosition(7), SimVec3(0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(Sim_IsLinkFragment(0));
    EXPECT_FALSE(Sim_IsLinkFragment(9));
}

TEST_F(SimDriver, DestroyMirrorsReportsEveryElement)
{
    DesignBuilder d;
    d.Point(kSimAnchor, 0.0f, 0.0f, 0.0f);
    d.Point(kSimPlain, 1.0f, 0.0f, 0.0f);
    d.Link(2, 0, 1);
    Sim_Setup(d.design);
    // Drops the events reported during setup, so that only those of the destroy call are compared.
    link.events.clear();
    Sim_DestroyMirrors();
    // Links go before the points they join.
    std::vector<Event> expected = {{"LinkRemoved", 0, -1}, {"PointRemoved", 0, -1}, {"PointRemoved", 1, -1}};
    EXPECT_EQ(link.events, expected);
    // Only the mirrors are removed; the solver keeps its own points.
    EXPECT_EQ(g_Sim.pointCount, 2);
}

TEST_F(SimDriver, QuakeShakesTheCameraEveryFrame)
{
    Sim_SetQuakeSound(true);
    Sim_Update(-1, 0.02f);
    Sim_Update(-1, 0.02f);
    // One shake for each Sim_Update call while the quake is on.
    EXPECT_EQ(link.shakes, 2);
    Sim_SetQuakeSound(false);
    Sim_Update(-1, 0.02f);
    EXPECT_EQ(link.shakes, 2);
}

TEST_F(SimDriver, ResetAfterAQuakeTouchesNoDestroyedSound)
{
    // Records every handle given back, and every use of one already destroyed.
    class Handles : public RecordingSound {
    public:
        std::vector<int> destroyed;
        std::vector<int> usedAfterDestroy;
        void Stop(int handle, int) override { Check(handle); }
        void Destroy(int handle) override
        {
            // Checked before the handle is recorded, so a first Destroy passes and a second one
            // for the same handle counts as a use after destruction.
            Check(handle);
            destroyed.push_back(handle);
        }
        void Check(int handle)
        {
            if (std::find(destroyed.begin(), destroyed.end(), handle) != destroyed.end())
                usedAfterDestroy.push_back(handle);
        }
    } front;
    front.Install();
    Sim_SetQuakeSound(true);
    ASSERT_GT(g_Sim.rumbleHandle, 0);
    // Kept in a copy because the reset sets the stored handle to 0.
    const int rumble = g_Sim.rumbleHandle;
    Sim_ResetAndBuild();
    EXPECT_EQ(front.destroyed, std::vector<int>{rumble});
    EXPECT_TRUE(front.usedAfterDestroy.empty());
    EXPECT_EQ(g_Sim.rumbleHandle, 0);
    // The next earthquake starts a rumble of its own.
    Sim_SetQuakeSound(true);
    EXPECT_GT(g_Sim.rumbleHandle, rumble);
    Sim_SetQuakeSound(false);
    // The sounds are stopped while the front end is still installed. It must then be taken out,
    // because it is a local object and the sound code would otherwise keep a pointer to it after
    // the test.
    SimSound_StopAll();
    SimSound_SetFrontEnd(nullptr);
}

// A front end whose answers the tests choose: whether a sound is known and whether playing
// succeeds. It records the frequencies set and the number of releases.
class Silent : public RecordingSound {
public:
    bool known = true;
    bool plays = true;
    int released = 0;
    std::vector<int> frequencies;
    bool QueryFrequency(const char* name, float& hz) override
    {
        hz = 20000.0f;
        return known && std::string(name) != "Sound/missing.sound";
    }
    void SetFrequency(int, int hz) override { frequencies.push_back(hz); }
    bool Play(int, int) override { return plays; }
    void Release(int) override { ++released; }
};

TEST(SimSound, EventsNameTheirSoundsAndThePlayingTableIsBounded)
{
    Silent front;
    SimSound_SetFrontEnd(nullptr);
    SimSound_SetEvent(3, "crack");
    EXPECT_EQ(SimSound_Play(3, nullptr, 1.0f, false, 1.0f, 0), 0);  // sound off: nothing plays

    SimSound_SetFrontEnd(&front);
    // The table of playing sounds outlives a single test, so it is emptied before places are
    // counted.
    SimSound_StopAll();
    SimSound_SetEvent(3, "crack");
    SimSound_SetEvent(4, "boom.wav");
    SimSound_SetEvent(5, "missing");
    SimVec3 at = {1.0f, 2.0f, 3.0f};
    EXPECT_GT(SimSound_Play(3, &at, 1.0f, false, 0.69f, 0), 0);
    EXPECT_GT(SimSound_Play(4, nullptr, 1.0f, false, 1.0f, 0), 0);
    EXPECT_EQ(SimSound_Play(5, nullptr, 1.0f, false, 1.0f, 0), 0);
    // A plain name gets the folder and the ending ".sound"; a name that has an ending, such as
    // "boom.wav", gets only the folder.
    EXPECT_EQ(front.played, (std::vector<std::string>{"Sound/crack.sound", "Sound/boom.wav"}));
    // 0.69 of the reported 20000 Hz is 13800. The play at pitch 1 sets no frequency, so the list
    // has one entry.
    EXPECT_EQ(front.frequencies, std::vector<int>{13800});

    // Starts at 2 because events 3 and 4 already hold a place each; the unknown sound took none.
    // Once the table is full the next play returns 0, until an ended sound frees a place.
    for (int i = 2; i < kSimPlayingSounds; ++i)
        EXPECT_GT(SimSound_Play(4, nullptr, 1.0f, true, 1.0f, 500), 0);
    EXPECT_EQ(SimSound_Play(4, nullptr, 1.0f, true, 1.0f, 500), 0);
    SimSound_OnSoundEnded(1);
    EXPECT_GT(SimSound_Play(4, nullptr, 1.0f, true, 1.0f, 500), 0);

    SimSound_StopAll();
    front.plays = false;
    EXPECT_EQ(SimSound_Play(4, nullptr, 1.0f, false, 1.0f, 0), 0);
    // A sound that fails to start must be given back, or it would leak.
    EXPECT_EQ(front.released, 1);
    SimSound_SetFrontEnd(nullptr);
}

TEST(SimSound, TableIsReadFromTheSoundsFile)
{
    Silent front;
    SimSound_SetFrontEnd(&front);
    SimSound_StopAll();
    // An empty key leaves the event as it was: start event 9 silent (an unknown sound drops its name) whatever
    // earlier tests in this process set, and event 3 named, so the table's own name must replace it.
    SimSound_SetEvent(9, "missing");
    SimSound_SetEvent(3, "crack");
    const char text[] = "version 1.00\nSimSounds {\n  SimSnd3 = \"break\";\n  SimSnd8 = \"crash.wav\";\n"
                        "  SimSnd9 = \"\";\n}\n";
    Qov::ConfigParser parser;
    // The size leaves out the terminating zero of the array.
    int result = parser.LoadFromMemory(text, sizeof(text) - 1, "sim.sounds.txt");
    ASSERT_TRUE(SimSound_LoadTable(parser, result));
    EXPECT_GT(SimSound_Play(3, nullptr, 1.0f, false, 1.0f, 0), 0);
    EXPECT_GT(SimSound_Play(8, nullptr, 1.0f, false, 1.0f, 0), 0);
    EXPECT_EQ(SimSound_Play(9, nullptr, 1.0f, false, 1.0f, 0), 0);
    EXPECT_EQ(front.played, (std::vector<std::string>{"Sound/break.sound", "Sound/crash.wav"}));

    Qov::ConfigParser missing;
    // The result of the failed load is passed on, and LoadTable reports failure from it.
    EXPECT_FALSE(SimSound_LoadTable(missing, missing.Load("/nonexistent/sim.sounds.txt")));
    SimSound_StopAll();
    SimSound_SetFrontEnd(nullptr);
}

} // namespace
} // namespace Trellan::Test
