/*
 * Checks how the force feedback mouse opens a device, creates its effects, starts them and
 * releases them, without real hardware. A factory hook makes the mouse build fakes that write each
 * request into one global record, which the tests then compare with an expected list. The fixture
 * resets that record and installs the hook before each test, so a test sets its failure switches
 * first and initializes the mouse afterwards. The last test uses no fixture and runs against the
 * system device.
 */
#include "Game/App/ForceFeedbackMouse.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Qov::Platform;
using Trellan::ForceFeedbackMouse;

// What the fake device was asked, in order: "open", "periodic", "ramp", "start <slot>", "free <slot>", "close".
struct Record {
    // The "open" entry also carries the mode and the exclusive flag, so mode 4 with exclusive
    // access reads "open 4 1".
    std::vector<std::string> calls;
    std::vector<ForceFeedbackPeriodic> periodics;
    std::vector<ForceFeedbackEnvelope> envelopes;   // a copy of each periodic's envelope (size 0: none)
    std::vector<ForceFeedbackRamp> ramps;
    std::vector<uint32_t> startArguments;           // iterations, flags, restart per start
    bool openFails = false;
    // -1 matches no creation, because slots count from 0.
    int failingEffect = -1;                         // the creation (0 to 4) the device refuses
    // Counts refused creations too, so later effects keep their slot numbers.
    int created = 0;
    // Fake devices and effects not yet deleted; 0 after a full release.
    int alive = 0;
};
// Global because the factory is a plain function without arguments and has no other way to reach
// the test's state.
Record g_record;

class FakeEffect final : public ForceFeedbackEffect {
public:
    explicit FakeEffect(int slot) : m_slot(slot) { ++g_record.alive; }
    ~FakeEffect() override
    {
        --g_record.alive;
        g_record.calls.push_back("free " + std::to_string(m_slot));
    }
    bool Start(uint32_t iterations, uint32_t flags, bool restart) override
    {
        g_record.calls.push_back("start " + std::to_string(m_slot));
        // Appends three values per start, so start n occupies indexes 3n to 3n+2.
        g_record.startArguments.insert(g_record.startArguments.end(), {iterations, flags, uint32_t(restart)});
        return true;
    }

private:
    int m_slot;
};

class FakeDevice final : public ForceFeedbackDevice {
public:
    FakeDevice() { ++g_record.alive; }
    ~FakeDevice() override
    {
        --g_record.alive;
        g_record.calls.push_back("close");
    }
    bool Initialize(void*, void*, uint32_t mode, bool exclusive) override
    {
        g_record.calls.push_back("open " + std::to_string(mode) + " " + std::to_string(exclusive));
        return !g_record.openFails;
    }
    ForceFeedbackEffect* CreatePeriodic(const ForceFeedbackPeriodic& periodic) override
    {
        g_record.calls.push_back("periodic");
        g_record.periodics.push_back(periodic);
        // The stored periodic keeps only a pointer to the envelope, which may not outlive this
        // call, so the values are copied here for later comparison.
        g_record.envelopes.push_back(periodic.envelope ? *periodic.envelope : ForceFeedbackEnvelope{0, 0, 0, 0, 0});
        return Make();
    }
    ForceFeedbackEffect* CreateRamp(const ForceFeedbackRamp& ramp) override
    {
        g_record.calls.push_back("ramp");
        g_record.ramps.push_back(ramp);
        return Make();
    }

private:
    ForceFeedbackEffect* Make()
    {
        // The number is taken before the refusal check: with failingEffect 2, the third creation
        // returns null and the next one is still slot 3.
        const int slot = g_record.created++;
        return slot == g_record.failingEffect ? nullptr : new FakeEffect(slot);
    }
};

ForceFeedbackDevice* MakeFakeDevice() { return new FakeDevice(); }

class ForceFeedbackMouseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_record = Record{};
        SetForceFeedbackDeviceFactory(&MakeFakeDevice);
    }
    void TearDown() override
    {
        // Releases the fakes while this test's record is current; one deleted after the next reset
        // would take alive below zero.
        mouse.Shutdown();
        SetForceFeedbackDeviceFactory(nullptr);
    }
    void Initialize(const char* commandLine = "")
    {
        core.options->Parse(commandLine);
        mouse.Initialize(&core);
    }
    void PlayEverySlot()
    {
        // Runs from one below the first slot to one past the last, so both edges of the range are
        // tried along with every valid slot.
        for (int i = -1; i <= ForceFeedbackMouse::kEffects; ++i)
            mouse.Play(i);
    }

    // Declared before the mouse, which receives its address, so it is destroyed after the mouse.
    Qov::AppCore core{nullptr, "", nullptr, "test"};
    ForceFeedbackMouse mouse;
};

TEST_F(ForceFeedbackMouseTest, NoForcesOpensNothingAndPlaysNothing)
{
    Initialize("-NoForces");
    PlayEverySlot();
    // Shut down before checking, so that a stray "close" or "free" would show up in the calls as
    // well.
    mouse.Shutdown();
    EXPECT_TRUE(g_record.calls.empty());
    EXPECT_FALSE(mouse.HasDevice());
}

TEST_F(ForceFeedbackMouseTest, ADeviceThatDoesNotOpenIsReleasedAndMakesNoEffect)
{
    g_record.openFails = true;
    Initialize();
    PlayEverySlot();
    mouse.Shutdown();
    EXPECT_EQ(g_record.calls, (std::vector<std::string>{"open 4 1", "close"}));
    EXPECT_EQ(g_record.alive, 0);
}

