/*
 * Runs a DS3DDriver on the fake audio device and keeps what it reports, so that tests can steer
 * the play cursor and check the outcome. SetUp starts the driver with 500 ms streams; Record turns
 * the driver's callbacks into entries of events, which tests read after calling Update on the
 * driver. Create and Buffer cast to the concrete channel and the fake buffer behind it.
 */
#pragma once
// A DS3DDriver on the fake device, with its finish callback recorded.
#include "FakeAudio.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace QovTest
{
    // The file pointers are null for a finished channel. Compare the channel pointer only by
    // address, as the driver may have deleted the channel.
    struct FinishEvent
    {
        int kind;
        Qov::SndChannel* channel;
        Qov::SndFile* newFile;
        Qov::SndFile* oldFile;
    };

    class FakeDriverTest : public ::testing::Test
    {
    protected:
        void SetUp() override { StartDriver(500); }

        void StartDriver(int streamMs)
        {
            driver.reset(new Qov::DS3DDriver());
            Qov::SoundOutputFormat format;
            ASSERT_TRUE(driver->Init(nullptr, &format, streamMs, 0));
            driver->SetFinishCallback(&FakeDriverTest::Record, this);
            driver->SetChannelLimit(8);
            // Read after Init, which opens the device.
            device = FakeAudioDevice::last;
        }

        static void Record(int kind, void* item, void* self)
        {
            auto* test = static_cast<FakeDriverTest*>(self);
            if (kind == Qov::kSndFinishedFile)
            {
                // The kind decides what item points to: a record for a file, otherwise the channel
                // itself.
                auto* r = static_cast<Qov::SndFinishedFile*>(item);
                test->events.push_back({kind, r->channel, r->newFile, r->oldFile});
            }
            else
                test->events.push_back({kind, static_cast<Qov::SndChannel*>(item), nullptr, nullptr});
        }

        Qov::SndChanDS* Create(Qov::SndFile* file, std::uint32_t flags = 0, const void* effects = nullptr)
        {
            return static_cast<Qov::SndChanDS*>(driver->CreateChannel(flags, file, effects));
        }
        static FakeAudioBuffer* Buffer(Qov::SndChanDS* channel)
        {
            return static_cast<FakeAudioBuffer*>(channel->DryBuffer());
        }
        int FinishedChannels(Qov::SndChannel* channel) const
        {
            int n = 0;
            for (const FinishEvent& e : events)
                n += e.kind == Qov::kSndFinishedChannel && e.channel == channel;
            return n;
        }

        // Declared first and so destroyed last, after the driver has been released.
        FakeAudioScope scope;
        std::unique_ptr<Qov::DS3DDriver, DriverReleaser> driver;
        FakeAudioDevice* device = nullptr;
        std::vector<FinishEvent> events;
    };
}
