// Channel effects and the listener environment on the fake device: effect blocks, the conversion of each record,
// the wet buffer's switches and ramps, the environment extension's road and the per-buffer environment.
#include "DriverFixture.h"

#include "Qov/SoundDriver/SndEffects.h"

#include <cmath>
#include <cstring>

using namespace Qov;
using namespace QovTest;

namespace
{
    // Builds an effect block record by record, as sound definitions store it.
    struct FxBlock
    {
        // The first 8 bytes are the header: total size, then record count. Add rewrites both, so
        // the block is valid after each call.
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(8, 0);
        int count = 0;

        // T must be trivially copyable, since its bytes are copied raw behind an 8-byte type and
        // size header. One 20-byte record gives a block of 8 + 8 + 20 = 36 bytes with a count of
        // 1.
        template <typename T>
        FxBlock& Add(std::int32_t type, const T& data)
        {
            const std::int32_t size = std::int32_t(sizeof(T));
            // An offset rather than a pointer, because the resize may move the storage. For the
            // same reason a pointer from Data() is good only until the next Add.
            const std::size_t at = bytes.size();
            bytes.resize(at + 8 + sizeof(T));
            std::memcpy(&bytes[at], &type, 4);
            std::memcpy(&bytes[at + 4], &size, 4);
            std::memcpy(&bytes[at + 8], &data, sizeof(T));
            ++count;
            const std::int32_t total = std::int32_t(bytes.size());
            std::memcpy(&bytes[0], &total, 4);
            std::memcpy(&bytes[4], &count, 4);
            return *this;
        }
        const void* Data() const { return bytes.data(); }
    };

    // The stored form of a reverb record: the quality comes before the parameters, so the bare
    // parameters would not match the layout.
    struct FxReverbRecord
    {
        std::int32_t quality = 2;
        EnvReverbParams params;
    };

    // The decay is in seconds and decides the tail the tests expect: the default 1.49 gives 1490
    // ms. Tests pass another decay to tell two reverberations apart.
    EnvReverbParams FxHall(float decay = 1.49f)
    {
        EnvReverbParams p;
        p.room = -1000;
        p.roomHF = -100;
        p.decayTime = decay;
        p.decayHFRatio = 0.83f;
        p.reflections = -2602;
        p.reflectionsDelay = 0.007f;
        p.reverb = 200;
        p.reverbDelay = 0.011f;
        return p;
    }

    const SndChorusParams kFxChorus{50, 10, 25, 1.1f, 1, 16, 3};
    const SndEchoParams kFxEcho{50, 50, 500, 500, 0};
    const SndWavesReverbParams kFxWaves{0, 0, 1000, 0.001f};

    class ChannelEffects : public FakeDriverTest
    {
    protected:
        // A looping 3-D channel, playing.
        SndChanDS* Looping3D(std::uint32_t extraFlags = 0, const void* effects = nullptr)
        {
            // Four seconds at 22050 frames a second. The fixture owns the file because the channel
            // is handed just a raw pointer.
            files.emplace_back(new PatternFile(22050 * 4));
            SndChanDS* channel = Create(files.back().get(), kSndChannel3D | kSndChannelLooping | extraFlags, effects);
            if (channel)
                channel->Play();
            return channel;
        }
        static FakeAudioBuffer* Wet(SndChanDS* channel) { return static_cast<FakeAudioBuffer*>(channel->WetBuffer()); }
        // Services one channel directly with a clock 50 ms further on, so a test can step a wet
        // ramp without going through the driver's Update. The first pass runs at 1050.
        void Pass(SndChanDS* channel)
        {
            clock += 50;
            channel->Service(clock);
        }

        std::vector<std::unique_ptr<PatternFile>> files;
        std::uint32_t clock = 1000;
    };

