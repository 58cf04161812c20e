// Sound objects and the listener: channel-less advance, start offsets, range and 3-D parameters, the listener's
// commits, observers, and the effect block.
#include "KernelFixture.h"

#include "Qov/SoundCore/SndFile.h"

#include <cmath>
#include <cstring>

namespace KernelTest
{
    // Adds a way to build sounds that have begun but have neither a channel nor a place in a
    // kernel list. Their file position moves only when a test calls Update itself, so it can be
    // compared frame by frame.
    class SoundObjects : public KernelFixture
    {
    protected:
        // A started, channel-less sound on a chain of files of the given frame counts.
        Snd2D* Channelless(const std::vector<int>& frames, bool looping)
        {
            // The same names, c0.wav, c1.wav and so on, are written at every call, so a test that
            // calls this in a loop deletes the earlier sound first.
            Snd2D* s = Make2D(Wave("c0.wav", frames[0]));
            if (looping)
                s->state |= SoundStateFlags::Looping;
            SndFile* head = kernel->OpenFile(s);
            SndFile* at = head;
            for (std::size_t i = 1; i < frames.size(); ++i)
            {
                const std::string path = Wave("c" + std::to_string(i) + ".wav", frames[i]);
                SndFile* next = kernel->GetCache()->Open(PooledString(path.c_str()), PooledString(), 0);
                at->SetNext(next);
                at = next;
            }
            // Begin is given only the head of the chain; the other files are reached through their
            // next links, which is why they are joined before it is called.
            s->Begin(head);
            return s;
        }
    };

    // Without a channel, Update moves the file position by the elapsed time and wraps it at the
    // end of a loop. At 22050 frames per second, 1.5 s is 33075 frames, which leaves 11025 after
    // one turn. From 17640 the sum is 50715, or 6615 after two turns. 0.25 s is 5512.5 frames, cut
    // to 5512, and 3 s is exactly three turns, back to 0.
    TEST_F(SoundObjects, ChannellessAdvanceWrapsLoops)
    {
        Start();
        const Vector3 origin;
        struct Case
        {
            int startFrame;
            float seconds;
            int endFrame;
        };
        const Case cases[] = {{0, 1.5f, 11025}, {17640, 1.5f, 6615}, {0, 0.25f, 5512}, {0, 3.0f, 0}};
        for (const Case& c : cases)
        {
            Snd2D* s = Channelless({22050}, true);
            s->file->Skip(c.startFrame);
            EXPECT_TRUE(s->Update(c.seconds, &origin, false));
            EXPECT_EQ(s->file->GetPosition(), c.endFrame) << c.startFrame << " " << c.seconds;
            kernel->DeleteSound(s);
        }
    }

    // The two files last 500 and 1000 ms. Moving on by 0.7 s is 15435 frames, which passes the
    // 11025 of the first file and stops at frame 4410 of the second. The passed file is closed,
    // and the sound's file is then the second one.
    TEST_F(SoundObjects, ChannellessAdvanceClosesPassedFiles)
    {
        Start();
        const Vector3 origin;
        Snd2D* s = Channelless({11025, 22050}, false);
        EXPECT_EQ(s->GetRemainingTime(), 1500u);
        // 1500 ms are left, more than the 500 + 700 needed, so the sound goes on. Afterwards 800
        // ms are left, less than 500 + 400, and the next call ends it.
        EXPECT_TRUE(s->Update(0.7f, &origin, false));
        ASSERT_NE(s->file, nullptr);
        EXPECT_EQ(s->file->length, 22050);
        EXPECT_EQ(s->file->GetPosition(), 4410);
        EXPECT_EQ(s->file->GetNext(), nullptr);
        // Less than 500 ms + the pass left ends it.
        EXPECT_FALSE(s->Update(0.4f, &origin, false));
    }

