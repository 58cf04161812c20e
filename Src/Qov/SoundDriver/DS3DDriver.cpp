/*
 * Connects the game's sound calls, the channels and the audio device. Init opens the device,
 * publishes the driver and starts the worker last. From then on the listener setters change stored
 * state and raise flags, which CommitSettings turns into device calls. The channels queue records
 * of finished files, and Update hands these to the callback before it deletes the channels that
 * stopped. Device buffers circulate between channels and a cache under a lock of their own.
 * Reverberation takes one of two routes: the device's extension for the whole listener, or a
 * switch scheduled channel by channel.
 */
#include "Qov/SoundDriver/DS3DDriver.h"

#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Threads/Thread.h"
#include "Qov/KernelStandard/Threads/WaitObject.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundDriver/SndEffects.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

namespace Qov
{
    namespace
    {
        std::atomic<bool> g_driverManualPasses{false};
        std::atomic<DS3DDriver::Clock> g_driverClock{nullptr};
        std::atomic<DS3DDriver*> g_initialisedDriver{nullptr};
        // The capability word: the extension's bits, once a driver found it, stay for the process.
        std::atomic<std::uint16_t> g_driverCaps{DS3DDriver::kCaps};

        constexpr float kDriverSpeedOfSound = 343.0f;
        constexpr float kDriverSmallestSpeed = 1.1754944e-37f;

        // Milliseconds cut to 32 bits, so the value wraps to 0 after about 49.7 days; times taken
        // from it compare correctly only by unsigned difference.
        std::uint32_t DriverSteadyMs()
        {
            using namespace std::chrono;
            return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        }

        std::uint32_t DriverNow()
        {
            // Loaded once, so the pointer that is tested is also the one called, even if
            // SetPassClock changes it in between.
            const DS3DDriver::Clock clock = g_driverClock.load();
            return clock ? clock() : DriverSteadyMs();
        }

        struct DriverLockGuard
        {
            explicit DriverLockGuard(CriticalSection& lock) : section(lock) { section.Enter(); }
            ~DriverLockGuard() { section.Leave(); }
            DriverLockGuard(const DriverLockGuard&) = delete;
            DriverLockGuard& operator=(const DriverLockGuard&) = delete;
            CriticalSection& section;
        };

        // Whether a cached buffer can serve a new request. Of the flags only the two key ones
        // count, and the effect mask is left out on purpose: TakeOrCreateBuffer compares it
        // separately, strictly first and loosely after.
        bool SameCacheFormat(const SndBufferDesc& a, const SndBufferDesc& b)
        {
            constexpr std::uint32_t kKeyFlags = kSndChannelMuteAtMax | kSndChannelFrequency;
            return a.channels == b.channels && a.rate == b.rate && a.bytesPerSample == b.bytesPerSample &&
                   a.is3D == b.is3D && (a.flags & kKeyFlags) == (b.flags & kKeyFlags);
        }
    }

    DS3DDriver::DS3DDriver() : m_name("DS8 Sound System") {}

    DS3DDriver::~DS3DDriver()
    {
        // The worker goes first: deleting the thread sets its stop event and waits for it.
        delete m_thread;
        m_thread = nullptr;
        {
            // The channels go before the cache, so a buffer that one hands back while being
            // deleted still finds the cache and its count in place. The device goes last, after
            // the buffers it created.
            DriverLockGuard hold(m_listLock);
            for (SndChanDS* channel : m_channels)
                delete channel;
            m_channels.clear();
            m_finished.clear();
        }
        {
            DriverLockGuard hold(m_cacheLock);
            for (CacheEntry& entry : m_cache)
                delete entry.buffer;
            m_cache.clear();
            m_live = 0;
        }
        delete m_device;
        m_device = nullptr;
        if (m_published)
        {
            DS3DDriver* self = this;
            // Clears the global only if it still names this driver; one initialised later stays
            // published. The exchange writes the value it found into its first argument, hence the
            // local copy of `this`.
            g_initialisedDriver.compare_exchange_strong(self, nullptr);
        }
    }

