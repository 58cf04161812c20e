/*
 * Replaces the platform's audio device with one that plays nothing and records what it is told, so
 * a test can move cursors, lose buffers and force failures by setting fields. FakeAudioScope
 * installs Open as the device factory, and Open keeps the newest device in a static pointer
 * through which a test reaches its buffers. Device and buffers point at each other, and each
 * side's destructor updates the other, so either may go first. The static switches are shared by
 * all devices and reset when a scope begins, so set them after making it. PatternFile's samples
 * can be computed again.
 */
#pragma once
// A fake audio device whose cursors the tests move, and sound files made of a known pattern.
#include "Qov/Platform/AudioDevice.h"
#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundDriver/DS3DDriver.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace QovTest
{
    class FakeAudioDevice;

    class FakeAudioBuffer final : public Qov::Platform::AudioBuffer
    {
    public:
        // Fills a new ring, so that bytes nobody has written can be told from written 16-bit
        // silence, which is 0.
        static constexpr std::uint8_t kUntouched = 0x55;

        FakeAudioBuffer(FakeAudioDevice* owner, const Qov::Platform::AudioBufferDesc& d)
            : device(owner), desc(d), ring(d.bytes, kUntouched)
        {
        }
        ~FakeAudioBuffer() override;

        bool Lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* firstBytes, void** second,
                  std::uint32_t* secondBytes) override
        {
            // An offset at the ring's end is refused rather than wrapped to 0, but a lock of the
            // whole ring is accepted from any offset inside it.
            if (failLock || offset >= ring.size() || bytes > ring.size())
                return false;
            // The part up to the ring's end; the rest continues at its start. In a ring of 1000
            // bytes, 300 bytes from offset 900 give 100 at 900 and 200 at 0. Both pointers lead
            // straight into the ring, so writes count at once and Unlock has nothing to copy.
            const std::uint32_t head = std::min<std::uint32_t>(bytes, std::uint32_t(ring.size()) - offset);
            *first = ring.data() + offset;
            *firstBytes = head;
            // Without a wrap the second pointer is null and its size 0. A caller that passes no
            // second pointers gets the first part alone.
            if (second)
                *second = head < bytes ? ring.data() : nullptr;
            if (secondBytes)
                *secondBytes = bytes - head;
            return true;
        }
        bool Unlock(void*, std::uint32_t, void*, std::uint32_t) override { return true; }
        bool Play() override
        {
            playing = true;
            return true;
        }
        bool Stop() override
        {
            playing = false;
            // Counts each call, also on a buffer that is not playing. The cursors stay where they
            // are.
            ++stops;
            return true;
        }
        bool GetStatus(std::uint32_t& status) override
        {
            if (failStatus)
                return false;
            // A playing buffer is reported as looping as well. Loss is independent of playing, so
            // a buffer can be playing and lost at the same time.
            status = (playing ? kStatusPlaying | kStatusLooping : 0) | (lost ? kStatusBufferLost : 0);
            return true;
        }
        bool GetCurrentPosition(std::uint32_t& play, std::uint32_t& write) override
        {
            if (failPosition)
                return false;
            play = playCursor;
            write = writeCursor;
            return true;
        }
        bool SetCurrentPosition(std::uint32_t play) override
        {
            // Both cursors land on the same byte, with no rounding to a frame and no wrap; MoveTo
            // is the way to set them apart.
            playCursor = writeCursor = play;
            return true;
        }
        bool Restore() override
        {
            ++restores;
            // Only the flag is cleared: the ring keeps its bytes and the playing state does not
            // change.
            lost = false;
            return true;
        }
        bool SetVolume(std::int32_t v) override
        {
            volume = v;
            // The history lets a test check each step of a fade and not just where it ended.
            volumes.push_back(v);
            return true;
        }
        bool GetVolume(std::int32_t& v) override
        {
            v = volume;
            return true;
        }
        bool SetFrequency(std::uint32_t hz) override
        {
            frequency = hz;
            return true;
        }
        bool GetFrequency(std::uint32_t& hz) override
        {
            // A frequency of 0 means none was set, and the rate the buffer was created with is
            // reported instead.
            hz = frequency ? frequency : std::uint32_t(desc.rate);
            return true;
        }
        bool SetPosition(float x, float y, float z) override { return Set3(position, x, y, z); }
        bool SetVelocity(float x, float y, float z) override { return Set3(velocity, x, y, z); }
        // The comma expression stores the value and yields true. On a buffer that is not 3D, &&
        // stops before the store, so the call fails and the field keeps its old value. The other
        // 3D setters written this way behave alike.
        bool SetMinDistance(float d) override { return desc.is3D && (minDistance = d, true); }
        bool SetMaxDistance(float d) override { return desc.is3D && (maxDistance = d, true); }
        bool SetConeAngles(int inside, int outside) override
        {
            return desc.is3D && (coneInside = inside, coneOutside = outside, true);
        }
        bool SetConeOutsideVolume(std::int32_t v) override { return desc.is3D && (coneVolume = v, true); }
        bool SetConeOrientation(float x, float y, float z) override { return Set3(orientation, x, y, z); }
        bool SetMode(int m) override { return desc.is3D && (mode = m, true); }
        bool SetSendEffect(int send, const Qov::Platform::AudioEffectParams* effect) override;
        bool SetDirectGain(float gain) override
        {
            directGain = gain;
            return true;
        }
        bool SetEnvironmentSend(const Qov::Platform::AudioSourceEnvironment* env) override
        {
            if (failEnvironmentSend)
                return false;
            // Cleared first, so a null argument removes the record. The counter goes up for a
            // removal too, but not for a forced failure.
            environmentSend.reset();
            if (env)
                environmentSend = *env;
            ++environmentWrites;
            return true;
        }
        bool GetEnvironmentSend(Qov::Platform::AudioSourceEnvironment& env) override
        {
            if (!environmentSend)
                return false;
            env = *environmentSend;
            return true;
        }
        Qov::Platform::AudioBuffer* CreateWetSend(const Qov::Platform::AudioEffectParams* own) override;

        // Moves the play cursor to a frame; the write cursor follows `lead` frames ahead.
        void MoveTo(std::uint32_t frame, std::uint32_t lead = 0)
        {
            // Both positions wrap at the ring's end. With 1000 frames of 4 bytes, frame 990 and a
            // lead of 20 put the play cursor at byte 3960 and the write cursor at frame 10, byte
            // 40.
            const std::uint32_t frameBytes = std::uint32_t(desc.channels * desc.bytesPerSample);
            const std::uint32_t frames = desc.bytes / frameBytes;
            playCursor = frame % frames * frameBytes;
            writeCursor = (frame + lead) % frames * frameBytes;
        }
        // The 16-bit sample of a frame and channel in the ring.
        std::int16_t Sample(std::uint32_t frame, int channel = 0) const
        {
            std::int16_t v = 0;
            // Copied byte by byte, since the ring is an array of bytes and not of samples. The
            // frame must lie inside the ring: there is no wrap and no check, and the factor 2
            // holds for 16-bit buffers only.
            std::memcpy(&v, &ring[(std::size_t(frame) * std::size_t(desc.channels) + std::size_t(channel)) * 2], 2);
            return v;
        }
        bool FrameIs(std::uint32_t frame, std::uint8_t byte) const
        {
            // True when each byte of the frame, across all channels, has the given value. Asked
            // with kUntouched it tells whether a frame is still as it was created, and with 0
            // whether it is 16-bit silence.
            const std::size_t frameBytes = std::size_t(desc.channels * desc.bytesPerSample);
            for (std::size_t i = 0; i < frameBytes; ++i)
                if (ring[frame * frameBytes + i] != byte)
                    return false;
            return true;
        }

        // Null once the device is gone; SetSendEffect and CreateWetSend then fail instead of
        // reaching into it.
        FakeAudioDevice* device;
        Qov::Platform::AudioBufferDesc desc;
        std::vector<std::uint8_t> ring;
        bool playing = false;
        bool lost = false;
        bool failLock = false, failStatus = false, failPosition = false;
        std::uint32_t playCursor = 0, writeCursor = 0;
        std::int32_t volume = 0;
        std::vector<std::int32_t> volumes;
        std::uint32_t frequency = 0;
        int stops = 0, restores = 0;
        float position[3] = {0, 0, 0}, velocity[3] = {0, 0, 0}, orientation[3] = {0, 0, 1};
        float minDistance = 1, maxDistance = 1e9f;
        int coneInside = 360, coneOutside = 360, mode = 0;
        std::int32_t coneVolume = 0;
        // Effects: the sends' effects, the direct path, the send to the listener's reverberation; for a wet send,
        // the buffer it belongs to and its own reverberation (none: the listener's).
        std::map<int, Qov::Platform::AudioEffectParams> sendEffects;
        float directGain = 1.0f;
        std::optional<Qov::Platform::AudioSourceEnvironment> environmentSend;
        int environmentWrites = 0;
        bool failEnvironmentSend = false;
        FakeAudioBuffer* wetOf = nullptr;
        std::optional<Qov::Platform::AudioEffectParams> ownReverb;

    private:
        bool Set3(float* v, float x, float y, float z)
        {
            // The shared body of the three vector setters. On a buffer that is not 3D nothing is
            // stored and the call fails.
            if (!desc.is3D)
                return false;
            v[0] = x;
            v[1] = y;
            v[2] = z;
            return true;
        }
    };

    class FakeAudioDevice final : public Qov::Platform::AudioDevice
    {
    public:
        // What the next open does.
        static inline bool failOpen = false, failListener = false, failStart = false;
        // Does not own the device. A dying device clears it only if it is still the newest, so an
        // older one going later does not hide its successor.
        static inline FakeAudioDevice* last = nullptr;
        // Bits 0 and 1: the listener's reverberation can be read and written; bit 2: per-source environments.
        static inline std::uint32_t environmentSupport = 0;
        // What MaxSends reports: valid send numbers run from 0 to one less than this, and with 0
        // no wet send can be made.
        static inline int sends = 4;

        static Qov::Platform::AudioDevice* Open(const Qov::Platform::AudioDeviceRequest& request, std::string& error)
        {
            if (failOpen)
            {
                error = "alcOpenDevice failed";
                return nullptr;
            }
            last = new FakeAudioDevice(request);
            return last;
        }

        explicit FakeAudioDevice(const Qov::Platform::AudioDeviceRequest& r) : request(r) {}
        ~FakeAudioDevice() override
        {
            // Buffers may outlive the device. Without this their destructors would search a list
            // that no longer exists.
            for (FakeAudioBuffer* b : buffers)
                b->device = nullptr;
            if (last == this)
                last = nullptr;
        }

        int GetRate() const override { return request.rate; }
        Qov::Platform::AudioBuffer* CreateBuffer(const Qov::Platform::AudioBufferDesc& d) override
        {
            if (failCreate)
                return nullptr;
            auto* b = new FakeAudioBuffer(this, d);
            // The list is for looking things up and does not own: the device's destructor deletes
            // none of the buffers in it.
            buffers.push_back(b);
            ++created;
            return b;
        }
        bool Start() override { return !failStart; }
        bool SetMasterVolume(std::int32_t v) override
        {
            master = v;
            return true;
        }
        bool GetMasterVolume(std::int32_t& v) override
        {
            v = master;
            return true;
        }
        bool GetListener(Qov::Platform::AudioListener& l) override
        {
            if (failListener)
                return false;
            l = listener;
            return true;
        }
        bool SetListener(const Qov::Platform::AudioListener& l) override
        {
            listener = l;
            return true;
        }
        bool CommitDeferred() override
        {
            ++commits;
            return true;
        }
        void Pump() override { ++pumps; }
        // No mixing takes place here, so tests look at the rings and fields instead of at output
        // samples.
        bool Render(float*, int) override { return false; }
        int MaxSends() const override { return sends; }
        std::uint32_t EnvironmentSupport() const override { return environmentSupport; }
        bool GetEnvironment(Qov::Platform::AudioEffectParams& params) override
        {
            // The parameters are filled in whether or not reading is supported, with defaults when
            // none were set; only the result depends on bit 0.
            params = environment.value_or(Qov::Platform::AudioEffectParams());
            return (environmentSupport & 1) != 0;
        }
        bool SetEnvironment(const Qov::Platform::AudioEffectParams* params) override
        {
            // Null removes the environment, and that counts as a set too.
            environment.reset();
            if (params)
                environment = *params;
            ++environmentSets;
            return true;
        }

        Qov::Platform::AudioDeviceRequest request;
        std::vector<FakeAudioBuffer*> buffers;   // alive ones
        Qov::Platform::AudioListener listener;
        std::int32_t master = 0;
        bool failCreate = false;
        int created = 0, commits = 0, pumps = 0;
        std::optional<Qov::Platform::AudioEffectParams> environment;
        int environmentSets = 0;
        bool failWetSend = false;
    };

    // This member and the two after it are defined here because they use FakeAudioDevice, which is
    // only declared at the point where the buffer class is written.
    inline bool FakeAudioBuffer::SetSendEffect(int send, const Qov::Platform::AudioEffectParams* effect)
    {
        if (!device || send < 0 || send >= device->MaxSends())
            return false;
        // A null effect takes the entry out, so the map holds just the sends that have an effect
        // now.
        if (effect)
            sendEffects[send] = *effect;
        else
            sendEffects.erase(send);
        return true;
    }

    inline Qov::Platform::AudioBuffer* FakeAudioBuffer::CreateWetSend(const Qov::Platform::AudioEffectParams* own)
    {
        if (!device || device->failWetSend || device->MaxSends() < 1)
            return nullptr;
        // Gets the same description as its dry buffer, and so a fresh ring of equal size. It goes
        // onto the device's list directly: failCreate has no say here and the count of created
        // buffers stays as it was.
        auto* wet = new FakeAudioBuffer(device, desc);
        device->buffers.push_back(wet);
        wet->wetOf = this;
        if (own)
            wet->ownReverb = *own;
        return wet;
    }

    inline FakeAudioBuffer::~FakeAudioBuffer()
    {
        if (device)
            device->buffers.erase(std::find(device->buffers.begin(), device->buffers.end(), this));
    }

    // A sound whose 16-bit samples are a known function of the frame (never 0, so silence shows), or 8-bit ones.
    class PatternFile final : public Qov::SndFile
    {
    public:
        PatternFile(int frames, int channelCount = 2, int sampleBytes = 2, int frameRate = 22050, int seed = 1)
            : m_seed(seed)
        {
            bytesPerSample = sampleBytes;
            rate = frameRate;
            channels = channelCount;
            length = frames;
            kind = Qov::kSoundKindPcm;
            ComputeLengthMs();
        }
        ~PatternFile() override { m_next = nullptr; }   // successors belong to the test

        static std::int16_t Value(int seed, int frame, int channel)
        {
            // Seed 1 gives 1014 for frame 0 on channel 0, 1017 on channel 1 and 1021 for the next
            // frame. The remainder wraps at frame 4141, whose value is 1, and a channel repeats
            // itself after 30000 frames. In stereo the largest value is 30003, which still fits 16
            // bits.
            return std::int16_t(((frame * 7 + seed * 1013) % 30000) + 1 + channel * 3);
        }
        std::int16_t Value(int frame, int channel = 0) const { return Value(m_seed, frame, channel); }

        bool OpenStream(Qov::SoundSource*) override { return false; }
        int Read(void* destination, int frames) override
        {
            // Bounded by the request, the length and the readable part. With length 1000, readable
            // 600 and position 500, a request for 200 frames gives 100 and the next one gives 0.
            // The outer max keeps the count from going negative when the position is already past
            // the readable part.
            const int n = std::max(0, std::min(frames, std::min(length, readable) - m_position));
            auto* out = static_cast<std::uint8_t*>(destination);
            for (int f = 0; f < n; ++f)
                for (int c = 0; c < channels; ++c)
                {
                    const std::int16_t v = Value(m_position + f, c);
                    // The 8-bit form keeps the low seven bits of the value, so 1014 becomes 118.
                    // Unlike the 16-bit samples it can be 0.
                    if (bytesPerSample == 2)
                        std::memcpy(out + (std::size_t(f) * std::size_t(channels) + std::size_t(c)) * 2, &v, 2);
                    else
                        out[std::size_t(f) * std::size_t(channels * bytesPerSample) + std::size_t(c)] =
                            std::uint8_t(v & 0x7F);
                }
            m_position += n;
            return n;
        }
        int Skip(int frames) override
        {
            // Limited by the claimed length and not by the readable part, so a skip can pass the
            // damage, after which Read returns 0.
            const int n = std::max(0, std::min(frames, length - m_position));
            m_position += n;
            return n;
        }
        void Rewind() override { m_position = 0; }

        // A damaged file reads no further than this many frames, whatever its length claims.
        int readable = INT_MAX;

    private:
        int m_seed;
    };

    // Installs the fake device and manual passes for the life of a test.
    struct FakeAudioScope
    {
        FakeAudioScope()
        {
            FakeAudioDevice::failOpen = FakeAudioDevice::failListener = FakeAudioDevice::failStart = false;
            FakeAudioDevice::environmentSupport = 0;
            FakeAudioDevice::sends = 4;
            Qov::DS3DDriver::ResetCaps();
            Qov::Platform::SetAudioDeviceFactory(&FakeAudioDevice::Open);
            Qov::DS3DDriver::SetManualPasses(true);
        }
        ~FakeAudioScope()
        {
            // Takes the fake out of use for later tests. The pass clock is cleared although the
            // constructor sets none, since a test may have installed its own.
            Qov::Platform::SetAudioDeviceFactory(nullptr);
            Qov::DS3DDriver::SetManualPasses(false);
            Qov::DS3DDriver::SetPassClock(nullptr);
        }
    };

    // A deleter for std::unique_ptr that gives the driver back through Release instead of delete.
    struct DriverReleaser
    {
        void operator()(Qov::DS3DDriver* d) const { d->Release(); }
    };
}
