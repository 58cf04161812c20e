// The sound kernel on the fake driver: start-up, handles, ranking, the pass and its channel assignment.
#include "KernelFixture.h"

namespace KernelTest
{
    using KernelStart = KernelFixture;

    // The rows fix the result codes: 1 for an empty driver list, 2 for a name without a factory, 3
    // for a driver that fails, 0 for success. A list can recover from a bad name, so
    // "NoSuchDriver,TestFake" gives 0. When no name works, the rows expect the result of the last
    // one: "TestFailing" alone gives 3, but with NoSuchDriver after it the result is 2.
    TEST_F(KernelStart, InitResultsByOption)
    {
        struct Case
        {
            const char* options;
            int result;
        };
        const Case cases[] = {
            {"-Sound=", 1},
            {"-Sound=NoSuchDriver", 2},
            {"-Sound=TestFailing", 3},
            {"-Sound=TestFailing,NoSuchDriver", 2},
            {"-Sound=DirectX,DirectX7", 2},   // no "DirectX" here, and "DirectX7" has no factory anywhere
            {"-Sound=NoSuchDriver,TestFake", 0},
        };
        for (const Case& c : cases)
        {
            core->options->Parse(c.options);
            // The kernel lives for one turn of the loop, so no row meets a kernel left by the row
            // before. The check after the loop relies on this too: the last row starts
            // successfully, and its destructor must clear the global pointer.
            SndKernel k;
            EXPECT_EQ(k.Init(core, 1), c.result) << c.options;
            EXPECT_EQ(SndKernel::Get() != nullptr, c.result == 0) << c.options;
        }
        EXPECT_EQ(SndKernel::Get(), nullptr);
    }

    // A limit of 0 is raised to 1, and the driver is told 5, four more than the kernel's own
    // limit. The other options must reach the driver or the cache with their values unchanged.
    TEST_F(KernelStart, SettingsAndChannelLimits)
    {
        Start("-MaxSounds=0 -SoundFrequency=44100 -StreamLength=300 -SoundCacheSize=5000");
        EXPECT_EQ(kernel->GetChannelLimit(), 1);
        EXPECT_EQ(driver->limit, 5);
        EXPECT_EQ(driver->format.rate, 44100);
        EXPECT_EQ(driver->format.channels, 2);
        EXPECT_EQ(driver->format.bytesPerSample, 2);
        EXPECT_EQ(driver->streamMs, 300);
        EXPECT_EQ(driver->flags, 1u);
        EXPECT_EQ(kernel->GetCache()->GetCapacity(), 5000);
        EXPECT_NE(SoundSourceList::GetGlobal(), nullptr);
        // The global source list exists just as long as the kernel does. The pointer is a fixture
        // member, so it is cleared to keep it from naming a deleted object.
        delete kernel;
        kernel = nullptr;
        EXPECT_EQ(SoundSourceList::GetGlobal(), nullptr);
    }

    // A start that fails must leave the holder empty, so that the same holder can be used for the
    // next attempt. While one kernel runs, a second start is refused even with a fresh holder and
    // a working driver. Releasing the first holder ends the kernel with its task.
    TEST_F(KernelStart, StartSoundKernelOnceThroughItsTask)
    {
        SoundCoreHolder holder;
        core->options->Parse("-Sound=TestFailing");
        EXPECT_FALSE(StartSoundKernel(holder, core, 1));
        EXPECT_EQ(holder.task, nullptr);
        core->options->Parse("-Sound=TestFake");
        ASSERT_TRUE(StartSoundKernel(holder, core, 1));
        ASSERT_NE(holder.task, nullptr);
        EXPECT_EQ(holder.task->GetName(), PooledString("SoundCoreTask"));
        EXPECT_EQ(holder.task->GetPriority(), 7.0f);
        EXPECT_EQ(holder.task->GetFlags(), 1);
        SoundCoreHolder second;
        EXPECT_FALSE(StartSoundKernel(second, core, 1));
        // 50 ms is more than the 40 ms a pass needs, so this single call goes through the task and
        // the kernel to the driver.
        EXPECT_EQ(holder.task->Update(0.05f), 0);
        EXPECT_EQ(FakeDriver::last->updates, std::vector<int>{50});
        holder.Release();
        EXPECT_EQ(SndKernel::Get(), nullptr);
        EXPECT_EQ(holder.task, nullptr);
    }

    using KernelPass = KernelFixture;

    // Short frames are added up until 40 ms are reached. 39 ms does nothing at all, not even a
    // commit; 2 ms more makes one pass of 41 ms. The whole sum is handed on and the counter
    // restarts at 0, with no 1 ms remainder kept.
    TEST_F(KernelPass, BatchesPassesOfFortyMilliseconds)
    {
        Start();
        kernel->Update(0.039f);
        EXPECT_TRUE(driver->updates.empty());
        EXPECT_EQ(driver->commits, 0);
        kernel->Update(0.002f);
        EXPECT_EQ(driver->updates, std::vector<int>{41});
        EXPECT_EQ(driver->commits, 1);
        EXPECT_EQ(kernel->GetAccumulatedTime(), 0.0f);
    }

