/*
 * Turns configuration text, or a binary animation file, into the settings records of a water.
 * WaterManagerConfig::Load resolves and parses the file and hands its item to ReadItem, which
 * reads each block into its record, checks names and world sizes, and takes the detail animation
 * last, from its own file or from an inline block. The small readers leave a field as it was when
 * its key is missing, so values set beforehand act as defaults. Faults are sentence fragments such
 * as "has ...", and each caller puts its own subject in front until the whole sentence is logged.
 */
#include "Qov/Water/WaterConfig.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigNumber.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cstdio>
#include <cstring>

namespace Qov
{
    LogSource* WaterLog() { return Log::GetSource("Water"); }

    namespace
    {
        // Key names, interned once.
        struct Keys
        {
            // These texts are the exact key spellings a configuration must use; "acrossCosMim",
            // for one, is the key that fills acrossCosMin.
            PooledString waterManager{"WaterManager"}, waterAnim{"WaterAnim"}, detailAnim{"DetailAnim"},
                detailAnimFile{"DetailAnimFile"}, waterMaterial{"WaterMaterial"}, waterTile{"WaterTile"},
                waterPhysics{"WaterPhysics"}, cubeTextures{"CubeTextures"};
            // The order here is the order of cubeFaces, with negZ before posZ. The faceNames table
            // in ReadItem follows the same order and has to change along with it.
            PooledString faces[WaterManagerConfig::kCubeFaces] = {PooledString("posX"), PooledString("negX"),
                                                                  PooledString("negZ"), PooledString("posZ"),
                                                                  PooledString("posY"), PooledString("negY")};
            PooledString animName{"animName"}, animSize{"animSize"}, animWorldSize{"animWorldSize"},
                animMaxHeight{"animMaxHeight"}, animScaleNormXY{"animScaleNormXY"},
                animSampleRate{"animSampleRate"}, animPeriod{"animPeriod"}, animSpeed{"animSpeed"},
                animGeometry{"animGeometry"};
            PooledString perlin{"Perlin"}, animPerlinFreq{"animPerlinFreq"}, animPerlinSpeed{"animPerlinSpeed"},
                animPerlinOctaves{"animPerlinOctaves"};
            PooledString fft{"FFT"}, animFFTA{"animFFTA"}, animFFTWindVec{"animFFTWindVec"}, animFFTSeed{"animFFTSeed"},
                animPhillipsA{"animPhillipsA"}, acrossCosMax{"acrossCosMax"}, acrossCosMim{"acrossCosMim"},
                acrossRatio{"acrossRatio"}, oppositeCos{"oppositeCos"}, oppositeRatio{"oppositeRatio"};
            PooledString materialName{"materialName"}, materialRI{"materialRI"}, materialColor{"materialColor"},
                materialAmbientColor{"materialAmbientColor"}, materialLightColor{"materialLightColor"},
                materialLightDir{"materialLightDir"}, materialFres{"materialFres"}, opacityTex{"opacityTex"},
                opacityAmount{"opacityAmount"};
            PooledString tileName{"tileName"}, tileSize{"tileSize"}, tileScale{"tileScale"}, tileUVScale{"tileUVScale"};
            PooledString waveSpeed{"WaveSpeed"}, viscosity{"Viscosity"}, deltaTime{"DeltaTime"};
        };

        // A function-local static is built on the first call, so the keys are not interned during
        // static initialisation, when the string pool might not be ready yet.
        const Keys& K()
        {
            static const Keys keys;
            return keys;
        }

        // The result of FindChild is dereferenced without a test: a missing key shows as a node
        // whose IsEmpty() is true, not as a null pointer, and the callers check for that.
        const ConfigNode& Child(const ConfigNode& block, const PooledString& key)
        {
            return *block.FindChild(key.Handle());
        }

        // The first number of a record that no whole-number field holds; later ones are not looked at.
        void RefuseNumber(std::string& fault, const PooledString& key, double value)
        {
            if (fault.empty())
                fault = ConfigRangeFault(key.Text(), value);
        }

        // A missing key or one without a value keeps the old number. Only a Float node needs the
        // narrowing check, and one that does not fit is recorded in fault while the caller goes on
        // reading its other keys.
        void ReadInt(const ConfigNode& block, const PooledString& key, int32_t& out, std::string& fault)
        {
            const ConfigNode& node = Child(block, key);
            if (node.IsEmpty() || node.GetKind() == ConfigValueKind::None)
                return;
            if (node.GetKind() != ConfigValueKind::Float)
                out = node.ToInt();
            else if (!NarrowConfigNumber(node.ToFloat(), out))
                RefuseNumber(fault, key, node.ToFloat());
        }

