/*
 * Runs sound playback from start-up to teardown and decides, in batched passes, which sounds hold
 * the limited channels. StartSoundKernel builds a kernel, lets Init pick a driver and hands the
 * kernel to a task whose Update drives the passes. Register makes a sound findable by handle;
 * Submit starts it, queues it or parks it without a channel; Update then moves it between the
 * three lists or deletes it. A sound's listId must agree with the list that links it, because
 * removals pick the list by that id. Driver events return through OnDriverEvent and release
 * finished files, channels and sounds.
 */
#include "Qov/SoundCore/SndKernel.h"

#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Run/Profiler.h"
#include "Qov/SoundCore/Microphone.h"
#include "Qov/SoundCore/Snd3D.h"
#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundCore/SoundCache.h"
#include "Qov/SoundCore/SoundResource.h"
#include "Qov/SoundCore/SoundSource.h"

namespace Qov
{
    namespace
    {
        SndKernel* g_soundKernel = nullptr;
        // Not reset by Shutdown, so a later kernel carries on counting and does not hand out an
        // earlier kernel's handles again.
        std::uint32_t g_soundHandleCounter = 0;
    }

    // Works on top of the values already held; Init assigns a fresh SoundSettings first so that
    // nothing carries over from an earlier Init. The fields not named here, such as
    // minRemainingMs, keep their defaults.
    void SoundSettings::Read(const Options& options)
    {
        options.GetInt("SoundCacheSize", cacheSize, cacheSize);
        options.GetInt("SoundFrequency", output.rate, output.rate);
        options.GetInt("MaxSounds", maxSounds, maxSounds);
        options.GetInt("StreamLength", streamMs, streamMs);
    }

    // A linear walk that compares node addresses; the head node is the end marker of the ring and
    // is not a sound.
    bool SndList::Contains(const SndBase* s) const
    {
        for (const IListNode* n = m_head.next; n != &m_head; n = n->next)
            if (n == s)
                return true;
        return false;
    }

    // The list is a ring through m_head, so linking before the head is the same as appending. The
    // sound must not be in another list, as it has only one pair of links.
    void SndList::InsertBefore(SndBase* s, SndBase* position)
    {
        s->LinkBefore(position ? static_cast<IListNode*>(position) : &m_head);
        ++m_count;
    }

    // Must be called on the list that really holds the sound: unlinking works from the sound's own
    // links, but the count that drops is this list's, and the channel arithmetic in Update depends
    // on it.
    void SndList::Remove(SndBase* s)
    {
        s->Unlink();
        --m_count;
    }

    SndKernel::SndKernel() = default;

    SndKernel::~SndKernel() { Shutdown(); }

    SndKernel* SndKernel::Get() { return g_soundKernel; }

    // The increment comes first, so the first handle is 1 and 0 stays free to mean "no sound",
    // which is how Find treats it.
    std::uint32_t SndKernel::NextHandle() { return g_soundKernel ? ++g_soundHandleCounter : 0; }

    // Walks the comma-separated names in "Sound" and keeps the first driver that initialises. A
    // failure does not stop the walk, it only records a code, so the code returned is that of the
    // last name: with two names, the first lacking a plugin (2) and the second failing its Init
    // (3), the result is 3. After a failure m_driver stays null and Submit refuses every sound.
    int SndKernel::Init(AppCore* application, std::uint32_t driverFlags)
    {
        // Makes a repeated Init start from nothing: old sounds, cache and driver go before new
        // ones are made.
        Shutdown();
        m_accumulated = 0.0f;
        m_settings = SoundSettings();
        SoundDefKeys::Get(); // the definition keys and option names, interned once
        Options* options = application ? application->options : nullptr;
        if (!options)
            return 1;
        m_settings.Read(*options);
        options->BeginTokens("Sound", ",");
        PooledString name;
        int result = 1;
        while (options->NextToken("Sound", name))
        {
            PluginType* type = nullptr;
            if (GetPluginTypeInGroup(PluginGroupId::Sound, name, type) != 0 || !type)
            {
                result = 2;
                continue;
            }
            auto* factory = dynamic_cast<PluginFactory*>(type);
            PluginInstance* instance = factory ? factory->CreateInstance() : nullptr;
            // The factory is the same object as the type, seen through a cast, so the reference is
            // given back only after CreateInstance has run.
            type->Release();
            auto* driver = dynamic_cast<SndDriver*>(instance);
            if (!driver)
            {
                // An instance that is not a sound driver still has to be released here, since
                // nothing else holds it.
                if (instance)
                    instance->Release();
                result = 2;
                continue;
            }
            if (!driver->Init(application, &m_settings.output, m_settings.streamMs, driverFlags))
            {
                driver->Release();
                result = 3;
                continue;
            }
            m_driver = driver;
            // The limit is at least 1, and the driver is allowed four channels more than the
            // kernel counts: MaxSounds 20 gives 20 and 24, MaxSounds 0 gives 1 and 5. A sound can
            // hold a fading channel beside its main one, so channels in use may exceed the number
            // of playing sounds.
            m_channelLimit = m_settings.maxSounds < 1 ? 1 : m_settings.maxSounds;
            driver->SetFinishCallback(&SndKernel::OnDriverEvent, this);
            driver->SetChannelLimit(m_channelLimit + 4);
            g_soundKernel = this;
            // The source list must exist before the cache, which is constructed on it; Shutdown
            // destroys them in the reverse order.
            m_sources = std::make_unique<SoundSourceList>();
            SoundSourceList::SetGlobal(m_sources.get());
            m_cache = std::make_unique<SoundCache>(*m_sources);
            m_cache->SetCapacity(m_settings.cacheSize);
            m_caps = 0;
            driver->GetCaps(&m_caps);
            return 0;
        }
        return result;
    }