    // A handle's low five bits choose one of 32 buckets, and a bucket is a chain of blocks holding
    // up to 29 entries. The test fills one bucket past a block, makes a hole, and empties the
    // second block again, looking at the block counts after each step.
    TEST_F(KernelPass, HandlesGrowAndResolveThroughTheirBuckets)
    {
        Start();
        const std::string path = Wave("a.wav", 22050);
        std::vector<Snd2D*> sounds;
        for (int i = 0; i < 64 * 2; ++i)
            sounds.push_back(Make2D(path));
        // Handles must be consecutive: the bucket arithmetic below depends on it, since 128
        // handles in a row put exactly 4 in each of the 32 buckets.
        for (std::size_t i = 1; i < sounds.size(); ++i)
            EXPECT_EQ(sounds[i]->handle, sounds[i - 1]->handle + 1);
        EXPECT_EQ(kernel->GetLastRegistered(), sounds.back());
        for (Snd2D* s : sounds)
            EXPECT_EQ(kernel->Find(s->handle), s);
        EXPECT_EQ(kernel->Find(0), nullptr);
        EXPECT_EQ(kernel->Find(sounds.back()->handle + 1), nullptr);

        // 128 sounds in 32 buckets: 4 a bucket, one block each. Fill one bucket past a block.
        const std::uint32_t bucket = sounds[0]->handle & 31;
        std::vector<Snd2D*> same;
        // The first new handle is 128 above sounds[0] and so falls into the same bucket; after
        // that every 32nd does. Thirty hits therefore take 1 + 29 * 32 = 929 sounds.
        while (same.size() < 30)
        {
            Snd2D* s = Make2D(path);
            if ((s->handle & 31) == bucket)
                same.push_back(s);
        }
        int counts[4] = {};
        // The bucket now holds 4 + 30 = 34 entries: 29 fill the first block and 5 go to the
        // second.
        ASSERT_EQ(kernel->BucketBlockCounts(int(bucket), counts, 4), 2);
        EXPECT_EQ(counts[0], 29);
        EXPECT_EQ(counts[1], 5);
        // A hole in the first block is filled from that block's last entry; the second block is untouched.
        const std::uint32_t gone = sounds[0]->handle;
        kernel->DeleteSound(sounds[0]);
        EXPECT_EQ(kernel->Find(gone), nullptr);
        ASSERT_EQ(kernel->BucketBlockCounts(int(bucket), counts, 4), 2);
        EXPECT_EQ(counts[0], 28);
        EXPECT_EQ(counts[1], 5);
        // The first block took the 4 early sounds and same[0] to same[24], so same[25] to same[29]
        // are the five entries of the second block. Once they are gone the empty block must leave
        // the chain, although the first block has a free place.
        for (std::size_t i = 25; i < 30; ++i)
            kernel->DeleteSound(same[i]);
        EXPECT_EQ(kernel->BucketBlockCounts(int(bucket), counts, 4), 1);
        // The one-entry cache forgets a deleted sound.
        Snd2D* lastOne = Make2D(path);
        // The handle is copied first because the sound may not be read once DeleteSound has run.
        // Many tests here do the same before a pass or a call that can delete a sound.
        const std::uint32_t lastHandle = lastOne->handle;
        kernel->DeleteSound(lastOne);
        EXPECT_EQ(kernel->GetLastRegistered(), nullptr);
        EXPECT_EQ(kernel->Find(lastHandle), nullptr);
    }

