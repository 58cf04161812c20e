// The driver on the fake device: units, listener, fades, remaining time, the buffer cache, Init's failures and the
// plugin registration.
#include "DriverFixture.h"

#include "Qov/SoundCore/SoundLog.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>

#include <unistd.h>

using namespace Qov;
using namespace QovTest;

namespace
{
    // The scale is 600 × log2(gain), cut toward zero: halving the gain costs exactly 600, and 0.9
    // gives -91.2, so -91. Gains of 0.001 and below, negative ones included, mean silence at
    // -10000, and gains above 1 are held at 0.
    TEST(SndUnits, GainBecomesHundredthsOfADecibel)
    {
        struct Case
        {
            float gain;
            std::int32_t volume;
        };
        for (const Case& c : {Case{0.001f, -10000}, Case{0.0f, -10000}, Case{-1.0f, -10000}, Case{0.002f, -5379},
                              Case{0.5f, -600}, Case{0.25f, -1200}, Case{0.9f, -91}, Case{1.0f, 0}, Case{1.5f, 0}})
            EXPECT_EQ(SndGainToVolume(c.gain), c.volume) << c.gain;
        EXPECT_FLOAT_EQ(SndVolumeToGain(-600), 0.5f);
        EXPECT_EQ(SndVolumeToGain(0), 1.0f);
        EXPECT_EQ(SndVolumeToGain(120), 1.0f);
        // The way back has its own floor: -6000 and below is a gain of zero, while -5999 still
        // gives a small positive one.
        EXPECT_EQ(SndVolumeToGain(-6000), 0.0f);
        EXPECT_GT(SndVolumeToGain(-5999), 0.0f);
    }

    TEST(SndUnits, EffectReaderStopsAtAMalformedRecord)
    {
        // The block is 32 bytes long and announces three records. The first has type 3 and four
        // bytes of payload and ends at byte 20. The second has its header at bytes 20 to 27 and
        // claims 100 bytes where four are left, so the reader stops there whatever the count says.
        std::int32_t block[8] = {32, 3, 3, 4, 0, 7, 100, 0};   // the second record claims more than is there
        SndEffectReader reader(block);
        SndEffectRecordView record;
        ASSERT_TRUE(reader.Next(record));
        EXPECT_EQ(record.type, 3);
        EXPECT_FALSE(reader.Next(record));
        // A null block reads as one without records, so a channel without effects needs no case of
        // its own.
        SndEffectReader none(nullptr);
        EXPECT_FALSE(none.Next(record));
    }

    using DriverOnFake = FakeDriverTest;

    TEST_F(DriverOnFake, ListenerUnits)
    {
        // The Doppler factor is held between 0 and 10, and its getter answers with the held value
        // at once, before any commit.
        driver->SetDopplerFactor(12.0f);
        EXPECT_EQ(driver->GetDopplerFactor(), 10.0f);
        driver->SetDopplerFactor(-1.0f);
        EXPECT_EQ(driver->GetDopplerFactor(), 0.0f);
        driver->SetSpeedOfSound(343.0f);
        driver->CommitSettings();
        // The device gets the speed of sound as a distance factor, 343 divided by the speed, so
        // 343 gives exactly 1.
        EXPECT_EQ(device->listener.distanceFactor, 1.0f);
        EXPECT_EQ(driver->GetSpeedOfSound(), 343.0f);
        driver->SetSpeedOfSound(0.0f);
        driver->CommitSettings();
        EXPECT_EQ(device->listener.distanceFactor, 343.0f / 1.1754944e-37f);
        driver->SetRolloffFactor(2.5f);
        EXPECT_EQ(driver->GetRolloffFactor(), 1.0f) << "the device's value until the commit";
        driver->CommitSettings();
        EXPECT_EQ(driver->GetRolloffFactor(), 2.5f);
        const Vector3 p(1, 2, 3), v(0, 0, -7), front(0, 1, 0), top(0, 0, 1);
        driver->SetListenerPosition(&p);
        driver->SetListenerVelocity(&v);
        driver->SetListenerOrientation(&front, &top);
        Vector3 out;
        // The velocity getter answers with the new value before the commit, unlike the rolloff
        // getter above, and returns the pointer it was given. The device's own listener still has
        // the old values at this point.
        EXPECT_EQ(driver->GetListenerVelocity(&out)->z, -7.0f);
        EXPECT_EQ(device->listener.position[2], 0.0f) << "deferred";
        driver->CommitSettings();
        EXPECT_EQ(device->listener.position[2], 3.0f);
        EXPECT_EQ(device->listener.front[1], 1.0f);
        EXPECT_EQ(device->listener.top[2], 1.0f);

        // The master gain is not deferred: the device has it without a commit.
        driver->SetMasterGain(0.5f);
        EXPECT_EQ(device->master, -600);
        EXPECT_FLOAT_EQ(driver->GetMasterGain(), 0.5f);
        std::uint16_t caps = 0;
        EXPECT_TRUE(driver->GetCaps(&caps));
        EXPECT_EQ(caps, 0x2BFF);
        EXPECT_EQ(driver->DisplayName(), PooledString("DS8 Sound System"));
    }