    void DS3DDriver::SetManualPasses(bool manual) { g_driverManualPasses = manual; }
    void DS3DDriver::SetPassClock(Clock clock) { g_driverClock = clock; }
    DS3DDriver* DS3DDriver::Current() { return g_initialisedDriver.load(); }
    void DS3DDriver::ResetCaps() { g_driverCaps = kCaps; }

    bool DS3DDriver::Init(AppCore* host, const SoundOutputFormat* format, int streamMs, std::uint32_t flags)
    {
        // Raised to at least 200 ms: a request for 100 becomes 200, 500 stays. This happens before
        // the test for an open device, so a repeated Init stores the new length although it
        // answers false.
        m_streamMs = std::max(streamMs, kMinStreamMs);
        if (m_device)
            return false;
        // The caller's format wins over the option. Without a format only the rate is looked up,
        // and with neither format nor options the request keeps its own defaults.
        Platform::AudioDeviceRequest request;
        if (format)
        {
            request.rate = format->rate;
            request.channels = format->channels;
            request.bytesPerSample = format->bytesPerSample;
        }
        else if (host && host->options)
            host->options->GetInt("SoundFrequency", request.rate, 22050);
        // With a window the driver sets the mixing format (priority level); without one it takes the device's.
        request.setFormat = host && host->hostWindow;
        const auto fail = [](const char* text) {
            SoundLogError("DS3DDriver: %s", text);
            return false;
        };
        std::string error;
        m_device = Platform::OpenAudioDevice(request, error);
        if (!m_device)
            return fail(error.empty() ? "the audio device does not open" : error.c_str());
        Platform::AudioListener listener;
        if (!m_device->GetListener(listener))
            return fail("QueryListener failed");
        {
            DriverLockGuard hold(m_listLock);
            m_listener = listener;
            m_hasListener = true;
        }

        // The environment extension: the listener's reverberation must be both read and written on the device.
        // Whenever it can be written it is switched off until an environment is set.
        if (flags & 1)
        {
            // Bits 1 and 2 are both required, and bit 4 adds the per-buffer part: support 3 gives
            // the listener flag alone, 7 gives both flags, 5 gives neither. The bits are not
            // enough by themselves, as the trial read below must succeed too.
            const std::uint32_t support = m_device->EnvironmentSupport();
            bool usable = (support & 3) == 3;
            if (usable)
            {
                Platform::AudioEffectParams block;
                usable = m_device->GetEnvironment(block);
                m_device->SetEnvironment(nullptr);
            }
            if (usable)
            {
                DriverLockGuard hold(m_listLock);
                m_flags |= kExtensionListener;
                if (support & 4)
                    m_flags |= kExtensionBuffers;
                // Merges into the process-wide word: 0x2BFF with 0x1402 gives 0x3FFF. Drivers
                // created later report these bits as well, so IsExtensionUsable, not the
                // capability word, tells what this driver can do.
                g_driverCaps |= kCapsExtension;
            }
        }
        if (!m_device->Start())
            return fail("Play failed");

        g_initialisedDriver = this;
        m_published = true;
        {
            DriverLockGuard hold(m_listLock);
            m_flags &= std::uint8_t(~kEnvironmentActive);
        }
        if (!g_driverManualPasses)
        {
            // The new thread may run before this assignment is done, and WorkerMain reads m_thread
            // to get its stop event. It therefore waits at the gate, which is opened only after
            // the pointer is stored.
            m_thread = new Thread(&DS3DDriver::WorkerMain, this, true);
            m_gate.Set();
        }
        return true;
    }