    // Copes with a kernel that was never initialised or is already shut down, as Init and the
    // destructor both call it regardless. Sounds go first, while the cache and driver they may use
    // still exist and Get still returns this kernel.
    void SndKernel::Shutdown()
    {
        const bool wasGlobal = g_soundKernel == this;
        DeleteAllSounds();
        if (wasGlobal)
            g_soundKernel = nullptr;
        m_cache.reset();
        // The global pointer is cleared only if it is this kernel's own list, so tearing down an
        // old kernel leaves a newer one's list in place.
        if (m_sources && SoundSourceList::GetGlobal() == m_sources.get())
            SoundSourceList::SetGlobal(nullptr);
        m_sources.reset();
        if (m_driver)
        {
            // The callback carries a pointer to this kernel, so it is withdrawn before the driver
            // is released.
            m_driver->SetFinishCallback(nullptr, nullptr);
            m_driver->Release();
            m_driver = nullptr;
        }
        m_listener = nullptr;
        FreeHandleTable();
    }

    // Any id other than kPlaying and kChannelless yields the pending list, kNoList included, so
    // callers test for kNoList first.
    SndList& SndKernel::ListOf(std::uint8_t id)
    {
        return id == kPlaying ? m_playing : id == kChannelless ? m_channelless : m_pending;
    }

    // Strict comparison: two sounds of equal weight do not rank before each other. At equal
    // priority a larger importance counts against a sound. With squared distance 100, importance
    // 1.0 weighs 100 and 1.3 weighs 130, so the second ranks as if it were further away.
    bool SndKernel::RanksBefore(const SndBase* a, const SndBase* b)
    {
        if (a->priority != b->priority)
            return a->priority > b->priority;
        return a->importance * a->listenerDistanceSq < b->importance * b->listenerDistanceSq;
    }

    bool SndKernel::SameFile(const SndBase* a, const SndBase* b)
    {
        return a->fileName == b->fileName && a->baseName == b->baseName;
    }

    // Records length and rate on the sound but does not store the file in it; the caller must keep
    // the returned file or close it. Returns null when there is no cache, as before a successful
    // Init.
    SndFile* SndKernel::OpenFile(SndBase* sound)
    {
        if (!m_cache)
            return nullptr;
        SndFile* file = m_cache->Open(sound->fileName, sound->baseName, sound->priority);
        if (file)
        {
            sound->length = file->GetLengthMs();
            sound->fileRate = file->rate;
        }
        return file;
    }

    // Handle table ---------------------------------------------------------------------------------------------

    void SndKernel::Register(SndBase* sound)
    {
        if (!sound)
            return;
        // Remembers the newest sound so that a Find straight after registration skips the table.
        m_lastRegistered = sound;
        m_lastHandle = sound->handle;
        // The low five bits of the handle choose the bucket: 37 and 69 both land in bucket 5. The
        // mask works only while kHandleBuckets is a power of two, and the handle must not change
        // while the sound is registered, or Unregister will search the wrong bucket.
        HandleBlock** link = &m_buckets[sound->handle & (kHandleBuckets - 1)];
        while (*link && (*link)->count == kHandleBlock)
            link = &(*link)->next;
        if (!*link)
        {
            // Full blocks stay in front: a new one goes at the end.
            *link = new HandleBlock();
        }
        (*link)->entries[(*link)->count++] = sound;
    }

    // Matches by address within the bucket of the sound's handle. A sound that is not in the table
    // is ignored, so unregistering twice does no harm.
    void SndKernel::Unregister(SndBase* sound)
    {
        if (!sound)
            return;
        if (m_lastRegistered == sound)
        {
            m_lastRegistered = nullptr;
            m_lastHandle = 0;
        }
        HandleBlock** link = &m_buckets[sound->handle & (kHandleBuckets - 1)];
        for (; *link; link = &(*link)->next)
        {
            HandleBlock* block = *link;
            for (int i = 0; i < block->count; ++i)
                if (block->entries[i] == sound)
                {
                    // The last entry fills the gap, so order within a block is not kept: removing
                    // the first of three moves the third to its place and leaves a count of 2.
                    block->entries[i] = block->entries[block->count - 1];
                    block->entries[--block->count] = nullptr;
                    // An emptied block is freed at once. DeleteAllSounds relies on this when it
                    // takes entries[0] of any block it finds without looking at the count.
                    if (block->count == 0)
                    {
                        *link = block->next;
                        delete block;
                    }
                    return;
                }
        }
    }

