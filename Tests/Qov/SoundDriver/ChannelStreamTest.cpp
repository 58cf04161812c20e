// The streaming channel on the fake device: ring sizes, the initial fill, refills behind the moving play cursor,
// the end of the data, loops, chains, refused formats and the lost-buffer path.
#include "DriverFixture.h"

#include "Qov/SoundCore/SndDriver.h"

#include <cstring>

using namespace Qov;
using namespace QovTest;

namespace
{
    using ChannelStream = FakeDriverTest;

    // An effect block of one echo record whose delays (ms) make the channel's tail.
    std::vector<std::uint8_t> EchoBlock(float left, float right)
    {
        // The block is 36 bytes: its total size and record count (8), the record's type and
        // payload size (8), then 20 bytes of payload. It starts out as zeros, so only the fields
        // with a value need copying in, and memcpy does that without viewing the byte vector
        // through a pointer of another type.
        std::vector<std::uint8_t> block(8 + 8 + 20, 0);
        const std::int32_t total = std::int32_t(block.size()), count = 1, type = kSndEffectEcho, size = 20;
        std::memcpy(&block[0], &total, 4);
        std::memcpy(&block[4], &count, 4);
        std::memcpy(&block[8], &type, 4);
        std::memcpy(&block[12], &size, 4);
        // The payload begins at byte 16, and the two delays are its third and fourth four-byte
        // fields, at bytes 24 and 28.
        std::memcpy(&block[16 + 8], &left, 4);
        std::memcpy(&block[16 + 12], &right, 4);
        return block;
    }