    // Ranking compares priority first, then importance times squared listener distance, where the
    // smaller product wins. The second half checks that the pending list is kept in this order as
    // sounds are submitted.
    TEST_F(KernelPass, RankOrderAndPendingInsertion)
    {
        Start();
        const std::string path = Wave("a.wav", 22050);
        struct Case
        {
            int priorityA;
            float factorA, distanceA;
            int priorityB;
            float factorB, distanceB;
            bool aFirst, bFirst;
        };
        const Case cases[] = {
            {1, 1.0f, 100.0f, 0, 1.0f, 1.0f, true, false},     // priority wins over distance
            {0, 1.0f, 4.0f, 0, 1.0f, 9.0f, true, false},       // nearer first
            {0, 1.3f, 4.0f, 0, 1.0f, 5.0f, false, true},       // 5.2 against 5
            {0, 1.0f, 4.0f, 0, 2.0f, 2.0f, false, false},      // a tie ranks neither first
        };
        // Each pair is compared both ways round, because a strict order must answer false twice
        // for a tie. In the last row both products are 4: 1 * 4 and 2 * 2.
        for (const Case& c : cases)
        {
            Snd2D a, b;
            a.priority = c.priorityA;
            a.importance = c.factorA;
            a.listenerDistanceSq = c.distanceA;
            b.priority = c.priorityB;
            b.importance = c.factorB;
            b.listenerDistanceSq = c.distanceB;
            EXPECT_EQ(SndKernel::RanksBefore(&a, &b), c.aFirst);
            EXPECT_EQ(SndKernel::RanksBefore(&b, &a), c.bFirst);
        }

        // The pending list runs from the lowest-ranked sound up; a newcomer goes before the sounds it ties with.
        const int priorities[] = {1, 3, 2, 2, 0};
        std::vector<Snd2D*> sounds;
        for (int p : priorities)
        {
            Snd2D* s = Make2D(path);
            s->priority = p;
            // Play without flag 8 does not start the sound; it is only inserted in the pending
            // list until a pass ranks it.
            ASSERT_TRUE(Play(s, 0));
            sounds.push_back(s);
        }
        std::vector<SndBase*> order;
        for (SndBase* s = kernel->Pending().First(); s; s = kernel->Pending().Next(s))
            order.push_back(s);
        // Priorities 1, 3, 2, 2, 0 give the order 0, 1, 2, 2, 3. The two sounds of priority 2
        // appear with the later one, sounds[3], ahead of sounds[2].
        const std::vector<SndBase*> expected = {sounds[4], sounds[0], sounds[3], sounds[2], sounds[1]};
        EXPECT_EQ(order, expected);
        // Submitting sets the age to 1000, well over the 200 ms a sound needs to compete for a
        // channel, so a new sound can be placed at the very next pass.
        EXPECT_EQ(sounds[2]->age, 1000);
        // Submitting a pending sound again changes nothing.
        EXPECT_FALSE(kernel->Submit(sounds[2]));
        std::vector<SndBase*> again;
        for (SndBase* s = kernel->Pending().First(); s; s = kernel->Pending().Next(s))
            again.push_back(s);
        EXPECT_EQ(again, expected);
    }

    // The first sound of a file opens it at submission to learn its length and rate. A copy takes
    // the length from there and opens its own file only when it gets a channel, so copies that
    // never play cost no open file.
    TEST_F(KernelPass, SubmitOpensTheFileOnceForCopies)
    {
        Start();
        Snd2D* missing = Make2D(files.folder.Path("none.wav"));
        // A file that cannot be opened makes Play fail but does not delete the sound. It stays
        // with the caller, who has to delete it.
        EXPECT_FALSE(Play(missing, 8));
        EXPECT_TRUE(Alive(missing->handle));
        kernel->DeleteSound(missing);

        const std::string path = Wave("a.wav", 11025);
        Snd2D* first = Make2D(path);
        ASSERT_TRUE(Play(first, 0));
        // 11025 frames at 22050 frames per second last 500 ms.
        EXPECT_EQ(first->length, 500);
        EXPECT_EQ(first->fileRate, 22050);
        Snd2D* copy = Make2D(path);
        ASSERT_TRUE(Play(copy, 0));
        EXPECT_EQ(copy->file, nullptr);   // opened when it gets a channel
        EXPECT_EQ(copy->length, 500);
        Pass();
        ASSERT_NE(copy->channel, nullptr);
        EXPECT_NE(copy->file, nullptr);
        EXPECT_TRUE(copy->Has(SoundStateFlags::Started));
    }

    // The request handed to the driver is a set of bits: 1 for a 3-D sound, 2 for looping, 4 for
    // cut-out, 0x10 for frequency control, 0x20 for NoEnvironment. They add up, so the looping 3-D
    // sound with cut-out asks for 1 + 2 + 4 = 7.
    TEST_F(KernelPass, ChannelRequestFlags)
    {
        // The six sounds all keep their channels until the test ends, and an immediate start
        // cannot take one from another sound, so the limit must be at least six.
        Start("-MaxSounds=8");
        // Without a listener the 3-D rows would go channel-less and make no request to compare.
        Listen();
        const std::string path = Wave("a.wav", 22050);
        struct Case
        {
            bool is3D, cutOut;
            std::uint32_t extraState, playFlags, request;
        };
        const Case cases[] = {
            {false, false, 0, 8, 0},
            {false, false, 0, 9, 2},
            {false, false, SoundStateFlags::FrequencyControl, 8, 0x10},
            {true, false, 0, 8, 1},
            {true, true, 0, 9, 7},
            {true, false, SoundStateFlags::NoEnvironment, 8, 0x21},
        };
        for (const Case& c : cases)
        {
            // The cast gives both branches of the conditional one pointer type; Snd3D* and Snd2D*
            // do not convert to each other.
            SndBase* s = c.is3D ? static_cast<SndBase*>(Make3D(path, Vector3(1, 0, 0), 100.0f, c.cutOut))
                                : Make2D(path);
            // The extra bits have to be set before Play, because the request is built from the
            // state when the channel is created.
            s->state |= c.extraState;
            ASSERT_TRUE(Play(s, c.playFlags));
            EXPECT_EQ(driver->requests.back(), c.request);
        }
    }