    // Returns null for 0 and for a handle whose sound is gone, so callers can keep a handle longer
    // than the sound lives.
    SndBase* SndKernel::Find(std::uint32_t handle) const
    {
        if (handle == 0)
            return nullptr;
        if (m_lastRegistered && handle == m_lastHandle)
            return m_lastRegistered;
        for (const HandleBlock* block = m_buckets[handle & (kHandleBuckets - 1)]; block; block = block->next)
            for (int i = 0; i < block->count; ++i)
                if (block->entries[i]->handle == handle)
                    return block->entries[i];
        return nullptr;
    }

    // Returns the number of blocks even when it exceeds `most`; only the first `most` counts are
    // written. Thirty sounds registered into an empty bucket give counts of 29 and 1 and a result
    // of 2.
    int SndKernel::BucketBlockCounts(int bucket, int* counts, int most) const
    {
        int n = 0;
        for (const HandleBlock* block = m_buckets[bucket & (kHandleBuckets - 1)]; block; block = block->next, ++n)
            if (n < most)
                counts[n] = block->count;
        return n;
    }

    // Frees the blocks only; the sounds they point to are not deleted here.
    void SndKernel::FreeHandleTable()
    {
        for (HandleBlock*& head : m_buckets)
            while (HandleBlock* block = head)
            {
                head = block->next;
                delete block;
            }
        m_lastRegistered = nullptr;
        m_lastHandle = 0;
    }

    void SndKernel::Unlink(SndBase* sound)
    {
        if (sound->listId != kNoList)
        {
            ListOf(sound->listId).Remove(sound);
            sound->listId = kNoList;
        }
        Unregister(sound);
    }

    void SndKernel::DeleteSound(SndBase* sound)
    {
        if (sound)
            sound->Delete();
    }

    // The scan starts again from the first bucket after each deletion, because deleting a sound
    // can move entries, free blocks or take other sounds with it. The loop ends only because a
    // deleted sound leaves the table.
    void SndKernel::DeleteSoundsOf(Sound* frontEnd)
    {
        m_lastRegistered = nullptr;
        m_lastHandle = 0;
        for (;;)
        {
            SndBase* found = nullptr;
            for (int b = 0; b < kHandleBuckets && !found; ++b)
                for (HandleBlock* block = m_buckets[b]; block && !found; block = block->next)
                    for (int i = 0; i < block->count; ++i)
                        if (block->entries[i]->owner == frontEnd)
                        {
                            found = block->entries[i];
                            break;
                        }
            if (!found)
                return;
            DeleteSound(found);
        }
    }

    void SndKernel::DeleteAllSounds()
    {
        // First the listed sounds. Each is unlinked and its listId cleared before deletion, so a
        // later Unlink finds kNoList and does not lower the list's count a second time.
        for (SndList* list : {&m_playing, &m_channelless, &m_pending})
            while (SndBase* sound = list->First())
            {
                list->Remove(sound);
                sound->listId = kNoList;
                DeleteSound(sound);
            }
        // Then the sounds that were registered but are in no list, such as those not yet
        // submitted.
        for (;;)
        {
            SndBase* found = nullptr;
            for (int b = 0; b < kHandleBuckets && !found; ++b)
                if (m_buckets[b])
                    found = m_buckets[b]->entries[0];
            if (!found)
                return;
            DeleteSound(found);
        }
    }

    // Listener -------------------------------------------------------------------------------------------------

    void SndKernel::SetListener(Microphone* microphone)
    {
        // The old listener loses its flag before the new one gains it, so passing the current
        // microphone again leaves it active.
        if (m_listener)
            m_listener->flags &= std::uint8_t(~Microphone::kActive);
        m_listener = microphone;
        if (microphone)
        {
            // Marked as moved so that the position is treated as new even if the microphone has
            // stood still; m_listenerChanged then carries the change to the sounds in the next
            // pass.
            microphone->flags |= Microphone::kActive | Microphone::kMoved;
            microphone->Commit();
        }
        m_listenerChanged = true;
    }

    // Null clears whichever microphone is current. A microphone that is not the listener changes
    // nothing, so one going away cannot switch off another.
    void SndKernel::ClearListener(Microphone* microphone)
    {
        if (!m_listener || (microphone && microphone != m_listener))
            return;
        m_listener->flags &= std::uint8_t(~Microphone::kActive);
        m_listener = nullptr;
    }