    TEST(DriverWithoutListener, GettersAnswerTheirDefaults)
    {
        // Init is not called, so there is no listener. The setters must get by without one, and
        // the getters answer fixed defaults instead of the values just set.
        DS3DDriver driver;
        driver.SetSpeedOfSound(100.0f);
        driver.SetDopplerFactor(3.0f);
        EXPECT_EQ(driver.GetSpeedOfSound(), 1.0f);
        EXPECT_EQ(driver.GetDopplerFactor(), 1.0f);
        EXPECT_EQ(driver.GetRolloffFactor(), 1.0f);
        // Filled with nines so that the zero read back shows that the getter writes its result
        // even without a listener.
        Vector3 v(9, 9, 9);
        EXPECT_EQ(driver.GetListenerVelocity(&v)->x, 0.0f);
        PatternFile file(100);
        EXPECT_EQ(driver.CreateChannel(0, &file, nullptr), nullptr);
    }

    // Checks both curves at chosen service times. The first service counts as 50 ms whatever its
    // time, and later ones add the time since the one before, so a fade first serviced at 1000 has
    // run for passTime - 950 ms. Looping keeps the sound from ending before its fade does.
    TEST_F(DriverOnFake, FadeCurvesStepAtTheirTimes)
    {
        struct Step
        {
            std::uint32_t passTime;
            std::int32_t volume;
        };
        PatternFile file(400000);
        {
            SndChanDS* channel = Create(&file, kSndChannelLooping);
            FakeAudioBuffer* b = Buffer(channel);
            channel->Play();
            channel->FadeIn(1000);
            // The fade-in silences the buffer right away. Its first stretch climbs from -10000 to
            // -4800 over an eighth of the fade, 125 ms, so 50 ms in it stands at -10000 + 5200 ×
            // 50 / 125 = -7920.
            EXPECT_EQ(b->volume, -10000);
            // The first service counts 50 ms.
            for (const Step& s : {Step{1000, -7920}, Step{1075, -4800}, Step{1200, -3600}, Step{1325, -2700},
                                  Step{1450, -1800}, Step{1700, -600}, Step{1950, 0}})
            {
                b->MoveTo(s.passTime);
                channel->Service(s.passTime);
                EXPECT_EQ(b->volume, s.volume) << s.passTime;
            }
            EXPECT_EQ(channel->FlagsB() & SndChanDS::kFadingIn, 0);
        }
        {
            SndChanDS* channel = Create(&file, kSndChannelLooping);
            FakeAudioBuffer* b = Buffer(channel);
            // The gain is aimed half a unit below -1000. The conversion cuts -1000.5 to -1000, and
            // a small rounding error in the float cannot tip the result to -999 or -1001.
            channel->SetGain(std::exp2(-1000.5f / 600.0f));
            EXPECT_EQ(channel->Volume(), -1000);
            channel->Play();
            channel->FadeOut(2000);
            EXPECT_EQ(b->volume, -1000);
            // Elapsed time here is passTime + 50, and the curve is applied below the channel's own
            // volume. It falls 600 over the first 500 ms, so after 50 ms it is 60 down: -1000 - 60
            // = -1060.
            for (const Step& s : {Step{0, -1060}, Step{450, -1600}, Step{950, -2800}, Step{1450, -4600},
                                  Step{1700, -5800}})
            {
                channel->Service(s.passTime);
                EXPECT_EQ(b->volume, s.volume) << s.passTime;
            }
            // A looping sound has no end of its own, so the time left is that of the fade: 2000 -
            // 1750 = 250 ms. The next service reaches 2000 ms and stops the channel.
            EXPECT_EQ(channel->GetRemainingTime(), 250);
            channel->Service(1950);
            EXPECT_FALSE(channel->IsPlaying());
        }
        {
            SndChanDS* channel = Create(&file, kSndChannelLooping);
            FakeAudioBuffer* b = Buffer(channel);
            channel->SetGain(0.5f);
            channel->Play();
            channel->FadeIn(100);
            EXPECT_EQ(b->volume, -600) << "100 ms or less: full volume at once";
            channel->FadeOut(100);
            EXPECT_FALSE(channel->IsPlaying()) << "100 ms or less: stopped at once";
        }
    }

