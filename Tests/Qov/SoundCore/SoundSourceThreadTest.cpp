// A shared source read from two threads at once while the main thread opens, reads and releases files of it: the
// positioned reads are serialised by the source, so every thread sees its own frames. Runs under ThreadSanitizer
// in the Makefile's test-tsan.
#include "SoundTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Qov;
using namespace QovTest;

namespace
{
    std::int16_t ThreadTestSample(int frame, int channel) { return std::int16_t(frame * 3 + channel * 1000); }

    bool FramesMatch(const std::int16_t* frames, int first, int count)
    {
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 2; ++c)
                if (frames[2 * i + c] != ThreadTestSample(first + i, c))
                    return false;
        return true;
    }

    TEST(SoundSourceThreads, PositionedReadsOfOneSourceFromThreeThreads)
    {
        constexpr int kFrames = 20000;
        std::vector<std::int16_t> samples;
        for (int i = 0; i < kFrames; ++i)
            for (int c = 0; c < 2; ++c)
                samples.push_back(ThreadTestSample(i, c));
        SoundFolder sounds;
        sounds.folder.Write("shared.wav",
                            Riff(Chunk("fmt ", FmtBody(1, 2, 22050, 16)) + Chunk("data", Pcm16(samples))));
        // The readers' files are opened on the main thread, as the kernel does before a channel streams them.
        auto first = sounds.OpenExisting("shared.wav");
        auto second = sounds.OpenExisting("shared.wav");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(first->GetSource(), second->GetSource());
        std::atomic<bool> stop{false};
        std::atomic<int> mismatches{0};
        auto reader = [&](SndFile* file, int step) {
            std::int16_t buffer[2 * 97];
            int at = 0;
            while (!stop.load())
            {
                at = (at + step) % (kFrames - 97);
                file->Rewind();
                if (file->Skip(at) != at || file->Read(buffer, 97) != 97 || !FramesMatch(buffer, at, 97))
                    ++mismatches;
            }
        };
        std::thread one(reader, first.get(), 331);
        std::thread two(reader, second.get(), 1013);
        int rounds = 0;
        for (; rounds < 300; ++rounds)
        {
            auto file = sounds.OpenExisting("shared.wav");
            ASSERT_NE(file, nullptr);
            const int at = rounds * 61 % (kFrames - 50);
            std::int16_t buffer[2 * 50];
            file->Skip(at);
            ASSERT_EQ(file->Read(buffer, 50), 50);
            EXPECT_TRUE(FramesMatch(buffer, at, 50)) << at;
            EXPECT_EQ(first->GetSource()->GetUsers(), 3);
        }
        stop = true;
        one.join();
        two.join();
        EXPECT_EQ(mismatches.load(), 0);
        EXPECT_EQ(sounds.sources.Count(), 1);
        first.reset();
        second.reset();
        EXPECT_EQ(sounds.sources.Count(), 0);
    }
}