    // A loop without frames can never use up the elapsed time, so wrapping it has no end. Update
    // must notice this and end the sound instead.
    TEST_F(SoundObjects, LoopingChainWithoutFramesEnds)
    {
        Start();
        const Vector3 origin;
        files.folder.Write("empty.wav", QovTest::Riff(QovTest::Chunk("fmt ", QovTest::FmtBody(1, 1, 22050, 16)) +
                                                      QovTest::Chunk("data", "")));
        Snd2D* s = Make2D(files.folder.Path("empty.wav"));
        s->state |= SoundStateFlags::Looping;
        SndFile* file = kernel->OpenFile(s);
        // The test accepts both outcomes: if such a file is refused on opening, the case cannot
        // arise and the rest is skipped.
        if (!file)
            GTEST_SKIP() << "a WAV file without frames does not open";
        s->Begin(file);
        // A looping sound has no finite time left, so the unknown length is returned, not 0.
        EXPECT_EQ(s->GetRemainingTime(), SndBase::kUnknownLength);
        EXPECT_FALSE(s->Update(0.05f, &origin, false));
    }

    // An offset beyond the head runs on into the next file: 15000 - 11025 = 3975. Past the whole
    // chain of 33075 frames it stops at the end of the last file, and in a loop it wraps: 30000 -
    // 22050 = 7950. The rows with 11024 and 22049 are the last frames that still stay in the first
    // file.
    TEST_F(SoundObjects, StartOffsetSeeksThroughTheChain)
    {
        Start();
        struct Case
        {
            bool looping;
            std::vector<int> frames;
            int offset;
            int headLength, position;
        };
        const Case cases[] = {
            {false, {11025, 22050}, 15000, 22050, 3975},
            {false, {11025, 22050}, 100000, 22050, 22050},
            {false, {11025, 22050}, 11024, 11025, 11024},
            {true, {22050}, 30000, 22050, 7950},
            {true, {22050}, 22049, 22050, 22049},
        };
        int n = 0;
        for (const Case& c : cases)
        {
            // The number gives each row its own file names, since the rows reuse the same places
            // in the chain with different lengths.
            const std::string tag = std::to_string(n++);
            Snd2D* s = Make2D(Wave("s0-" + tag + ".wav", c.frames[0]));
            if (c.looping)
                s->state |= SoundStateFlags::Looping;
            SndFile* head = kernel->OpenFile(s);
            if (c.frames.size() > 1)
            {
                const std::string path = Wave("s1-" + tag + ".wav", c.frames[1]);
                head->SetNext(kernel->GetCache()->Open(PooledString(path.c_str()), PooledString(), 0));
            }
            // The offset must be set before Begin, which uses it up and resets it to 0, so a later
            // start does not skip again.
            s->startOffset = c.offset;
            s->Begin(head);
            EXPECT_EQ(s->startOffset, 0);
            EXPECT_EQ(s->file->length, c.headLength) << c.offset;
            EXPECT_EQ(s->file->GetPosition(), c.position) << c.offset;
            kernel->DeleteSound(s);
        }
    }

    // Between the two states lies a narrow band: with a cut-out distance of 100, a sound at 100.4
    // is marked neither in range nor out of range, and at 101 it is out. Without cut-out the
    // distance does not matter, and 500 is still in range.
    TEST_F(SoundObjects, RangeAtTheCutOutDistance)
    {
        Start();
        const std::string path = Wave("a.wav", 22050);
        struct Case
        {
            float distance;
            bool cutOut, in, out;
        };
        const Case cases[] = {
            {99.9f, true, true, false},
            {100.4f, true, false, false},
            {101.0f, true, false, true},
            {500.0f, false, true, false},
        };
        for (const Case& c : cases)
        {
            Snd3D* s = Make3D(path, Vector3(0, c.distance, 0), 100.0f, c.cutOut);
            const Vector3 listenerAt;
            // A default vector stands for a listener at the origin, so the sound's distance is
            // simply its y coordinate. The kernel takes the square of it for ranking.
            s->UpdateListenerDistance(&listenerAt);
            EXPECT_EQ(s->Has(SoundStateFlags::InRange), c.in) << c.distance;
            EXPECT_EQ(s->Has(SoundStateFlags::OutOfRange), c.out) << c.distance;
            EXPECT_FLOAT_EQ(s->listenerDistanceSq, c.distance * c.distance);
            kernel->DeleteSound(s);
        }
    }