        void ReadFloat(const ConfigNode& block, const PooledString& key, float& out)
        {
            const ConfigNode& node = Child(block, key);
            if (!node.IsEmpty() && node.GetKind() != ConfigValueKind::None)
                out = node.ToFloat();
        }

        void ReadName(const ConfigNode& block, const PooledString& key, PooledString& out)
        {
            const ConfigNode& node = Child(block, key);
            if (!node.IsEmpty() && node.GetKind() != ConfigValueKind::None)
                node.GetString(out);
        }

        // The first `count` elements of an array key, each converted by the array's kind. An array written with
        // whole numbers holds integers, so "(-15,5)" still gives the wind (-15, 5). A key without an array, or
        // with fewer elements, leaves the values alone and answers how many elements it had (0 when none).
        int ReadArray(const ConfigNode& block, const PooledString& key, float* out, int count, int minimum)
        {
            const ConfigNode& node = Child(block, key);
            const int have = node.GetArrayCount();
            if (have < minimum)
                return 0;
            // The element count is capped by what the caller's buffer holds, but the full length
            // is returned, so ReadColour can tell three elements from four.
            const int n = have < count ? have : count;
            if (node.GetKind() == ConfigValueKind::FloatArray)
                for (int i = 0; i < n; ++i)
                    out[i] = node.GetFloatData()[i];
            else if (node.GetKind() == ConfigValueKind::IntArray)
                for (int i = 0; i < n; ++i)
                    out[i] = static_cast<float>(node.GetIntData()[i]);
            else
                return 0;
            return have;
        }

        // Integer arrays are copied directly because a float skips whole numbers above 16777216.
        // The detour through ReadArray therefore only succeeds for an array of floats, whose
        // elements must each pass the narrowing check.
        void ReadInt2(const ConfigNode& block, const PooledString& key, Size& out, std::string& fault)
        {
            float v[2] = {float(out.width), float(out.height)};
            const ConfigNode& node = Child(block, key);
            if (node.GetKind() == ConfigValueKind::IntArray && node.GetArrayCount() >= 2)
            {
                // Exact for every integer, not only those a float holds.
                out.width = node.GetIntData()[0];
                out.height = node.GetIntData()[1];
            }
            else if (ReadArray(block, key, v, 2, 2))
            {
                // Both numbers are narrowed into a temporary first, so a pair such as (64, 1e12)
                // is refused without changing the width on its own.
                Size read;
                for (int i = 0; i < 2; ++i)
                    if (!NarrowConfigNumber(v[i], i == 0 ? read.width : read.height))
                        return RefuseNumber(fault, key, v[i]);
                out = read;
            }
        }

        void ReadFloat2(const ConfigNode& block, const PooledString& key, Vector2& out)
        {
            float v[2] = {out.x, out.y};
            if (ReadArray(block, key, v, 2, 2))
                out = {v[0], v[1]};
        }

        void ReadFloat3(const ConfigNode& block, const PooledString& key, Vector3& out)
        {
            float v[3] = {out.x, out.y, out.z};
            if (ReadArray(block, key, v, 3, 3))
                out = {v[0], v[1], v[2]};
        }

        // Red, green and blue, and alpha when the array has a fourth element, else 1.
        void ReadColour(const ConfigNode& block, const PooledString& key, Vector4& out)
        {
            // The alpha a colour had before is not kept: (0.2, 0.4, 0.6) yields an alpha of 1 even
            // if it was 0.5 earlier. With fewer than three elements the colour stays untouched,
            // alpha included.
            float v[4] = {out.x, out.y, out.z, 1.0f};
            const int have = ReadArray(block, key, v, 4, 3);
            if (have)
                out = {v[0], v[1], v[2], have >= 4 ? v[3] : 1.0f};
        }

        // A colon anywhere counts, which covers drive letters as well as "database:name". ReadItem
        // does not join such names onto the configuration's folder.
        bool IsAbsoluteName(const char* name)
        {
            return name[0] == '\\' || name[0] == '/' || std::strchr(name, ':');
        }

