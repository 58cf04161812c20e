/*
 * Turns a sound definition text into the fields of a resource or, for a plain sound file, sets
 * defaults and takes the name. LoadText opens the file and hands it to ReadDefinition, which finds
 * the definition block; ReadBlock reads its keys and passes shapes to ReadShape and effects to
 * ReadEffect. Effects end up as records in one byte block built by SetEffectBlockRecord. The
 * reason for a refusal is kept per thread, and LoadText empties it first because ReadDefinition
 * tests whether one is already set.
 */
#include "Qov/SoundCore/SoundResource.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Config/ConfigNumber.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/SoundCore/KeyReader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Qov
{
    namespace
    {
        thread_local char tSoundDefFault[192];

        void SoundDefFault(const char* format, ...)
        {
            va_list args;
            va_start(args, format);
            std::vsnprintf(tSoundDefFault, sizeof tSoundDefFault, format, args);
            va_end(args);
        }

        // One field of an effect record: its key, whether it is an integer, its default.
        struct SoundFxField
        {
            const char* key;
            bool isInt;
            // Integer defaults are held as floats too and converted in ReadEffect, so they must be
            // whole numbers that a float holds exactly.
            float value;
        };
        // An effect's place in the table below is its type number: it selects the key in
        // SoundDefKeys::effects and is written into the record. No effect may have more than 12
        // fields, since ReadEffect sizes its value array and record for that many.
        struct SoundFxType
        {
            const char* key;
            int count;
            SoundFxField fields[12];
        };
        // The parameter sets of the nine effects, fields in record order.
        const SoundFxType kSoundFxTypes[9] = {
            {"*FX_ENVREVERB", 12,
             {{"*ROOM", true, -1000}, {"*ROOMHF", true, -100}, {"*ROOMROLLOFF", false, 0},
              {"*DECAYTIME", false, 1.49f}, {"*DECAYHFRATIO", false, 0.83f}, {"*REFLECTIONS", true, -2602},
              {"*REFLECTIONSDELAY", false, 0.007f}, {"*REVERB", true, 200}, {"*REVERBDELAY", false, 0.011f},
              {"*DIFFUSION", false, 100}, {"*DENSITY", false, 100}, {"*HFREFERENCE", false, 5000}}},
            {"*FX_CHORUS", 7,
             {{"*WETDRYMIX", false, 50}, {"*DEPTH", false, 10}, {"*FEEDBACK", false, 25}, {"*FREQUENCY", false, 1.1f},
              {"*WAVEFORM", true, 1}, {"*DELAY", false, 16}, {"*PHASE", true, 3}}},
            {"*FX_FLANGER", 7,
             {{"*WETDRYMIX", false, 50}, {"*DEPTH", false, 100}, {"*FEEDBACK", false, -50},
              {"*FREQUENCY", false, 0.25f}, {"*WAVEFORM", true, 1}, {"*DELAY", false, 2}, {"*PHASE", true, 2}}},
            {"*FX_ECHO", 5,
             {{"*WETDRYMIX", false, 50}, {"*FEEDBACK", false, 50}, {"*LEFTDELAY", false, 500},
              {"*RIGHTDELAY", false, 500}, {"*PANDELAY", true, 0}}},
            {"*FX_DISTORTION", 5,
             {{"*GAIN", false, -18}, {"*EDGE", false, 15}, {"*POSTEQCENTERFREQ", false, 2400},
              {"*POSTEQBANDWIDTH", false, 2400}, {"*PRELOWPASSCUTOFF", false, 7350}}},
            {"*FX_COMPRESSOR", 6,
             {{"*GAIN", false, 0}, {"*ATTACK", false, 10}, {"*RELEASE", false, 200}, {"*THRESHOLD", false, -20},
              {"*RATIO", false, 3}, {"*DELAY", false, 4}}},
            {"*FX_PARAMEQ", 3, {{"*CENTER", false, 7350}, {"*BANDWIDTH", false, 12}, {"*GAIN", false, 0}}},
            {"*FX_GARGLE", 2, {{"*RATEHZ", true, 20}, {"*WAVEFORM", true, 0}}},
            {"*FX_WAVESREVERB", 4,
             {{"*GAIN", false, 0}, {"*REVERBMIX", false, 0}, {"*REVERBTIME", false, 1000},
              {"*HIGHFREQRTRATIO", false, 0.001f}}},
        };
        // The reverberation record carries its quality before the parameters.
        constexpr std::int32_t kSoundReverbQuality = 2;

        // Copies the word out instead of casting the pointer, because the block is a plain byte
        // array and a word in it need not be aligned.
        std::int32_t SoundBlockWord(const std::uint8_t* at)
        {
            std::int32_t v;
            std::memcpy(&v, at, 4);
            return v;
        }
        void SoundPutBlockWord(std::uint8_t* at, std::int32_t v) { std::memcpy(at, &v, 4); }

        // A key whose value cannot be read refuses the definition: a sound that plays with defaults in place of
        // what its author wrote is harder to find than one that does not load. Always false.
        bool SoundDefUnreadable(KeyReader& block, const PooledString& key, const char* wanted)
        {
            PooledString word;
            if (block.ReadString(word))
                SoundDefFault("line %d: \"%s\" needs %s, not \"%s\"", block.LineNo(), key.Text(), wanted, word.Text());
            else
                SoundDefFault("line %d: \"%s\" needs %s", block.LineNo(), key.Text(), wanted);
            return false;
        }

        template <class T>
        void RegisterSoundTypeFor(const PluginEntry& entry)
        {
            // One factory per entry: the wav and mp3 entries share a class but not a registration.
            new ResourceType<T>(entry.name, entry.classId, entry.groupId);
        }
    }

    // Builds the set on the first call and returns the same object from then on. The language runs
    // the initialiser once even if several threads arrive together.
    const SoundDefKeys& SoundDefKeys::Get()
    {
        static const SoundDefKeys keys = [] {
            SoundDefKeys k;
            k.soundDefinition = PooledString("*SOUND_DEFINITION");
            k.file = PooledString("*FILE");
            k.looping = PooledString("*LOOPING");
            k.gain = PooledString("*GAIN");
            k.delay = PooledString("*DELAY");
            k.minDistance = PooledString("*MIN_DISTANCE");
            k.maxDistance = PooledString("*MAX_DISTANCE");
            k.cutOut = PooledString("*CUTOUT");
            k.innerCone = PooledString("*INNER_CONE_ANGLE");
            k.outerCone = PooledString("*OUTER_CONE_ANGLE");
            k.coneGain = PooledString("*CONE_GAIN");
            k.position = PooledString("*POSITION");
            // Files must spell the key this way: ReadBlock skips a key it does not know, so a
            // change here would drop the setting without a fault.
            k.setFrequency = PooledString("*SET_FRQUENCY");
            k.frequency = PooledString("*FREQUENCY");
            k.disableEnvFx = PooledString("*DISABLE_ENV_FX");
            k.polyline = PooledString("*POLYLINE");
            k.areaPolygon = PooledString("*AREAPOLYGONE");
            k.numAddSounds = PooledString("*NUM_ADD_SOUNDS");
            k.angle = PooledString("*ANGLE");
            k.point = PooledString("*POINT");
            k.maxBackDist = PooledString("*MAXBACKDIST");
            k.maxFrontDist = PooledString("*MAXFRONTDIST");
            for (int i = 0; i < 9; ++i)
                k.effects[i] = PooledString(kSoundFxTypes[i].key);
            k.cacheSize = PooledString("SoundCacheSize");
            k.soundFrequency = PooledString("SoundFrequency");
            k.maxSounds = PooledString("MaxSounds");
            k.streamLength = PooledString("StreamLength");
            return k;
        }();
        return keys;
    }

    // Refuses null, an empty name, a leading slash or backslash, a colon anywhere and a part that
    // is exactly "..". The check is on the text alone: no path is resolved and no file looked up.
    bool SoundFileNameIsSafe(const char* name)
    {
        if (!name || !*name || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':'))
            return false;
        const char* part = name;
        for (;;)
        {
            // Splits at either slash. "a/../b.wav" gives "a", then ".." with n == 2, and is
            // refused; "a..b/c.wav" gives "a..b" with n == 4 and passes.
            const std::size_t n = std::strcspn(part, "/\\");
            if (n == 2 && part[0] == '.' && part[1] == '.')
                return false;
            if (!part[n])
                return true;
            part += n + 1;
        }
    }

    // Walks the records by their stored sizes to find the type, and appends when there is none.
    // data must hold size bytes and must not point into block, as growing the vector can move its
    // storage. A first gargle record of 8 bytes turns an empty block into 24: 8 of header, 8 for
    // type and size, 8 of data.
    void SetEffectBlockRecord(std::vector<std::uint8_t>& block, std::int32_t type, const void* data, std::int32_t size)
    {
        // Anything too short for a header starts over as one: total size 8, record count 0.
        if (block.size() < 8)
        {
            block.assign(8, 0);
            SoundPutBlockWord(block.data(), 8);
        }
        const std::int32_t count = SoundBlockWord(block.data() + 4);
        std::size_t at = 8;
        for (std::int32_t i = 0; i < count && at + 8 <= block.size(); ++i)
        {
            const std::int32_t t = SoundBlockWord(block.data() + at);
            const std::int32_t s = SoundBlockWord(block.data() + at + 4);
            if (t == type)
            {
                // The stored size stays and the shorter length is copied, so the records behind
                // this one keep their place.
                std::memcpy(block.data() + at + 8, data, std::size_t(s < size ? s : size));
                return;
            }
            at += 8 + std::size_t(s);
        }
        const std::size_t end = block.size();
        block.resize(end + 8 + std::size_t(size));
        SoundPutBlockWord(block.data() + end, type);
        SoundPutBlockWord(block.data() + end + 4, size);
        std::memcpy(block.data() + end + 8, data, std::size_t(size));
        // Without the new count, the next call would stop before this record and append a second
        // one of its type.
        SoundPutBlockWord(block.data(), std::int32_t(block.size()));
        SoundPutBlockWord(block.data() + 4, count + 1);
    }

    SoundResource::SoundResource(const PooledString& name, ResourceDatabase* database) : Resource(name, database) {}

    SoundResource::~SoundResource() = default;

    // Repeats the initial values of the class, so the two lists must be changed together. fileName
    // is left as it was: the plain loads set it afterwards, and a definition sets it at "*FILE".
    void SoundResource::SetDefaults()
    {
        flags = kCutOut;
        gain = 1.0f;
        insideAngle = 180.0f;
        outsideAngle = 180.0f;
        outsideGain = 1.0f;
        minDistance = 10.0f;
        maxDistance = 500.0f;
        frequency = 0;
        startDelay = 0;
        position = Vector3();
        addedSounds = kDefaultAddedSounds;
        angle = kDefaultPolylineAngle;
        backDistance = 0.0f;
        frontDistance = 0.0f;
        points.clear();
        effects.clear();
    }

    // Touches no file, so a name with nothing behind it still gives RES_OK.
    int SoundResource::LoadBinary(int, char*)
    {
        SetDefaults();
        fileName = GetName();
        return RES_OK;
    }

    int SoundResource::LoadText(int, char*)
    {
        SetDefaults();
        fileName = GetName();
        return RES_OK;
    }

    // clear alone keeps the capacity; shrink_to_fit asks for the memory back. The other fields
    // keep their values.
    bool SoundResource::Unload()
    {
        points.clear();
        points.shrink_to_fit();
        effects.clear();
        effects.shrink_to_fit();
        return true;
    }

    int SoundResource::GetObjectSize() { return int(sizeof(SoundResource)); }

    int SoundDefResource::LoadBinary(int, char*) { return RES_NO_LOAD_METHOD; }

    const char* SoundDefResource::LastFault() { return tSoundDefFault; }

    int SoundDefResource::LoadText(int, char* path)
    {
        tSoundDefFault[0] = 0;
        // Shape and effects go before the path is checked, so a failed open leaves neither, while
        // gain, distances and fileName still hold their earlier values.
        effects.clear();
        points.clear();
        flags &= std::uint8_t(~(kPolyline | kArea));
        char qualified[kMaxLoadPath];
        // True here means failure. Without a database the name is used as given, and snprintf
        // returns the length it needed: one equal to the buffer size already fails, since the
        // terminator takes a byte.
        if (GetDatabase() ? !GetDatabase()->Qualify(qualified, kMaxLoadPath, path)
                          : std::snprintf(qualified, sizeof qualified, "%s", path) >= int(sizeof qualified))
        {
            SoundDefFault("the name is too long");
            return RES_FAILED_TO_LOAD;
        }
        File file;
        if (file.Open(qualified, kFileReadDetect) != kFileOk)
        {
            SoundDefFault("the file does not open");
            return RES_FAILED_TO_LOAD;
        }
        SetDefaults();
        const bool read = ReadDefinition(file);
        file.Close();
        return read ? RES_OK : RES_FAILED_TO_LOAD;
    }

    // Only the first "*SOUND_DEFINITION" counts; other top-level keys are passed over. It neither
    // resets the fields nor empties the fault, which LoadText does beforehand.
    bool SoundDefResource::ReadDefinition(File& file)
    {
        const SoundDefKeys& k = SoundDefKeys::Get();
        KeyReader root(file);
        PooledString key;
        while (root.NextKey(key))
        {
            if (!(key == k.soundDefinition))
                continue;
            KeyReader* block = root.OpenChild();
            if (!block)
            {
                SoundDefFault("\"*SOUND_DEFINITION\" has no block");
                return false;
            }
            bool fileRead = false;
            const bool accepted = ReadBlock(*block, fileRead);
            // Closed before the result is looked at, so that a refused block is closed as well.
            root.CloseChild();
            if (!accepted)
                return false;
            // ReadBlock may have named a closer cause, such as a "*FILE" outside the data folder,
            // and that text is kept.
            if (!fileRead && !tSoundDefFault[0])
                SoundDefFault("no readable \"*FILE\"");
            return fileRead;
        }
        SoundDefFault("no \"*SOUND_DEFINITION\"");
        return false;
    }

    // Returning false refuses the definition. Clearing ok instead ends the reading at that key but
    // keeps what came before, and fileRead then decides in ReadDefinition. With "*FILE", "*DELAY"
    // -5 and "*GAIN" 0.5 in that order, the delay becomes 0, the gain line is not reached and
    // stays 1, and the definition is accepted.
    bool SoundDefResource::ReadBlock(KeyReader& block, bool& fileRead)
    {
        const SoundDefKeys& k = SoundDefKeys::Get();
        PooledString key;
        // The line of the distance key read last: the two distances are checked against each other at the end.
        int distanceLine = 0;
        while (block.NextKey(key))
        {
            bool ok = true;
            bool b = false;
            const auto readBool = [&](bool& out) { return block.ReadBool(out) || SoundDefUnreadable(block, key, "a number"); };
            // A float that must be read; with notNegative, a value below 0 is refused as well.
            const auto readFloat = [&](float& out, bool notNegative) {
                // Read into a local first, so a refused value leaves the field unchanged.
                float v = 0.0f;
                if (!block.ReadFloat(v))
                    return SoundDefUnreadable(block, key, "a number");
                if (notNegative && v < 0.0f)
                {
                    SoundDefFault("line %d: \"%s\" %g is below 0", block.LineNo(), key.Text(), double(v));
                    return false;
                }
                out = v;
                return true;
            };
            if (key == k.file)
            {
                PooledString name;
                // A repeated key replaces the name; if the later one cannot be used, fileRead goes
                // back to false and the load fails.
                fileRead = block.ReadString(name);
                if (fileRead && !SoundFileNameIsSafe(name.Text()))
                {
                    SoundDefFault("\"*FILE\" \"%s\" leaves the data folder", name.Text());
                    fileRead = false;
                }
                if (fileRead)
                    fileName = name;
                ok = fileRead;
            }
            else if (key == k.looping)
            {
                if (!readBool(b))
                    return false;
                flags = b ? std::uint8_t(flags | kLooping) : std::uint8_t(flags & ~kLooping);
            }
            else if (key == k.gain)
            {
                if (!readFloat(gain, true))
                    return false;
            }
            else if (key == k.delay)
            {
                if (!block.ReadInt(startDelay))
                    return SoundDefUnreadable(block, key, "a whole number");
                if (startDelay < 0)
                {
                    startDelay = 0;
                    ok = false;
                }
            }
            else if (key == k.minDistance || key == k.maxDistance)
            {
                if (!readFloat(key == k.minDistance ? minDistance : maxDistance, true))
                    return false;
                distanceLine = block.LineNo();
            }
            else if (key == k.cutOut)
            {
                if (!readBool(b))
                    return false;
                flags = b ? std::uint8_t(flags | kCutOut) : std::uint8_t(flags & ~kCutOut);
            }
            else if (key == k.innerCone || key == k.outerCone)
            {
                // The channels take the cone's angles as whole degrees.
                float& cone = key == k.innerCone ? insideAngle : outsideAngle;
                float v = 0.0f;
                std::int32_t whole = 0;
                if (!readFloat(v, false))
                    return false;
                // Serves as a range check alone: the definition is refused when the conversion
                // fails, but the field keeps the float with its fraction. 45.5 is stored as 45.5,
                // and whole is dropped.
                if (!NarrowConfigNumber(v, whole))
                {
                    SoundDefFault("line %d: %s", block.LineNo(), ConfigRangeFault(key.Text(), double(v)).c_str());
                    return false;
                }
                cone = v;
            }
            else if (key == k.coneGain)
            {
                if (!readFloat(outsideGain, false))
                    return false;
            }
            else if (key == k.position)
            {
                float v[3];
                if (block.ReadFloats(v, 3) != 3)
                    return SoundDefUnreadable(block, key, "three numbers");
                position = Vector3(v[0], v[1], v[2]);
            }
            else if (key == k.setFrequency)
            {
                if (!readBool(b))
                    return false;
                flags = b ? std::uint8_t(flags | kFrequencyControl) : std::uint8_t(flags & ~kFrequencyControl);
            }
            else if (key == k.frequency)
            {
                int hz = 0;
                if (!block.ReadInt(hz))
                    return SoundDefUnreadable(block, key, "a whole number");
                // 22050 is stored and turns frequency control on without "*SET_FRQUENCY". 50 is
                // out of range: the stored frequency becomes 0, the flag stays as it was, and
                // reading goes on.
                if (hz >= 100 && hz <= 100000)
                {
                    frequency = hz;
                    flags |= kFrequencyControl;
                }
                else
                    frequency = 0;
            }
            else if (key == k.disableEnvFx)
            {
                if (!readBool(b))
                    return false;
                flags = b ? std::uint8_t(flags | kEnvironmentDisabled) : std::uint8_t(flags & ~kEnvironmentDisabled);
            }
            else if (key == k.polyline || key == k.areaPolygon)
            {
                const bool area = key == k.areaPolygon;
                const std::uint8_t bit = area ? kArea : kPolyline;
                // A definition has one shape: a later block replaces an earlier one.
                points.clear();
                flags &= std::uint8_t(~(kPolyline | kArea));
                // The flag is set only for a complete shape, so kArea implies at least 3 points
                // and kPolyline at least 2. A failed shape does not refuse the definition, but the
                // earlier shape is gone by then.
                if (ReadShape(block, area))
                    flags |= bit;
                else
                    points.clear();
            }
            else
            {
                for (int type = 0; type < 9; ++type)
                    if (key == k.effects[type])
                    {
                        ReadEffect(block, type);
                        break;
                    }
            }
            // Frequency changes and effects exclude each other.
            if ((flags & kFrequencyControl) && HasEffectRecords())
            {
                frequency = 0;
                flags &= std::uint8_t(~kFrequencyControl);
            }
            if (!ok)
                break;
        }
        // The sound fades from the minimum distance to the maximum: a minimum beyond the maximum has no meaning,
        // and which of the two the author meant cannot be told, so the definition is refused rather than mended.
        if (minDistance > maxDistance)
        {
            SoundDefFault("line %d: \"*MIN_DISTANCE\" %g is above \"*MAX_DISTANCE\" %g", distanceLine,
                          double(minDistance), double(maxDistance));
            return false;
        }
        return true;
    }

    // Resets the values of its own kind of shape and leaves those of the other, then appends
    // points to the list the caller has emptied. Keys of the other kind are ignored: "*ANGLE" in
    // an area block changes nothing.
    bool SoundDefResource::ReadShape(KeyReader& parent, bool area)
    {
        const SoundDefKeys& k = SoundDefKeys::Get();
        KeyReader* block = parent.OpenChild();
        if (!block)
            return false;
        if (area)
        {
            backDistance = 0.0f;
            frontDistance = 0.0f;
        }
        else
        {
            addedSounds = kDefaultAddedSounds;
            angle = kDefaultPolylineAngle;
        }
        bool ok = true;
        PooledString key;
        while (ok && block->NextKey(key))
        {
            if (key == k.point)
            {
                float v[3];
                ok = block->ReadFloats(v, 3) == 3;
                if (ok)
                    points.push_back(Vector3(v[0], v[1], v[2]));
            }
            else if (!area && key == k.numAddSounds)
            {
                ok = block->ReadInt(addedSounds);
                // A negative count becomes 0 and also fails the shape, so the caller drops its
                // points.
                if (ok && addedSounds < 0)
                {
                    addedSounds = 0;
                    ok = false;
                }
            }
            else if (!area && key == k.angle)
                ok = block->ReadFloat(angle);
            else if (area && key == k.maxBackDist)
                ok = block->ReadFloat(backDistance);
            else if (area && key == k.maxFrontDist)
                ok = block->ReadFloat(frontDistance);
        }
        // Closed on the failed path too, because ReadBlock goes on reading the parent.
        parent.CloseChild();
        return ok && points.size() >= (area ? 3u : 2u);
    }

    // Starts from the table's defaults, replaces the fields the block names, and stores them all
    // as one record under type, which must be 0 to 8. Without a block the defaults are stored; if
    // a value cannot be read, nothing is, and an earlier record of that type stays.
    void SoundDefResource::ReadEffect(KeyReader& parent, int type)
    {
        const SoundFxType& fx = kSoundFxTypes[type];
        union SoundFxValue
        {
            std::int32_t i;
            float f;
        };
        SoundFxValue values[12];
        for (int i = 0; i < fx.count; ++i)
        {
            if (fx.fields[i].isInt)
                values[i].i = std::int32_t(fx.fields[i].value);
            else
                values[i].f = fx.fields[i].value;
        }
        bool ok = true;
        if (KeyReader* block = parent.OpenChild())
        {
            PooledString key;
            while (ok && block->NextKey(key))
                for (int i = 0; i < fx.count; ++i)
                    if (std::strcmp(key.Text(), fx.fields[i].key) == 0)
                    {
                        ok = fx.fields[i].isInt ? block->ReadInt(values[i].i) : block->ReadFloat(values[i].f);
                        break;
                    }
            parent.CloseChild();
        }
        if (!ok)
            return;
        // Room for the largest case, the reverb: 4 bytes of quality and 12 values, 52 in all. The
        // chorus, with 7 values, uses 28.
        std::uint8_t record[4 + 12 * 4];
        std::size_t size = 0;
        if (type == 0)
        {
            std::memcpy(record, &kSoundReverbQuality, 4);
            size = 4;
        }
        for (int i = 0; i < fx.count; ++i, size += 4)
            std::memcpy(record + size, &values[i], 4);
        SetEffectBlockRecord(effects, type, record, std::int32_t(size));
    }

    namespace PluginRegistration
    {
        void RegisterSoundDefResource(const PluginEntry& entry)
        {
            // The static is initialised on the first call, which runs the registration; later
            // calls do nothing, even with another entry.
            static const bool once = (RegisterSoundTypeFor<SoundDefResource>(entry), true);
            (void)once;
        }
        void RegisterSoundDefTextResource(const PluginEntry& entry)
        {
            // Has its own static, so the same class is registered a second time from the text
            // entry.
            static const bool once = (RegisterSoundTypeFor<SoundDefResource>(entry), true);
            (void)once;
        }
        void RegisterSoundResource(const PluginEntry& entry)
        {
            static const bool once = (RegisterSoundTypeFor<SoundResource>(entry), true);
            (void)once;
        }
        void RegisterSoundMp3Resource(const PluginEntry& entry)
        {
            // Kept apart from the function above: one shared flag would let only the first of the
            // two register.
            static const bool once = (RegisterSoundTypeFor<SoundResource>(entry), true);
            (void)once;
        }
    }
}