    // An immediate start may use a free channel but never takes one that is in use, whatever its
    // priority. The refused sound stays alive and in no list, so it can be submitted again.
    TEST_F(KernelPass, NoStealingForImmediateStarts)
    {
        Start("-MaxSounds=2");
        const std::string path = Wave("a.wav", 22050 * 4);
        ASSERT_TRUE(Play(Make2D(path), 8));
        ASSERT_TRUE(Play(Make2D(path), 8));
        Snd2D* late = Make2D(path);
        late->priority = 5;
        EXPECT_FALSE(Play(late, 8));
        EXPECT_TRUE(Alive(late->handle));
        EXPECT_EQ(late->listId, SndKernel::kNoList);
        // Without start-now it waits and is ranked at the next pass, once the others are old enough.
        late->state &= ~std::uint32_t(SoundStateFlags::StartNow);
        ASSERT_TRUE(Play(late, 0));
        EXPECT_EQ(late->listId, SndKernel::kPending);
        // At 250 ms the two playing sounds are past the 200 ms that protect them. The late sound
        // has priority 5 and takes one of the two channels; the sound it displaces goes on without
        // a channel, so two play and one is channel-less.
        Pass(0.25f);
        EXPECT_EQ(late->listId, SndKernel::kPlaying);
        EXPECT_NE(late->channel, nullptr);
        EXPECT_EQ(kernel->Playing().Count(), 2);
        EXPECT_EQ(kernel->Channelless().Count(), 1);
    }

    // A sound must have been in its present list for 200 ms before it can be displaced or take
    // another's place. This keeps channels from changing hands at every pass, and it holds even
    // for a newcomer of priority 9.
    TEST_F(KernelPass, YoungSoundsAreNeverDisplaced)
    {
        Start("-MaxSounds=2");
        const std::string path = Wave("a.wav", 22050 * 4);
        Snd2D* a = Make2D(path);
        Snd2D* b = Make2D(path);
        ASSERT_TRUE(Play(a, 8));
        ASSERT_TRUE(Play(b, 8));
        Snd2D* important = Make2D(path);
        important->priority = 9;
        ASSERT_TRUE(Play(important, 0));
        Pass(0.1f);   // the two are 100 ms old
        EXPECT_EQ(a->listId, SndKernel::kPlaying);
        EXPECT_EQ(b->listId, SndKernel::kPlaying);
        EXPECT_EQ(important->listId, SndKernel::kChannelless);
        // A sound that finds no channel still counts as started: its time runs on while it is
        // channel-less.
        EXPECT_TRUE(important->Has(SoundStateFlags::Started));
        Pass(0.1f);   // they are 200 ms old, but the newcomer has been channel-less for only 100 ms
        EXPECT_EQ(important->listId, SndKernel::kChannelless);
        // The third pass brings the newcomer to 200 ms without a channel. Exactly 200 is enough,
        // so it now displaces one of the two.
        Pass(0.1f);
        EXPECT_EQ(important->listId, SndKernel::kPlaying);
        EXPECT_NE(important->channel, nullptr);
        EXPECT_EQ(kernel->Playing().Count(), 2);
    }

    // All three sounds lie 10 units from the origin, so their distances cannot decide. The second
    // copy of a file gets importance 1.3, which makes its product 1.3 * 100 = 130 against 100 for
    // the sound of the other file, and the copy loses its channel.
    TEST_F(KernelPass, CopiesOfOneFileGiveWayToAnotherFile)
    {
        Start("-MaxSounds=2");
        Listen();
        const std::string one = Wave("one.wav", 22050 * 4);
        const std::string other = Wave("other.wav", 22050 * 4);
        Snd3D* first = Make3D(one, Vector3(10, 0, 0));
        Snd3D* second = Make3D(one, Vector3(0, 10, 0));
        ASSERT_TRUE(Play(first, 0));
        ASSERT_TRUE(Play(second, 0));
        Pass();
        ASSERT_NE(second->channel, nullptr);
        // Ties keep their order: the copy that plays first stays ahead of the other.
        SndBase* leader = kernel->Playing().First();
        SndBase* copy = leader == first ? static_cast<SndBase*>(second) : first;
        Snd3D* third = Make3D(other, Vector3(0, 0, 10));
        ASSERT_TRUE(Play(third, 0));
        // A pass of 250 ms makes the two copies old enough to be displaced; a shorter one could
        // leave both where they are.
        Pass(0.25f);
        EXPECT_EQ(leader->listId, SndKernel::kPlaying);
        EXPECT_EQ(third->listId, SndKernel::kPlaying);
        EXPECT_EQ(copy->listId, SndKernel::kChannelless);
        EXPECT_FLOAT_EQ(copy->importance, 1.3f);
    }