    // The fake channel keeps each position it receives, so the length of its list counts the
    // sends. Placement is sent again only after the sound or its parent has moved or turned; a
    // pass without a change must add nothing.
    TEST_F(SoundObjects, ParametersSentOncePerChangeOfPlacement)
    {
        Start();
        Listen();
        const std::string path = Wave("a.wav", 22050 * 4);
        Particle* parent = new Particle();
        Snd3D* s = Make3D(path, Vector3(1, 2, 3));
        parent->AddChild(s);
        ASSERT_TRUE(Play(s, 8 | 1));
        FakeChannel* c = ChannelOf(s);
        ASSERT_EQ(c->positions.size(), 1u);
        EXPECT_EQ(c->distances.size(), 1u);
        Pass();   // Begin asks for one more send
        EXPECT_EQ(c->positions.size(), 2u);
        Pass();
        EXPECT_EQ(c->positions.size(), 2u);
        s->SetPosition(Vector3(4, 5, 6));
        Pass();
        ASSERT_EQ(c->positions.size(), 3u);
        EXPECT_EQ(c->positions.back(), Vector3(4, 5, 6));
        parent->SetPosition(Vector3(10, 0, 0));
        Pass();
        ASSERT_EQ(c->positions.size(), 4u);
        // The position sent is the one in the world: the sound's own (4, 5, 6) plus the parent's
        // (10, 0, 0).
        EXPECT_EQ(c->positions.back(), Vector3(14, 5, 6));
        parent->SetOrientation(Matrix3::RotationZ(0.5f));
        Pass();
        EXPECT_EQ(c->positions.size(), 5u);
        Pass();
        EXPECT_EQ(c->positions.size(), 5u);
        // Deleting the sound takes it off its parent.
        kernel->DeleteSound(s);
        EXPECT_EQ(parent->ChildCount(), 0);

        Snd3D* fixed = Make3D(path, Vector3(1, 0, 0));
        // With flag 2 the placement is sent once, at the start. Neither the move nor the extra
        // send after Begin may follow.
        ASSERT_TRUE(Play(fixed, 8 | 2));
        FakeChannel* fc = ChannelOf(fixed);
        fixed->SetPosition(Vector3(2, 0, 0));
        Pass();
        Pass();
        EXPECT_EQ(fc->positions.size(), 1u);
        // Released last, after the sound deleted above has taken itself off its parent.
        parent->Release();
    }

    // Axis 1, 2 or 3 chooses the sound's own x, y or z axis as the cone's direction, and a minus
    // sign reverses it. The direction turns with the sound: a quarter turn about z takes x to y,
    // and takes -y to x.
    TEST_F(SoundObjects, ConeDirectionByAxis)
    {
        Start();
        Listen();
        const std::string path = Wave("a.wav", 22050 * 4);
        struct Case
        {
            int axis;
            bool rotated;
            Vector3 direction;
        };
        const Case cases[] = {
            {1, false, Vector3(1, 0, 0)},  {-1, false, Vector3(-1, 0, 0)}, {2, false, Vector3(0, 1, 0)},
            {-3, false, Vector3(0, 0, -1)}, {1, true, Vector3(0, 1, 0)},   {-2, true, Vector3(1, 0, 0)},
        };
        for (const Case& c : cases)
        {
            Snd3D* s = Make3D(path, Vector3(1, 0, 0));
            s->SetConeAxis(c.axis);
            s->SetCone(30.0f, 90.0f, 0.5f);
            if (c.rotated)
                s->SetOrientation(Matrix3::RotationZ(float(M_PI / 2)));
            ASSERT_TRUE(Play(s, 8));
            FakeChannel* ch = ChannelOf(s);
            EXPECT_EQ(ch->cones, 1);
            ASSERT_FALSE(ch->coneDirections.empty());
            const Vector3 d = ch->coneDirections.back();
            // Compared with a tolerance, because the cosine of a rounded quarter turn is not
            // exactly 0.
            EXPECT_NEAR(d.x, c.direction.x, 1e-6f) << c.axis << c.rotated;
            EXPECT_NEAR(d.y, c.direction.y, 1e-6f) << c.axis << c.rotated;
            EXPECT_NEAR(d.z, c.direction.z, 1e-6f) << c.axis << c.rotated;
            kernel->DeleteSound(s);
        }
        // Without a cone in use no direction is sent.
        Snd3D* plain = Make3D(path, Vector3(1, 0, 0));
        // Two angles of 180 degrees cover every direction, so this counts as having no cone.
        plain->SetCone(180.0f, 180.0f, 0.5f);
        ASSERT_TRUE(Play(plain, 8));
        EXPECT_TRUE(ChannelOf(plain)->coneDirections.empty());
    }

