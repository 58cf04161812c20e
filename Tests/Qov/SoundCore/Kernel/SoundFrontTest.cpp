// The sound front end: creation from files and from definitions, the play-flag table, the handle operations and
// their edges, and the front end's destruction.
#include "KernelFixture.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/SoundCore/SoundResource.h"

namespace KernelTest
{
    // Drives the sound front end the way a game would, through handles, and checks the result from
    // behind by looking up the sound object in the kernel and reading its state, or by counting
    // what the recorder heard. Tests that make sounds call Start() before anything else, because
    // the helpers here go straight through the front end and the kernel. The resource database is
    // built only for the test that asks for it, and goes away after the base fixture has shut
    // down.
    class SoundFront : public KernelFixture
    {
    protected:
        void TearDown() override
        {
            // The base goes first, while the database and resource system still exist for whatever
            // it shuts down. The rest is deleted in reverse order of creation; both pointers are
            // null, and the deletes do nothing, in a test that never called Db().
            KernelFixture::TearDown();
            delete database;
            delete resources;
        }
        // A resource system with the sound types and a database "snd" over the test folder's "snd".
        ResourceDatabase* Db()
        {
            // Built on the first call and reused after, so one test registers the resource types
            // once and all its sounds share one database.
            if (!database)
            {
                PluginRegistration::RegisterSoundDefResource(PluginEntries::SoundCore_sound);
                PluginRegistration::RegisterSoundDefTextResource(PluginEntries::SoundCore_sound_txt);
                PluginRegistration::RegisterSoundResource(PluginEntries::SoundCore_wav);
                resources = new ResourceSystem();
                // The options are parsed before Init receives their address. They are a fixture
                // member, not a local, so the address stays good after this function returns.
                resourceOptions.Parse("-ResourceCaching=off");
                resources->Init(&resourceOptions);
                resources->SetYieldToLoader(false);
                database = new ResourceDatabase("snd", files.folder.Path().c_str());
            }
            return database;
        }
        // Gives null once the handle's sound is gone. The pointer is only good while the sound
        // lives, so tests look the handle up again after a call that may delete it.
        SndBase* Find(std::uint32_t h) { return kernel->Find(h); }
        // With a null database the name is the path of the wave file itself. A handle of 0 means
        // that no sound was made.
        std::uint32_t New2D() { return front->Create2D(PooledString(Wave("a.wav", 22050).c_str()), nullptr); }
        std::uint32_t New3D() { return front->Create3D(PooledString(Wave("b.wav", 22050).c_str()), nullptr); }

        Options resourceOptions;
        ResourceSystem* resources = nullptr;
        ResourceDatabase* database = nullptr;
    };

    // Start() is deliberately not called: a front end without a kernel must answer every call here
    // with 0 or false, even for a handle it never gave out.
    TEST_F(SoundFront, NothingWithoutAKernel)
    {
        Sound alone;
        EXPECT_EQ(alone.Create2D(PooledString("a.wav"), nullptr), 0u);
        EXPECT_EQ(alone.Create3D(PooledString("a.wav"), nullptr), 0u);
        EXPECT_FALSE(alone.Play(1, 8));
        EXPECT_FALSE(alone.SetPaused(1, true));
        EXPECT_EQ(alone.GetFrequency(1), 0);
        std::int32_t format[4] = {};
        EXPECT_FALSE(alone.GetSoundFormat(format, PooledString("a.wav"), nullptr));
    }