    // Moves between the lists ------------------------------------------------------------------------------------

    bool SndKernel::Submit(SndBase* sound)
    {
        // A false result does not tell whether the sound still exists: ParkOrDelete deletes a
        // sound it cannot park, while a refusal by StartOnChannel or a failed open leaves it to
        // the caller.
        if (!m_driver || !sound)
            return false;
        // A sound links into one list at a time: one that is waiting, playing or going on without a channel was
        // submitted already, and linking it again would cut the list it is in.
        if (sound->listId != kNoList)
            return false;
        if (!sound->file)
        {
            SndBase* same = nullptr;
            for (SndList* list : {&m_playing, &m_channelless, &m_pending})
                for (SndBase* s = list->First(); s && !same; s = list->Next(s))
                    if (s != sound && SameFile(s, sound))
                        same = s;
            if (same)
            {
                // Another listed sound plays the same file, so length and rate are copied from it
                // and nothing is opened yet. sound->file stays null, and StartOnChannel or
                // AddChannelless opens one when it is needed.
                sound->length = same->file ? same->file->GetLengthMs() : same->length;
                sound->fileRate = same->file ? same->file->rate : same->fileRate;
            }
            else
            {
                SndFile* file = OpenFile(sound);
                if (!file)
                    return false;
                sound->file = file;
            }
        }
        if (!sound->Has(SoundStateFlags::StartNow) || sound->Has(SoundStateFlags::Paused))
        {
            // An age of 1000 is above kYoungMs (200), which MergeCandidates demands of a
            // candidate. With a smaller age a waiting sound could not compete for a channel as
            // soon as its delay ends.
            sound->age = 1000;
            SndBase* position = m_pending.First();
            while (position && RanksBefore(sound, position))
                position = m_pending.Next(position);
            m_pending.InsertBefore(sound, position);
            sound->listId = kPending;
            return true;
        }
        if (Snd3D* s3 = sound->As3D())
        {
            if (!m_listener)
                return ParkOrDelete(sound);
            // A cut-out sound is measured against the listener now, so one that is already out of
            // range takes no channel.
            if (s3->flags3D & Snd3D::kCutOut)
            {
                const Vector3 at = m_listener->GetWorldPosition();
                s3->UpdateListenerDistance(&at);
                if (sound->Has(SoundStateFlags::OutOfRange))
                    return ParkOrDelete(sound);
            }
        }
        return StartOnChannel(sound);
    }

    // Transient sounds and those with too little left to play are not worth keeping silent and are
    // deleted. After a false result the pointer is dead.
    bool SndKernel::ParkOrDelete(SndBase* sound)
    {
        if (!sound->Has(SoundStateFlags::Transient) && sound->GetRemainingTime() >= SndBase::kMinimumRemainingMs &&
            AddChannelless(sound))
            return true;
        DeleteSound(sound);
        return false;
    }

    // Differs from ParkOrDelete in that a Transient sound is parked here whatever time it has
    // left. The sound may be deleted, so callers must not touch it afterwards.
    void SndKernel::ParkShortOrDelete(SndBase* sound)
    {
        if ((sound->Has(SoundStateFlags::Transient) || sound->GetRemainingTime() >= SndBase::kMinimumRemainingMs) &&
            AddChannelless(sound))
            return;
        DeleteSound(sound);
    }

    // Serves both new sounds and those Update has already placed in the playing list. False leaves
    // the sound undeleted and in the list it was in; the caller decides its fate.
    bool SndKernel::StartOnChannel(SndBase* sound)
    {
        if (!m_driver || !sound)
            return false;
        const bool playing = sound->listId == kPlaying;
        // A sound already in the playing list has been counted, and one with a fading channel is
        // let through as well, so the limit holds back only the others.
        if (!playing && !sound->fadingChannel && m_playing.Count() >= m_channelLimit)
            return false;
        std::uint32_t flags = 0;
        if (Snd3D* s3 = sound->As3D())
        {
            if (!m_listener)
                return false;
            flags = (s3->flags3D & Snd3D::kCutOut) ? 5u : 1u;
            if (sound->Has(SoundStateFlags::NoEnvironment))
                flags |= kSndChannelNoEnvironment;
        }
        if (sound->Has(SoundStateFlags::Looping))
            flags |= kSndChannelLooping;
        if (sound->Has(SoundStateFlags::FrequencyControl))
            flags |= kSndChannelFrequency;
        SndFile* file = sound->file;
        bool opened = false;
        if (!file)
        {
            file = OpenFile(sound);
            if (!file)
                return false;
            opened = true;
        }
        sound->fileRate = file->rate;
        SndChannel* channel = m_driver->CreateChannel(flags, file, sound->effects);
        if (!channel)
        {
            // Closes only a file opened by this call; one the sound already had remains the
            // sound's.
            if (opened)
                sound->CloseChain(file);
            return false;
        }
        if (sound->Has(SoundStateFlags::FadeInPending))
        {
            // The fade is used up here: time and flag are cleared so that a later channel for the
            // same sound does not fade in again.
            channel->FadeIn(sound->fadeInTime);
            sound->fadeInTime = 0;
            sound->state &= ~std::uint32_t(SoundStateFlags::FadeInPending);
        }
        sound->channel = channel;
        if (!playing)
        {
            // It has to leave its old list before PushBack, which would otherwise overwrite links
            // the old list still needs.
            if (sound->listId != kNoList)
                ListOf(sound->listId).Remove(sound);
            sound->importance = 1.0f;
            m_playing.PushBack(sound);
            sound->listId = kPlaying;
        }
        // Gain and frequency are set before Play so that the first audible samples already have
        // them. A gain of 1 or a negative one makes no call, nor does a frequency of 0.
        if (sound->gain >= 0.0f && sound->gain < 1.0f)
            channel->SetGain(sound->gain);
        sound->Begin(file);
        if (sound->frequency)
            channel->SetFrequency(sound->frequency);
        channel->Play();
        return true;
    }