    // Setting the value it already has must not reach the driver. A real change is passed to the
    // channel at once and also marks the parameters as changed.
    TEST_F(SoundObjects, SetNo3DOnlyOnChange)
    {
        Start();
        Listen();
        Snd3D* s = Make3D(Wave("a.wav", 22050), Vector3(1, 0, 0));
        EXPECT_EQ(s->GetType(), 19);
        // The InRange bit is masked out, so the check is that a new 3-D sound carries no state bit
        // other than Is3D.
        EXPECT_EQ(s->state & ~std::uint32_t(SoundStateFlags::InRange), std::uint32_t(SoundStateFlags::Is3D));
        EXPECT_FALSE(s->Has(SoundStateFlags::No3DProcessing));
        ASSERT_TRUE(Play(s, 8));
        FakeChannel* c = ChannelOf(s);
        s->SetNo3D(false);
        EXPECT_TRUE(c->disabled3D.empty());
        s->SetNo3D(true);
        EXPECT_EQ(c->disabled3D, std::vector<bool>{true});
        EXPECT_TRUE(s->Has(SoundStateFlags::No3DProcessing));
        EXPECT_TRUE(s->flags3D & Snd3D::kParametersChanged);
        s->SetNo3D(false);
        EXPECT_EQ(c->disabled3D, (std::vector<bool>{true, false}));
        Snd2D flat;
        EXPECT_TRUE(flat.Has(SoundStateFlags::No3DProcessing));
    }

    // Play succeeds without a listener, but the sound waits channel-less and gets its channel at
    // the first pass after one appears. Losing the listener takes the channel away again without
    // ending the sound.
    TEST_F(SoundObjects, ThreeDSoundsWaitForAListener)
    {
        Start();
        Snd3D* s = Make3D(Wave("a.wav", 22050 * 2), Vector3(3, 0, 0));
        ASSERT_TRUE(Play(s, 8));
        EXPECT_EQ(s->listId, SndKernel::kChannelless);
        EXPECT_TRUE(s->Has(SoundStateFlags::Started));
        Pass();
        EXPECT_EQ(s->listId, SndKernel::kChannelless);
        Listen();
        Pass();
        EXPECT_EQ(s->listId, SndKernel::kPlaying);
        EXPECT_NE(s->channel, nullptr);
        // Losing the listener demotes it again.
        listener.reset();
        EXPECT_EQ(kernel->GetListener(), nullptr);
        Pass();
        EXPECT_EQ(s->listId, SndKernel::kChannelless);
    }

    // Only the active microphone sends its placement, and only after it or its parent has changed.
    // The first one is never made the listener until the end, so its Commit must send nothing.
    TEST_F(SoundObjects, MicrophoneCommitsWhenMovedAndActive)
    {
        Start();
        Microphone* idle = new Microphone();
        idle->Commit();
        EXPECT_TRUE(driver->listenerPositions.empty());
        EXPECT_EQ(idle->GetType(), 18);
        Listen(Vector3(1, 2, 3));
        ASSERT_EQ(driver->listenerPositions.size(), 1u);
        EXPECT_EQ(driver->listenerPositions[0], Vector3(1, 2, 3));
        // The front is the negated z axis of the orientation. The minus signs on the zeros do not
        // matter, as -0 and 0 compare equal.
        EXPECT_EQ(driver->fronts[0], Vector3(-0.0f, -0.0f, -1.0f));
        EXPECT_EQ(driver->tops[0], Vector3(0, 1, 0));
        Pass();
        EXPECT_EQ(driver->listenerPositions.size(), 1u);
        listener->SetOrientation(Matrix3::RotationX(float(M_PI / 2)));
        Pass();
        ASSERT_EQ(driver->listenerPositions.size(), 2u);
        // A quarter turn about x takes y to z and z to -y, so the top becomes z and the front,
        // being minus z, becomes y.
        EXPECT_NEAR(driver->fronts[1].y, 1.0f, 1e-6f);
        EXPECT_NEAR(driver->tops[1].z, 1.0f, 1e-6f);
        // A parent carries it along.
        Particle* parent = new Particle();
        parent->AddChild(listener.get());
        parent->SetPosition(Vector3(10, 0, 0));
        Pass();
        ASSERT_EQ(driver->listenerPositions.size(), 3u);
        EXPECT_EQ(driver->listenerPositions[2], Vector3(11, 2, 3));
        // Another microphone takes over; the first is no longer active.
        idle->MakeListener();
        EXPECT_FALSE(listener->flags & Microphone::kActive);
        EXPECT_EQ(kernel->GetListener(), idle);
        // The kernel does not keep its listener alive: when the last reference goes, it must be
        // left with no listener, not with a dead pointer.
        idle->Release();
        EXPECT_EQ(kernel->GetListener(), nullptr);
        // The listener is still owned by the fixture, so it leaves the parent before the parent is
        // released.
        listener->DetachFromParent();
        parent->Release();
    }