        // The resolver's file name for a name ("database:name"), or the name itself without a resolver.
        std::string Resolve(ResourceDatabase* resolver, const char* name)
        {
            if (!resolver)
                return name;
            char out[kMaxPath];
            if (!resolver->Qualify(out, sizeof out, name))
                return name;
            return out;
        }

        // Why a configuration text did not load: a file that cannot even be opened is reported as missing.
        const char* UnloadedFault(int result, const char* path)
        {
            // A syntax error means the file was readable, so only other results need the trial
            // opening that tells a missing file from an unreadable one.
            if (result == ConfigParser::kSyntaxError)
                return "does not parse";
            File file;
            if (file.Open(path, kFileReadPlain) != kFileOk)
                return "is missing";
            file.Close();
            return "cannot be read";
        }

        // Reads one 4-byte little-endian field. The word is put together from single bytes, so the
        // byte order of the machine does not matter, and memcpy then moves its bits unchanged into
        // an integer or a float. A short read returns false and leaves the field alone.
        template <class T>
        bool ReadField(File& file, T& field)
        {
            unsigned char bytes[4];
            if (file.Read(bytes, 4, 1) != 4)
                return false;
            uint32_t word = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                            uint32_t(bytes[3]) << 24;
            static_assert(sizeof(T) == 4);
            std::memcpy(&field, &word, 4);
            return true;
        }
    }

    // Only the part behind the first colon is checked as a path, so "sea:foam/a" is judged by
    // "foam/a". A name that starts with the colon has no database in front of it and is refused.
    bool WaterNameAllowed(const char* name)
    {
        const char* colon = std::strchr(name, ':');
        if (colon)
            return colon != name && PathStaysInside(colon + 1);
        return PathStaysInside(name);
    }

    // ---- WaterAnimationSettings ----

    WaterAnimationSettings::WaterAnimationSettings(const WaterAnimationSettings& other)
    {
        *this = other;
    }

    // Written out by hand because the frames sit in a unique_ptr, which cannot be copied; a field
    // added to the class must be added here too. The copy constructor also runs through this
    // operator.
    WaterAnimationSettings& WaterAnimationSettings::operator=(const WaterAnimationSettings& other)
    {
        // Without this test, assigning an object to itself would free its frames below before they
        // could be copied.
        if (this == &other)
            return *this;
        name = other.name;
        size = other.size;
        worldSize = other.worldSize;
        maxHeight = other.maxHeight;
        normalScale = other.normalScale;
        sampleRate = other.sampleRate;
        period = other.period;
        speed = other.speed;
        geometry = other.geometry;
        perlinFrequency = other.perlinFrequency;
        perlinSpeed = other.perlinSpeed;
        perlinOctaves = other.perlinOctaves;
        fftAmplitude = other.fftAmplitude;
        wind = other.wind;
        seed = other.seed;
        phillipsAmplitude = other.phillipsAmplitude;
        acrossCosMax = other.acrossCosMax;
        acrossCosMin = other.acrossCosMin;
        acrossRatio = other.acrossRatio;
        oppositeCos = other.oppositeCos;
        oppositeRatio = other.oppositeRatio;
        frames.reset();
        frameBytes = 0;
        if (other.frames && other.frameBytes > 0)
        {
            frames.reset(new uint32_t[size_t(other.frameBytes / 4)]);
            std::memcpy(frames.get(), other.frames.get(), size_t(other.frameBytes));
            frameBytes = other.frameBytes;
        }
        m_fault = other.m_fault;
        return *this;
    }

    // Gives the size of the frame block: four bytes per grid cell, with sampleRate * period
    // frames. A grid of 64 x 64 at 30 frames a second over 4 s needs 64 * 64 * 4 * 120 = 1966080
    // bytes. Any value that is not positive or exceeds its limit gives -1, and the limits are
    // tested before the multiplication so that huge values never enter the product.
    int64_t WaterAnimationSettings::ExpectedFrameBytes() const
    {
        if (size.width <= 0 || size.height <= 0 || sampleRate <= 0 || period <= 0)
            return -1;
        if (size.width > kMaxGridSide || size.height > kMaxGridSide || sampleRate > kMaxFramesPerSecond ||
            period > kMaxPeriod)
            return -1;
        return int64_t(size.width) * size.height * 4 * sampleRate * period;
    }