    // A gain set during a fade moves the curve's target without starting the fade over. Halfway
    // through, the fade-in is 1800 below its target, so with the target at -600 the buffer gets
    // -2400, and the fade still ends after its original 1000 ms.
    TEST_F(DriverOnFake, SetGainReshapesARunningFade)
    {
        PatternFile file(400000);
        SndChanDS* channel = Create(&file, kSndChannelLooping);
        FakeAudioBuffer* b = Buffer(channel);
        channel->Play();
        channel->FadeIn(1000);
        channel->Service(0);            // elapsed 50
        channel->SetGain(0.5f);         // the curve now rises to -600
        channel->Service(450);          // elapsed 500
        EXPECT_EQ(b->volume, -2400);
        channel->Service(950);
        EXPECT_EQ(b->volume, -600);
    }

    TEST_F(DriverOnFake, RemainingTimeCountsTheRingThenTheFilesAndStopsAtTheEnd)
    {
        PatternFile longFile(44100), next(22050);
        longFile.SetNext(&next);
        SndChanDS* streamed = Create(&longFile);
        FakeAudioBuffer* b = Buffer(streamed);
        // Before Play nothing is queued: the rest of the file (after the 11040 frames written) and its successor.
        EXPECT_EQ(streamed->GetRemainingTime(), (44100 - 11040) * 1000 / 22050 + 1000);
        streamed->Play();
        b->MoveTo(2205);
        // Queued ring frames, the unread rest of the file and the successor are each cut to whole
        // milliseconds before they are added: 400 + 1499 + 1000 = 2899. One division over the sum
        // of the frames could differ by a millisecond.
        EXPECT_EQ(streamed->GetRemainingTime(), (11040 - 2205) * 1000 / 22050 + (44100 - 11040) * 1000 / 22050 + 1000);
        // The position heard is the position read less what is still queued: 500 - 400 = 100 ms,
        // which matches the cursor's 2205 frames.
        EXPECT_EQ(streamed->GetPlayPosition(), 11040 * 1000 / 22050 - (11040 - 2205) * 1000 / 22050);
        longFile.SetNext(nullptr);

        struct Case
        {
            std::uint32_t play;
            int ms;
        };
        PatternFile shortFile(2205);   // 100 ms, written whole: the end lies ahead of the cursor
        SndChanDS* ending = Create(&shortFile);
        FakeAudioBuffer* e = Buffer(ending);
        ending->Play();
        // At frame 1103 there are 1102 frames left, 49.98 ms, cut to 49. A cursor past the end
        // gives 0 and not a negative time.
        for (const Case& c : {Case{0, 100}, Case{1103, 49}, Case{2205, 0}, Case{5000, 0}})
        {
            e->MoveTo(c.play);
            EXPECT_EQ(ending->GetRemainingTime(), c.ms) << c.play;
        }
        // Wrapped since the last service while the end was armed: nothing is left.
        e->MoveTo(1000);
        ending->Service(50);
        // A cursor behind the 1000 seen by the last service can only have gone round the ring, and
        // so past the end of the sound. Judged by its place alone, frame 500 would still have 1705
        // frames to go. Asking for the time does not stop the channel; that is left to the next
        // service.
        e->MoveTo(500);
        EXPECT_EQ(ending->GetRemainingTime(), 0);
        EXPECT_TRUE(ending->IsPlaying());
    }

