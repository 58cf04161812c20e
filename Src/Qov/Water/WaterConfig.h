#pragma once
// The numbers a water surface starts from: one "WaterManager" configuration block (or a file holding one), and the
// settings of its wave and detail animations, which may also come from a "WANI" file of precomputed bump frames.
#include "Qov/KernelStandard/Math/Point.h"
#include "Qov/KernelStandard/Math/Vector2.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Qov
{
    class ConfigNode;
    class File;
    class ResourceDatabase;

    // The log source every water reader writes its one-line faults to.
    class LogSource;
    LogSource* WaterLog();

    struct WaterAnimationSettings
    {
        PooledString name{"WaterAnimationFFT"};
        Size size{128, 128};
        float worldSize = 450.0f;
        float maxHeight = 3.0f;
        float normalScale = 1.0f;
        int32_t sampleRate = 10;
        int32_t period = 5;
        float speed = 5.0f;
        int32_t geometry = 1;
        float perlinFrequency = 15.0f;
        float perlinSpeed = 10.0f;
        int32_t perlinOctaves = 3;
        float fftAmplitude = 0.03f;
        Vector2 wind{-15.0f, 5.0f};
        int32_t seed = 0;
        float phillipsAmplitude = 0.001f;
        float acrossCosMax = -1.1f;
        float acrossCosMin = 1.1f;
        float acrossRatio = 1.0f;
        float oppositeCos = -1.1f;
        float oppositeRatio = 1.0f;
        // Precomputed bump frames (only from a "WANI" file): sampleRate x period frames of width x height words.
        std::unique_ptr<uint32_t[]> frames;
        int64_t frameBytes = 0;

        WaterAnimationSettings() = default;
        WaterAnimationSettings(const WaterAnimationSettings& other);
        WaterAnimationSettings& operator=(const WaterAnimationSettings& other);

        // The animation keys of one block ("WaterAnim", "DetailAnim" or a text file's "DetailAnim"). False, with
        // the fault naming the key, when a whole-number key holds a number outside its field (the fields read
        // before it keep what they read).
        bool Read(const ConfigNode& block, std::string& fault);
        // A "WANI" file, or failing that a configuration text (".txt" added unless the path has it).
        bool Load(const char* path);
        // One "WANI" file from its start. A failure discards the frame block; fields read before it stay.
        bool ReadBinary(File& file);
        // What went wrong in the last failed Load or ReadBinary.
        const std::string& GetFault() const { return m_fault; }

        // The frame block's size from the fields, or -1 when a size, rate or period is not positive or a factor is
        // larger than any frame block this program reads.
        int64_t ExpectedFrameBytes() const;
        // Bounds on each factor of the frame block: with them the product stays far inside 64 bits.
        static constexpr int32_t kMaxGridSide = 4096;
        static constexpr int32_t kMaxFramesPerSecond = 1000;
        static constexpr int32_t kMaxPeriod = 3600;

        // False, with the fault set, when the world size is not a positive number: the bump texels are made
        // from the grid spacing world size / width, and the ocean's wave vectors from 2 pi / world size.
        bool CheckWorldSize();

    private:
        std::string m_fault;
    };

    struct WaterMaterialSettings
    {
        PooledString name{"Default.m.WaterMaterialFresWave"};
        float refractionIndex = 1.3333f;
        Vector4 colour{0.1f, 0.2f, 0.3f, 1.0f};
        Vector4 ambient{0.1f, 0.1f, 0.1f, 0.0f};
        Vector4 lightColour{1.0f, 1.0f, 1.0f, 1.0f};
        Vector3 lightDirection{0.0f, 0.7071068f, -0.7071068f};
        int32_t fresnel = 1;
        PooledString opacityTexture;
        float opacityAmount = 0.0f;

        // False, with the fault naming the key, as for the animation keys.
        bool Read(const ConfigNode& block, std::string& fault);
    };

    struct WaterTileSettings
    {
        PooledString name{"WaterStdTile"};
        Size size{2, 2};
        Vector3 scale{1.0f, 1.0f, 1.0f};
        Vector2 uvScale{1.0f, 1.0f};

        // False, with the fault naming the key, as for the animation keys.
        bool Read(const ConfigNode& block, std::string& fault);
    };

    struct WaterPhysicsSettings
    {
        float waveSpeed = 100.0f;
        float viscosity = 0.5f;
        float deltaTime = 0.02f;

        void Read(const ConfigNode& block);
    };

    class WaterManagerConfig
    {
    public:
        static constexpr int kCubeFaces = 6;

        WaterManagerConfig() = default;
        virtual ~WaterManagerConfig() = default;

        // Reads a "WaterManager" item. The directory is the configuration file's folder with its trailing
        // separator, or empty. False only when a named "DetailAnimFile" cannot be loaded.
        virtual bool Read(const ConfigNode& item, ResourceDatabase* resolver, const PooledString& directory);
        // Parses a file and reads its top "WaterManager" item.
        virtual bool Load(const PooledString& path, ResourceDatabase* resolver);

        const std::string& GetFault() const { return m_fault; }

        PooledString managerName{"WaterManagerNoLod"};
        WaterAnimationSettings wave;
        WaterAnimationSettings detail;
        WaterMaterialSettings material;
        WaterTileSettings tile;
        WaterPhysicsSettings physics;
        // Faces 0-5 of the reflection cube: "posX", "negX", "negZ", "posZ", "posY", "negY".
        PooledString cubeFaces[kCubeFaces];

    private:
        bool ReadItem(const ConfigNode& item, ResourceDatabase* resolver, const PooledString& directory);
        bool LoadDetailFile(const char* path);

        std::string m_fault;
    };

    // A name from configuration joined onto a folder stays inside it, unless it carries the engine's own database
    // prefix ("name:"), which the resolver owns.
    bool WaterNameAllowed(const char* name);
}
