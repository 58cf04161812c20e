/*
 * Carries a sound from its first start to its last notice, with or without a channel. Begin takes
 * a chain of files, which the sound owns even while its channel plays it; Stop hands the head over
 * to a fading channel, and CleanUp releases whatever is left. While no channel is attached,
 * AdvanceChannelless moves the file position along with time, so that the sound can later go on at
 * the right place. The effect block is a separate piece of memory that may be shared with other
 * sounds.
 */
#include "Qov/SoundCore/SndBase.h"

#include "Qov/SoundCore/SndDriver.h"
#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundCore/SndKernel.h"
#include "Qov/SoundCore/Sound.h"

#include <cstring>
#include <memory>

namespace Qov
{
    namespace
    {
        // Effect blocks: {total size, count} then records {type, size, data}.
        std::int32_t EffectWord(const std::uint8_t* at)
        {
            // Copied byte by byte because record sizes are not rounded, so a word may lie at an
            // unaligned address.
            std::int32_t v;
            std::memcpy(&v, at, 4);
            return v;
        }
        void PutEffectWord(std::uint8_t* at, std::int32_t v) { std::memcpy(at, &v, 4); }
    }

    SndBase::SndBase() : handle(SndKernel::NextHandle()) {}

    // The copy gets its own handle and takes over settings only: no owner, channel, file chain or
    // effect block. Started is cleared so that its first Begin announces it.
    SndBase::SndBase(const SndBase& other)
        : IListNode(), handle(SndKernel::NextHandle()), state(other.state), fileName(other.fileName),
          baseName(other.baseName), length(other.length), fadeInTime(other.fadeInTime), gain(other.gain),
          priority(other.priority), startDelay(other.startDelay), frequency(other.frequency),
          fileRate(other.fileRate)
    {
        state &= ~std::uint32_t(SoundStateFlags::Started);
    }

    SndBase::~SndBase() { CleanUp(); }

    void SndBase::Delete() { delete this; }

    // Takes ownership of the head and what still follows it. A caller that wants to keep the
    // followers must unlink them first with SetNext(nullptr), as Seek and AdvanceChannelless do.
    void SndBase::CloseChain(SndFile* head)
    {
        if (!head)
            return;
        head->DeleteChain(int(handle), owner);
        head->Close(int(handle), owner);
        delete head;
    }

    void SndBase::FreeFadingChannel()
    {
        if (!fadingChannel)
            return;
        SndChannel* fading = fadingChannel;
        // The member is cleared before the channel is freed, so nothing reached from there sees a
        // channel on its way out. The file it held is then closed, since the sound gave it up in
        // Stop.
        fadingChannel = nullptr;
        fading->Free();
        CloseChain(fading->TakeFile());
    }

    void SndBase::CleanUp()
    {
        // Derived destructors, Delete and the base destructor may each call this; only the first
        // call does the work, so notices go out once.
        if (m_cleanedUp)
            return;
        m_cleanedUp = true;
        // The notices come before any release because the remaining time is read from the channel
        // or the files.
        if (owner && !Has(SoundStateFlags::Unannounced))
        {
            Sound* front = owner;
            // A sound that never started still reports a start and then a stop with its full
            // length, so the owner sees a matching pair.
            if (!Has(SoundStateFlags::Started))
            {
                front->NotifyStarted(handle, &fileName);
                front->NotifyStopped(handle, &fileName, length);
            }
            else if (Has(SoundStateFlags::Looping))
                front->NotifyStopped(handle, &fileName, -1);
            else
            {
                // Time left decides between stopped and finished. Without a channel it is the rest
                // of the current file plus the followers: 1500 ms left, then files of 2000 and 500
                // ms, give 4000. Zero means the sound played out.
                std::uint32_t left = 0;
                if (channel)
                    left = std::uint32_t(channel->GetRemainingTime());
                else if (file)
                {
                    left = std::uint32_t(file->GetRemainingMs());
                    for (SndFile* f = file->GetNext(); f; f = f->GetNext())
                        left += std::uint32_t(f->GetLengthMs());
                }
                else if (fadingChannel)
                    left = std::uint32_t(fadingChannel->GetRemainingTime());
                if (left != 0)
                    front->NotifyStopped(handle, &fileName, std::int32_t(left));
                else
                    front->NotifyFinished(handle, &fileName);
            }
        }
        if (SndKernel* kernel = SndKernel::Get())
        {
            if (channel)
            {
                SndChannel* c = channel;
                channel = nullptr;
                c->Free();
                c->TakeFile();   // the sound's own file, closed below
            }
            FreeFadingChannel();
            kernel->Unlink(this);
        }
        state &= ~std::uint32_t(SoundStateFlags::Started);
        // The chain is detached from the sound before it is closed, so file does not point at
        // deleted memory.
        SndFile* head = file;
        file = nullptr;
        CloseChain(head);
        // A shared block belongs to someone else and is only let go of here.
        if (!Has(SoundStateFlags::SharedEffects))
            delete[] effects;
        effects = nullptr;
    }

