// The simulation's numbered sound events and the table of sounds it is playing.
#include <cstdio>
#include <cstring>

#include "Game/Sim/Sim.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Text/PooledString.h"

namespace Trellan {

namespace {

struct SoundEvent {
    char name[192];  // empty: the event is silent
    float frequency;
};

SoundEvent g_Events[kSimSoundEvents];
// Front-end handles, with 0 marking a free slot. A slot stays taken until the sound is reported
// ended or is destroyed.
int g_Playing[kSimPlayingSounds];
SimSoundFrontEnd* g_FrontEnd = nullptr;

bool EndsWith(const char* s, const char* tail)
{
    size_t ls = std::strlen(s);
    size_t lt = std::strlen(tail);
    return ls >= lt && std::memcmp(s + ls - lt, tail, lt) == 0;
}

} // namespace

// Needs to be set before the table is loaded: SimSound_SetEvent asks the front end for each
// frequency and silences the event when there is none.
void SimSound_SetFrontEnd(SimSoundFrontEnd* frontEnd) { g_FrontEnd = frontEnd; }

bool SimSound_LoadTable(Qov::ConfigParser& parser, int loadResult)
{
    SimSound_StopAll();
    if (loadResult != Qov::ConfigParser::kLoaded) {
        Sim_Log("Sim: no simulation sounds (%s)", parser.GetErrorText());
        return false;
    }
    Qov::PooledString section("SimSounds");
    Qov::ConfigNode* node = parser.GetRoot()->FindChild(section.Handle());
    for (int i = 0; i < kSimSoundEvents; ++i) {
        char key[24];
        std::snprintf(key, sizeof(key), "SimSnd%d", i);
        Qov::PooledString name(key);
        Qov::PooledString text;
        node->FindChild(name.Handle())->GetString(text);
        // An event without text keeps whatever an earlier load gave it.
        if (text.IsNull() || text.IsEmpty())
            continue;
        SimSound_SetEvent(i, text.Text());
    }
    return true;
}

bool SimSound_Load()
{
    Qov::ConfigParser parser;
    int result = parser.LoadFromSubst("Data", "Sound/sim.sounds.txt");
    return SimSound_LoadTable(parser, result);
}

// Builds the path, so "creak" becomes "Sound/creak.sound" while "boom.wav" keeps its ending. A
// path too long for the buffer, or one whose frequency cannot be read, leaves the event silent. A
// null or empty key changes nothing.
void SimSound_SetEvent(int event, const char* key)
{
    if (event < 0 || event >= kSimSoundEvents || !key || !*key)
        return;
    SoundEvent& e = g_Events[event];
    const char* suffix = EndsWith(key, "wav") || EndsWith(key, "sound") ? "" : ".sound";
    int written = std::snprintf(e.name, sizeof(e.name), "Sound/%s%s", key, suffix);
    float hz = 0.0f;
    if (written < 0 || static_cast<size_t>(written) >= sizeof(e.name) || !g_FrontEnd ||
        !g_FrontEnd->QueryFrequency(e.name, hz)) {
        e.name[0] = '\0';
        return;
    }
    e.frequency = hz;
}

int SimSound_Play(int event, const SimVec3* position, float gain, bool loop, float factor, int fadeInMs)
{
    // The slot is found before anything is created, so no sound can start that SimSound_StopAll
    // would not know about. With a full table the call returns 0, as it does for silent events.
    int slot = -1;
    for (int i = 0; i < kSimPlayingSounds; ++i) {
        if (g_Playing[i] == 0) {
            slot = i;
            break;
        }
    }
    if (slot < 0 || event < 0 || event >= kSimSoundEvents || !g_Events[event].name[0] || !g_FrontEnd)
        return 0;
    const SoundEvent& e = g_Events[event];
    int handle;
    if (position) {
        handle = g_FrontEnd->Create3D(e.name);
        if (handle > 0)
            g_FrontEnd->SetPosition(handle, SimToScene(*position));
    } else {
        handle = g_FrontEnd->Create2D(e.name);
    }
    if (handle <= 0)
        return 0;
    g_FrontEnd->SetGain(handle, gain);
    // The factor can only lower the pitch: 0.5 on 44100 sets 22050, while 1.0 or more leaves the
    // sound's own frequency.
    if (factor > 0.0f && factor < 1.0f)
        g_FrontEnd->SetFrequency(handle, static_cast<int>(factor * e.frequency));
    if (fadeInMs != 0)
        g_FrontEnd->SetFadeIn(handle, fadeInMs);
    if (!g_FrontEnd->Play(handle, loop ? 1 : 0)) {
        g_FrontEnd->Release(handle);
        return 0;
    }
    g_Playing[slot] = handle;
    return handle;
}

void SimSound_Stop(int handle, int fadeOutMs)
{
    if (handle <= 0 || !g_FrontEnd)
        return;
    // A fading sound keeps its slot, and still counts as playing, until SimSound_OnSoundEnded is
    // called for it. Without a fade the sound is destroyed and the slot freed right here.
    if (fadeOutMs != 0) {
        g_FrontEnd->Stop(handle, fadeOutMs);
        return;
    }
    g_FrontEnd->Destroy(handle);
    SimSound_OnSoundEnded(handle);
}

void SimSound_StopAll()
{
    // Slots are cleared even without a front end, so the table ends up empty either way.
    for (int& h : g_Playing) {
        if (h != 0 && g_FrontEnd)
            g_FrontEnd->Destroy(h);
        h = 0;
    }
    // The earthquake's rumble was one of them: its handle must not be stopped again once destroyed.
    g_Sim.rumbleHandle = 0;
}

int SimSound_PlayingCount()
{
    int n = 0;
    for (int h : g_Playing)
        n += h != 0;
    return n;
}

// A handle that is not in the table is ignored, so a late or repeated report does no harm.
void SimSound_OnSoundEnded(int handle)
{
    for (int& h : g_Playing) {
        if (h == handle)
            h = 0;
    }
}

} // namespace Trellan
