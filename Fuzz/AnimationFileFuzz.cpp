// Animation files: the input is read as an "ANIM" file; one that reads has finite keys only, and is played as a
// looping clone for a few frames, writing every bone, so that the keys it built are all reached.
#include "FuzzInput.h"

#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DFoundation/AnimationModifier.h"
#include "Qov/Render3DFoundation/AnimationResource.h"

#include <cmath>
#include <cstdint>
#include <memory>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AnimationModifier* read = nullptr;
    if (AnimationFileReader::ReadFile("fuzz.kin", data, size, read) != kAnimFileOk)
        return 0;
    std::unique_ptr<AnimationModifier> prototype(read);
    // A key that is not finite would pose every bone below it at NaN.
    for (const auto& bone : prototype->GetBones()->bones)
        for (const AnimationKey& k : bone->keys)
            if (!std::isfinite(k.position.x) || !std::isfinite(k.position.y) || !std::isfinite(k.position.z) ||
                !std::isfinite(k.rotation.x) || !std::isfinite(k.rotation.y) || !std::isfinite(k.rotation.z) ||
                !std::isfinite(k.rotation.w))
                std::abort();
    std::unique_ptr<AnimationModifier> playing(prototype->Clone(AnimationModifier::kLoop));
    Particle* node = new Particle();
    for (int frame = 0; frame < 8; ++frame)
    {
        playing->Update(0.37f);
        for (const auto& bone : prototype->GetBones()->bones)
            playing->UpdateBone(bone->name, node, 0.37f, true, 0.5f);
    }
    node->Release();
    return 0;
}