TEST_F(ForceFeedbackMouseTest, TheFiveEffectsAreMadeInSlotOrderWithTheirParameters)
{
    Initialize();
    EXPECT_EQ(g_record.calls,
              (std::vector<std::string>{"open 4 1", "periodic", "periodic", "periodic", "ramp", "ramp"}));
    // Stops the test on a wrong count, before the loops below index these vectors.
    ASSERT_EQ(g_record.periodics.size(), 3u);
    ASSERT_EQ(g_record.ramps.size(), 2u);
    struct PeriodicRow {
        ForceFeedbackWave wave;
        uint32_t magnitude, period, duration;
        ForceFeedbackEnvelope envelope;
    };
    // An all-zero envelope is what the fake stores for a periodic that has none.
    const PeriodicRow periodics[] = {
        {ForceFeedbackWave::Square, 5000, 10, 300, {0, 0, 0, 0, 0}},
        {ForceFeedbackWave::Sine, 10000, 255, 500, {0, 0, 0, 0, 0}},
        {ForceFeedbackWave::Sine, 10000, 13, 300, {20, 10000, 0, 0, 360}},
    };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const ForceFeedbackPeriodic& p = g_record.periodics[i];
        const PeriodicRow& row = periodics[i];
        EXPECT_EQ(p.wave, row.wave);
        EXPECT_EQ(p.magnitude, row.magnitude);
        EXPECT_EQ(p.period, row.period);
        EXPECT_EQ(p.duration, row.duration);
        EXPECT_EQ(p.directionX, 1);
        EXPECT_EQ(p.directionY, 0);
        EXPECT_EQ(p.offset, 0);
        EXPECT_EQ(p.phase, 0u);
        EXPECT_EQ(p.flags, 0u);
        const ForceFeedbackEnvelope& e = g_record.envelopes[i];
        EXPECT_EQ((std::vector<uint32_t>{e.size, e.attackLevel, e.attackTime, e.fadeLevel, e.fadeTime}),
                  (std::vector<uint32_t>{row.envelope.size, row.envelope.attackLevel, row.envelope.attackTime,
                                         row.envelope.fadeLevel, row.envelope.fadeTime}));
    }
    const int32_t ramps[2][2] = {{7000, 4000}, {2000, 50000}};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const ForceFeedbackRamp& r = g_record.ramps[i];
        EXPECT_EQ(r.directionX, 1);
        EXPECT_EQ(r.directionY, 1);
        EXPECT_EQ(r.duration, 500u);
        EXPECT_EQ(r.startMagnitude, ramps[i][0]);
        EXPECT_EQ(r.endMagnitude, ramps[i][1]);
        EXPECT_EQ(r.envelope, nullptr);
        EXPECT_EQ(r.flags, 0u);
    }
}

TEST_F(ForceFeedbackMouseTest, PlayStartsOnlyFilledSlotsInsideTheTable)
{
    // The first pass, -1, refuses nothing; each later pass leaves exactly one slot empty.
    for (int failing = -1; failing < ForceFeedbackMouse::kEffects; ++failing)
    {
        SCOPED_TRACE(failing);
        // Must precede the reset: releasing the previous pass's fakes lowers alive, which would
        // start the new record below zero.
        mouse.Shutdown();
        g_record = Record{};
        g_record.failingEffect = failing;
        mouse.Initialize(&core);
        // Drops the open and creation entries, leaving only what Play causes.
        g_record.calls.clear();
        PlayEverySlot();
        // The lowest 32-bit int, written as a subtraction because 2147483648 itself does not fit
        // in an int.
        mouse.Play(-2147483647 - 1);
        mouse.Play(1000);
        std::vector<std::string> expected;
        for (int i = 0; i < ForceFeedbackMouse::kEffects; ++i)
        {
            EXPECT_EQ(mouse.HasEffect(i), i != failing);
            if (i != failing)
                expected.push_back("start " + std::to_string(i));
        }
        EXPECT_EQ(g_record.calls, expected);
        for (size_t k = 0; k < g_record.startArguments.size(); k += 3)
            EXPECT_EQ((std::vector<uint32_t>(g_record.startArguments.begin() + k,
                                             g_record.startArguments.begin() + k + 3)),
                      (std::vector<uint32_t>{0x80000000u, 0, 1}));
    }
}

TEST_F(ForceFeedbackMouseTest, ShutdownFreesTheEffectsThenTheDeviceOnce)
{
    // Leaves a gap in the middle of the table, so the release has to pass an empty slot and still
    // reach 3 and 4.
    g_record.failingEffect = 2;
    Initialize();
    g_record.calls.clear();
    mouse.Shutdown();
    // The repeat must add no second "close" or "free".
    mouse.Shutdown();
    EXPECT_EQ(g_record.calls, (std::vector<std::string>{"free 0", "free 1", "free 3", "free 4", "close"}));
    EXPECT_EQ(g_record.alive, 0);
    mouse.Play(0);
    // Still the four frees and one close, so Play after Shutdown started nothing.
    EXPECT_EQ(g_record.calls.size(), 5u);
}

TEST(ForceFeedbackDevice, TheSystemDeviceReportsThatNoDeviceExists)
{
    // With no factory set, creation falls back to the system device instead of a fake.
    SetForceFeedbackDeviceFactory(nullptr);
    ForceFeedbackDevice* device = CreateForceFeedbackDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->Initialize(nullptr, nullptr, 4, true));
    // The caller owns the created device, even when Initialize failed.
    delete device;
    Qov::AppCore core{nullptr, "", nullptr, "test"};
    ForceFeedbackMouse& mouse = ForceFeedbackMouse::Get();
    EXPECT_EQ(&mouse, &ForceFeedbackMouse::Get());
    mouse.Initialize(&core);
    EXPECT_FALSE(mouse.HasDevice());
    // There is no record to compare here; the call only has to return without a device.
    mouse.Play(2);
    mouse.Shutdown();
}

}