    TEST_F(KernelPass, PausedPendingSoundAtTheEndOfItsDelay)
    {
        // Channels suffice: channel-less only when not Transient and long enough.
        // Channels short: channel-less when Transient or long enough.
        struct Case
        {
            // The field kept says whether the sound is still alive after the pass. 22050 frames
            // last 1000 ms and count as long enough; 4410 last 200 ms and do not.
            bool shortChannels, transient;
            int frames;
            bool kept;
        };
        const Case cases[] = {
            {false, false, 22050, true},  {false, true, 22050, false}, {false, false, 4410, false},
            {true, false, 22050, true},   {true, true, 4410, true},    {true, false, 4410, false},
        };
        for (const Case& c : cases)
        {
            Start("-MaxSounds=1");
            const std::string path = Wave("a.wav", c.frames);
            const std::string busy = Wave("busy.wav", 22050 * 8);
            if (c.shortChannels)
            {
                // The first busy sound loops and holds the only channel, and the second waits for
                // one, so more sounds want a channel than there are.
                ASSERT_TRUE(Play(Make2D(busy), 8 | 1));
                Snd2D* more = Make2D(busy);
                ASSERT_TRUE(Play(more, 1));
            }
            Snd2D* s = Make2D(path);
            // A delay of 30 ms ends within a single pass, since no pass is shorter than 40 ms.
            s->startDelay = 30;
            s->state |= SoundStateFlags::Paused;
            ASSERT_TRUE(Play(s, c.transient ? 4 : 0));
            const std::uint32_t h = s->handle;
            Pass();
            EXPECT_EQ(Alive(h), c.kept) << c.shortChannels << c.transient << c.frames;
            // The sound may be read only if it was kept; otherwise the pointer is dangling and the
            // saved handle is all that can be used.
            if (c.kept)
            {
                EXPECT_EQ(s->listId, SndKernel::kChannelless);
                EXPECT_EQ(s->channel, nullptr);
            }
            // Each row calls Start again, so the kernel, the front end and the recorded lines of
            // the row before must be gone first. The pointers are cleared so that nothing deletes
            // the objects twice.
            delete kernel;
            kernel = nullptr;
            delete front;
            front = nullptr;
            recorder.lines.clear();
        }
    }

    // A channel-less sound is dropped when what it has left is less than 500 ms plus the length of
    // the pass. A looping sound has no end and is exempt, even though its file lasts only 100 ms.
    TEST_F(KernelPass, ShortChannellessSoundDroppedLoopingKept)
    {
        Start("-MaxSounds=1");
        const std::string busy = Wave("busy.wav", 22050 * 8);
        ASSERT_TRUE(Play(Make2D(busy), 9));
        Snd2D* shortOne = Make2D(Wave("short.wav", 12128));   // 550 ms
        Snd2D* looping = Make2D(Wave("loop.wav", 2205));                // 100 ms, looping
        shortOne->state |= SoundStateFlags::Transient;
        ASSERT_TRUE(Play(shortOne, 0));
        ASSERT_TRUE(Play(looping, 1));
        const std::uint32_t s = shortOne->handle, l = looping->handle;
        Pass();   // both become channel-less (the short one is Transient)
        ASSERT_EQ(shortOne->listId, SndKernel::kChannelless);
        ASSERT_EQ(looping->listId, SndKernel::kChannelless);
        // 550 is less than 500 + 60, so the short sound ends here. Its stop is reported with 550
        // ms left, the value before this pass is taken off.
        Pass(0.06f);   // 550 ms left against 500 + 60
        EXPECT_FALSE(Alive(s));
        EXPECT_EQ(recorder.lines.back(), "stopped " + std::to_string(s) + " 550");
        // Twenty passes make 5 seconds, fifty times the length of the looping file.
        for (int i = 0; i < 20; ++i)
            Pass(0.25f);
        EXPECT_TRUE(Alive(l));
    }

    // Demote either moves a sound to the channel-less list or deletes it. A sound with a channel
    // is kept only if it is long and not Transient. Without a channel, one that has started is
    // kept even if short, and one that has not is kept if it is long or Transient.
    TEST_F(KernelPass, DemoteTable)
    {
        Start("-MaxSounds=4");
        const std::string longFile = Wave("long.wav", 22050 * 2);
        const std::string shortFile = Wave("short.wav", 22050 / 5);
        struct Case
        {
            const char* name;
            bool withChannel, transient, started, longOne;
            int where;   // 0 deleted, else the list
        };
        const Case cases[] = {
            {"channel, long", true, false, true, true, SndKernel::kChannelless},
            {"channel, transient", true, true, true, true, 0},
            {"channel, short", true, false, true, false, 0},
            {"no channel, not started, long", false, false, false, true, SndKernel::kChannelless},
            {"no channel, not started, transient short", false, true, false, false, SndKernel::kChannelless},
            {"no channel, not started, short", false, false, false, false, 0},
            {"no channel, started, short", false, false, true, false, SndKernel::kChannelless},
        };
        for (const Case& c : cases)
        {
            Snd2D* s = Make2D(c.longOne ? longFile : shortFile);
            if (c.transient)
                s->state |= SoundStateFlags::Transient;
            if (c.withChannel)
            {
                ASSERT_TRUE(Play(s, 8));
                // For a sound with a channel the time left is asked of the channel, so the fake
                // one is given 2000 or 200 ms directly; without a channel the recorded length
                // decides.
                ChannelOf(s)->remaining = c.longOne ? 2000 : 200;
            }
            else
                s->length = c.longOne ? 2000 : 200;   // as Submit records it
            if (!c.withChannel && c.started)
            {
                // Opening the file and calling Begin by hand gives a sound that has started but
                // never had a channel, a state Play would reach only through a pass or a missing
                // listener.
                s->file = kernel->OpenFile(s);
                s->Begin(s->file);
            }
            const std::uint32_t h = s->handle;
            kernel->Demote(s);
            EXPECT_EQ(Alive(h), c.where != 0) << c.name;
            if (c.where)
            {
                EXPECT_EQ(s->listId, c.where) << c.name;
                EXPECT_EQ(s->channel, nullptr) << c.name;
                // Even the rows that had not started expect the Started bit, so Demote has to
                // begin such a sound when it keeps it.
                EXPECT_TRUE(s->Has(SoundStateFlags::Started)) << c.name;
            }
        }
    }