    // Puts a sound among those that go on silently. One without any channel is begun first, which
    // needs a file unless it is a group master. On failure the sound stays in its current list and
    // is not deleted; the callers do that.
    bool SndKernel::AddChannelless(SndBase* sound)
    {
        if (!sound)
            return false;
        if (!sound->channel && !sound->fadingChannel)
        {
            SndFile* file = sound->file;
            if (!file && !sound->Has(SoundStateFlags::GroupMaster))
            {
                file = OpenFile(sound);
                if (!file)
                    return false;
            }
            // A group master has no file of its own, but it begins all the same: started, it is not played again.
            if (file || sound->Has(SoundStateFlags::GroupMaster))
                sound->Begin(file);
        }
        // Asked before any relinking, so a refusal leaves listId and the lists as they were.
        if (!sound->PrepareChannelless())
            return false;
        if (sound->listId != kNoList)
            ListOf(sound->listId).Remove(sound);
        m_channelless.PushBack(sound);
        sound->listId = kChannelless;
        return true;
    }

    // Takes away a sound's place among the playing. One with a channel is parked if it is not
    // Transient, has enough time left and can be prepared; one never started follows the
    // short-channels rule; one started but without a channel goes straight back to the
    // channel-less list. The first two paths can delete the sound. A sound held in a list that
    // listId does not name must be removed by the caller first.
    void SndKernel::Demote(SndBase* sound)
    {
        if (sound->listId != kNoList)
        {
            ListOf(sound->listId).Remove(sound);
            sound->listId = kNoList;
        }
        if (sound->channel || sound->fadingChannel)
        {
            if (sound->Has(SoundStateFlags::Transient) ||
                sound->GetRemainingTime() < SndBase::kMinimumRemainingMs || !sound->PrepareChannelless())
            {
                DeleteSound(sound);
                return;
            }
            m_channelless.PushBack(sound);
            sound->listId = kChannelless;
            return;
        }
        if (!sound->Has(SoundStateFlags::Started))
        {
            ParkShortOrDelete(sound);
            return;
        }
        m_channelless.PushBack(sound);
        sound->listId = kChannelless;
    }

    // The pass ---------------------------------------------------------------------------------------------------