    // The extension's road: the device reads and writes the listener's reverberation.
    class ChannelEffectsExtension : public ChannelEffects
    {
    protected:
        // Replaces the base set-up instead of extending it. The support value has to be in place
        // before the driver is created and initialised, and the device pointer can be fetched only
        // after Init.
        void SetUp() override
        {
            FakeAudioDevice::environmentSupport = 7;
            driver.reset(new DS3DDriver());
            SoundOutputFormat format;
            ASSERT_TRUE(driver->Init(nullptr, &format, 500, 1));
            driver->SetChannelLimit(8);
            device = FakeAudioDevice::last;
        }
    };

    // Each effect that goes to a send sets its own bit, so echo (0x8) and waves reverb (0x100)
    // give 0x108. Environment and reverb records set none. The reverb index is the zero-based
    // place of the reverb record in the block, or -1: with an environment record ahead of it, it
    // is 1.
    TEST_F(ChannelEffects, EffectMaskReverbIndexAndTailsFromTheBlock)
    {
        BufferEnvironment env;
        struct Case
        {
            const char* name;
            FxBlock block;
            std::uint32_t mask;
            int reverbIndex;
            int tailMs;
            bool wet;
        };
        const Case cases[] = {
            {"chorus", FxBlock().Add(kSndEffectChorus, kFxChorus), 0x2, -1, 16, false},
            {"echo and waves", FxBlock().Add(kSndEffectEcho, kFxEcho).Add(kSndEffectWavesReverb, kFxWaves), 0x108, -1,
             1000, false},
            {"own reverb and environment record", FxBlock().Add(kSndEffectEnvironment, env).Add(kSndEffectReverb,
                                                                                              FxReverbRecord{2, FxHall()}),
             0x0, 1, 1490, true},
            {"environment record then flanger",
             FxBlock().Add(kSndEffectEnvironment, env).Add(kSndEffectFlanger, SndChorusParams{50, 100, -50, 0.25f, 1, 2, 2}),
             0x4, -1, 2, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            SndChanDS* channel = Looping3D(0, c.block.Data());
            ASSERT_NE(channel, nullptr);
            EXPECT_EQ(channel->Desc().effectMask, c.mask);
            EXPECT_EQ(channel->ReverbIndex(), c.reverbIndex);
            // The tail is held in frames and rounded down: 16 ms gives 22050 * 16 / 1000 = 352,
            // and 1490 ms gives 32854.
            EXPECT_EQ(channel->TailAtStart(), std::uint32_t(22050 * c.tailMs / 1000));
            EXPECT_EQ(channel->WetBuffer() != nullptr, c.wet);
            // A channel with its own reverb is marked as excluded, which keeps the listener's
            // environment from taking it over.
            EXPECT_EQ((channel->FlagsA() & SndChanDS::kExcluded) != 0, c.reverbIndex >= 0);
        }
    }

    TEST_F(ChannelEffects, DryEffectsGoToSendsAndTheirRecordsComeBack)
    {
        FxBlock block;
        block.Add(kSndEffectEcho, kFxEcho).Add(kSndEffectGargle, SndGargleParams{20, 1});
        SndChanDS* channel = Looping3D(0, block.Data());
        FakeAudioBuffer* dry = Buffer(channel);
        // Effects are numbered from send 1 in block order; send 0 is not used for them.
        ASSERT_EQ(dry->sendEffects.size(), 2u);
        EXPECT_EQ(dry->sendEffects[1].kind, Platform::AudioEffectKind::Echo);
        EXPECT_EQ(dry->sendEffects[2].kind, Platform::AudioEffectKind::RingModulator);
        // The echo alone would leave half of the direct sound, as the last check of this test
        // shows, but the gargle's share of 0 wins.
        EXPECT_EQ(dry->directGain, 0.0f) << "the gargle replaces the direct sound";
        SndEchoParams echo{};
        ASSERT_TRUE(channel->GetEchoParams(&echo));
        EXPECT_EQ(echo.leftDelay, 500.0f);
        SndGargleParams gargle{};
        ASSERT_TRUE(channel->GetGargleParams(&gargle));
        EXPECT_EQ(gargle.waveform, 1);
        SndChorusParams chorus{};
        EXPECT_FALSE(channel->GetChorusParams(&chorus));
        EnvReverbParams reverb;
        EXPECT_FALSE(channel->GetEnvReverbParams(&reverb)) << "no wet buffer";

        // A device with fewer sends drops the effects beyond them.
        FakeAudioDevice::sends = 2;
        // With two sends only send 1 can carry an effect, so the echo, first in the block, stays
        // and the gargle goes. The mask and the getters must then show what really plays, not what
        // the block asked for: the mask is 0x8 and the gargle getter fails.
        SndChanDS* fewer = Looping3D(0, block.Data());
        EXPECT_EQ(Buffer(fewer)->sendEffects.size(), 1u);
        EXPECT_EQ(fewer->Desc().effectMask, 0x8u);
        EXPECT_FALSE(fewer->GetGargleParams(&gargle));
        EXPECT_EQ(Buffer(fewer)->directGain, 0.5f);
    }

    // Table test of the conversion functions alone, with no driver or device. Each row gives a raw
    // record, the leading device values it must yield, the gain into the effect's send and the
    // gain left to the direct sound.
    TEST(SndEffectConversion, EachRecordTypeReachesTheDevice)
    {
        using K = Platform::AudioEffectKind;
        struct Row
        {
            std::int32_t type;
            std::vector<std::uint8_t> data;
            K kind;
            std::vector<float> values;
            float send, direct;
        };
        // Turns each record type into plain bytes so that all of them fit one table and reach the
        // converter as they would from a block.
        const auto bytes = [](const auto& record) {
            std::vector<std::uint8_t> out(sizeof record);
            std::memcpy(out.data(), &record, sizeof record);
            return out;
        };
        // Units change on the way: percentages become fractions, milliseconds become seconds and
        // decibels become linear gains. A chorus delay of 16 becomes 0.016, and a distortion gain
        // of -20 becomes 0.1. An echo of 500 ms is split into 0.207 + 0.293 s, the second delay
        // being counted from the first. The waves reverb multiplies its two gains of -20 dB for
        // the send, 0.1 * 0.1 = 0.01, while the direct sound gets just one of them, 0.1.
        const Row rows[] = {
            {kSndEffectChorus, bytes(kFxChorus), K::Chorus, {0, 90, 1.1f, 0.1f, 0.25f, 0.016f}, 0.5f, 0.5f},
            {kSndEffectFlanger, bytes(SndChorusParams{30, 100, -50, 0.25f, 0, 2, 0}), K::Flanger,
             {1, -180, 0.25f, 1, -0.5f, 0.002f}, 0.3f, 0.7f},
            {kSndEffectEcho, bytes(kFxEcho), K::Echo, {0.207f, 0.293f, 0, 0.5f, 0}, 0.5f, 0.5f},
            {kSndEffectEcho, bytes(SndEchoParams{100, 20, 100, 150, 1}), K::Echo, {0.1f, 0.05f, 0, 0.2f, -1}, 1, 0},
            {kSndEffectDistortion, bytes(SndDistortionParams{-20, 15, 2400, 2400, 7350}), K::Distortion,
             {0.15f, 0.1f, 7350, 2400, 2400}, 1, 0},
            {kSndEffectCompressor, bytes(SndCompressorParams{-20, 10, 200, -20, 3, 4}), K::Compressor, {1}, 0.1f, 0},
            {kSndEffectParamEq, bytes(SndParamEqParams{7350, 12, 0}), K::Equalizer, {3000, 1, 1}, 1, 0},
            {kSndEffectGargle, bytes(SndGargleParams{20, 0}), K::RingModulator, {20, 0, 0}, 1, 0},
            {kSndEffectWavesReverb, bytes(SndWavesReverbParams{-20, -20, 2000, 0.5f}), K::Reverb,
             {1, 1, 1, 1, 2.0f, 0.5f, 0, 0.02f, 1, 0.04f, 0, 5000}, 0.01f, 0.1f},
        };
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.type);
            const SndEffectRecordView view{row.type, std::int32_t(row.data.size()), row.data.data()};
            Platform::AudioEffectParams e;
            // Starts outside the range of valid gains, so a converter that left it unset would
            // fail the comparison.
            float direct = -1;
            ASSERT_TRUE(SndEffectToDevice(view, e, direct));
            EXPECT_EQ(e.kind, row.kind);
            // Compares only the values the row lists. The compressor row, for one, checks a single
            // value and says nothing about the rest.
            for (std::size_t i = 0; i < row.values.size(); ++i)
                EXPECT_NEAR(e.values[i], row.values[i], 1e-4f) << "value " << i;
            EXPECT_NEAR(e.sendGain, row.send, 1e-4f);
            EXPECT_NEAR(direct, row.direct, 1e-4f);
            // Only the stated size shrinks; the data stays whole. The converter must therefore
            // refuse by size, before reading a field beyond it.
            const SndEffectRecordView cut{row.type, std::int32_t(row.data.size()) - 4, row.data.data()};
            EXPECT_FALSE(SndEffectToDevice(cut, e, direct)) << "a short record";
        }