    // The second argument is the number of leading target entries that must not be passed over,
    // here 0. Sounds that do not qualify stay in the source list. Two of the six qualify, and with
    // a limit of 3 both fit without displacing anything.
    TEST_F(KernelPass, MergeCandidatesTakesOnlyOldInRangeSounds)
    {
        Start("-MaxSounds=3");
        const std::string path = Wave("a.wav", 22050 * 4);
        struct Case
        {
            const char* name;
            int age;
            std::uint32_t state;
            bool placed;
        };
        const Case cases[] = {
            {"old", 300, SoundStateFlags::InRange, true},
            {"young", 100, SoundStateFlags::InRange, false},
            {"paused", 300, SoundStateFlags::InRange | SoundStateFlags::Paused, false},
            {"out of range", 300, 0, false},
            {"group master", 300, SoundStateFlags::InRange | SoundStateFlags::GroupMaster, false},
            {"exactly 200", 200, SoundStateFlags::InRange, true},
        };
        SndList source;
        std::vector<SndBase*> sounds;
        for (const Case& c : cases)
        {
            SndBase* s = c.state & SoundStateFlags::GroupMaster ? Make<GroupTestSound>(path) : Make2D(path);
            // The state is assigned, not added to, so each sound has just the bits of its row,
            // whatever its construction set.
            s->state = c.state;
            s->age = c.age;
            source.PushBack(s);
            sounds.push_back(s);
        }
        SndList target;
        kernel->MergeCandidates(target, 0, source);
        for (std::size_t i = 0; i < sounds.size(); ++i)
            EXPECT_EQ(target.Contains(sounds[i]), cases[i].placed) << cases[i].name;
        EXPECT_EQ(source.Count(), 4);
        EXPECT_EQ(target.Count(), 2);
        // The two lists are local and end with the test, while the sounds live on in the kernel.
        // They are unlinked and marked as listless here, or they would still claim a place in a
        // list that no longer exists.
        while (SndBase* s = target.First())
            target.Remove(s);
        while (SndBase* s = source.First())
            source.Remove(s);
        for (SndBase* s : sounds)
            s->listId = SndKernel::kNoList;
    }

    // The limit is 2 and the target is full. The newcomer of priority 5 outranks both entries, but
    // the first is protected, so the order 0, 1 becomes 0, 5 and the sound of priority 1 is handed
    // to Demote.
    TEST_F(KernelPass, MergeCandidatesKeepsTheFirstAndDisplacesTheLast)
    {
        Start("-MaxSounds=2");
        SndList target, source;
        std::vector<Snd2D*> s;
        const int priorities[] = {0, 1, 5};
        for (int p : priorities)
        {
            // Each sound has its own file, so no copy is ranked lower for sharing one. Four
            // seconds are long enough for Demote to keep the displaced sound.
            Snd2D* x = Make2D(Wave("f" + std::to_string(p) + ".wav", 22050 * 4));
            x->priority = p;
            x->age = 1000;
            s.push_back(x);
        }
        target.PushBack(s[0]);   // kept: never passed over
        s[0]->listId = SndKernel::kPlaying;
        target.PushBack(s[1]);
        s[1]->listId = SndKernel::kPlaying;
        source.PushBack(s[2]);
        s[2]->listId = SndKernel::kPending;
        // s[2] ranks before the last, goes after the kept one and pushes the last out (to be demoted).
        kernel->MergeCandidates(target, 1, source);
        EXPECT_EQ(target.First(), s[0]);
        EXPECT_EQ(target.Next(s[0]), s[2]);
        EXPECT_EQ(target.Count(), 2);
        EXPECT_FALSE(target.Contains(s[1]));
        EXPECT_EQ(s[1]->listId, SndKernel::kChannelless);
        // Only the two sounds in the local target need unlinking. The displaced one is already in
        // the kernel's own channel-less list.
        while (SndBase* x = target.First())
        {
            target.Remove(x);
            x->listId = SndKernel::kNoList;
        }
    }

    using KernelEvents = KernelFixture;