    void SndBase::SetGain(float g)
    {
        // A value outside 0 to 1 keeps the old gain, which is then sent again. A fading channel
        // receives it when there is no other.
        if (g >= 0.0f && g <= 1.0f)
            gain = g;
        if (SndChannel* c = channel ? channel : fadingChannel)
            c->SetGain(gain);
    }

    void SndBase::Begin(SndFile* head)
    {
        file = head;
        // Begin may run again for a sound that has already started, for instance with a new
        // channel. The start offset and the start notice belong to the first run only, and file
        // has to be set before Seek can use it.
        if (!Has(SoundStateFlags::Started))
        {
            if (startOffset > 0)
                Seek(startOffset);
            startOffset = 0;
            state |= SoundStateFlags::Started;
            if (owner)
                owner->NotifyStarted(handle, &fileName);
        }
        age = 0;
    }

    void SndBase::Seek(std::int64_t frames)
    {
        if (!file || frames <= 0)
            return;
        if (!Has(SoundStateFlags::Looping))
        {
            // Whole files are dropped while the offset reaches their end: with files of 100 and 50
            // frames, seeking 120 closes the first and skips 20 in the second. Past the last file
            // the position stays at its end, so file remains valid.
            while (frames >= std::int64_t(file->length) - file->GetPosition())
            {
                if (!file->GetNext())
                {
                    file->Skip(file->length - file->GetPosition());
                    return;
                }
                frames -= std::int64_t(file->length) - file->GetPosition();
                SndFile* finished = file;
                file = finished->GetNext();
                finished->SetNext(nullptr);
                CloseChain(finished);
            }
            file->Skip(int(frames));
            return;
        }
        const std::int64_t fileLength = file->length;
        if (fileLength <= 0)
            return;
        const std::int64_t position = file->GetPosition();
        if (frames >= fileLength - position)
        {
            file->Rewind();
            // Wraps within one file: position 30 of 100 and 250 frames forward give (30 - 100 +
            // 250) % 100 = 80, counted from the start after the rewind.
            frames = (position - fileLength + frames) % fileLength;
        }
        file->Skip(int(frames));
    }

    void SndBase::SetPaused(bool paused)
    {
        if (paused)
            state |= SoundStateFlags::Paused;
        else
            state &= ~std::uint32_t(SoundStateFlags::Paused);
    }

    bool SndBase::Stop(int fadeMs)
    {
        // Without a channel there is nothing to fade, so the sound is deleted at once. After a
        // false result the caller must not use it again.
        if (!channel)
        {
            if (SndKernel* kernel = SndKernel::Get())
                kernel->DeleteSound(this);
            else
                Delete();
            return false;
        }
        // There is room for one fading channel, so an earlier fade is cut short. Then the
        // following files are cut off and closed, leaving only the current one to fade.
        FreeFadingChannel();
        CloseChain(channel->CutChain());
        fadingChannel = channel;
        channel = nullptr;
        file = nullptr;   // the fading channel holds it now
        // With Looping gone, GetRemainingTime reports the fade's real time instead of an unknown
        // length.
        state &= ~std::uint32_t(SoundStateFlags::Looping);
        fadingChannel->FadeOut(fadeMs);
        return true;
    }

    void SndBase::SetStartDelay(int ms) { startDelay = ms; }
    void SndBase::UpdateListenerDistance(const Vector3*) {}
    float SndBase::GetListenerDistanceSq() { return listenerDistanceSq; }
    void SndBase::SetPriority(int p) { priority = p; }
    void SndBase::SetNo3D(bool) {}
    bool SndBase::SetBufferEnvironment(const BufferEnvironment*) { return false; }
    bool SndBase::GetBufferEnvironment(BufferEnvironment*) { return false; }