    // The fault starts with "has" because callers put the subject in front of it, as in: the
    // "WaterAnim" block has "animWorldSize" 0; it must be positive.
    bool WaterAnimationSettings::CheckWorldSize()
    {
        // Written so that NaN fails too.
        if (worldSize > 0.0f)
            return true;
        char text[96];
        std::snprintf(text, sizeof text, "has \"animWorldSize\" %g; it must be positive", double(worldSize));
        m_fault = text;
        return false;
    }

    // Reads every key even after a fault, so a false return can leave the record partly updated.
    // fault holds the first number that did not fit, since RefuseNumber ignores later ones.
    bool WaterAnimationSettings::Read(const ConfigNode& block, std::string& fault)
    {
        const Keys& k = K();
        fault.clear();
        ReadName(block, k.animName, name);
        ReadInt2(block, k.animSize, size, fault);
        ReadFloat(block, k.animWorldSize, worldSize);
        ReadFloat(block, k.animMaxHeight, maxHeight);
        ReadFloat(block, k.animScaleNormXY, normalScale);
        ReadInt(block, k.animSampleRate, sampleRate, fault);
        ReadInt(block, k.animPeriod, period, fault);
        ReadFloat(block, k.animSpeed, speed);
        ReadInt(block, k.animGeometry, geometry, fault);
        // The noise and transform keys count only inside their own nested blocks; the same key
        // placed directly in the animation block is not picked up.
        const ConfigNode& perlinBlock = Child(block, k.perlin);
        ReadFloat(perlinBlock, k.animPerlinFreq, perlinFrequency);
        ReadFloat(perlinBlock, k.animPerlinSpeed, perlinSpeed);
        ReadInt(perlinBlock, k.animPerlinOctaves, perlinOctaves, fault);
        const ConfigNode& fftBlock = Child(block, k.fft);
        ReadFloat(fftBlock, k.animFFTA, fftAmplitude);
        ReadFloat2(fftBlock, k.animFFTWindVec, wind);
        ReadInt(fftBlock, k.animFFTSeed, seed, fault);
        ReadFloat(fftBlock, k.animPhillipsA, phillipsAmplitude);
        ReadFloat(fftBlock, k.acrossCosMax, acrossCosMax);
        ReadFloat(fftBlock, k.acrossCosMim, acrossCosMin);
        ReadFloat(fftBlock, k.acrossRatio, acrossRatio);
        ReadFloat(fftBlock, k.oppositeCos, oppositeCos);
        ReadFloat(fftBlock, k.oppositeRatio, oppositeRatio);
        return fault.empty();
    }