    int DS3DDriver::WorkerMain(void* data)
    {
        auto* driver = static_cast<DS3DDriver*>(data);
        driver->m_gate.Lock(SyncObject::kInfinite);
        WaitObject* stop = driver->m_thread->GetHandle();
        for (;;)
        {
            // The pass runs before the wait, so the first one comes as soon as the gate opens. The
            // wait doubles as the pause: a timeout of 50 ms leads to the next pass, while the stop
            // event or a failed wait ends the loop. The period is thus 50 ms plus the time the
            // pass takes.
            driver->RunWorkerPass();
            const WaitOutcome outcome = WaitForObjects(&stop, 1, false, kPassMs);
            if (outcome.status != WaitStatus::TimedOut)
                break;
        }
        return 0;
    }

    void DS3DDriver::RunWorkerPass()
    {
        {
            DriverLockGuard hold(m_listLock);
            // Read once per pass, so the channels serviced in it share one time and one pass
            // number. The number goes up only after the pass; the first pass sees 0.
            m_passTime = DriverNow();
            for (SndChanDS* channel : m_channels)
                channel->ServiceIfDue(m_passTime, m_passCounter);
        }
        // Outside the list lock, so the main thread can reach the channels while the device is
        // being topped up.
        if (m_device)
            m_device->Pump();
        ++m_passCounter;
    }

    void DS3DDriver::SetFinishCallback(SndFinishCallback callback, void* userData)
    {
        // Callback and user data change together under the lock that UpdateFinished holds while
        // calling, so a call never gets the new function with the old data.
        DriverLockGuard hold(m_listLock);
        m_callback = callback;
        m_userData = userData;
    }

    void DS3DDriver::SetChannelLimit(int count)
    {
        DriverLockGuard hold(m_cacheLock);
        // Only stored here. Buffers above a lowered limit go when the next one is created or
        // recycled, not at once.
        m_limit = count;
    }

    void DS3DDriver::AppendFinishedFile(const SndFinishedFile& record)
    {
        // CreateChannel already holds this lock when Attach gets here, so the lock must let the
        // thread that owns it enter again.
        DriverLockGuard hold(m_listLock);
        m_finished.push_back(record);
    }

    void DS3DDriver::Update(int elapsedMs)
    {
        // Stopped channels are removed first, so they take none of the switches allowed below.
        // Once five channels have switched, those further down the list are not stepped in this
        // call.
        UpdateFinished();
        // Only this thread adds or removes channels: the walk needs no list lock.
        if (IsExtensionUsable())
            return;
        int switched = 0;
        for (std::size_t i = 0; i < m_channels.size() && switched < kSwitchesPerUpdate; ++i)
            if (m_channels[i]->EnvironmentStep(elapsedMs))
                ++switched;
    }

    // Delivers the queued file records, then reports and deletes the channels that stopped. The
    // records come first because they may name a channel that the second loop deletes. The
    // callback runs with the list lock held, which keeps the worker from servicing channels
    // meanwhile.
    void DS3DDriver::UpdateFinished()
    {
        DriverLockGuard hold(m_listLock);
        for (SndFinishedFile& record : m_finished)
            if (m_callback)
                m_callback(kSndFinishedFile, &record, m_userData);
        m_finished.clear();
        // The index moves on only past a playing channel, since erasing shifts the next one into
        // place: with A, B, C and B stopped, C lands at index 1 and is looked at next.
        for (std::size_t i = 0; i < m_channels.size();)
        {
            SndChanDS* channel = m_channels[i];
            if (channel->IsPlaying())
            {
                ++i;
                continue;
            }
            // Called while the channel is still whole and attached. It is deleted right after, so
            // the receiver must drop its pointer during this call.
            if (m_callback)
                m_callback(kSndFinishedChannel, static_cast<SndChannel*>(channel), m_userData);
            channel->Detach();
            m_channels.erase(m_channels.begin() + std::ptrdiff_t(i));
            delete channel;
        }
    }