    // The fake channel is put in the state of one that has played everything: the file at frame
    // 22050 of 22050, no time left, and the finished mark set. The end must then be told as
    // "finished", not "stopped", and only once.
    TEST_F(KernelEvents, PlayedOutChannelEndsTheSound)
    {
        Start();
        Snd2D* s = Make2D(Wave("a.wav", 22050));
        ASSERT_TRUE(Play(s, 8));
        const std::uint32_t h = s->handle;
        s->file->Skip(22050);   // what the channel read
        ChannelOf(s)->remaining = 0;
        ChannelOf(s)->finished = true;
        Pass();
        EXPECT_FALSE(Alive(h));
        EXPECT_EQ(recorder.lines, (std::vector<std::string>{"started " + std::to_string(h),
                                                            "finished " + std::to_string(h)}));
    }

    // A stop with a fade does not end the sound. The channel moves from channel to fadingChannel,
    // the sound gives up its file and its loop, and it stays in the playing list until the driver
    // reports the channel as finished or a second stop comes.
    TEST_F(KernelEvents, StopWithFadeThenSecondStop)
    {
        Start();
        Snd2D* s = Make2D(Wave("a.wav", 22050 * 2));
        ASSERT_TRUE(Play(s, 8 | 1));
        FakeChannel* channel = ChannelOf(s);
        const std::uint32_t h = s->handle;
        EXPECT_TRUE(s->Stop(1000));
        EXPECT_EQ(channel->fadeOut, 1000);
        EXPECT_EQ(s->channel, nullptr);
        EXPECT_EQ(s->fadingChannel, channel);
        EXPECT_EQ(s->file, nullptr);
        EXPECT_FALSE(s->Has(SoundStateFlags::Looping));
        Pass();
        EXPECT_TRUE(Alive(h));   // the fade goes on
        EXPECT_EQ(s->listId, SndKernel::kPlaying);
        // A second stop finds no channel: the sound goes at once and frees its fading channel.
        EXPECT_FALSE(s->Stop(1000));
        EXPECT_FALSE(Alive(h));
        // The channel object can still be read here although the sound is gone: the fake driver
        // keeps freed channels until the next pass, which is why its list is checked as empty only
        // after that.
        EXPECT_TRUE(channel->freed);
        EXPECT_EQ(channel->File(), nullptr);
        Pass();
        EXPECT_TRUE(driver->channels.empty());

        // The driver reporting the fading channel ends the sound too.
        Snd2D* t = Make2D(Wave("b.wav", 22050 * 2));
        ASSERT_TRUE(Play(t, 8));
        const std::uint32_t ht = t->handle;
        ASSERT_TRUE(t->Stop(200));
        static_cast<FakeChannel*>(t->fadingChannel)->finished = true;
        Pass();
        EXPECT_FALSE(Alive(ht));
        EXPECT_EQ(recorder.Ends(ht), 1);
    }

    // When the driver reports a file as finished, the kernel drops it from the front of the
    // sound's chain and the next file becomes the sound's file. The sound and its channel go on.
    TEST_F(KernelEvents, FinishedFileMovesTheChainOn)
    {
        Start();
        const std::string a = Wave("a.wav", 2205);
        const std::string b = Wave("b.wav", 22050);
        Snd2D* s = Make2D(a);
        ASSERT_TRUE(Play(s, 8));
        SndFile* head = s->file;
        SndFile* second = kernel->GetCache()->Open(PooledString(b.c_str()), PooledString(), 0);
        ASSERT_NE(second, nullptr);
        head->SetNext(second);
        // The report is queued by hand. It names the channel, the file now being read and the file
        // that is finished, and the next pass picks it up.
        driver->fileEvents.push_back({s->channel, second, head});
        Pass();
        EXPECT_EQ(s->file, second);
        EXPECT_EQ(second->GetNext(), nullptr);
        // A report about a channel no sound uses changes nothing.
        FakeChannel stray(0, nullptr);
        driver->fileEvents.push_back({&stray, nullptr, nullptr});
        Pass();
        EXPECT_EQ(s->file, second);
    }

    // The report was queued while the sound still had its channel, but is handled after Stop has
    // made it the fading channel. The kernel must still match it to the sound, let the first file
    // go and leave the second one with the channel.
    TEST_F(KernelEvents, FinishedFileOfAFadingChannel)
    {
        Start();
        const std::string a = Wave("a.wav", 2205);
        const std::string b = Wave("b.wav", 22050);
        Snd2D* s = Make2D(a);
        ASSERT_TRUE(Play(s, 8));
        SndFile* head = s->file;
        SndFile* second = kernel->GetCache()->Open(PooledString(b.c_str()), PooledString(), 0);
        head->SetNext(second);
        // Kept in a local because Stop clears s->channel.
        FakeChannel* c = ChannelOf(s);
        // The channel has moved on to the second file; its report is still queued when the sound is stopped.
        c->SetFile(second);
        driver->fileEvents.push_back({c, second, head});
        ASSERT_TRUE(s->Stop(300));
        EXPECT_EQ(s->fadingChannel, c);
        Pass();   // the head goes; the fading channel keeps the second file
        EXPECT_EQ(c->File(), second);
        c->finished = true;
        const std::uint32_t h = s->handle;
        Pass();
        EXPECT_FALSE(Alive(h));
    }

