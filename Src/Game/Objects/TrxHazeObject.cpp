/*
 * Copies a scenery object and, on the way, sets up the render kernel's haze cache from the
 * definition. The base copy runs first and is the only step whose failure makes the whole copy
 * fail. When the setting, the cache or a usable texture name is lacking, the method returns early
 * with success and leaves the cache as it was. The values go into the cache and not into the copy,
 * so a later copy that finds the same cache overwrites them.
 */
#include "Game/Objects/TrxHazeObject.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DExtension/HazeMaterials.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <charconv>
#include <cstring>
#include <string>

namespace Trellan {

using Qov::ConfigNode;

// Clears the track before reading, so keys from an earlier definition do not mix with the new
// ones.
void TrxHazeObject::ReadScaleTrack(const ConfigNode* scale, Qov::KeyTrack<Qov::Vector2>& track)
{
    track.Clear();
    if (scale && !scale->HasChildren())
    {
        float f[2] = {kDefaultScale, kDefaultScale};
        ReadFloats(*scale, f, 2);
        track.AddKey(0.0f, Qov::Vector2(f[0], f[1]));
    }
    else if (scale)
    {
        for (const ConfigNode* key : scale->Children())
        {
            const char* name = key->GetNameText();
            float time = 0.0f;
            // A child named "0.5" with the values 0.02 and 0.03 becomes the key (0.02, 0.03) at
            // time 0.5. A name that does not begin with a number leaves the time at 0.
            if (name)
                std::from_chars(name, name + std::strlen(name), time);
            float f[2] = {0.0f, 0.0f};
            ReadFloats(*key, f, 2);
            track.AddKey(time, Qov::Vector2(f[0], f[1]));
        }
    }
    // Catches a null node, for which neither branch above adds a key.
    if (track.Keys().IsEmpty())
        track.AddKey(0.0f, Qov::Vector2(kDefaultScale, kDefaultScale));
}

bool TrxHazeObject::CopyTo(TrxObject* copy) const
{
    if (!TrxSceneObject::CopyTo(copy))
        return false;
    ApplicationServices* application = GetApplication();
    if (!application || !application->IsHazeOn() || !definition)
        return true;
    Qov::RenderKernel* kernel = application->GetRenderKernel();
    auto* cache = kernel ? dynamic_cast<Qov::HazeChunkCache*>(
                               kernel->FindCache(Qov::PooledString(Qov::HazeChunkCache::kName)))
                         : nullptr;
    Qov::PooledString texture;
    if (!cache || !ReadString(*definition, "HazeTexture", texture) || texture.IsNull())
        return true;
    // The name is joined to the models folder: one that climbs out of the data or names another root would
    // load whatever file it points at.
    if (!Level::IsSafeDataName(texture.Text()))
    {
        Qov::Log::Print(Qov::Log::GetSource("Haze"),
                        "haze object \"%s\": \"HazeTexture\" = \"%s\" leaves the data folder: no haze\n",
                        typeName.IsNull() ? "" : typeName.Text(), texture.Text());
        return true;
    }
    // A texture "haze.dds" is looked up as "Models/haze.dds".
    const std::string path = std::string("Models/") + texture.Text();
    cache->SetOffsetTexture(Qov::FindResourceDatabase(Qov::PooledString(application->GetDatabaseName())),
                            path.c_str());
    float tiling[2] = {kDefaultTiling[0], kDefaultTiling[1]};
    if (const ConfigNode* value = FindKey(*definition, "HazeTiling"))
        ReadFloats(*value, tiling, 2);
    float speed = kDefaultSpeed;
    ReadFloat(*definition, "HazeSpeed", speed);
    cache->tilingX = tiling[0];
    cache->tilingY = tiling[1];
    // The cache keeps its own track: the sky evaluates it over the day after this object may be gone.
    ReadScaleTrack(FindKey(*definition, "HazeScale"), cache->scaleTrack);
    // Has to follow the reading of the track, or the scale would be worked out from the keys the
    // cache held before.
    cache->EvaluateScale(0.5f);
    cache->speed = speed;
    return true;
}

} // namespace Trellan
