// The worker thread services streamed channels while the main thread creates, fades, frees and reports them, on
// the loopback device (run under ThreadSanitizer by make test-tsan).
#include "FakeAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace Qov;
using namespace QovTest;

namespace
{
    // Filled by the finish callback and read by the test body between driver calls. It has no
    // lock, so the test relies on reports arriving on the thread that calls the driver.
    struct ThreadTestReports
    {
        std::map<SndChannel*, int> liveIndex;   // channels not yet reported, by their creation index
        // Counted by index because a later channel may get the address of a finished one.
        std::vector<int> reported;              // reports per creation index
        int unknown = 0;
        int fileRecords = 0;
    };

    void CountThreadTestReport(int kind, void* item, void* data)
    {
        auto* reports = static_cast<ThreadTestReports*>(data);
        if (kind == kSndFinishedChannel)
        {
            const auto it = reports->liveIndex.find(static_cast<SndChannel*>(item));
            if (it == reports->liveIndex.end())
                ++reports->unknown;
            else
            {
                ++reports->reported[std::size_t(it->second)];
                // Erasing the entry makes a second report for the same pointer count as unknown,
                // and tells the main loop to drop its copy of the pointer.
                reports->liveIndex.erase(it);
            }
        }
        else
            ++reports->fileRecords;
    }

    TEST(SoundDriverThreads, WorkerServicesChannelsWhileTheMainThreadDrivesThem)
    {
        Platform::SetAudioDeviceFactory(nullptr);
        Platform::UseLoopbackAudio(true);
        DS3DDriver::SetManualPasses(false);
        DS3DDriver::SetPassClock(nullptr);
        // Declared outside the driver's scope, as are the reports, so both outlive the driver and
        // every callback made during its release.
        std::vector<std::unique_ptr<PatternFile>> files;
        ThreadTestReports reports;
        std::vector<SndChannel*> live;
        int created = 0;
        {
            std::unique_ptr<DS3DDriver, DriverReleaser> driver(new DS3DDriver());
            SoundOutputFormat format;
            ASSERT_TRUE(driver->Init(nullptr, &format, 200, 0));
            driver->SetFinishCallback(&CountThreadTestReport, &reports);
            driver->SetChannelLimit(12);
            std::vector<float> mix(441 * 2);
            for (int step = 0; step < 120; ++step)
            {
                // Unreported channels stay in live, so at most 8 exist at once, under the limit of
                // 12. The 120 steps give 40 chances to create one.
                if (step % 3 == 0 && live.size() < 8)
                {
                    // Short, long, chained and looping sounds, 2-D and 3-D.
                    const int kind = step / 3 % 4;
                    files.emplace_back(new PatternFile(kind == 0 || kind == 2 ? 3000 : 30000, kind == 3 ? 1 : 2));
                    if (kind == 2)
                    {
                        files.emplace_back(new PatternFile(5000));
                        // The follower is the last entry and the head the one before it, hence
                        // size() - 2 below. Growing the vector moves the owning pointers, not the
                        // files.
                        files[files.size() - 2]->SetNext(files.back().get());
                    }
                    PatternFile* file = files[kind == 2 ? files.size() - 2 : files.size() - 1].get();
                    const std::uint32_t flags = (kind == 3 ? kSndChannel3D : 0u) | (kind == 1 ? kSndChannelLooping : 0u);
                    SndChannel* channel = driver->CreateChannel(flags, file, nullptr);
                    ASSERT_NE(channel, nullptr);
                    reports.liveIndex[channel] = created++;
                    reports.reported.push_back(0);
                    channel->SetGain(0.8f);
                    // Creation steps are multiples of 3, so the odd ones (3, 9, 15) fade in just
                    // the looping and 3-D kinds.
                    if (step % 2)
                        channel->FadeIn(300);
                    const Vector3 p(1, 0, 2);
                    channel->SetPosition(&p);
                    channel->Play();
                    live.push_back(channel);
                }
                if (step % 7 == 0 && !live.empty())
                    live.front()->FadeOut(200);
                // The freed channel stays in live until its report, and the next loop still calls
                // into it, so its pointer must stay valid until then.
                if (step % 11 == 0 && live.size() > 1)
                    live[1]->Free();
                for (SndChannel* channel : live)
                    (void)channel->GetRemainingTime();
                driver->Update(10);
                driver->CommitSettings();
                // Must follow Update and precede the next step: a reported channel may not be
                // touched again.
                for (auto it = live.begin(); it != live.end();)
                    it = reports.liveIndex.count(*it) ? it + 1 : live.erase(it);
                driver->Device()->Render(mix.data(), 441);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            for (SndChannel* channel : live)
                channel->FadeOut(0);
            driver->Update(10);
        }
        EXPECT_EQ(reports.unknown, 0);
        EXPECT_GT(created, 20);
        EXPECT_GT(reports.fileRecords, 0);
        // Runs after the driver is gone, so channels still sounding at the end must have been
        // reported during release, exactly once.
        for (int i = 0; i < created; ++i)
            EXPECT_EQ(reports.reported[std::size_t(i)], 1) << i;
        Platform::UseLoopbackAudio(false);
    }
}