    // The layout is the tag "WANI", the name, 22 fields of four bytes each and then the frames.
    // Whatever fails is described in m_fault, and Load then turns to the text form.
    bool WaterAnimationSettings::ReadBinary(File& file)
    {
        char tag[4];
        if (file.Read(tag, 4, 1) != 4 || std::memcmp(tag, "WANI", 4) != 0)
        {
            m_fault = "is not a water animation (no \"WANI\" tag)";
            return false;
        }
        // The name goes into a local first, so a damaged string does not replace the current name.
        // A FileEx thrown by the read is treated just like a false return.
        PooledString fileName;
        bool named = false;
        try
        {
            named = file.ReadString(fileName);
        }
        catch (const FileEx&)
        {
        }
        if (!named)
        {
            m_fault = "has a damaged animation name";
            return false;
        }
        name = fileName;
        // The order of this chain is the file format, so it must not be rearranged. The && stops
        // at the first field that cannot be read, and the fields behind it keep their old values.
        bool ok = ReadField(file, size.width) && ReadField(file, size.height) && ReadField(file, worldSize) &&
                  ReadField(file, maxHeight) && ReadField(file, normalScale) && ReadField(file, sampleRate) &&
                  ReadField(file, period) && ReadField(file, speed) && ReadField(file, geometry) &&
                  ReadField(file, perlinFrequency) && ReadField(file, perlinSpeed) && ReadField(file, perlinOctaves) &&
                  ReadField(file, fftAmplitude) && ReadField(file, wind.x) && ReadField(file, wind.y) &&
                  ReadField(file, seed) && ReadField(file, phillipsAmplitude) && ReadField(file, acrossCosMax) &&
                  ReadField(file, acrossCosMin) && ReadField(file, acrossRatio) && ReadField(file, oppositeCos) &&
                  ReadField(file, oppositeRatio);
        // The old frames belong to the settings that were just overwritten, so they are dropped
        // even when the read turns out to have failed.
        frames.reset();
        frameBytes = 0;
        if (!ok)
        {
            m_fault = "ends inside its settings";
            return false;
        }
        // The size comes from the file: check it against what the file holds before allocating anything.
        if (!CheckWorldSize())
            return false;
        const int64_t bytes = ExpectedFrameBytes();
        if (bytes <= 0)
        {
            char text[192];
            std::snprintf(text, sizeof text,
                          "has a grid of %d x %d, %d frames a second over %d s: each must be positive and at most "
                          "%d x %d, %d and %d",
                          size.width, size.height, sampleRate, period, kMaxGridSide, kMaxGridSide,
                          kMaxFramesPerSecond, kMaxPeriod);
            m_fault = text;
            return false;
        }
        // Compares with what remains behind the current position, not with the whole file. Extra
        // bytes after the frames are accepted; too few are refused before any memory is requested.
        const int64_t left = int64_t(file.Size()) - file.Tell();
        if (bytes > left)
        {
            m_fault = "holds " + std::to_string(left) + " bytes of frames where its settings ask for " +
                      std::to_string(bytes);
            return false;
        }
        std::unique_ptr<uint32_t[]> block(new uint32_t[size_t(bytes / 4)]);
        int64_t done = 0;
        auto* bytesOut = reinterpret_cast<unsigned char*>(block.get());
        while (done < bytes)
        {
            // Read takes an int count, so a block is fetched in pieces of at most 1 GiB. A piece
            // may come back shorter than asked; the loop goes on from there and stops only when
            // nothing more arrives.
            const int chunk = int(bytes - done > (1 << 30) ? (1 << 30) : bytes - done);
            const int got = file.Read(bytesOut + done, chunk, 1);
            if (got <= 0)
                break;
            done += got;
        }
        if (done != bytes)
        {
            m_fault = "ends inside its frames";
            return false;
        }
        // The words are little-endian on disk.
        for (int64_t i = 0; i < bytes / 4; ++i)
        {
            // The conversion happens in place: the four bytes are combined into a value before the
            // word they came from is overwritten. On a little-endian machine this leaves the word
            // as it is.
            const unsigned char* b = bytesOut + i * 4;
            block[size_t(i)] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        }
        // The member takes the block only once it is complete and converted, so frames and
        // frameBytes are set together or stay empty.
        frames = std::move(block);
        frameBytes = bytes;
        return true;
    }

    // Tries the path as a binary animation first and then as text, adding ".txt" unless the path
    // already ends in it: "waves" falls back to "waves.txt", while "waves.txt" is simply opened a
    // second time.
    bool WaterAnimationSettings::Load(const char* path)
    {
        {
            File file;
            if (file.Open(path, kFileReadPlain) == kFileOk)
            {
                const bool ok = ReadBinary(file);
                file.Close();
                if (ok)
                    return true;
            }
        }
        // Kept aside because m_fault is rewritten below: if the text fails as well, the message
        // gives both reasons, the binary one first.
        const std::string binaryFault = m_fault;
        std::string textPath = path;
        if (!PathHasExtension(path, ".txt"))
            textPath += ".txt";
        ConfigParser parser;
        const int parsed = parser.Load(textPath.c_str());
        if (parsed != ConfigParser::kLoaded || !parser.GetRoot())
        {
            m_fault = binaryFault.empty() ? "cannot be read as a water animation or as text"
                                          : binaryFault + ", and " + textPath + " " +
                                                UnloadedFault(parsed, textPath.c_str());
            return false;
        }
        // A text without a "DetailAnim" block is not refused; the settings stay as they are and
        // only the world size check below decides.
        const ConfigNode& block = Child(*parser.GetRoot(), K().detailAnim);
        std::string fault;
        if (!block.IsEmpty() && !Read(block, fault))
        {
            m_fault = (binaryFault.empty() ? textPath : binaryFault + ", and " + textPath) + " has " + fault;
            return false;
        }
        // The text was read, so the reason the binary form failed no longer matters. This has to
        // come before CheckWorldSize, which writes its own fault when it refuses.
        m_fault.clear();
        return CheckWorldSize();
    }

    // ---- the other records ----