    void SndBase::GetGroup(const std::uint32_t** handles, int* count)
    {
        if (handles)
            *handles = nullptr;
        if (count)
            *count = 0;
    }

    bool SndBase::HasEffectRecords() const { return effects && EffectWord(effects + 4) > 0; }

    bool SndBase::SetFrequency(int hz)
    {
        // Effects rule out a frequency change. A started sound accepts one only if frequency
        // control was obtained before the start, and a refusal by the channel leaves the stored
        // value unchanged.
        if (HasEffectRecords())
            return false;
        if (Has(SoundStateFlags::Started) && !Has(SoundStateFlags::FrequencyControl))
            return false;
        if (channel && !channel->SetFrequency(hz))
            return false;
        frequency = hz;
        state |= SoundStateFlags::FrequencyControl;
        return true;
    }

    int SndBase::GetFrequency() const
    {
        // The first non-zero rate wins: the channel's, the requested one, the one noted for the
        // file, then the current file's own.
        if (channel)
            if (const int hz = channel->GetFrequency())
                return hz;
        if (frequency)
            return frequency;
        if (fileRate)
            return fileRate;
        return file ? file->rate : 0;
    }

    std::uint32_t SndBase::GetRemainingTime() const
    {
        if (Has(SoundStateFlags::Looping))
            return kUnknownLength;
        if (channel)
            return std::uint32_t(channel->GetRemainingTime());
        if (fadingChannel)
            return std::uint32_t(fadingChannel->GetRemainingTime());
        // Counts the whole chain, not just the current file. With neither channel nor file, the
        // stored length is the answer.
        if (file)
        {
            std::uint32_t left = std::uint32_t(file->GetRemainingMs());
            for (SndFile* f = file->GetNext(); f; f = f->GetNext())
                left += std::uint32_t(f->GetLengthMs());
            return left;
        }
        return std::uint32_t(length);
    }

    bool SndBase::PrepareChannelless()
    {
        // A group master has no file of its own and passes without one. For other sounds false
        // means there is nothing to continue from.
        if (!Has(SoundStateFlags::GroupMaster) && !file)
            return false;
        if (channel)
        {
            SndChannel* c = channel;
            channel = nullptr;
            c->Free();
            c->TakeFile();   // the sound's own chain
        }
        FreeFadingChannel();
        age = 0;
        return true;
    }

    bool SndBase::Update(float accumulatedSeconds, const Vector3*, bool)
    {
        return AdvanceChannelless(accumulatedSeconds);
    }

    bool SndBase::AdvanceChannelless(float accumulatedSeconds)
    {
        // True means the sound goes on, including the cases where there is nothing to advance
        // here; false means it has reached its end.
        if (!Has(SoundStateFlags::Started) || channel || fadingChannel || !file)
            return true;
        const std::uint32_t ms = std::uint32_t(accumulatedSeconds * 1000.0f);
        // Added in 64 bits so that a large remaining time or step cannot wrap round and end the
        // sound too early or too late.
        if (std::uint64_t(GetRemainingTime()) < std::uint64_t(kMinimumRemainingMs) + ms)
            return false;
        // The fade-in runs down in silence as well, so a channel attached later does not start it
        // from the beginning.
        if (Has(SoundStateFlags::FadeInPending))
        {
            fadeInTime -= std::int32_t(ms);
            if (fadeInTime <= 0)
            {
                fadeInTime = 0;
                state &= ~std::uint32_t(SoundStateFlags::FadeInPending);
            }
        }
        std::uint64_t totalFrames = 0;
        for (SndFile* f = file; f; f = f->GetNext())
            totalFrames += std::uint64_t(f->length > 0 ? f->length : 0);
        // A chain without frames has nothing to go on playing (a looping file with an empty data chunk would
        // otherwise pass the remaining-time test for ever).
        if (totalFrames == 0)
            return false;
        // Frames for the elapsed time, reduced to less than the chain's length: 44100 Hz for 500
        // ms is 22050 frames, which becomes 2050 in a chain of 10000.
        const std::uint64_t step =
            (std::uint64_t(std::uint32_t(GetFrequency())) * ms / 1000u) % totalFrames;
        // Skip returns the frames it really moved, so rest is what runs past the end of the
        // current file.
        int rest = int(step - std::uint64_t(file->Skip(int(step))));
        if (rest <= 0)
            return true;
        if (!Has(SoundStateFlags::Looping))
        {
            while (rest > 0)
            {
                SndFile* finished = file;
                file = finished->GetNext();
                // Unlinked first, because CloseChain would otherwise delete the files still to be
                // played.
                finished->SetNext(nullptr);
                CloseChain(finished);
                if (!file)
                    return false;
                rest -= file->Skip(rest);
            }
            return true;
        }
        // For a loop of one file rest is less than a full pass, so a single rewind is enough. A
        // Skip that falls short ends the sound.
        file->Rewind();
        return file->Skip(rest) == rest;
    }