    // Follows five sounds to their ends: one never played, one looping, one played out, one whose
    // owner has let go, and one marked Unannounced.
    TEST_F(SoundObjects, EverySoundEndsOnceForItsObservers)
    {
        // The limit just covers the four immediate starts, each of which needs a free channel.
        Start("-MaxSounds=4");
        const std::string path = Wave("a.wav", 22050);
        Snd2D* never = Make2D(path);
        Snd2D* looping = Make2D(path);
        Snd2D* played = Make2D(path);
        Snd2D* released = Make2D(path);
        Snd2D* quiet = Make2D(path);
        quiet->state |= SoundStateFlags::Unannounced;
        ASSERT_TRUE(Play(looping, 9));
        ASSERT_TRUE(Play(played, 8));
        ASSERT_TRUE(Play(released, 8));
        ASSERT_TRUE(Play(quiet, 8));
        const std::uint32_t hn = never->handle, hl = looping->handle, hp = played->handle, hr = released->handle,
                            hq = quiet->handle;
        played->file->Skip(22050);
        ChannelOf(played)->remaining = 0;
        ChannelOf(played)->finished = true;
        Pass();
        // Without an owner there is nobody to tell, so this sound's end leaves no line in the
        // recorder.
        released->owner = nullptr;   // what Sound::Release does
        kernel->DeleteSound(released);
        kernel->DeleteSound(never);
        kernel->DeleteSound(looping);
        kernel->DeleteSound(quiet);
        const std::string n = std::to_string(hn), l = std::to_string(hl), p = std::to_string(hp),
                          r = std::to_string(hr), q = std::to_string(hq);
        // The unannounced sound's start is still told; the released one's end is not; a sound that never
        // started is told of its start and of its stop with its length (not known yet here).
        EXPECT_EQ(recorder.lines,
                  (std::vector<std::string>{"started " + l, "started " + p, "started " + r, "started " + q,
                                            "finished " + p, "started " + n, "stopped " + n + " -1",
                                            "stopped " + l + " -1"}));
    }

    // Deleting a front end first deletes its sounds, so its observers hear of each stop before
    // they hear that the front end itself is going.
    TEST_F(SoundObjects, FrontEndGoesAfterItsSounds)
    {
        Start();
        Recorder second;
        front->Attach(&second, 5);
        EXPECT_TRUE(front->IsAttached(&second));
        EXPECT_EQ(second.subject, nullptr);   // only the one-argument Attach sets it
        Snd2D* s = Make2D(Wave("a.wav", 22050));
        ASSERT_TRUE(Play(s, 8));
        const std::uint32_t h = s->handle;
        delete front;
        front = nullptr;
        EXPECT_FALSE(Alive(h));
        // The sound has not advanced, so all its 1000 ms are reported as left.
        EXPECT_EQ(recorder.lines.back(), "stopped " + std::to_string(h) + " 1000");
        EXPECT_EQ(second.lines.back(), recorder.lines.back());
        EXPECT_EQ(recorder.destroyed, 1);
        EXPECT_EQ(second.destroyed, 1);
        EXPECT_EQ(recorder.subject, nullptr);
        // An observer that goes first detaches itself.
        Sound other;
        {
            // The recorder ends with the inner block while the front end lives on, which must then
            // have no registration left that points to it.
            Recorder brief;
            other.Attach(&brief);
            EXPECT_TRUE(other.IsAttached(&brief));
        }
        EXPECT_TRUE(other.Registrations().IsEmpty());
    }