    // Sends the collected changes in one go. A changed listener is written first and raises the
    // deferred flag, so the commit that follows covers it together with the channels' 3D changes.
    // The two atomics exist because channels report changes without taking the list lock.
    void DS3DDriver::CommitSettings()
    {
        DriverLockGuard hold(m_listLock);
        if (!m_device)
            return;
        if (m_flags & kListenerChanged)
        {
            m_device->SetListener(m_listener);
            m_flags = std::uint8_t((m_flags & ~kListenerChanged) | k3DDeferred);
        }
        // When the flag alone decides, the exchange is skipped and a pending channel change stays
        // noted, which leads to one more commit in the next call.
        if ((m_flags & k3DDeferred) || m_pending3D.exchange(false))
        {
            m_device->CommitDeferred();
            m_flags &= std::uint8_t(~k3DDeferred);
        }
        if (((m_flags & kExtensionCommit) || m_pendingExtension.exchange(false)) && IsExtensionUsable())
        {
            // Null switches the device's reverberation off. This is how ResetEnvironment takes
            // effect, since it only clears m_extensionOn and raises the commit flag.
            m_device->SetEnvironment(m_extensionOn ? &m_extensionBlock : nullptr);
            m_device->CommitDeferred();
            m_flags &= std::uint8_t(~kExtensionCommit);
        }
    }

    void DS3DDriver::CountNewBuffer()
    {
        DriverLockGuard hold(m_cacheLock);
        ++m_live;
    }

    bool DS3DDriver::GetCaps(std::uint16_t* caps)
    {
        if (caps)
            *caps = g_driverCaps.load();
        return true;
    }

    void DS3DDriver::SetMasterGain(float gain)
    {
        if (m_device)
            m_device->SetMasterVolume(SndGainToVolume(gain));
    }

    float DS3DDriver::GetMasterGain()
    {
        std::int32_t volume = 0;
        if (!m_device || !m_device->GetMasterVolume(volume))
            return 0.0f;
        return SndVolumeToGain(volume);
    }

    // OpenAL has the scene's handedness: positions and directions pass unchanged.

    void DS3DDriver::SetListenerPosition(const Vector3* p)
    {
        // Changes the stored listener only. The flag makes the next CommitSettings write the whole
        // block, so position, orientation and velocity set before it reach the device together.
        // Until Init has read the listener, the setters do nothing.
        DriverLockGuard hold(m_listLock);
        if (!m_hasListener || !p)
            return;
        m_listener.position[0] = p->x;
        m_listener.position[1] = p->y;
        m_listener.position[2] = p->z;
        m_flags |= kListenerChanged;
    }

    void DS3DDriver::SetListenerOrientation(const Vector3* front, const Vector3* top)
    {
        DriverLockGuard hold(m_listLock);
        // Both vectors or neither: storing one alone would pair a new front with an old top.
        if (!m_hasListener || !front || !top)
            return;
        m_listener.front[0] = front->x;
        m_listener.front[1] = front->y;
        m_listener.front[2] = front->z;
        m_listener.top[0] = top->x;
        m_listener.top[1] = top->y;
        m_listener.top[2] = top->z;
        m_flags |= kListenerChanged;
    }

    void DS3DDriver::SetListenerVelocity(const Vector3* v)
    {
        DriverLockGuard hold(m_listLock);
        if (!m_hasListener || !v)
            return;
        m_listener.velocity[0] = v->x;
        m_listener.velocity[1] = v->y;
        m_listener.velocity[2] = v->z;
        m_flags |= kListenerChanged;
    }

    Vector3* DS3DDriver::GetListenerVelocity(Vector3* out)
    {
        DriverLockGuard hold(m_listLock);
        if (!out)
            return out;
        if (!m_hasListener)
            out->Set(0, 0, 0);
        else
            out->Set(m_listener.velocity[0], m_listener.velocity[1], m_listener.velocity[2]);
        return out;
    }