    const std::uint8_t* SndBase::FindEffectRecord(std::int32_t type, std::int32_t* size) const
    {
        if (!effects)
            return nullptr;
        const std::int32_t total = EffectWord(effects);
        const std::int32_t count = EffectWord(effects + 4);
        std::int32_t at = 8;
        // Each record is checked against the block's total size before it is used, and a bad size
        // ends the search. One record of 20 bytes makes a total of 36: its data starts at 16 and
        // the next record would start at 36.
        for (std::int32_t i = 0; i < count && at + 8 <= total; ++i)
        {
            const std::int32_t t = EffectWord(effects + at);
            const std::int32_t s = EffectWord(effects + at + 4);
            if (s < 0 || at + 8 + s > total)
                return nullptr;
            if (t == type)
            {
                if (size)
                    *size = s;
                return effects + at + 8;
            }
            at += 8 + s;
        }
        return nullptr;
    }

    void SndBase::SetEffectRecord(std::int32_t type, const void* data, std::int32_t size)
    {
        std::int32_t oldSize = 0;
        if (const std::uint8_t* found = FindEffectRecord(type, &oldSize))
        {
            // Overwrites in place up to the smaller size. The stored size stays, so a longer new
            // record is cut and a shorter one leaves the old tail.
            std::memcpy(const_cast<std::uint8_t*>(found), data, std::size_t(size < oldSize ? size : oldSize));
            return;
        }
        if (!effects)
        {
            // The extra 16 bytes are the block's two words and the record's two words ahead of the
            // data.
            effects = new std::uint8_t[std::size_t(size) + 16];
            PutEffectWord(effects, size + 16);
            PutEffectWord(effects + 4, 1);
            PutEffectWord(effects + 8, type);
            PutEffectWord(effects + 12, size);
            std::memcpy(effects + 16, data, std::size_t(size));
            return;
        }
        const std::int32_t total = EffectWord(effects);
        // Appends at the old end: a block of 36 with a new record of 12 bytes grows to 36 + 8 + 12
        // = 56, and the record's type word lies at 36.
        auto* grown = new std::uint8_t[std::size_t(total) + 8 + std::size_t(size)];
        std::memcpy(grown, effects, std::size_t(total));
        PutEffectWord(grown, total + 8 + size);
        PutEffectWord(grown + 4, EffectWord(effects + 4) + 1);
        PutEffectWord(grown + total, type);
        PutEffectWord(grown + total + 4, size);
        std::memcpy(grown + total + 8, data, std::size_t(size));
        // The old block is freed only if it was this sound's own. The grown copy always is, so the
        // shared mark goes and CleanUp will free it.
        if (!Has(SoundStateFlags::SharedEffects))
            delete[] effects;
        state &= ~std::uint32_t(SoundStateFlags::SharedEffects);
        effects = grown;
    }

    Snd2D::~Snd2D() { CleanUp(); }

    bool Snd2D::Update(float accumulatedSeconds, const Vector3* listener, bool listenerChanged)
    {
        if (Has(SoundStateFlags::Paused))
            return true;
        // A flat sound has no distance to the listener, so it counts as in range at each Update
        // unless paused.
        state |= SoundStateFlags::InRange;
        state &= ~std::uint32_t(SoundStateFlags::OutOfRange);
        return SndBase::Update(accumulatedSeconds, listener, listenerChanged);
    }
}