    TEST_F(SoundFront, PlayFlagsSetTheStateWord)
    {
        Start();
        using F = SoundStateFlags;
        struct Case
        {
            std::uint32_t flags;
            // Bits of the state word that must all be on, and all be off, after Play. Bits in
            // neither mask are not checked.
            std::uint32_t set, clear;
        };
        const Case cases[] = {
            {0, 0, F::Looping | F::StartNow | F::NoLoop},
            {1, F::Looping, F::NoLoop},
            {1 | 16, F::Looping, F::NoLoop}, // looping ignores "never loop"
            {2, F::FixedParameters, 0},
            {4, F::Transient, 0},
            {8, F::StartNow, 0},
            {16, F::NoLoop, F::Looping},
            {32, F::FrequencyControl | F::NoEnvironment, 0},
            {64, F::NoEnvironment, F::FrequencyControl},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.flags);
            // A new sound for each row, since a sound accepts Play only once.
            const std::uint32_t h = New2D();
            ASSERT_NE(h, 0u);
            EXPECT_TRUE(front->Play(h, c.flags));
            SndBase* s = Find(h);
            ASSERT_NE(s, nullptr);
            // Compared with the whole mask, not with zero: the row for 32 passes only if both of
            // its bits are on.
            EXPECT_EQ(s->state & c.set, c.set);
            EXPECT_EQ(s->state & c.clear, 0u);
            EXPECT_FALSE(front->Play(h, c.flags)) << "plays at most once";
            front->Release(h);
        }
        // Flag 32 leaves frequency control alone on a sound with effects.
        const std::uint32_t h = New2D();
        const std::uint8_t echo[20] = {};
        Find(h)->SetEffectRecord(3, echo, sizeof echo);
        EXPECT_TRUE(front->Play(h, 32));
        EXPECT_FALSE(Find(h)->Has(F::FrequencyControl | F::NoEnvironment));
        EXPECT_FALSE(front->Play(987654u, 0));
    }

    TEST_F(SoundFront, NeverLoopRefusesALaterLoop)
    {
        Start();
        const std::uint32_t h = New3D();
        // Set directly in the state word, because playing with flag 16 would use up the only Play.
        // Here the bit is there before the call, so Play refuses flag 1 and changes neither bit;
        // in the table above, 1 and 16 arrive together and looping wins.
        Find(h)->state |= SoundStateFlags::NoLoop;
        EXPECT_FALSE(front->Play(h, 1));
        EXPECT_TRUE(Find(h)->Has(SoundStateFlags::NoLoop));
        EXPECT_FALSE(Find(h)->Has(SoundStateFlags::Looping));
    }

    TEST_F(SoundFront, HandleOperationEdges)
    {
        Start();
        const std::uint32_t h = New2D();
        struct FrequencyCase
        {
            int hz;
            bool ok;
        };
        // Both limits, 100 and 100000, are accepted and their neighbours refused; 0 is accepted
        // although it lies below the range. It comes last so that the check after the loop sees it
        // replace the stored 100000. Only the first element needs its type written out, as the
        // list's type is deduced from it.
        for (const FrequencyCase& c : {FrequencyCase{99, false}, {100, true}, {100000, true}, {100001, false},
                                       {0, true}})
            EXPECT_EQ(front->SetFrequency(h, c.hz), c.ok) << c.hz;
        EXPECT_EQ(Find(h)->frequency, 0);
        front->SetGain(h, 2.0f);
        // Gain is clamped to 0..1 and not refused: 2 becomes 1, and -1 becomes 0.
        EXPECT_EQ(Find(h)->gain, 1.0f);
        front->SetGain(h, -1.0f);
        EXPECT_EQ(Find(h)->gain, 0.0f);
        EXPECT_TRUE(front->SetPaused(h, true));
        EXPECT_TRUE(Find(h)->Has(SoundStateFlags::Paused));
        EXPECT_FALSE(front->SetPaused(h + 1000, true));
        EXPECT_TRUE(front->SetPaused(h, false));

        const Vector3 at(1, 2, 3);
        front->SetPosition(h, &at); // a 2-D sound has no position: nothing happens
        EXPECT_FALSE(front->AttachToNode(h, nullptr, PooledString()));

        const std::uint32_t p = New3D();
        front->SetPosition(p, &at);
        EXPECT_EQ(Find(p)->As3D()->GetPosition(), at);
        front->SetDistances(p, 2.0f, 20.0f, true);
        EXPECT_EQ(Find(p)->As3D()->maxDistance, 20.0f);
        // From here on the front end may not move the sound: the call with (9, 9, 9) is ignored
        // and (1, 2, 3) stays.
        Find(p)->state |= SoundStateFlags::SelfPositioned;
        const Vector3 elsewhere(9, 9, 9);
        front->SetPosition(p, &elsewhere);
        EXPECT_EQ(Find(p)->As3D()->GetPosition(), at);

        // Fade-in and delay only before the start.
        front->SetFadeIn(h, 50);
        EXPECT_TRUE(Find(h)->Has(SoundStateFlags::FadeInPending));
        EXPECT_TRUE(front->Play(h, 8));
        // Stops the test if the sound did not start, because the next line reads from its channel.
        ASSERT_TRUE(Find(h)->Has(SoundStateFlags::Started));
        EXPECT_EQ(ChannelOf(Find(h))->fadeIn, 50);
        front->SetFadeIn(h, 900);
        front->SetStartDelay(h, 900);
        // The start used up the pending fade of 50, and the late call with 900 did not set the
        // flag again.
        EXPECT_FALSE(Find(h)->Has(SoundStateFlags::FadeInPending));
        EXPECT_EQ(Find(h)->startDelay, 0);
    }

    TEST_F(SoundFront, StopOfAPendingSoundDeletesItAndTellsItsLength)
    {
        Start();
        const std::uint32_t h = New3D();
        // Without flag 8 the sound is not started at once but waits on the pending list.
        ASSERT_TRUE(front->Play(h, 0));
        EXPECT_EQ(Find(h)->listId, SndKernel::kPending);
        // False does not mean that nothing happened: this call deletes the sound and reports one
        // end, while the second finds no sound at all.
        EXPECT_FALSE(front->Stop(h, 500));
        EXPECT_EQ(Find(h), nullptr);
        EXPECT_EQ(recorder.Ends(h), 1);
        EXPECT_FALSE(front->Stop(h, 500)); // the handle is gone for good
    }

    TEST_F(SoundFront, ReleaseIsSilentDestroyIsHeard)
    {
        Start();
        const std::uint32_t a = New2D(), b = New2D();
        // Both sounds are played the same way, so the difference in reported ends comes from
        // Release and Destroy alone.
        front->Play(a, 8);
        front->Play(b, 8);
        front->Release(a);
        front->Destroy(b);
        EXPECT_EQ(Find(a), nullptr);
        EXPECT_EQ(Find(b), nullptr);
        EXPECT_EQ(recorder.Ends(a), 0);
        EXPECT_EQ(recorder.Ends(b), 1);
    }

    TEST_F(SoundFront, DestroyingTheFrontEndTellsEndsFirst)
    {
        Start();
        const std::uint32_t a = New2D(), b = New3D();
        // 9 is 8 + 1, a looping sound started at once, while b is left pending: the destructor has
        // to end both kinds.
        front->Play(a, 9);
        front->Play(b, 0);
        delete front;
        // Cleared so that nothing later in the fixture uses or deletes the front end again.
        front = nullptr;
        EXPECT_EQ(recorder.Ends(a), 1);
        EXPECT_EQ(recorder.Ends(b), 1);
        EXPECT_EQ(recorder.destroyed, 1);
        EXPECT_EQ(recorder.subject, nullptr);
        EXPECT_EQ(kernel->Find(a), nullptr);
    }

    TEST_F(SoundFront, DefinitionsGiveTheirValuesToEachSound)
    {
        Start();
        Wave("snd/Sound/Wav/tone.wav", 11025, 11025);
        // Written as .sound.txt but asked for as .sound. The *FILE path is relative to the
        // database's root, the "snd" folder, which is why the wave was written under it.
        files.folder.Write("snd/Sound/boom.sound.txt",
                           "*SOUND_DEFINITION\n{\n*FILE Sound/Wav/tone.wav\n*GAIN 0.5\n*LOOPING 1\n*DELAY 30\n"
                           "*MIN_DISTANCE 10\n*MAX_DISTANCE 300\n*CONE_GAIN 0.5\n*INNER_CONE_ANGLE 90\n"
                           "*POSITION 1 2 3\n*DISABLE_ENV_FX 1\n*FX_ECHO\n}\n");
        files.folder.Write("snd/Sound/line.sound.txt",
                           "*SOUND_DEFINITION\n{\n*FILE Sound/Wav/tone.wav\n*POLYLINE {\n*POINT 0 0 0\n"
                           "*POINT 9 0 0\n}\n}\n");
        // Has no *FILE, so creating a sound from it below gives 0.
        files.folder.Write("snd/Sound/broken.sound.txt", "*SOUND_DEFINITION\n{\n*GAIN 1\n}\n");

        const std::uint32_t h = front->Create3D(PooledString("Sound/boom.sound"), Db());
        ASSERT_NE(h, 0u);
        Snd3D* s = Find(h)->As3D();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->gain, 0.5f);
        EXPECT_TRUE(s->Has(SoundStateFlags::Looping | SoundStateFlags::NoEnvironment));
        EXPECT_EQ(s->startDelay, 30);
        EXPECT_EQ(s->maxDistance, 300.0f);
        EXPECT_EQ(s->outsideGain, 0.5f);
        EXPECT_EQ(s->insideAngle, 90.0f);
        EXPECT_EQ(s->GetPosition(), Vector3(1, 2, 3));
        EXPECT_STREQ(s->fileName.Text(), "snd:Sound/Wav/tone.wav");
        EXPECT_TRUE(s->HasEffectRecords());

        const std::uint32_t flat = front->Create2D(PooledString("Sound/boom.sound"), Db());
        ASSERT_NE(flat, 0u);
        // The same definition serves a flat sound: the position and distances have no 3-D part to
        // go to, but looping still carries over.
        EXPECT_EQ(Find(flat)->As3D(), nullptr);
        EXPECT_TRUE(Find(flat)->Has(SoundStateFlags::Looping));

        // A polyline definition makes a polyline; one made from points needs two of them, and a refused one
        // leaves no source behind.
        const std::uint32_t line = front->Create3D(PooledString("Sound/line.sound"), Db());
        ASSERT_NE(line, 0u);
        EXPECT_TRUE(Find(line)->Has(SoundStateFlags::GroupMaster));
        const Vector3 points[2] = {Vector3(), Vector3(1, 0, 0)};
        const std::uint32_t made = front->CreatePolyline(points, 2, PooledString("Sound/line.sound"), Db(), 1, 30.0f);
        ASSERT_NE(made, 0u);
        const std::uint32_t* members = nullptr;
        int count = 0;
        Find(made)->GetGroup(&members, &count);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(Find(members[0])->As3D()->GetPosition(), Vector3()); // the source is not put at the definition's place
        EXPECT_EQ(front->CreatePolyline(points, 1, PooledString("Sound/line.sound"), Db(), 1, 30.0f), 0u);
        // Must run before the next successful creation, which would become the last registered
        // sound and hide a leftover.
        EXPECT_EQ(kernel->GetLastRegistered(), Find(made)); // nothing made since

        // A plain file resource, and names that give nothing.
        EXPECT_NE(front->Create2D(PooledString("Sound/Wav/tone.wav"), Db()), 0u);
        EXPECT_EQ(front->Create2D(PooledString("Sound/broken.sound"), Db()), 0u);
        EXPECT_EQ(front->Create3D(PooledString("Sound/missing.sound"), Db()), 0u);
        EXPECT_EQ(recorder.lines.size(), 0u);

        std::int32_t format[4] = {};
        ASSERT_TRUE(front->GetSoundFormat(format, PooledString("Sound/boom.sound"), Db()));
        // The format asked for through a definition is that of the wave it names, here the 11025
        // given to Wave above.
        EXPECT_EQ(format[1], 11025);
        EXPECT_FALSE(front->GetSoundFormat(format, PooledString("Sound/missing.sound"), Db()));
    }
}