    // Stored as a distance factor, the metres in one scene unit, found by dividing 343 m/s by the
    // speed in units. A scene in centimetres passes 34300 and gets 0.01; 343 gives 1.
    // GetSpeedOfSound inverts the same division.
    void DS3DDriver::SetSpeedOfSound(float unitsPerSecond)
    {
        DriverLockGuard hold(m_listLock);
        if (!m_hasListener)
            return;
        const float speed = unitsPerSecond < kDriverSmallestSpeed ? kDriverSmallestSpeed : unitsPerSecond;
        const float factor = kDriverSpeedOfSound / speed;
        // An unchanged factor raises no flag, so setting the same speed each frame costs no device
        // write.
        if (factor != m_listener.distanceFactor)
        {
            m_listener.distanceFactor = factor;
            m_flags |= kListenerChanged;
        }
    }

    float DS3DDriver::GetSpeedOfSound()
    {
        DriverLockGuard hold(m_listLock);
        return m_hasListener ? kDriverSpeedOfSound / m_listener.distanceFactor : 1.0f;
    }

    void DS3DDriver::SetDopplerFactor(float factor)
    {
        // Limited to 0 to 10 before the comparison: a repeated request for 12 equals the stored 10
        // and changes nothing.
        factor = std::clamp(factor, 0.0f, 10.0f);
        DriverLockGuard hold(m_listLock);
        if (!m_hasListener)
            return;
        if (factor != m_listener.dopplerFactor)
        {
            m_listener.dopplerFactor = factor;
            m_flags |= kListenerChanged;
        }
    }

    float DS3DDriver::GetDopplerFactor()
    {
        DriverLockGuard hold(m_listLock);
        return m_hasListener ? m_listener.dopplerFactor : 1.0f;
    }

    void DS3DDriver::SetRolloffFactor(float factor)
    {
        DriverLockGuard hold(m_listLock);
        if (!m_hasListener)
            return;
        m_listener.rolloffFactor = factor;
        m_flags |= kListenerChanged;
    }

    // Asks the device, unlike the other listener getters, which answer from the stored copy. A
    // factor set but not yet committed is therefore not seen here.
    float DS3DDriver::GetRolloffFactor()
    {
        DriverLockGuard hold(m_listLock);
        Platform::AudioListener device;
        if (!m_hasListener || !m_device || !m_device->GetListener(device))
            return 1.0f;
        return device.rolloffFactor;
    }

    // Null parameters only ask whether an environment is active, and a repeat of the active one,
    // compared byte by byte, returns early without scheduling anything. Otherwise the extension
    // route stores the block for the next commit, and the other route schedules the playing 3D
    // channels. The answer is whether an environment is active afterwards.
    bool DS3DDriver::SetEnvironment(const EnvReverbParams* params, int quality, int delayMs)
    {
        DriverLockGuard hold(m_listLock);
        if (!params)
            return IsEnvironmentActive();
        if (IsEnvironmentActive() && quality == m_envQuality &&
            std::memcmp(params, &m_envParams, sizeof(EnvReverbParams)) == 0)
            return true;
        if (IsExtensionUsable())
        {
            const bool wasActive = IsEnvironmentActive();
            m_envParams = *params;
            m_envQuality = quality;
            m_flags |= kEnvironmentActive;
            // Done only on the change from off to on; going from one environment to another leaves
            // the channels' own records alone.
            if (!wasActive)
                for (SndChanDS* channel : m_channels)
                    if (channel->Kind() == SndChanDS::k3D && channel->IsPlaying() &&
                        (channel->FlagsA() & SndChanDS::kBufferEnvStored))
                        channel->SetBufferEnvironment(nullptr);
            // The device's reverberation has no environment presets or scaling: the set goes in as it is.
            m_extensionBlock = SndReverbToDevice(*params);
            m_extensionOn = true;
            m_flags |= kExtensionCommit;
            return true;
        }
        bool any3D = false;
        for (SndChanDS* channel : m_channels)
            if (channel->Kind() == SndChanDS::k3D && channel->IsPlaying())
            {
                channel->ScheduleEnvironmentOn(delayMs);
                any3D = true;
            }
        // With no channels at all the environment is kept for those created later. With channels
        // but no playing 3D one, say two 2D sounds, nothing is stored and the answer is the state
        // from before the call.
        if (m_channels.empty() || any3D)
        {
            m_envParams = *params;
            m_envQuality = quality;
            m_flags |= kEnvironmentActive;
        }
        return IsEnvironmentActive();
    }