    // Compares a run of ring frames with the values the file should have there, channel by
    // channel, and gives up at the first difference. The expected samples come from Value and not
    // from Read, so a check does not depend on how far the channel has read. A run that crosses
    // the ring's end is passed as two calls; a run of no frames counts as a match.
    bool RingHoldsFile(const FakeAudioBuffer& b, const PatternFile& f, std::uint32_t ringFrame, int fileFrame,
                       int frames)
    {
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < f.channels; ++c)
                if (b.Sample(ringFrame + std::uint32_t(i), c) != f.Value(fileFrame + i, c))
                    return false;
        return true;
    }

    // The expected numbers at 22050 frames a second: 500 ms is 11025 frames, and the next multiple
    // of sixteen is 11040; with two channels of two bytes that makes 44160 bytes. The 100 ms case
    // expects 3312 frames, which is 150 ms (3307) rounded up, so a very short request still gets a
    // longer ring.
    TEST_F(ChannelStream, RingIsTheStreamLengthRoundedUpToSixteenFrames)
    {
        struct Case
        {
            int streamMs, channels, bytes;
            std::uint32_t frames, ringBytes;
        };
        for (const Case& c : {Case{500, 2, 2, 11040, 44160}, Case{100, 2, 2, 3312, 13248},
                              Case{500, 1, 1, 11040, 11040}, Case{500, 1, 2, 11040, 22080}})
        {
            SCOPED_TRACE(c.streamMs);
            PatternFile file(100000, c.channels, c.bytes);
            // The channel is built and attached by hand, because the driver raises its own stream
            // length to at least 200 ms and the 100 ms case could not be reached through it.
            SndChanDS channel(driver.get(), SndChanDS::k2D);
            ASSERT_TRUE(channel.Attach(0, &file, c.streamMs, nullptr));
            EXPECT_EQ(channel.RingFrames(), c.frames);
            EXPECT_EQ(channel.RingBytes(), c.ringBytes);
        }
    }

    TEST_F(ChannelStream, StreamLengthHasAFloorOf200)
    {
        // Each call replaces the driver made before it, so both lengths go through Init: 120 is
        // raised to 200, while 500 is kept.
        StartDriver(120);
        EXPECT_EQ(driver->StreamMs(), 200);
        StartDriver(500);
        EXPECT_EQ(driver->StreamMs(), 500);
    }

    TEST_F(ChannelStream, ShortSoundIsWrittenWholeWithItsTailAndAtMost300MsOfSilence)
    {
        PatternFile file(1000);
        const auto echo = EchoBlock(100.0f, 60.0f);   // a tail of 100 ms = 2205 frames
        SndChanDS* channel = Create(&file, 0, echo.data());
        ASSERT_NE(channel, nullptr);
        FakeAudioBuffer* b = Buffer(channel);
        EXPECT_TRUE(RingHoldsFile(*b, file, 0, 0, 1000));
        // The silence is 300 ms, or 6615 frames. Data, tail and silence end at frame 9820, short
        // of the 11040-frame ring, so the frame at 9820 can show that writing stopped there.
        const std::uint32_t tail = 2205, silence = 6615;
        for (std::uint32_t f = 1000; f < 1000 + tail + silence; ++f)
            ASSERT_TRUE(b->FrameIs(f, 0)) << f;
        EXPECT_TRUE(b->FrameIs(1000 + tail + silence, FakeAudioBuffer::kUntouched));
        // The write position counts the tail but not the silence, which is tracked apart: 1000 +
        // 2205 = 3205. The end of the sound is judged against this position.
        EXPECT_EQ(channel->WritePosition(), 1000 + tail);
        EXPECT_EQ(channel->PendingSilence(), silence);
        EXPECT_EQ(channel->FlagsB() & (SndChanDS::kEndOfData | SndChanDS::kEndArmed),
                  SndChanDS::kEndOfData | SndChanDS::kEndArmed);

        ASSERT_TRUE(channel->Play());
        b->MoveTo(3000);
        channel->Service(100);
        driver->Update(50);
        EXPECT_TRUE(events.empty()) << "still 205 frames of tail to hear";
        // The cursor now stands exactly on the write position, 3205, so this service finds the
        // sound heard out. Two updates follow to show that the finish is reported once and not
        // again.
        b->MoveTo(1000 + tail);
        channel->Service(200);
        driver->Update(50);
        driver->Update(50);
        EXPECT_EQ(FinishedChannels(channel), 1);
        EXPECT_EQ(driver->ChannelCount(), 0);
    }

    // Follows the cursor over two refills of an 11040-frame ring. Each service writes the frames
    // the cursor has passed since the last one, and the file moves on by as many, so the write
    // position ends up on the cursor.
    TEST_F(ChannelStream, LongSoundIsRefilledBehindThePlayCursor)
    {
        PatternFile file(40000);
        SndChanDS* channel = Create(&file);
        FakeAudioBuffer* b = Buffer(channel);
        const std::uint32_t ring = channel->RingFrames();
        EXPECT_TRUE(RingHoldsFile(*b, file, 0, 0, int(ring)));
        channel->Play();
        // The cursor frees ring frames 0 to 4999, and they take file frames 11040 to 16039.
        b->MoveTo(5000);
        channel->Service(50);
        EXPECT_TRUE(RingHoldsFile(*b, file, 0, int(ring), 5000)) << "the second lap starts at ring frame 0";
        b->MoveTo(2000);   // a whole lap later: the cursor wrapped
        channel->Service(150);
        // The cursor went 8040 frames from 5000 to 2000 across the ring's end, so the refill comes
        // in two parts: ring frames 5000 to 11039 take the file from 16040, and ring frames 0 to
        // 1999 go on from 22080. The file has 40000 frames, so its end is still ahead.
        EXPECT_TRUE(RingHoldsFile(*b, file, 5000, int(ring) + 5000, int(ring) - 5000));
        EXPECT_TRUE(RingHoldsFile(*b, file, 0, 2 * int(ring), 2000));
        EXPECT_EQ(channel->WritePosition(), 2000u);
        EXPECT_EQ(channel->FlagsB() & SndChanDS::kEndOfData, 0);
    }

    TEST_F(ChannelStream, LoopingChannelNeverEnds)
    {
        PatternFile file(3000);
        SndChanDS* channel = Create(&file, kSndChannelLooping);
        FakeAudioBuffer* b = Buffer(channel);
        // The 3000-frame file fits into the ring more than three times, so ring frame f must hold
        // file frame f % 3000. A stride of 997 samples different places in each repetition.
        for (std::uint32_t f = 0; f < channel->RingFrames(); f += 997)
            ASSERT_EQ(b->Sample(f), file.Value(int(f % 3000))) << f;
        channel->Play();
        std::uint32_t heard = 0;
        for (int pass = 1; pass <= 40; ++pass)
        {
            // The count is a running total and not a ring frame. A step of 4000 stays below the
            // ring's 11040 frames, so the cursor cannot lap the writer between two services.
            heard += 4000;
            b->MoveTo(heard);
            channel->Service(std::uint32_t(pass * 100));
            ASSERT_EQ(channel->FlagsB() & SndChanDS::kEndOfData, 0);
            // The frame just behind the cursor holds the sound's frame of that total position.
            const std::uint32_t behind = (heard + channel->RingFrames() - 1) % channel->RingFrames();
            // That frame was just overwritten with sound due one lap later, hence the added ring
            // length. In the first pass heard is 4000: ring frame 3999 holds total frame 15039,
            // which is file frame 39.
            ASSERT_EQ(b->Sample(behind), file.Value(int((heard + channel->RingFrames() - 1) % 3000)));
        }
        driver->Update(50);
        EXPECT_TRUE(channel->IsPlaying());
        EXPECT_TRUE(events.empty());
    }

    // Rewinding an empty file yields no frames however often it is done, so a fill that looped
    // until the ring was full would never return. The channel has to take this as the end of the
    // data, even with the looping flag set.
    TEST_F(ChannelStream, LoopingEmptyFileStopsWriting)
    {
        PatternFile file(0);
        SndChanDS* channel = Create(&file, kSndChannelLooping);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->WritePosition(), 0u);
        EXPECT_NE(channel->FlagsB() & SndChanDS::kEndOfData, 0);
    }

    TEST_F(ChannelStream, ChainedFilesFollowEachOtherAndAreReportedInOrder)
    {
        PatternFile a(2000, 2, 2, 22050, 1), b(3000, 2, 2, 22050, 2), c(1500, 2, 2, 22050, 3);
        a.SetNext(&b);
        b.SetNext(&c);
        SndChanDS* channel = Create(&a);
        FakeAudioBuffer* buffer = Buffer(channel);
        // The three files make 6500 frames and fit the ring together, so creating the channel
        // already writes the whole chain and leaves the last file as the current one. The records
        // of the files passed wait for the next update.
        EXPECT_TRUE(RingHoldsFile(*buffer, a, 0, 0, 2000));
        EXPECT_TRUE(RingHoldsFile(*buffer, b, 2000, 0, 3000));
        EXPECT_TRUE(RingHoldsFile(*buffer, c, 5000, 0, 1500));
        EXPECT_EQ(channel->File(), &c);
        driver->Update(50);   // never played: reported finished as well, after the file records
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].kind, kSndFinishedFile);
        EXPECT_EQ(events[0].oldFile, &a);
        EXPECT_EQ(events[0].newFile, &b);
        EXPECT_EQ(events[1].oldFile, &b);
        EXPECT_EQ(events[1].newFile, &c);
        EXPECT_EQ(events[2].kind, kSndFinishedChannel);
    }

    TEST_F(ChannelStream, FileChainedAfterTheEndPlaysOnWithoutAGap)
    {
        PatternFile a(2000, 2, 2, 22050, 1), b(3000, 2, 2, 22050, 2);
        SndChanDS* channel = Create(&a);
        FakeAudioBuffer* buffer = Buffer(channel);
        channel->Play();
        ASSERT_NE(channel->FlagsB() & SndChanDS::kEndOfData, 0);
        a.SetNext(&b);
        // The silence behind the 2000 frames is already in the ring, but the device is still at
        // frame 100. The service can therefore take up the new successor and write it from frame
        // 2000, over the silence, which moves the write position to 5000.
        buffer->MoveTo(100, 300);   // the device has not reached the end of the data
        channel->Service(50);
        EXPECT_TRUE(RingHoldsFile(*buffer, b, 2000, 0, 3000));
        EXPECT_EQ(channel->File(), &b);
        EXPECT_EQ(channel->WritePosition(), 5000u);
        driver->Update(50);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].newFile, &b);
        EXPECT_TRUE(channel->IsPlaying());
    }

    TEST_F(ChannelStream, FailedAttachLeavesNoRecordOfTheFilesItPassed)
    {
        // The first file fits the ring and the fill moves on to the second, which reads less than it claims.
        PatternFile a(2000, 2, 2, 22050, 1), b(30000, 2, 2, 22050, 2);
        // After the first file the ring still wants 9040 frames. The second file claims 30000 but
        // delivers 1000, so the fill fails after it has already passed from one file to the next.
        b.readable = 1000;
        a.SetNext(&b);
        EXPECT_EQ(driver->CreateChannel(0, &a, nullptr), nullptr);
        EXPECT_EQ(driver->ChannelCount(), 0);
        EXPECT_EQ(driver->LiveBuffers(), 0);
        // The next channel (often at the address just freed) hears of its own files only.
        PatternFile c(50000, 2, 2, 22050, 3);
        // Finish records name their channel by address. A record left by the failed channel would
        // be taken for one of this channel's if the allocator hands out the same address again, so
        // no event may arrive here.
        SndChannel* next = driver->CreateChannel(0, &c, nullptr);
        ASSERT_NE(next, nullptr);
        next->Play();
        driver->Update(50);
        for (const FinishEvent& e : events)
            ADD_FAILURE() << "event " << e.kind << " for channel " << e.channel << ", old file " << e.oldFile
                          << " (a is " << &a << ")";
        EXPECT_TRUE(next->IsPlaying());
    }

    TEST_F(ChannelStream, FramesOtherThanMonoOrStereoOf8Or16BitsAreRefused)
    {
        struct Case
        {
            int channels, bytes;
        };
        // Three bytes a sample and six channels are refused when the channel is created. The
        // counts below show that a refusal leaves neither a buffer nor a channel behind.
        for (const Case& c : {Case{2, 3}, Case{1, 3}, Case{6, 2}})
        {
            PatternFile file(1000, c.channels, c.bytes);
            EXPECT_EQ(driver->CreateChannel(0, &file, nullptr), nullptr) << c.channels << "x" << c.bytes;
        }
        EXPECT_EQ(driver->LiveBuffers(), 0);
        EXPECT_EQ(driver->ChannelCount(), 0);
    }

    TEST_F(ChannelStream, ChannelNeverPlayedIsReportedOnceAndDeletedInTheSameUpdate)
    {
        PatternFile file(50000);
        SndChannel* idle = driver->CreateChannel(0, &file, nullptr);
        SndChannel* playing = driver->CreateChannel(0, &file, nullptr);
        playing->Play();
        driver->Update(50);
        // Update ends the channel that was never started and leaves the started one alone,
        // although both were created from the same file.
        EXPECT_EQ(FinishedChannels(idle), 1);
        EXPECT_EQ(FinishedChannels(playing), 0);
        EXPECT_EQ(driver->ChannelCount(), 1);
        // Free ends the playing channel; the second update would bring out a repeated report.
        playing->Free();
        driver->Update(50);
        driver->Update(50);
        EXPECT_EQ(FinishedChannels(playing), 1);
        EXPECT_EQ(driver->ChannelCount(), 0);
    }

    TEST_F(ChannelStream, FailingDeviceCallStopsTheChannel)
    {
        // Each round makes one device call fail: the status query, the position query, then the
        // lock. A fresh channel is needed each time, since a failure stops the one it hits.
        for (int failure = 0; failure < 3; ++failure)
        {
            PatternFile file(50000);
            SndChanDS* channel = Create(&file);
            FakeAudioBuffer* b = Buffer(channel);
            channel->Play();
            b->failStatus = failure == 0;
            b->failPosition = failure == 1;
            b->failLock = failure == 2;
            // Moving the cursor gives the service frames to refill, without which it would have no
            // reason to lock the buffer in the third round.
            b->MoveTo(3000);
            EXPECT_FALSE(channel->Service(50)) << failure;
            EXPECT_FALSE(channel->IsPlaying());
        }
    }

    TEST_F(ChannelStream, LostBufferIsRestoredAndRefilledFromWhereTheCursorWas)
    {
        PatternFile file(60000);
        SndChanDS* channel = Create(&file);
        FakeAudioBuffer* b = Buffer(channel);
        channel->Play();
        b->MoveTo(4000);
        channel->Service(50);   // write position 4000, file at ring + 4000
        b->MoveTo(1000);
        b->lost = true;
        // The position is 15040 here, the ring's 11040 frames plus 4000. Between the cursor at
        // 1000 and the write position at 4000 lie 3000 queued frames, so the refill starts at file
        // frame 12040, and ring frame 1000 must hold file frame 13040.
        const int fileFrame = file.GetPosition();
        channel->Service(100);
        EXPECT_EQ(b->restores, 1);
        // The ring is filled anew from ring frame 0 with the frames that had been queued after the cursor (3000
        // before the file's position); the refill behind the cursor then writes the first 1000 a lap on.
        EXPECT_TRUE(RingHoldsFile(*b, file, 1000, fileFrame - 3000 + 1000, int(channel->RingFrames()) - 1000));
        EXPECT_EQ(channel->WritePosition(), 1000u);
        EXPECT_TRUE(channel->IsPlaying());
    }

    TEST_F(ChannelStream, ThreeDCallsReachTheBufferAndWaitForTheCommit)
    {
        PatternFile file(50000, 1);
        auto* c3 = static_cast<SndChanDS*>(driver->CreateChannel(kSndChannel3D | kSndChannelMuteAtMax, &file, nullptr));
        auto* c2 = static_cast<SndChanDS*>(driver->CreateChannel(0, &file, nullptr));
        ASSERT_TRUE(c3 && c2);
        const Vector3 p(1, 2, 3), v(4, 5, 6), d(0, 1, 0);
        c3->SetPosition(&p);
        c3->SetVelocity(&v);
        c3->SetDistances(2.0f, 50.0f, true);
        // The angles reach the buffer as whole degrees with the fraction cut off, 90 and 180, and
        // the outside gain of 0.5 as -600 hundredths of a decibel.
        c3->SetCone(90.7f, 180.2f, 0.5f);
        c3->SetConeOrientation(&d);
        c3->Set3DDisabled(true);
        FakeAudioBuffer* b = Buffer(c3);
        EXPECT_TRUE(b->desc.is3D && b->desc.muteAtMaxDistance);
        EXPECT_EQ(b->position[2], 3.0f) << "no axis is negated";
        EXPECT_EQ(b->velocity[0], 4.0f);
        EXPECT_EQ(b->minDistance, 2.0f);
        EXPECT_EQ(b->maxDistance, 50.0f);
        EXPECT_EQ(b->coneInside, 90);
        EXPECT_EQ(b->coneOutside, 180);
        EXPECT_EQ(b->coneVolume, -600);
        EXPECT_EQ(b->orientation[1], 1.0f);
        EXPECT_EQ(b->mode, Platform::AudioBuffer::kMode3DDisabled);
        // The count is taken after the setters, so the checks see only what CommitSettings adds:
        // one commit while settings are waiting, none when it is called again.
        const int commits = device->commits;
        driver->CommitSettings();
        EXPECT_EQ(device->commits, commits + 1);
        driver->CommitSettings();
        EXPECT_EQ(device->commits, commits + 1) << "nothing was waiting";

        // A 2-D channel accepts every 3-D call and ignores it.
        c2->SetPosition(&p);
        c2->SetDistances(1, 2, false);
        c2->Set3DDisabled(true);
        driver->CommitSettings();
        EXPECT_EQ(device->commits, commits + 1);
        EXPECT_FALSE(Buffer(c2)->desc.is3D);
        BufferEnvironment env;
        EXPECT_FALSE(c2->SetBufferEnvironment(&env));
        EXPECT_TRUE(c3->SetBufferEnvironment(&env));
    }
}