        // Levels are in hundredths of a decibel, so the gain is 10^(level / 2000): -1000 gives
        // 0.31623 and 200 gives 1.25893. Times and ratios pass through unchanged, with the decay
        // time at index 4, where later tests look for it.
        const Platform::AudioEffectParams hall = SndReverbToDevice(FxHall());
        const float expected[] = {1, 1, 0.31623f, 0.89125f, 1.49f, 0.83f, 0.04996f, 0.007f, 1.25893f, 0.011f, 0, 5000};
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(hall.values[i], expected[i], 1e-4f) << "reverb value " << i;

        BufferEnvironment record;
        record.direct = -600;
        record.room = -2000;
        record.obstruction = -1000;
        record.obstructionLFRatio = 0.5f;
        // The obstruction is divided by its low-frequency ratio: -1000 * 0.5 = -500 joins the
        // direct level of -600 to make -1100, and the remaining -500 dampens only the high
        // frequencies. The room level of -2000 sets the send to 0.1.
        const Platform::AudioSourceEnvironment env = SndBufferEnvironmentToDevice(record);
        EXPECT_NEAR(env.directGain, std::pow(10.0f, -1100 / 2000.0f), 1e-4f);
        EXPECT_NEAR(env.directGainHF, std::pow(10.0f, -500 / 2000.0f), 1e-4f);
        EXPECT_NEAR(env.sendGain, 0.1f, 1e-4f);
        BufferEnvironment silent;
        silent.room = -10000;
        // The bottom level of -10000 has to give exact silence; the plain formula would leave
        // 0.00001.
        EXPECT_EQ(SndBufferEnvironmentToDevice(silent).sendGain, 0.0f);
    }

    // Walks the per-channel road through its states: refused with only 2-D channels, accepted with
    // none, then heard by 3-D channels made later. The order matters, since each step builds on
    // the environment left by the one before.
    TEST_F(ChannelEffects, SetEnvironmentWithoutTheExtension)
    {
        EnvReverbParams hall = FxHall();
        files.emplace_back(new PatternFile(22050 * 4));
        SndChanDS* flat = Create(files.back().get(), kSndChannelLooping);
        flat->Play();
        EXPECT_FALSE(driver->SetEnvironment(&hall, 2, 0)) << "only 2-D channels";
        EXPECT_FALSE(driver->IsEnvironmentActive());
        flat->Free();
        // Free alone does not take the channel off the driver's list; the Update does, and the
        // next call needs an empty list.
        driver->Update(0);
        ASSERT_EQ(driver->ChannelCount(), 0);
        EXPECT_TRUE(driver->SetEnvironment(&hall, 2, 0)) << "no channels at all";
        EXPECT_EQ(driver->EnvironmentQuality(), 2);

        SndChanDS* a = Looping3D();
        EXPECT_NE(a->WetBuffer(), nullptr) << "made with the environment active";
        // Baseline for the check below: from here on, a new channel and a repeated SetEnvironment
        // together may cost the device just one more set.
        const int sets = device->environmentSets;
        a->Free();
        driver->Update(0);
        SndChanDS* b = Looping3D();
        ASSERT_NE(b->WetBuffer(), nullptr);
        EXPECT_EQ(b->FlagsA() & SndChanDS::kSwitchOnPending, 0);
        EXPECT_TRUE(driver->SetEnvironment(&hall, 2, 0)) << "the same again";
        EXPECT_EQ(b->FlagsA() & SndChanDS::kSwitchOnPending, 0) << "nothing changed";
        EXPECT_EQ(device->environmentSets, sets + 1);
        EnvReverbParams applied;
        ASSERT_TRUE(b->GetEnvReverbParams(&applied));
        // Compared byte for byte: the getter returns the record as it was set, not one converted
        // back from device values.
        EXPECT_EQ(std::memcmp(&applied, &hall, sizeof hall), 0);
        // Without effects of its own the channel's tail is the environment's reverb alone, which it hears.
        EXPECT_EQ(b->TailAtStart(), 0u);
        EXPECT_GT(b->TailLeft(), 0u);

        SndChanDS* flat2 = nullptr;
        files.emplace_back(new PatternFile(22050 * 4));
        flat2 = Create(files.back().get(), kSndChannelLooping);
        EXPECT_EQ(flat2->WetBuffer(), nullptr) << "a 2-D channel is never reverberated";
        EXPECT_NE(flat2->FlagsA() & SndChanDS::kExcluded, 0);
    }

    TEST_F(ChannelEffects, EnvironmentTailOnlyOutsideTheExtension)
    {
        EnvReverbParams hall = FxHall(2.0f);
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 0));
        files.emplace_back(new PatternFile(2205));
        SndChanDS* shortOne = Create(files.back().get(), kSndChannel3D);
        // A decay of 2.0 s makes a tail of 44100 frames. With a ring of 11025 frames, the 2205
        // frames of data leave 8820 for the tail, so 35280 are still to be written.
        EXPECT_EQ(driver->EnvironmentTailMs(), 2000);
        // The ring of 500 ms takes the 100 ms of data, then the tail as far as it goes.
        EXPECT_EQ(shortOne->TailLeft(), 22050u * 2 - (shortOne->RingFrames() - 2205));
        files.emplace_back(new PatternFile(2205));
        SndChanDS* excluded = Create(files.back().get(), kSndChannel3D | kSndChannelNoEnvironment);
        EXPECT_EQ(excluded->TailLeft(), 0u);
        EXPECT_EQ(excluded->WetBuffer(), nullptr);
    }

    // After the start at -9000 the level rises by 4500, 2400, 1200, 600 and 300, so the
    // reverberation comes in quickly while it is faint and gently near full level. The list must
    // match exactly, so a skipped, repeated or extra write would fail.
    TEST_F(ChannelEffects, WetBufferRampsUpByHalvingSteps)
    {
        EnvReverbParams hall = FxHall();
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 0));
        SndChanDS* channel = Looping3D();
        FakeAudioBuffer* wet = Wet(channel);
        ASSERT_NE(wet, nullptr);
        EXPECT_EQ(wet->wetOf, Buffer(channel));
        EXPECT_FALSE(wet->ownReverb.has_value()) << "the listener's reverberation";
        EXPECT_TRUE(wet->playing);
        for (int i = 0; i < 6; ++i)
            Pass(channel);
        EXPECT_EQ(wet->volumes, (std::vector<std::int32_t>{-9000, -4500, -2100, -900, -300, 0}));
        EXPECT_EQ(channel->WetVolume(), 0);
    }

    TEST_F(ChannelEffects, SwitchOffRampsDownByDoublingStepsAndReleases)
    {
        EnvReverbParams hall = FxHall();
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 0));
        SndChanDS* channel = Looping3D();
        // Six passes finish the ramp up, so the switch-off starts from a settled wet buffer.
        for (int i = 0; i < 6; ++i)
            Pass(channel);
        // Sets the level on the fake buffer itself, so the test can see when the countdown ends:
        // the value must stay put until the first step down overwrites it.
        Wet(channel)->volume = -2500;
        const int live = driver->LiveBuffers();
        driver->ResetEnvironment(100);
        EXPECT_NE(channel->FlagsA() & SndChanDS::kSwitchOffPending, 0);
        driver->Update(50);
        EXPECT_EQ(Wet(channel)->volume, -2500) << "still counting down";
        driver->Update(50);
        EXPECT_EQ(Wet(channel)->volume, -4500);
        EXPECT_EQ(channel->WetStepDown(), -4800);
        // A further step of -4800 from -4500 would pass the -9000 at which ramps start, so this
        // pass releases the wet buffer instead of writing another level.
        Pass(channel);
        EXPECT_EQ(channel->WetBuffer(), nullptr);
        EXPECT_EQ(driver->LiveBuffers(), live - 1);
        // Without the environment the tail falls back to that of the channel's own effects.
        EXPECT_EQ(channel->TailLeft(), channel->TailAtStart());
    }

    // Two channels get the same delayed switch and differ only in volume. The quiet one, at -3000,
    // skips the ramp and its wet buffer starts at the channel's own level; the loud one starts at
    // -9000 with a first step of 4800.
    TEST_F(ChannelEffects, SwitchOnBelowMinus2100IsImmediate)
    {
        SndChanDS* quiet = Looping3D();
        quiet->SetGain(SndVolumeToGain(-3000));
        ASSERT_EQ(quiet->Volume(), -3000);
        SndChanDS* loud = Looping3D();
        EnvReverbParams hall = FxHall();
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 100));
        EXPECT_EQ(quiet->EnvironmentCountdown(), 100);
        // The countdown of 100 ms has 40 ms left after this update, so the switch falls due during
        // the next one.
        driver->Update(60);
        EXPECT_EQ(quiet->WetBuffer(), nullptr);
        driver->Update(60);
        ASSERT_NE(quiet->WetBuffer(), nullptr);
        EXPECT_EQ(Wet(quiet)->volumes, std::vector<std::int32_t>{-3000});
        EXPECT_EQ(quiet->WetVolume(), 0) << "no ramp";
        EXPECT_EQ(Wet(loud)->volumes, std::vector<std::int32_t>{-9000});
        EXPECT_EQ(loud->WetStepUp(), 4800);
        EXPECT_EQ(loud->TailLeft(), std::uint32_t(22050 * driver->EnvironmentTailMs() / 1000));
    }

    // All seven switches are due at once, as the delay is 0, but one Update carries out five and
    // leaves two pending for the next. Updates of 0 ms show that the limit is per call and does
    // not depend on elapsed time.
    TEST_F(ChannelEffects, AtMostFiveSwitchesPerUpdate)
    {
        std::vector<SndChanDS*> channels;
        for (int i = 0; i < 7; ++i)
            channels.push_back(Looping3D());
        EnvReverbParams hall = FxHall();
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 0));
        const auto withWet = [&] {
            int n = 0;
            for (SndChanDS* c : channels)
                n += c->WetBuffer() != nullptr;
            return n;
        };
        driver->Update(0);
        EXPECT_EQ(withWet(), 5);
        driver->Update(0);
        EXPECT_EQ(withWet(), 7);
    }

    TEST_F(ChannelEffects, SwitchesNearTheEndOfASoundAreDropped)
    {
        // 0.5 s left: a switch in 300 ms is not scheduled; one in 100 ms is, but is dropped when the sound has
        // less than 300 ms left by then.
        files.emplace_back(new PatternFile(11025));
        SndChanDS* ending = Create(files.back().get(), kSndChannel3D);
        ending->Play();
        EnvReverbParams hall = FxHall();
        // 500 ms of sound less the delay of 300 leaves 200, under the 300 ms minimum, so nothing
        // is scheduled. With a delay of 100, below, 400 ms remain and the switch is accepted.
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 300));
        EXPECT_EQ(ending->FlagsA() & SndChanDS::kSwitchOnPending, 0);
        // Needed because setting the same environment again counts as no change and would schedule
        // nothing.
        driver->ResetEnvironment(0);
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 100));
        EXPECT_NE(ending->FlagsA() & SndChanDS::kSwitchOnPending, 0);
        Buffer(ending)->MoveTo(5000);   // 227 ms into the sound: 273 ms left
        driver->Update(100);
        EXPECT_EQ(ending->WetBuffer(), nullptr);
        // Both flags are clear, so the dropped switch is not tried again on a later update.
        EXPECT_EQ(ending->FlagsA() & (SndChanDS::kSwitchOnPending | SndChanDS::kSwitchOffPending), 0);
    }

    // The wet buffer here carries its own reverberation, whereas one made for the environment has
    // none and uses the listener's. The decay of 3.0 s against the hall's 1.49 shows which of the
    // two is applied.
    TEST_F(ChannelEffects, OwnReverberationGetsItsWetBufferWithoutAnEnvironment)
    {
        FxBlock block;
        block.Add(kSndEffectReverb, FxReverbRecord{2, FxHall(3.0f)});
        SndChanDS* channel = Looping3D(0, block.Data());
        FakeAudioBuffer* wet = Wet(channel);
        ASSERT_NE(wet, nullptr);
        ASSERT_TRUE(wet->ownReverb.has_value());
        EXPECT_NEAR(wet->ownReverb->values[4], 3.0f, 1e-6f);
        EnvReverbParams applied;
        ASSERT_TRUE(channel->GetEnvReverbParams(&applied));
        EXPECT_EQ(applied.decayTime, 3.0f);
        // The listener environment leaves it alone.
        EnvReverbParams hall = FxHall();
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 0));
        EXPECT_EQ(channel->FlagsA() & SndChanDS::kSwitchOnPending, 0);
    }

    TEST_F(ChannelEffects, ProbeThatOnlyReadsLeavesTheExtensionOff)
    {
        FakeAudioDevice::environmentSupport = 1;
        // The driver is started again because the one from the set-up was initialised before the
        // support value changed.
        StartDriver(500);
        std::uint16_t caps = 0;
        driver->GetCaps(&caps);
        // Lacks the bits 0x0400 and 0x1000 that the full extension adds to make 0x3FFF.
        EXPECT_EQ(caps, 0x2BFF);
        EXPECT_FALSE(driver->IsExtensionUsable());
        SndChanDS* channel = Looping3D();
        EnvReverbParams hall = FxHall();
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 0));
        driver->Update(0);
        EXPECT_NE(channel->WetBuffer(), nullptr) << "the per-channel road";
    }

    // On this road one reverberation belongs to the listener and 3-D buffers feed it through their
    // environment send. Hence no wet buffer or tail per channel, and a change of environment
    // reaches the device only at CommitSettings.
    TEST_F(ChannelEffectsExtension, CapabilitiesAndTheListenerReverberation)
    {
        std::uint16_t caps = 0;
        driver->GetCaps(&caps);
        EXPECT_EQ(caps, 0x3FFF);
        EXPECT_TRUE(driver->IsExtensionUsable());
        EXPECT_FALSE(device->environment.has_value()) << "switched off until an environment is set";
        SndChanDS* channel = Looping3D();
        EXPECT_NE(channel->FlagsA() & SndChanDS::kEnvThroughExtension, 0);
        ASSERT_TRUE(Buffer(channel)->environmentSend.has_value()) << "every 3-D sound reaches the reverberation";
        EXPECT_EQ(Buffer(channel)->environmentSend->sendGain, 1.0f);

        EnvReverbParams hall = FxHall();
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 0));
        EXPECT_FALSE(device->environment.has_value()) << "waits for the commit";
        driver->CommitSettings();
        ASSERT_TRUE(device->environment.has_value());
        EXPECT_NEAR(device->environment->values[4], 1.49f, 1e-6f);
        driver->Update(0);
        EXPECT_EQ(channel->WetBuffer(), nullptr) << "no wet buffers on this road";
        EXPECT_EQ(channel->TailLeft(), 0u);

        driver->ResetEnvironment(0);
        driver->CommitSettings();
        EXPECT_FALSE(device->environment.has_value());
    }

    // Follows one record through its life: stored when the channel is created, written to the
    // buffer once an environment is set, replaced by the reset record when the environment goes,
    // yet still kept in the channel for the next one.
    TEST_F(ChannelEffectsExtension, PerBufferEnvironmentAndItsReset)
    {
        BufferEnvironment record;
        record.direct = -500;
        record.room = -1500;
        record.occlusion = -2000;
        record.occlusionLFRatio = 0.25f;
        FxBlock block;
        block.Add(kSndEffectEnvironment, record);
        SndChanDS* channel = Looping3D(0, block.Data());
        // Valid because Looping3D always asks for a 3-D channel.
        auto* ch3 = static_cast<Snd3DChanDS*>(channel);
        EXPECT_NE(channel->FlagsA() & SndChanDS::kBufferEnvStored, 0);
        EXPECT_EQ(channel->FlagsA() & SndChanDS::kReverbApplied, 0) << "no environment yet: nothing written";

        EnvReverbParams hall = FxHall();
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 0));
        // No CommitSettings comes before this check: per-buffer records are written at once,
        // unlike the listener's reverberation.
        EXPECT_NE(channel->FlagsA() & SndChanDS::kReverbApplied, 0) << "the stored record applied";
        BufferEnvironment back;
        ASSERT_TRUE(channel->GetBufferEnvironment(&back));
        EXPECT_EQ(std::memcmp(&back, &record, sizeof record), 0);
        // Uses the converter that the conversion test checks with fixed numbers, so this test
        // covers only whether its result reaches the buffer.
        const Platform::AudioSourceEnvironment expected = SndBufferEnvironmentToDevice(record);
        EXPECT_EQ(Buffer(channel)->environmentSend->directGain, expected.directGain);
        EXPECT_EQ(Buffer(channel)->environmentSend->sendGain, expected.sendGain);

        driver->ResetEnvironment(0);
        ASSERT_TRUE(channel->GetBufferEnvironment(&back));
        const BufferEnvironment reset = Snd3DChanDS::ResetRecord();
        EXPECT_EQ(std::memcmp(&back, &reset, sizeof reset), 0);
        EXPECT_EQ(back.room, -10000);
        EXPECT_EQ(Buffer(channel)->environmentSend->sendGain, 0.0f);
        EXPECT_EQ(channel->FlagsA() & SndChanDS::kReverbApplied, 0);
        EXPECT_EQ(std::memcmp(&ch3->StoredBufferEnvironment(), &record, sizeof record), 0) << "kept for next time";

        // A failed write drops the path; the sound plays on.
        Buffer(channel)->failEnvironmentSend = true;
        // The environment as a whole still succeeds when one buffer refuses its record; only the
        // direct call on that channel reports the failure.
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 0));
        EXPECT_FALSE(channel->SetBufferEnvironment(&record));
        EXPECT_TRUE(channel->IsPlaying());
    }

    // An excluded channel still has an environment send, but with its room level at the bottom, so
    // it feeds nothing into the reverberation. Setting an environment or a record of its own must
    // not open that send.
    TEST_F(ChannelEffectsExtension, ExcludedSoundsHaveNoRoom)
    {
        SndChanDS* excluded = Looping3D(kSndChannelNoEnvironment);
        ASSERT_TRUE(Buffer(excluded)->environmentSend.has_value());
        EXPECT_EQ(Buffer(excluded)->environmentSend->sendGain, 0.0f);
        BufferEnvironment back;
        ASSERT_TRUE(excluded->GetBufferEnvironment(&back));
        EXPECT_EQ(back.room, -10000);
        EnvReverbParams hall = FxHall();
        ASSERT_TRUE(driver->SetEnvironment(&hall, 2, 0));
        // A default record would give the send an audible level if it were written, so a gain
        // still at 0 shows that it was only stored.
        BufferEnvironment record;
        EXPECT_TRUE(excluded->SetBufferEnvironment(&record)) << "stored, never written";
        EXPECT_EQ(Buffer(excluded)->environmentSend->sendGain, 0.0f);
    }
}