    void SndKernel::Update(float dt)
    {
        QOV_PROFILE_SCOPE("SndKernel::Update");
        // Small steps are gathered until 0.04 s have passed. With a dt of 0.025 the first call
        // returns early and the second runs a pass over 0.05 s, or 50 ms.
        m_accumulated += dt;
        if (m_accumulated < kBatchSeconds)
            return;
        const std::int32_t ms = std::int32_t(m_accumulated * 1000.0f);
        // Runs before the lists are walked: finished channels reported from here can delete
        // sounds, which would spoil the neighbour pointers saved in the loops below.
        if (m_driver)
            m_driver->Update(ms);

        Vector3 listenerAt;
        if (m_listener)
        {
            m_listenerChanged |= m_listener->CheckMoved();
            m_listener->Commit();
            listenerAt = m_listener->GetWorldPosition();
        }
        const bool hasListener = m_listener != nullptr;

        int ready = 0;
        for (SndBase* s = m_pending.First(); s; s = m_pending.Next(s))
        {
            // A delay of 100 with 50 ms passes becomes 50, then 0, and the sound is ready in that
            // second pass. Paused sounds count their delay down too but do not count as ready.
            if (s->startDelay - ms > 0)
                s->startDelay -= ms;
            else
            {
                s->startDelay = 0;
                if (!s->Has(SoundStateFlags::Paused))
                {
                    ++ready;
                    s->UpdateListenerDistance(&listenerAt);
                }
            }
        }

        // The channel-less list is walked before the playing one, because the latter demotes
        // sounds into it; the other way round they would be updated and aged twice in one pass.
        // The neighbour is saved first, as the current sound may be deleted.
        for (SndBase* s = m_channelless.Last(); s;)
        {
            SndBase* previous = m_channelless.Previous(s);
            if (!s->Update(m_accumulated, &listenerAt, m_listenerChanged))
                DeleteSound(s);
            else
                s->age += ms;
            s = previous;
        }

        for (SndBase* s = m_playing.First(); s;)
        {
            SndBase* next = m_playing.Next(s);
            if (!s->Update(m_accumulated, &listenerAt, m_listenerChanged))
                DeleteSound(s);
            else
            {
                s->age += ms;
                if (s->Has(SoundStateFlags::Paused) || (s->As3D() && !hasListener) ||
                    s->Has(SoundStateFlags::OutOfRange))
                {
                    // Marking it out of range, even when it is only paused or lacks a listener,
                    // keeps MergeCandidates from picking it again in this same pass, since that
                    // asks for InRange.
                    s->state |= SoundStateFlags::OutOfRange;
                    s->state &= ~std::uint32_t(SoundStateFlags::InRange);
                    Demote(s);
                }
                else
                {
                    s->state |= SoundStateFlags::InRange;
                    s->state &= ~std::uint32_t(SoundStateFlags::OutOfRange);
                }
            }
            s = next;
        }

        // More sounds want to play than there are channels, so places are contested. Take a limit
        // of 2, a young A, an older B and a ready C of higher priority, all different files: 2 <
        // 3, A is kept, B is merged behind it, then C goes in before B and B is dropped.
        if (m_channelLimit < m_playing.Count() + m_channelless.Count() + ready)
        {
            SndList candidates;
            for (SndBase* s = m_playing.First(); s;)
            {
                SndBase* next = m_playing.Next(s);
                // Sounds under 200 ms old keep their place, which stops a sound from being cut off
                // right after it starts. All older ones leave the list and must win their place
                // back.
                if (s->age < kYoungMs)
                    s->importance = 1.0f;
                else
                {
                    m_playing.Remove(s);
                    candidates.PushBack(s);
                    // The local list has no id. With kPlaying left in place, Demote would remove
                    // the sound from m_playing and falsify that count.
                    s->listId = kNoList;
                }
                s = next;
            }
            const int kept = m_playing.Count();
            if (kept < m_channelLimit)
            {
                // Older playing sounds are merged first. Once the list is full a newcomer must
                // rank strictly before the last entry, so a tie leaves the earlier one in place.
                MergeCandidates(m_playing, kept, candidates);
                MergeCandidates(m_playing, kept, m_pending);
                MergeCandidates(m_playing, kept, m_channelless);
            }
            while (SndBase* s = candidates.First())
            {
                candidates.Remove(s);
                Demote(s);
            }
            // Winners taken from the other lists have no channel yet and get it now, after the
            // losers have been demoted. Their listId is already kPlaying, so StartOnChannel skips
            // the limit and does not relink them.
            for (SndBase* s = m_playing.Last(); s;)
            {
                SndBase* previous = m_playing.Previous(s);
                if (!s->channel && !s->fadingChannel && !StartOnChannel(s))
                    DeleteSound(s);
                s = previous;
            }
            // Sounds whose delay has run out but which won no place do not go on waiting: they
            // continue silently or are deleted.
            for (SndBase* s = m_pending.First(); s;)
            {
                SndBase* next = m_pending.Next(s);
                if (s->startDelay <= 0)
                {
                    m_pending.Remove(s);
                    s->listId = kNoList;
                    ParkShortOrDelete(s);
                }
                s = next;
            }
            while (SndBase* s = candidates.First())
            {
                candidates.Remove(s);
                DeleteSound(s);
            }
        }
        else
        {
            // Everything fits: playing, channel-less and ready sounds together stay within the
            // limit, so the count test in StartOnChannel cannot refuse these. A failure has
            // another cause, such as the file or the driver, and the sound is deleted.
            for (SndBase* s = m_channelless.First(); s;)
            {
                SndBase* next = m_channelless.Next(s);
                if (!s->Has(SoundStateFlags::Paused | SoundStateFlags::GroupMaster) &&
                    (!s->As3D() || (hasListener && s->Has(SoundStateFlags::InRange))))
                {
                    m_channelless.Remove(s);
                    s->listId = kNoList;
                    if (!StartOnChannel(s))
                        DeleteSound(s);
                }
                s = next;
            }
            for (SndBase* s = m_pending.First(); s;)
            {
                SndBase* next = m_pending.Next(s);
                if (s->startDelay <= 0)
                {
                    m_pending.Remove(s);
                    s->listId = kNoList;
                    if (!s->Has(SoundStateFlags::Paused) && !(s->As3D() && !hasListener) &&
                        !s->Has(SoundStateFlags::OutOfRange))
                    {
                        if (!StartOnChannel(s))
                            DeleteSound(s);
                    }
                    else
                        ParkOrDelete(s);
                }
                s = next;
            }
        }

        // Comes after all starts and demotions so that one commit covers the whole pass.
        if (m_driver)
            m_driver->CommitSettings();
        m_listenerChanged = false;
        m_accumulated = 0.0f;
    }