    bool WaterMaterialSettings::Read(const ConfigNode& block, std::string& fault)
    {
        const Keys& k = K();
        fault.clear();
        ReadName(block, k.materialName, name);
        ReadFloat(block, k.materialRI, refractionIndex);
        ReadColour(block, k.materialColor, colour);
        ReadColour(block, k.materialAmbientColor, ambient);
        ReadColour(block, k.materialLightColor, lightColour);
        ReadFloat3(block, k.materialLightDir, lightDirection);
        // This is the record's only whole-number key, and so the only one that can make Read
        // return false; unusable names, colours and floats do not set a fault.
        ReadInt(block, k.materialFres, fresnel, fault);
        ReadName(block, k.opacityTex, opacityTexture);
        ReadFloat(block, k.opacityAmount, opacityAmount);
        return fault.empty();
    }

    bool WaterTileSettings::Read(const ConfigNode& block, std::string& fault)
    {
        const Keys& k = K();
        fault.clear();
        ReadName(block, k.tileName, name);
        // The size is the only key that can refuse the tile; scale needs three elements and
        // uvScale two, and shorter arrays leave them unchanged.
        ReadInt2(block, k.tileSize, size, fault);
        ReadFloat3(block, k.tileScale, scale);
        ReadFloat2(block, k.tileUVScale, uvScale);
        return fault.empty();
    }

    // Returns nothing because all three values are floats, and ReadFloat has no way to refuse a
    // number.
    void WaterPhysicsSettings::Read(const ConfigNode& block)
    {
        const Keys& k = K();
        ReadFloat(block, k.waveSpeed, waveSpeed);
        ReadFloat(block, k.viscosity, viscosity);
        ReadFloat(block, k.deltaTime, deltaTime);
    }

    // ---- WaterManagerConfig ----

    bool WaterManagerConfig::LoadDetailFile(const char* path)
    {
        if (detail.Load(path))
            return true;
        m_fault = std::string("the detail animation ") + path + " " + detail.GetFault();
        return false;
    }

    // For an item that is already parsed. It logs the fault itself, whereas Load calls ReadItem
    // directly so that its single log line can name the configuration file.
    bool WaterManagerConfig::Read(const ConfigNode& item, ResourceDatabase* resolver, const PooledString& directory)
    {
        m_fault.clear();
        if (ReadItem(item, resolver, directory))
            return true;
        Log::Print(WaterLog(), "Water configuration: %s\n", m_fault.c_str());
        return false;
    }