    // A gain outside 0 to 1 is ignored, but the call still sends the current one: 1.5 and -1 both
    // repeat 0.5. A frequency can be changed only if control over it was requested before the
    // channel was made, and effects rule it out altogether.
    TEST_F(SoundObjects, GainAndFrequencyRules)
    {
        Start();
        Snd2D* s = Make2D(Wave("a.wav", 22050));
        ASSERT_TRUE(Play(s, 8));
        FakeChannel* c = ChannelOf(s);
        s->SetGain(0.5f);
        s->SetGain(1.5f);
        s->SetGain(-1.0f);
        s->SetGain(1.0f);
        EXPECT_EQ(c->gains, (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
        EXPECT_FALSE(s->SetFrequency(11025));   // started without frequency control
        Snd2D* effects = Make2D(Wave("b.wav", 22050));
        const std::int32_t quality = 0;
        effects->SetEffectRecord(kSndEffectChorus, &quality, 4);
        EXPECT_FALSE(effects->SetFrequency(11025));   // not even before it starts
        Snd2D* free = Make2D(Wave("c.wav", 22050));
        EXPECT_TRUE(free->SetFrequency(11025));
        EXPECT_TRUE(free->Has(SoundStateFlags::FrequencyControl));
        ASSERT_TRUE(Play(free, 8));
        EXPECT_EQ(ChannelOf(free)->frequency, 11025);
        EXPECT_EQ(driver->requests.back(), std::uint32_t(kSndChannelFrequency));
        ChannelOf(free)->acceptFrequency = false;
        EXPECT_FALSE(free->SetFrequency(8000));
        // When the channel refuses the change, the sound must keep 11025, so that what it reports
        // matches what is heard.
        EXPECT_EQ(free->frequency, 11025);
        EXPECT_EQ(free->GetFrequency(), 11025);
    }

    // The effect block begins with its total size and its number of records. Each record adds 8
    // bytes to its data, and the block itself takes 8 more: 36 + 8 + 8 = 52 with the environment,
    // then 4 + 8 = 12 more for the echo, which makes 64.
    TEST_F(SoundObjects, EffectBlockEditing)
    {
        Start();
        Snd2D s;
        BufferEnvironment env;
        env.room = -100;
        s.SetEffectRecord(kSndEffectEnvironment, &env, std::int32_t(sizeof env));
        std::int32_t header[2];
        // The header is copied out of the raw bytes, as the second word is read the same way
        // whatever the block's alignment.
        std::memcpy(header, s.effects, 8);
        EXPECT_EQ(header[0], 36 + 16);
        EXPECT_EQ(header[1], 1);
        const std::int32_t word = 7;
        s.SetEffectRecord(kSndEffectEcho, &word, 4);
        std::memcpy(header, s.effects, 8);
        EXPECT_EQ(header[0], 36 + 16 + 12);
        EXPECT_EQ(header[1], 2);
        env.room = -200;
        // Setting a record that is already there replaces its data, so the size stays 64 and the
        // count 2 while the stored room changes to -200.
        s.SetEffectRecord(kSndEffectEnvironment, &env, std::int32_t(sizeof env));
        std::memcpy(header, s.effects, 8);
        EXPECT_EQ(header[0], 64);
        EXPECT_EQ(header[1], 2);
        std::int32_t size = 0;
        const std::uint8_t* stored = s.FindEffectRecord(kSndEffectEnvironment, &size);
        ASSERT_NE(stored, nullptr);
        BufferEnvironment back;
        std::memcpy(&back, stored, sizeof back);
        EXPECT_EQ(back.room, -200);
        EXPECT_EQ(size, 36);

        // Per-buffer environments need the capability bit.
        Snd3D* s3 = Make3D(Wave("a.wav", 22050), Vector3());
        EXPECT_FALSE(s3->SetBufferEnvironment(&env));
        BufferEnvironment out;
        EXPECT_FALSE(s3->GetBufferEnvironment(&out));
    }
}
