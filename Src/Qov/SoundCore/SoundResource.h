#pragma once
// Sound resources. A name either names a sound file ("wav", "mp3": SoundResource) or a sound definition ("sound",
// "sound.txt": SoundDefResource), a small brace-structured text that names the file and sets its gain, looping,
// distances, cone, frequency, delay and position, and may add a polyline, an area polygon and effects. The front
// end copies the values into each sound it makes, so a reloaded definition only changes later sounds.

#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class File;
    class KeyReader;
    struct PluginEntry;

    // The definition keys and the kernel's option names, interned once (the kernel's start asks first).
    struct SoundDefKeys
    {
        PooledString soundDefinition, file, looping, gain, delay, minDistance, maxDistance, cutOut, innerCone,
            outerCone, coneGain, position, setFrequency, frequency, disableEnvFx, polyline, areaPolygon, numAddSounds,
            angle, point, maxBackDist, maxFrontDist;
        PooledString effects[9];
        PooledString cacheSize, soundFrequency, maxSounds, streamLength;

        static const SoundDefKeys& Get();
    };

    class SoundResource : public Resource
    {
    public:
        enum DefinitionFlags : std::uint8_t
        {
            kPolyline = 0x01,
            kArea = 0x02,
            kCutOut = 0x04,
            kLooping = 0x08,
            kFrequencyControl = 0x10,
            kEnvironmentDisabled = 0x20,
        };
        // Defaults chosen for what a block leaves out.
        static constexpr int kDefaultAddedSounds = 0;
        static constexpr float kDefaultPolylineAngle = 45.0f;

        SoundResource(const PooledString& name, ResourceDatabase* database);
        ~SoundResource() override;

        // Both loads take the resource's own name as the sound file.
        int LoadBinary(int context, char* path) override;
        int LoadText(int context, char* path) override;
        bool Unload() override;
        int GetObjectSize() override;

        void SetDefaults();
        bool Has(std::uint8_t bit) const { return (flags & bit) != 0; }
        bool HasEffectRecords() const { return effects.size() >= 8; }

        std::uint8_t flags = kCutOut;
        float gain = 1.0f;
        float insideAngle = 180.0f;
        float outsideAngle = 180.0f;
        float outsideGain = 1.0f;
        float minDistance = 10.0f;
        float maxDistance = 500.0f;
        PooledString fileName;
        std::int32_t frequency = 0;
        std::int32_t startDelay = 0;
        Vector3 position;
        std::int32_t addedSounds = kDefaultAddedSounds; // polyline
        float backDistance = 0.0f;                      // area
        float angle = kDefaultPolylineAngle;            // polyline
        float frontDistance = 0.0f;                     // area
        std::vector<Vector3> points;
        // The effect block: {total size, record count} then records {type, size, data}; empty when none.
        std::vector<std::uint8_t> effects;
    };

    class SoundDefResource : public SoundResource
    {
    public:
        using SoundResource::SoundResource;
        // A definition has only a text form: 6.
        int LoadBinary(int context, char* path) override;
        // The definition file at path (a name within the database): 0 when it was read, 1 when the file does not
        // open, names no readable "*FILE", or holds a value that cannot be read or cannot be (LastFault says which).
        int LoadText(int context, char* path) override;
        // Reads a definition from an open file; true when its "*FILE" was read.
        bool ReadDefinition(File& file);
        // Why this thread's last definition load failed (empty after a success).
        static const char* LastFault();

    private:
        // False when a value refuses the definition (the fault is set).
        bool ReadBlock(KeyReader& block, bool& fileRead);
        bool ReadShape(KeyReader& block, bool area);
        void ReadEffect(KeyReader& parent, int type);
    };

    // A "*FILE" name that stays inside the data root: relative, no "..", no substitution or drive.
    bool SoundFileNameIsSafe(const char* name);
    // Adds a record to an effect block, overwriting one of the same type.
    void SetEffectBlockRecord(std::vector<std::uint8_t>& block, std::int32_t type, const void* data, std::int32_t size);

    namespace PluginRegistration
    {
        void RegisterSoundDefResource(const PluginEntry& entry);
        void RegisterSoundDefTextResource(const PluginEntry& entry);
        void RegisterSoundResource(const PluginEntry& entry);
        void RegisterSoundMp3Resource(const PluginEntry& entry);
    }
}