    // Offers each eligible sound of `source` a place in `target`, whose first `kept` entries are
    // not to be displaced. Those that do not qualify stay where they are.
    void SndKernel::MergeCandidates(SndList& target, int kept, SndList& source)
    {
        // Rejected sounds, and those dropped from the target, may be appended to the source while
        // it is being walked. The count taken beforehand ends the loop before it reaches them.
        const int count = source.Count();
        SndBase* s = source.First();
        for (int i = 0; i < count && s; ++i)
        {
            SndBase* next = source.Next(s);
            const bool candidate = !s->Has(SoundStateFlags::Paused | SoundStateFlags::GroupMaster) &&
                                   s->startDelay <= 0 && s->Has(SoundStateFlags::InRange) && s->age >= kYoungMs;
            if (candidate)
            {
                const std::uint8_t from = s->listId;
                source.Remove(s);
                s->listId = kNoList;
                if (target.Count() < m_channelLimit || (target.Last() && RanksBefore(s, target.Last())))
                    PlaceCandidate(target, kept, s);
                else
                {
                    // Goes back with the id it came with: kNoList for the local candidates, the
                    // real id for pending and channel-less sounds.
                    source.PushBack(s);
                    s->listId = from;
                }
            }
            s = next;
        }
    }

    // Removes the entry that an insertion pushed over the limit. A started sound without a channel
    // returns directly to the channel-less list; the others go through Demote and may be deleted.
    void SndKernel::DropLast(SndList& target)
    {
        SndBase* last = target.Last();
        if (!last)
            return;
        target.Remove(last);
        last->listId = kNoList;
        if (last->Has(SoundStateFlags::Started) && !last->channel && !last->fadingChannel)
        {
            m_channelless.PushBack(last);
            last->listId = kChannelless;
        }
        else
            Demote(last);
    }

    // Walks down from the top with a fresh weight of 1.0 and inserts before the first entry past
    // `kept` that the sound outranks. Each copy of its file met on the way multiplies the weight
    // by 1.3, so after two copies it is 1.69 and the sound competes as if further away. This
    // spreads the channels over different files.
    void SndKernel::PlaceCandidate(SndList& target, int kept, SndBase* sound)
    {
        sound->importance = 1.0f;
        SndBase* at = target.First();
        int index = 0;
        while (at)
        {
            if (index >= kept && RanksBefore(sound, at))
            {
                target.InsertBefore(sound, at);
                sound->listId = kPlaying;
                if (!SameFile(sound, at))
                {
                    if (target.Count() > m_channelLimit)
                        DropLast(target);
                    return;
                }
                // A copy of the same file gives way: it moves on down with its weight raised.
                at->importance *= kSameFileFactor;
                // The displaced copy takes over as the sound being placed and continues from the
                // next entry. The list has lost one entry and gained one, so nothing needs
                // dropping.
                SndBase* next = target.Next(at);
                target.Remove(at);
                at->listId = kNoList;
                sound = at;
                at = next;
                ++index;
                continue;
            }
            if (SameFile(sound, at))
                sound->importance *= kSameFileFactor;
            at = target.Next(at);
            ++index;
        }
        // Reached the end without outranking anyone: a free place is still taken, otherwise the
        // sound goes silent or is deleted.
        if (target.Count() < m_channelLimit)
        {
            target.PushBack(sound);
            sound->listId = kPlaying;
        }
        else if (sound->Has(SoundStateFlags::Started) && !sound->channel && !sound->fadingChannel)
        {
            m_channelless.PushBack(sound);
            sound->listId = kChannelless;
        }
        else
            Demote(sound);
    }

    // Driver events ----------------------------------------------------------------------------------------------

    void SndKernel::OnDriverEvent(int kind, void* item, void* userData)
    {
        // The driver knows only a plain function pointer, so the kernel comes back through the
        // user data given in Init.
        auto* kernel = static_cast<SndKernel*>(userData);
        if (!kernel || !item)
            return;
        if (kind == kSndFinishedChannel)
            kernel->ChannelFinished(static_cast<SndChannel*>(item));
        else if (kind == kSndFinishedFile)
            kernel->FileFinished(*static_cast<SndFinishedFile*>(item));
    }