    // Cases where an immediate start or a pause leads somewhere other than a channel, and the two
    // ways of finding a file's format.
    TEST_F(KernelEvents, StateTableEdgesOfImmediateStarts)
    {
        Start();
        const std::string path = Wave("a.wav", 22050 * 2);
        // A 3-D start-now sound without a listener goes channel-less, or is deleted when Transient.
        Snd3D* parked = Make3D(path, Vector3(1, 0, 0));
        ASSERT_TRUE(Play(parked, 8));
        EXPECT_EQ(parked->listId, SndKernel::kChannelless);
        Snd3D* transient = Make3D(path, Vector3(1, 0, 0));
        const std::uint32_t ht = transient->handle;
        // Play returns false here because the sound is already deleted. Its observer is still told
        // of exactly one end.
        EXPECT_FALSE(Play(transient, 8 | 4));
        EXPECT_FALSE(Alive(ht));
        EXPECT_EQ(recorder.Ends(ht), 1);
        // With a listener, a cut-out sound out of range goes channel-less at once.
        Listen();
        Snd3D* far = Make3D(path, Vector3(200, 0, 0), 100.0f, true);
        ASSERT_TRUE(Play(far, 8));
        EXPECT_EQ(far->listId, SndKernel::kChannelless);
        EXPECT_TRUE(far->Has(SoundStateFlags::OutOfRange));
        // The fake driver has had no request so far in this test: neither a missing listener nor a
        // sound out of range gets as far as asking for a channel.
        EXPECT_TRUE(driver->requests.empty());
        // A playing sound that is paused leaves its channel at the next pass and keeps its place.
        Snd2D* paused = Make2D(path);
        ASSERT_TRUE(Play(paused, 8));
        paused->SetPaused(true);
        Pass();
        EXPECT_EQ(paused->listId, SndKernel::kChannelless);
        EXPECT_EQ(paused->channel, nullptr);
        paused->SetPaused(false);
        Pass();
        EXPECT_EQ(paused->listId, SndKernel::kPlaying);
        // The format of a file: from a live sound of it, or by opening it.
        std::int32_t words[4] = {};
        ASSERT_TRUE(kernel->GetSoundFormat(words, PooledString(path.c_str()), PooledString()));
        // The second word is the rate and the fourth the number of frames: 2 * 22050 = 44100.
        EXPECT_EQ(words[0], 2);
        EXPECT_EQ(words[1], 22050);
        EXPECT_EQ(words[2], 1);
        EXPECT_EQ(words[3], 44100);
        const std::string other = Wave("b.wav", 100, 11025);
        // No sound uses this file, so it has to be opened for its format; a file that does not
        // exist makes the call fail.
        ASSERT_TRUE(kernel->GetSoundFormat(words, PooledString(other.c_str()), PooledString()));
        EXPECT_EQ(words[1], 11025);
        EXPECT_EQ(words[3], 100);
        EXPECT_FALSE(kernel->GetSoundFormat(words, PooledString(files.folder.Path("none.wav").c_str()), PooledString()));
    }

    // With one channel, the first sound plays and the other two wait. Deleting by front end must
    // find its sounds in both lists and leave the one of the other front end alone.
    TEST_F(KernelEvents, DeleteSoundsOfAndDeleteAll)
    {
        Start("-MaxSounds=1");
        // Declared before its recorder, the front end is destroyed after it, so the recorder goes
        // first and detaches itself.
        Sound other;
        Recorder otherRecorder;
        other.Attach(&otherRecorder);
        const std::string path = Wave("a.wav", 22050 * 2);
        Snd2D* mine = Make2D(path);
        Snd2D* theirs = Make2D(path);
        // The owner is changed before Play so that every message about this sound goes to the
        // second recorder.
        theirs->owner = &other;
        Snd2D* pending = Make2D(path);
        ASSERT_TRUE(Play(mine, 8));
        ASSERT_TRUE(Play(theirs, 0));
        ASSERT_TRUE(Play(pending, 0));
        const std::uint32_t hm = mine->handle, ht = theirs->handle, hp = pending->handle;
        kernel->DeleteSoundsOf(front);
        EXPECT_FALSE(Alive(hm));
        EXPECT_FALSE(Alive(hp));
        EXPECT_TRUE(Alive(ht));
        EXPECT_EQ(recorder.Ends(hm), 1);
        EXPECT_EQ(recorder.Ends(hp), 1);
        EXPECT_EQ(otherRecorder.Ends(ht), 0);
        // This sound was never played and is in no list, so DeleteAllSounds cannot rely on the
        // lists alone to reach it.
        Snd2D* unlisted = Make2D(path);
        const std::uint32_t hu = unlisted->handle;
        kernel->DeleteAllSounds();
        EXPECT_FALSE(Alive(ht));
        EXPECT_FALSE(Alive(hu));
        EXPECT_EQ(otherRecorder.Ends(ht), 1);
        EXPECT_EQ(kernel->Pending().Count(), 0);
    }
}
