#pragma once
// Animation files ("kin"): a chunk file of form "ANIM" holding the timing, events, bone tree and one key per
// bone and frame. AnimationFileReader builds the prototype AnimationModifier from one; AnimationResource keeps
// it for the clones that play. Five versions differ in units and in the space the keys are stored in; after
// reading, every key is relative to its bone's parent. The reader checks every count against the bytes left
// before it allocates, so a damaged file fails with a code and is never read past its end.
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelStandard/Math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Qov
{
    class AnimationModifier;
    struct PluginEntry;

    enum AnimationFileResult : int
    {
        kAnimFileOk = 0,
        kAnimFileUnknown = 1,
        kAnimFileOpenError = 2,
        kAnimFileFormatError = 3,
        kAnimFileVersionError = 4,
        kAnimFileNoFrames = 5,
        kAnimFileBoneListError = 6
    };
    const char* AnimationFileResultName(int code);
    const char* AnimationFileResultMessage(int code);

    class AnimationFileReader
    {
    public:
        // Bones nest at most this deep.
        static constexpr int kMaxBoneDepth = 256;

        // The prototype read from the file at path, or null (a line in the log says why).
        static AnimationModifier* Load(const char* path);
        // Reads a whole file in memory; the animation is named after the file-name part of path. On failure out
        // is null and the detail of the fault is in fault when given.
        static int ReadFile(const char* path, const uint8_t* bytes, size_t size, AnimationModifier*& out,
                            std::string* fault = nullptr);
    };

    class AnimationResource : public Resource
    {
    public:
        AnimationResource(const PooledString& name, ResourceDatabase* database);
        ~AnimationResource() override;

        int LoadBinary(int context, char* path) override;
        bool Unload() override;
        int GetObjectSize() override { return int(sizeof(AnimationResource)); }
        int GetDataSize() override;

        AnimationModifier* GetPrototype() const { return m_prototype; }

    private:
        AnimationModifier* m_prototype = nullptr;
    };
}