    void SndKernel::ChannelFinished(SndChannel* channel)
    {
        SndBase* sound = nullptr;
        for (SndBase* s = m_playing.First(); s && !sound; s = m_playing.Next(s))
            if (s->channel == channel || s->fadingChannel == channel)
                sound = s;
        if (!sound)
            return;
        if (sound->channel == channel)
        {
            // Taken back from the channel so that the sound alone owns it.
            channel->TakeFile();   // the file belongs to the sound
            sound->channel = nullptr;
        }
        else
        {
            sound->fadingChannel = nullptr;
            // The file of a fading channel is no longer the sound's current one, so it is closed
            // here.
            sound->CloseChain(channel->TakeFile());
        }
        // The sound lives on while either channel is left; the end of a fade alone does not delete
        // one whose main channel still plays.
        if (!sound->channel && !sound->fadingChannel)
            DeleteSound(sound);
    }

    // A channel has moved from one file of a chain to a later one, and the files already played
    // are given up. An event for a channel that no playing sound holds is ignored.
    void SndKernel::FileFinished(const SndFinishedFile& record)
    {
        SndBase* sound = nullptr;
        for (SndBase* s = m_playing.First(); s && !sound; s = m_playing.Next(s))
            if (s->channel == record.channel || s->fadingChannel == record.channel)
                sound = s;
        if (!sound)
            return;
        if (sound->channel == record.channel)
        {
            SndFile* oldHead = sound->file;
            if (!oldHead || oldHead == record.newFile)
                return;
            // The chain is cut just before the new file, so that closing the old part does not
            // reach it. With A, B, C and B now playing, A is detached and closed and the sound's
            // head becomes B, still followed by C.
            for (SndFile* f = oldHead; f; f = f->GetNext())
                if (f->GetNext() == record.newFile)
                {
                    f->SetNext(nullptr);
                    break;
                }
            sound->file = record.newFile;
            sound->CloseChain(oldHead);
        }
        else if (record.oldFile)
        {
            // On the fading channel only the finished file is cut off and closed; the sound's own
            // head is not touched.
            record.oldFile->SetNext(nullptr);
            sound->CloseChain(record.oldFile);
        }
    }

    // Writes bytes per sample, rate, channels and length, in that order. A listed sound with the
    // file open answers without another open; otherwise the cache opens it briefly. On false,
    // `out` is left unwritten.
    bool SndKernel::GetSoundFormat(std::int32_t out[4], const PooledString& fileName, const PooledString& baseName)
    {
        for (SndList* list : {&m_playing, &m_channelless, &m_pending})
            for (SndBase* s = list->First(); s; s = list->Next(s))
                if (s->file && s->fileName == fileName && s->baseName == baseName)
                {
                    out[0] = s->file->bytesPerSample;
                    out[1] = s->file->rate;
                    out[2] = s->file->channels;
                    out[3] = s->file->length;
                    return true;
                }
        if (!m_cache)
            return false;
        SndFile* file = m_cache->Open(fileName, baseName, 0);
        if (!file)
            return false;
        out[0] = file->bytesPerSample;
        out[1] = file->rate;
        out[2] = file->channels;
        out[3] = file->length;
        // This file belongs to no sound, so it is closed and deleted here once its values are
        // copied.
        file->Close(0, nullptr);
        delete file;
        return true;
    }

    // Task -------------------------------------------------------------------------------------------------------

    SoundCoreTask::SoundCoreTask(SndKernel* kernel) : Task("SoundCoreTask", 7.0f, 1), m_kernel(kernel) {}

    // Deleting the task ends the kernel even when Stop was not called before.
    SoundCoreTask::~SoundCoreTask() { Stop(); }

    bool SoundCoreTask::Start(AppCore* core) { return Task::Start(core); }

    int SoundCoreTask::Update(float dt)
    {
        if (m_kernel)
            m_kernel->Update(dt);
        return kKeep;
    }

    // Deleting the kernel runs its Shutdown. The pointer is cleared so that a second Stop, for
    // instance from the destructor, does nothing and Update skips the kernel.
    void SoundCoreTask::Stop()
    {
        delete m_kernel;
        m_kernel = nullptr;
    }

    void SoundCoreHolder::Release()
    {
        delete task;
        task = nullptr;
    }

    // On success the holder owns the task and the task owns the kernel. The task is only created
    // here, not started. On failure the holder keeps what it had.
    bool StartSoundKernel(SoundCoreHolder& holder, AppCore* application, std::uint32_t driverFlags, int* initResult)
    {
        // Set first so that the early return below reports -1 and not a value left by the caller.
        if (initResult)
            *initResult = -1;
        if (SndKernel::Get())
            return false;
        auto* kernel = new SndKernel();
        const int result = kernel->Init(application, driverFlags);
        if (initResult)
            *initResult = result;
        if (result != 0)
        {
            delete kernel;
            return false;
        }
        // An earlier task is released only once the new kernel works. Its Shutdown compares the
        // global pointers with its own, so it does not clear those the new kernel has just set.
        holder.Release();
        holder.task = new SoundCoreTask(kernel);
        return true;
    }
}