    // Recycles a buffer under one description, asks for another and checks whether the same buffer
    // comes back. Rate, 3-D and the mute and frequency flags must agree. Effect masks may differ
    // when both are non-zero, but a buffer cached without effects does not serve a channel that
    // wants some. The last out-parameter tells whether the effects are the same.
    TEST(DriverCache, ReuseFollowsTheMatchingRule)
    {
        FakeAudioScope scope;
        std::unique_ptr<DS3DDriver, DriverReleaser> driver(new DS3DDriver());
        ASSERT_TRUE(driver->Init(nullptr, nullptr, 500, 0));
        // A high limit keeps the driver from dropping cached buffers to make room, which would
        // look like a failed match.
        driver->SetChannelLimit(100);
        const auto desc = [](std::uint32_t mask, int rate, std::uint8_t is3D, std::uint32_t flags) {
            SndBufferDesc d;
            d.effectMask = mask;
            d.channels = 2;
            d.rate = rate;
            d.bytesPerSample = 2;
            d.is3D = is3D;
            d.flags = flags;
            return d;
        };
        // One creation description serves all the cases, even the one that wants 44100, because
        // the match is made on the SndBufferDesc alone.
        Platform::AudioBufferDesc create;
        create.channels = 2;
        create.rate = 22050;
        create.bytesPerSample = 2;
        create.bytes = 4096;
        struct Case
        {
            const char* what;
            SndBufferDesc cached, wanted;
            bool taken, same;
        };
        const Case cases[] = {
            {"same format and effects", desc(0, 22050, 0, 0), desc(0, 22050, 0, 0), true, true},
            {"looping is no key", desc(0, 22050, 0, 0), desc(0, 22050, 0, kSndChannelLooping), true, true},
            {"other effects, both some", desc(0x4, 22050, 0, 0), desc(0x8, 22050, 0, 0), true, false},
            {"effects wanted, none cached", desc(0, 22050, 0, 0), desc(0x8, 22050, 0, 0), false, false},
            {"other rate", desc(0, 22050, 0, 0), desc(0, 44100, 0, 0), false, false},
            {"3-D and 2-D", desc(0, 22050, 1, 0), desc(0, 22050, 0, 0), false, false},
            {"mute flag", desc(0, 22050, 1, kSndChannelMuteAtMax), desc(0, 22050, 1, 0), false, false},
            {"frequency flag", desc(0, 22050, 0, kSndChannelFrequency), desc(0, 22050, 0, 0), false, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            bool cached = false, same = false;
            // The cache is empty here, so this call creates the buffer that is then recycled.
            Platform::AudioBuffer* first = driver->TakeOrCreateBuffer(c.cached, create, cached, same);
            driver->RecycleBuffer(first, c.cached);
            Platform::AudioBuffer* second = driver->TakeOrCreateBuffer(c.wanted, create, cached, same);
            EXPECT_EQ(cached, c.taken);
            EXPECT_EQ(second == first, c.taken);
            EXPECT_EQ(same, c.same);
            driver->ReleaseBuffer(second);
            // When the request did not match, the recycled buffer is still in the cache. Asking
            // for it by its own description takes it out and releases it, so the next case starts
            // with an empty cache.
            if (!c.taken)
            {
                bool ignored = false;
                driver->ReleaseBuffer(driver->TakeOrCreateBuffer(c.cached, create, ignored, ignored));
            }
            EXPECT_EQ(driver->LiveBuffers(), 0);
        }

        // Oldest first; the same effects win over an older entry with other effects.
        bool cached = false, same = false;
        Platform::AudioBuffer* a = driver->TakeOrCreateBuffer(desc(0x2, 22050, 0, 0), create, cached, same);
        Platform::AudioBuffer* b = driver->TakeOrCreateBuffer(desc(0x4, 22050, 0, 0), create, cached, same);
        Platform::AudioBuffer* c = driver->TakeOrCreateBuffer(desc(0x4, 22050, 0, 0), create, cached, same);
        driver->RecycleBuffer(a, desc(0x2, 22050, 0, 0));
        driver->RecycleBuffer(b, desc(0x4, 22050, 0, 0));
        driver->RecycleBuffer(c, desc(0x4, 22050, 0, 0));
        Platform::AudioBuffer* taken = driver->TakeOrCreateBuffer(desc(0x4, 22050, 0, 0), create, cached, same);
        // Two entries have the wanted mask. The choice falls on b: a is older but has other
        // effects, and c went into the cache after b.
        EXPECT_EQ(taken, b);
        EXPECT_TRUE(same);
        driver->ReleaseBuffer(taken);
        taken = driver->TakeOrCreateBuffer(desc(0x8, 22050, 0, 0), create, cached, same);
        // Only a and c are left, and neither has the wanted mask, so age decides.
        EXPECT_EQ(taken, a);
        EXPECT_FALSE(same);
        driver->ReleaseBuffer(taken);
    }

    TEST_F(DriverOnFake, ReusedThreeDBufferStartsFromTheDefaults)
    {
        PatternFile first(30000, 1), second(30000, 1);
        SndChanDS* coned = Create(&first, kSndChannel3D);
        ASSERT_NE(coned, nullptr);
        FakeAudioBuffer* buffer = Buffer(coned);
        const Vector3 down(0, -1, 0), moving(3, 0, 4);
        coned->SetCone(90.0f, 180.0f, 0.25f);
        coned->SetConeOrientation(&down);
        coned->SetVelocity(&moving);
        // Every setting made here stays on the device buffer when the channel is gone. Unless it
        // is reset on reuse, the next sound would inherit the cone, the motion and the disabled
        // 3-D mode.
        coned->Set3DDisabled(true);   // heard at the listener's head
        ASSERT_EQ(buffer->coneInside, 90);
        ASSERT_EQ(buffer->mode, Platform::AudioBuffer::kMode3DDisabled);
        coned->Play();
        coned->Free();
        driver->Update(50);
        ASSERT_EQ(driver->CachedBuffers(), 1);

        // A plain positional sound takes the buffer and sends no cone, motion or mode of its own.
        SndChanDS* plain = Create(&second, kSndChannel3D);
        ASSERT_NE(plain, nullptr);
        // The checks below mean something only if this is the same buffer, so a fresh one ends the
        // test.
        ASSERT_EQ(Buffer(plain), buffer);
        EXPECT_EQ(buffer->mode, Platform::AudioBuffer::kMode3DNormal);
        EXPECT_EQ(buffer->coneInside, 360);
        EXPECT_EQ(buffer->coneOutside, 360);
        EXPECT_EQ(buffer->coneVolume, 0);
        EXPECT_EQ(Vector3(buffer->orientation[0], buffer->orientation[1], buffer->orientation[2]), Vector3(0, 0, 1));
        EXPECT_EQ(Vector3(buffer->velocity[0], buffer->velocity[1], buffer->velocity[2]), Vector3(0, 0, 0));
    }

    TEST_F(DriverOnFake, LiveBuffersStayWithinTheLimit)
    {
        driver->SetChannelLimit(3);
        // Held by pointer, so the files keep their addresses when the vector grows and outlive the
        // round that made them.
        std::vector<std::unique_ptr<PatternFile>> files;
        for (int round = 0; round < 12; ++round)
        {
            // Alternating formats, so the cache holds buffers that the next channel cannot take.
            files.emplace_back(new PatternFile(30000, round % 3 == 2 ? 1 : 2));
            SndChannel* a = driver->CreateChannel(0, files.back().get(), nullptr);
            SndChannel* b = driver->CreateChannel(kSndChannel3D, files.back().get(), nullptr);
            ASSERT_TRUE(a && b);
            // One buffer above the limit of 3 is accepted while channels are being created; after
            // the update the count must be back within the limit.
            EXPECT_LE(driver->LiveBuffers(), 4);
            a->Play();
            b->Play();
            // The two channels end in different ways, one freed and the other by a fade of no
            // length, which stops it at once. Both buffers come back in the same update.
            a->Free();
            b->FadeOut(0);
            driver->Update(50);
            EXPECT_LE(driver->LiveBuffers(), 3) << round;
            // The device's own list must agree with the driver's count, so a buffer dropped
            // without being released would show here.
            EXPECT_EQ(int(device->buffers.size()), driver->LiveBuffers());
        }
        // Twelve rounds of two channels would take 24 buffers without any reuse.
        EXPECT_LT(device->created, 24) << "buffers were reused";
    }

    TEST(DriverInit, EachFailureAnswersFalseAndIsLogged)
    {
        struct Case
        {
            bool open, listener, start;
            const char* text;
        };
        for (const Case& c : {Case{true, false, false, "alcOpenDevice failed"},
                              Case{false, true, false, "QueryListener failed"},
                              Case{false, false, true, "Play failed"}})
        {
            FakeAudioScope scope;
            FakeAudioDevice::failOpen = c.open;
            FakeAudioDevice::failListener = c.listener;
            FakeAudioDevice::failStart = c.start;
            // The error text outlives a driver, so a message from an earlier round must not be
            // there to answer for this one.
            ClearSoundError();
            std::unique_ptr<DS3DDriver, DriverReleaser> driver(new DS3DDriver());
            EXPECT_FALSE(driver->Init(nullptr, nullptr, 500, 0));
            EXPECT_THAT(SoundLastError(), ::testing::HasSubstr(c.text));
            // The driver object still exists here, but after a failed Init it must not be
            // registered as the current one.
            EXPECT_EQ(DS3DDriver::Current(), nullptr);
        }
    }

    TEST(DriverInit, WithoutAnyBackEndTheDefaultDeviceDoesNotOpen)
    {
        // This style runs the test program again for the child instead of forking the process with
        // whatever threads it already has. The variable and the audio mode are changed only there,
        // and the exit code is 0 only if Init failed and named the device.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // A child of its own, so that OpenAL reads the variable before anything else in the process opened it.
        EXPECT_EXIT(
            {
                setenv("ALSOFT_DRIVERS", "no-such-back-end", 1);
                Platform::UseLoopbackAudio(false);
                auto* driver = new DS3DDriver();
                const bool opened = driver->Init(nullptr, nullptr, 500, 0);
                const bool named = std::string(SoundLastError()).find("alcOpenDevice failed") != std::string::npos;
                driver->Release();
                std::exit(!opened && named ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }

    // Runs in a child process and reports through its exit code: 0 for success, 1 when Init fails,
    // 2 when the channel cannot be created or started, and 3 when the sound is not reported
    // finished exactly once or its file is not read to the end.
    int PlayOnTheNullBackEnd()
    {
        setenv("ALSOFT_DRIVERS", "null", 1);
        Platform::UseLoopbackAudio(false);
        // Nothing in this function calls Service, so the driver has to make its own passes while
        // the main thread sleeps.
        DS3DDriver::SetManualPasses(false);
        std::unique_ptr<DS3DDriver, DriverReleaser> driver(new DS3DDriver());
        if (!driver->Init(nullptr, nullptr, 200, 0))
            return 1;
        int finished = 0;
        // The lambda captures nothing and so converts to the plain function pointer the driver
        // takes; the counter travels through the user pointer. Records of another kind add 0.
        driver->SetFinishCallback([](int kind, void*, void* count) { *static_cast<int*>(count) += kind == 1; },
                                  &finished);
        // The sound is longer than one ring, so it can end only if the ring is refilled while the
        // device plays.
        PatternFile file(8820);   // 400 ms, two rings
        SndChannel* channel = driver->CreateChannel(0, &file, nullptr);
        if (!channel || !channel->Play())
            return 2;
        // Waits at most 300 × 10 ms, about three seconds for a sound of 400 ms, so a stalled
        // stream ends in code 3 instead of hanging. Each update is told the 10 ms just slept.
        for (int i = 0; i < 300 && !finished; ++i)
        {
            usleep(10000);
            driver->Update(10);
        }
        return finished == 1 && file.GetPosition() == 8820 ? 0 : 3;
    }

    TEST(DriverInit, DefaultDeviceOnTheNullBackEndPlaysASoundToItsEnd)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The worker thread and the device's own mixing clock: the sound is heard out and reported.
        EXPECT_EXIT(std::exit(PlayOnTheNullBackEnd()), ::testing::ExitedWithCode(0), "");
    }
}