    bool WaterManagerConfig::ReadItem(const ConfigNode& item, ResourceDatabase* resolver,
                                      const PooledString& directory)
    {
        const Keys& k = K();
        m_fault.clear();
        // A node that is not a string resets the name, so nothing remains from an item read
        // earlier.
        managerName = item.GetKind() == ConfigValueKind::String ? item.ToString() : PooledString();
        // A number that no whole-number field holds refuses the item, naming its block and key.
        std::string fault;
        // Captures fault by reference, so it reports what the latest Read put there. Returning
        // false lets a refusing block leave ReadItem in a single statement.
        const auto refuse = [&](const char* blockName) {
            m_fault = std::string("the \"") + blockName + "\" block has " + fault;
            return false;
        };
        const ConfigNode* block = item.FindChild(k.waterTile.Handle());
        if (!block->IsEmpty() && !tile.Read(*block, fault))
            return refuse("WaterTile");
        block = item.FindChild(k.waterMaterial.Handle());
        if (!block->IsEmpty() && !material.Read(*block, fault))
            return refuse("WaterMaterial");
        block = item.FindChild(k.waterPhysics.Handle());
        if (!block->IsEmpty())
            physics.Read(*block);
        block = item.FindChild(k.cubeTextures.Handle());
        if (!block->IsEmpty())
            for (int face = 0; face < kCubeFaces; ++face)
                ReadName(*block, k.faces[face], cubeFaces[face]);
        block = item.FindChild(k.waterAnim.Handle());
        if (!block->IsEmpty() && !wave.Read(*block, fault))
            return refuse("WaterAnim");

        // The faces and the opacity texture are joined onto the configuration's folder like the detail file.
        const auto leaves = [this](const char* what, const PooledString& name) {
            // Returns true when the name is to be refused. Null and empty names mean that no
            // texture was given and pass; the null test comes first so that Text() is only asked
            // of a real string.
            if (name.IsNull() || name.IsEmpty() || WaterNameAllowed(name.Text()))
                return false;
            m_fault = std::string("the ") + what + " \"" + name.Text() + "\" leaves its folder";
            return true;
        };
        static const char* const faceNames[kCubeFaces] = {"cube face \"posX\"", "cube face \"negX\"",
                                                          "cube face \"negZ\"", "cube face \"posZ\"",
                                                          "cube face \"posY\"", "cube face \"negY\""};
        for (int face = 0; face < kCubeFaces; ++face)
            if (leaves(faceNames[face], cubeFaces[face]))
                return false;
        if (leaves("opacity texture \"opacityTex\"", material.opacityTexture))
            return false;
        // Runs even when the item has no "WaterAnim" block, so the world size already in the
        // record must be positive too.
        if (!wave.CheckWorldSize())
        {
            m_fault = "the \"WaterAnim\" block " + wave.GetFault();
            return false;
        }

        // A "DetailAnimFile" key takes precedence: once it is present, an inline "DetailAnim"
        // block is not read at all.
        const ConfigNode& file = Child(item, k.detailAnimFile);
        if (file.IsEmpty())
        {
            block = item.FindChild(k.detailAnim.Handle());
            if (!block->IsEmpty() && !detail.Read(*block, fault))
                return refuse("DetailAnim");
            if (!detail.CheckWorldSize())
            {
                m_fault = "the \"DetailAnim\" block " + detail.GetFault();
                return false;
            }
            return true;
        }
        PooledString name;
        file.GetString(name);
        if (name.IsEmpty() || !WaterNameAllowed(name.Text()))
        {
            m_fault = std::string("the detail animation name \"") + name.Text() + "\" leaves its folder";
            return false;
        }
        const bool absolute = IsAbsoluteName(name.Text());
        // A relative name is tried inside the configuration's folder first. If joining or loading
        // fails there, control drops to the attempt below with the name alone, and no fault is
        // reported yet.
        if (!directory.IsEmpty() && !absolute)
        {
            char joined[kMaxPath];
            // strncpy writes no terminator when the source fills the buffer, hence the explicit
            // zero in the last byte.
            std::strncpy(joined, directory.Text(), sizeof joined - 1);
            joined[sizeof joined - 1] = 0;
            if (PathAppend(joined, name.Text()) && detail.Load(Resolve(resolver, joined).c_str()))
                return true;
        }
        // A name with a colon already says where it belongs and is passed on unchanged; other
        // names go through the resolver when there is one. This last attempt is the one whose
        // failure ends up in m_fault.
        const std::string last = resolver && !std::strchr(name.Text(), ':') ? Resolve(resolver, name.Text())
                                                                              : std::string(name.Text());
        return LoadDetailFile(last.c_str());
    }

    bool WaterManagerConfig::Load(const PooledString& path, ResourceDatabase* resolver)
    {
        m_fault.clear();
        char directory[kMaxPath];
        std::strncpy(directory, path.Text(), sizeof directory - 1);
        directory[sizeof directory - 1] = 0;
        PathStripFileName(directory, false);
        std::string open = path.Text();
        PooledString folder;
        // An empty folder makes ReadItem skip the joined attempt, so without a resolver, or with a
        // "database:name" path, detail files are looked up by their name alone.
        if (!resolver || std::strchr(path.Text(), ':'))
            folder = PooledString();
        else
        {
            // Only the file to open is resolved. The folder comes from the path as the caller
            // wrote it, because ReadItem resolves the joined name itself.
            open = Resolve(resolver, path.Text());
            folder = PooledString(directory);
        }
        const auto refuse = [&](const char* fault) {
            m_fault = fault;
            Log::Print(WaterLog(), "The water configuration \"%s\" %s\n", path.Text(), fault);
            return false;
        };
        ConfigParser parser;
        const int parsed = parser.Load(open.c_str());
        // A parser that reports success but has no root is refused as well, since the root is
        // dereferenced right below. The log names the caller's path, while the missing-file test
        // uses the resolved one.
        if (parsed != ConfigParser::kLoaded || !parser.GetRoot())
            return refuse(UnloadedFault(parsed, open.c_str()));
        const ConfigNode& item = Child(*parser.GetRoot(), K().waterManager);
        if (item.IsEmpty())
            return refuse("has no \"WaterManager\" item");
        if (ReadItem(item, resolver, folder))
            return true;
        Log::Print(WaterLog(), "The water configuration \"%s\": %s\n", path.Text(), m_fault.c_str());
        return false;
    }
}