    void DS3DDriver::ResetEnvironment(int delayMs)
    {
        DriverLockGuard hold(m_listLock);
        // Cleared before the channels are called, so one that asks the driver already finds no
        // environment active. The delay matters only on the route without the extension.
        m_flags &= std::uint8_t(~kEnvironmentActive);
        if (IsExtensionUsable())
        {
            m_extensionOn = false;
            m_flags |= kExtensionCommit;
            for (SndChanDS* channel : m_channels)
                if (channel->Kind() == SndChanDS::k3D && channel->IsPlaying())
                    channel->ResetBufferEnvironment();
            return;
        }
        for (SndChanDS* channel : m_channels)
            if (channel->Kind() == SndChanDS::k3D && channel->IsPlaying())
                channel->ScheduleEnvironmentOff(delayMs);
    }

    int DS3DDriver::EnvironmentTailMs() const
    {
        if (IsExtensionUsable())
            return 0;
        const EnvReverbParams& p = m_envParams;
        // A ratio above 1 means the high frequencies ring longer and stretch the tail: 1.5 s with
        // ratio 2 gives 3000 ms, while ratio 0.5 leaves it at 1500. A reflection or reverberation
        // delay longer than that takes its place.
        double seconds = p.decayTime * (p.decayHFRatio > 1.0f ? p.decayHFRatio : 1.0f);
        seconds = std::max({seconds, double(p.reflectionsDelay), double(p.reverbDelay)});
        return std::max(0, int(seconds * 1000.0));
    }

    // The driver owns the channel it returns: the first Update that finds it not playing reports
    // and deletes it. Null means no device or a failed Attach. The channel joins the list only
    // after Attach succeeds, with the lock held throughout, so the worker never services one that
    // is half set up.
    SndChannel* DS3DDriver::CreateChannel(std::uint32_t flags, SndFile* file, const void* effects)
    {
        if (!m_device)
            return nullptr;
        SndChanDS* channel = (flags & kSndChannel3D) ? static_cast<SndChanDS*>(new Snd3DChanDS(this))
                                                     : static_cast<SndChanDS*>(new Snd2DChanDS(this));
        // Attach may append finished-file records (a chain shorter than the ring) from inside the channel's lock:
        // holding the list lock first keeps the one lock order, list before channel.
        DriverLockGuard hold(m_listLock);
        if (!channel->Attach(flags, file, m_streamMs, effects))
        {
            // A first fill that moved on to the next file before a later write failed queued a record naming this
            // channel: it would name freed memory at the next Update, or the next channel given the same address.
            m_finished.erase(std::remove_if(m_finished.begin(), m_finished.end(),
                                            [channel](const SndFinishedFile& r) { return r.channel == channel; }),
                             m_finished.end());
            delete channel;
            return nullptr;
        }
        m_channels.push_back(channel);
        return channel;
    }

    // The caller holds the cache lock. New entries go in at the front, so the back is the one
    // released longest ago.
    void DS3DDriver::DropOldestCached()
    {
        if (m_cache.empty())
            return;
        delete m_cache.back().buffer;
        m_cache.pop_back();
        --m_live;
    }

    Platform::AudioBuffer* DS3DDriver::TakeOrCreateBuffer(const SndBufferDesc& desc,
                                                          const Platform::AudioBufferDesc& create, bool& cached,
                                                          bool& sameEffects)
    {
        DriverLockGuard hold(m_cacheLock);
        cached = false;
        sameEffects = false;
        // Oldest first: a matching entry with the same effects, else the first matching one where both have some.
        auto taken = m_cache.end();
        for (auto it = m_cache.rbegin(); it != m_cache.rend(); ++it)
            if (SameCacheFormat(it->desc, desc) && it->desc.effectMask == desc.effectMask)
            {
                // A reverse iterator's base() points one element past the one it stands for;
                // stepping back gives the forward iterator that erase needs.
                taken = std::prev(it.base());
                sameEffects = true;
                break;
            }
        // Second choice: masks 1 and 2 match here, 0 and 2 do not. `sameEffects` stays false,
        // which tells the caller that the buffer carries a different set of effects.
        if (taken == m_cache.end())
            for (auto it = m_cache.rbegin(); it != m_cache.rend(); ++it)
                if (SameCacheFormat(it->desc, desc) && it->desc.effectMask && desc.effectMask)
                {
                    taken = std::prev(it.base());
                    break;
                }
        if (taken != m_cache.end())
        {
            Platform::AudioBuffer* buffer = taken->buffer;
            // The buffer now belongs to the caller. m_live stays as it is, because it counts
            // cached buffers and those in use alike.
            m_cache.erase(taken);
            cached = true;
            buffer->SetVolume(0);
            if (desc.flags & kSndChannelFrequency)
                buffer->SetFrequency(std::uint32_t(desc.rate));
            buffer->SetCurrentPosition(0);
            if (desc.is3D)
            {
                // The last sound's cone, motion and mode stay on the device's buffer; a new sound sends only what it
                // has, so the buffer starts again from the defaults of a new one.
                buffer->SetMode(Platform::AudioBuffer::kMode3DNormal);
                buffer->SetConeAngles(360, 360);
                buffer->SetConeOutsideVolume(0);
                buffer->SetConeOrientation(0.0f, 0.0f, 1.0f);
                buffer->SetVelocity(0.0f, 0.0f, 0.0f);
            }
            return buffer;
        }
        if (!m_device)
            return nullptr;
        // Makes room for one buffer at most, and creates even when nothing can be dropped, so the
        // limit trims the cache but refuses no sound. With limit 8, a ninth buffer is still
        // created at 8 live; at 9, one cached buffer goes first and the count returns to 9.
        if (m_live > m_limit)
            DropOldestCached();
        Platform::AudioBuffer* buffer = m_device->CreateBuffer(create);
        if (buffer)
            ++m_live;
        return buffer;
    }

    void DS3DDriver::RecycleBuffer(Platform::AudioBuffer* buffer, const SndBufferDesc& desc)
    {
        DriverLockGuard hold(m_cacheLock);
        m_cache.push_front({buffer, desc});
        // May delete the buffer just handed back: with limit 8, 10 live and an otherwise empty
        // cache, it goes at once and 9 remain. While the limit is still its initial 0, no buffer
        // is kept.
        while (m_live > m_limit && !m_cache.empty())
            DropOldestCached();
    }

    // For a buffer that is not to be reused. The count drops without a check, so the buffer must
    // have been counted, by TakeOrCreateBuffer or CountNewBuffer, and must not be in the cache.
    void DS3DDriver::ReleaseBuffer(Platform::AudioBuffer* buffer)
    {
        DriverLockGuard hold(m_cacheLock);
        delete buffer;
        --m_live;
    }

    int DS3DDriver::LiveBuffers()
    {
        DriverLockGuard hold(m_cacheLock);
        return m_live;
    }

    int DS3DDriver::CachedBuffers()
    {
        DriverLockGuard hold(m_cacheLock);
        return int(m_cache.size());
    }

    int DS3DDriver::ChannelCount()
    {
        DriverLockGuard hold(m_listLock);
        return int(m_channels.size());
    }

    namespace PluginRegistration
    {
        void RegisterDS3DDriver(const PluginEntry& entry)
        {
            // A function-local static, so the factory is made on the first call only; further
            // calls register nothing and ignore their entry.
            static auto* factory = NewPluginFactory<PluginFactoryOf<DS3DDriver, SndDriver>>(entry);
            (void)factory;
        }
    }
}
