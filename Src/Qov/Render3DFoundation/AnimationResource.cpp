/*
 * Turns a binary animation file into the prototype AnimationModifier that a resource owns.
 * LoadBinary resolves the path, Load reads the whole file into memory, and ReadFile runs
 * AnimationReadAll over the bytes with a bounded cursor, strictly in file order: INFO, EVNT, SKEL,
 * then one FRAM per frame. Counts are compared with the bytes left before anything is sized by
 * them. A failure travels back as a result code plus an optional text, Load logs both, and the
 * half-built animation is destroyed, so a caller gets a complete prototype or null.
 */
#include "Qov/Render3DFoundation/AnimationResource.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Math/FastHypot.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DFoundation/AnimationModifier.h"
#include "Qov/Render3DFoundation/AnimationProgram.h"
#include "Qov/Render3DFoundation/ChunkString.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Qov
{
    namespace
    {
        LogSource* AnimationLog() { return Log::GetSource("Animation"); }

        // Indexed by result code minus one, in step with the messages below; code 0 is success and
        // has no entry.
        const char* const kAnimFileNames[] = {"RES_UNKNOWN", "RES_FILE_OPEN_ERROR", "RES_FILE_FORMAT_ERROR",
                                              "RES_FILE_VERSION_ERROR", "RES_NO_FRAMES", "RES_BONE_LIST_READ_ERROR"};
        const char* const kAnimFileMessages[] = {"Unknown mesh load error", "Unable to open file",
                                                 "Unexpected file format", "Incompatible file version",
                                                 "no frames in binary KIN file", "bad bone list"};

        // The bytes of one file and a cursor that never passes their end.
        class AnimationBytes
        {
        public:
            // Keeps plain pointers into the caller's buffer, which must outlive the cursor.
            AnimationBytes(const uint8_t* bytes, size_t size) : m_at(bytes), m_end(bytes + size) {}

            // Returned as 64 bits so that count times record size can be compared with it without
            // wrapping.
            uint64_t Left() const { return uint64_t(m_end - m_at); }
            bool Word(uint32_t& out)
            {
                if (Left() < 4)
                    return false;
                // Puts the bytes together as little-endian whatever the processor's own order: 64
                // 00 00 00 in hex gives 100.
                out = uint32_t(m_at[0]) | uint32_t(m_at[1]) << 8 | uint32_t(m_at[2]) << 16 | uint32_t(m_at[3]) << 24;
                m_at += 4;
                return true;
            }
            bool Float(float& out)
            {
                uint32_t bits;
                if (!Word(bits))
                    return false;
                // Copies the bit pattern, since a cast of the value would convert the integer to a
                // float instead.
                std::memcpy(&out, &bits, 4);
                return true;
            }
            // Moves the cursor only on a match, so after a mismatch it still stands on the
            // unexpected bytes.
            bool Tag(const char* tag)
            {
                if (Left() < 4 || std::memcmp(m_at, tag, 4) != 0)
                    return false;
                m_at += 4;
                return true;
            }
            bool String(std::string& out) { return ReadChunkString(m_at, m_end, out); }

        private:
            const uint8_t* m_at;
            const uint8_t* m_end;
        };

        // The smallest bytes a record can take: what a count is checked against before anything is made.
        constexpr uint64_t kAnimEventMinBytes = 12;  // frame, value, the string's header
        constexpr uint64_t kAnimBoneMinBytes = 20;   // tag, size, version, name header, child count
        // Seven floats of four bytes: three for the position, four for the rotation.
        constexpr uint64_t kAnimKeyBytes = 28;
        constexpr uint64_t kAnimFrameHeaderBytes = 16; // tag, size, version, frame index

        // What the recursive bone reader and the key reader share. The members are references to
        // objects of AnimationReadAll and its callers, so the state must not outlive that call.
        struct AnimationReadState
        {
            AnimationBytes& in;
            uint32_t version;
            uint32_t frameCount;
            float scale;
            AnimationBoneList& bones;
            std::string& fault;
        };

        // Versions 1, 20 and 100 store positions unscaled and rotations conjugated and unnormalised. False when
        // the key is cut short or holds a number that is not finite (said in s.fault).
        bool AnimationReadKey(AnimationReadState& s, AnimationKey& key)
        {
            // File order is position x, y, z, then rotation x, y, z, w.
            float v[7];
            for (float& x : v)
                if (!s.in.Float(x))
                {
                    s.fault = "cut short";
                    return false;
                }
            for (float x : v)
                if (!std::isfinite(x))
                {
                    s.fault = "holds a number that is not finite";
                    return false;
                }
            // These two versions hold finished keys: no scale is applied and the rotation is taken
            // as stored.
            if (s.version == 50 || s.version == 101)
            {
                key.position = Vector3(v[0], v[1], v[2]);
                key.rotation = Quaternion(v[3], v[4], v[5], v[6]);
                return true;
            }
            key.position = Vector3(v[0] * s.scale, v[1] * s.scale, v[2] * s.scale);
            // Finite parts can still overflow when squared: 1e20 squared is beyond the float
            // range, the length becomes infinite and the key falls back to the identity. A stored
            // (0, 0, 2, 2) has length 2.83 and becomes z = -0.707, w = 0.707.
            const float length = std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5] + v[6] * v[6]);
            // A zero quaternion names no rotation: it stays the identity rather than becoming NaNs.
            key.rotation = length > 0.0f && std::isfinite(length)
                               ? Quaternion(-v[3] / length, -v[4] / length, -v[5] / length, v[6] / length)
                               : Quaternion();
            return true;
        }

        // Steps over a chunk's tag, size and version, 12 bytes, and leaves the cursor on its
        // content. The size is not used to find the chunk's end; the reader follows the records
        // themselves. The code is written only on failure.
        bool AnimationEnterChunk(AnimationBytes& in, const char* tag, int& code)
        {
            uint32_t size = 0, version = 0;
            if (!in.Tag(tag) || !in.Word(size))
            {
                code = kAnimFileFormatError;
                return false;
            }
            if (!in.Word(version))
            {
                code = kAnimFileFormatError;
                return false;
            }
            // This is the chunk's own version, separate from the INFO version that selects the key
            // format.
            if (version != 100)
            {
                code = kAnimFileVersionError;
                return false;
            }
            return true;
        }

        // Reads one bone and, by recursion, everything below it. On false the list may hold part
        // of the tree, and the caller must drop it whole.
        bool AnimationReadBone(AnimationReadState& s, AnimationBone* parent, int depth)
        {
            // Each nesting level costs a stack frame, so the depth is bounded. The root counts as
            // 1.
            if (depth > AnimationFileReader::kMaxBoneDepth)
            {
                s.fault = "bones nest deeper than 256";
                return false;
            }
            int code = 0;
            if (!AnimationEnterChunk(s.in, "BONE", code))
            {
                s.fault = "a \"BONE\" chunk is missing or of another version";
                return false;
            }
            std::string name;
            if (!s.in.String(name))
            {
                s.fault = "a bone's name runs past the end";
                return false;
            }
            // Every bone takes a key per frame later in the file: the keys must fit in what is left.
            const uint64_t keyBytes = (uint64_t(s.bones.Count()) + 1) * uint64_t(s.frameCount) * kAnimKeyBytes;
            // With 10 bones read and 100 frames, the 11th bone needs 11 * 100 * 28 = 30800 bytes
            // still to come. This keeps the resize below in proportion to the file.
            if (keyBytes > s.in.Left())
            {
                s.fault = "more bones than the file has keys for";
                return false;
            }
            auto bone = std::make_unique<AnimationBone>();
            bone->name = PooledString(name.c_str());
            bone->parent = parent;
            // Sized now because the frame chunks write their keys by index and do not append.
            bone->keys.resize(s.frameCount);
            // Stays valid after the move and when the list grows, because only the owning pointer
            // moves and the bone itself stays where it is.
            AnimationBone* self = bone.get();
            if (parent)
                parent->children.push_back(self);
            // Added before its children are read, which gives the pre-order that Root, the frame
            // chunks and AnimationMakeParentRelative rely on.
            s.bones.bones.push_back(std::move(bone));
            uint32_t children = 0;
            // A claim of 5 children needs at least 100 more bytes, so an absurd count fails here
            // and not after a long loop.
            if (!s.in.Word(children) || uint64_t(children) * kAnimBoneMinBytes > s.in.Left())
            {
                s.fault = "a bone's child count is larger than the file";
                return false;
            }
            for (uint32_t i = 0; i < children; ++i)
                if (!AnimationReadBone(s, self, depth + 1))
                    return false;
            return true;
        }

        // Rewrites each key from model space to the space of its parent bone, in place. Needs
        // every frame read and unit rotations.
        void AnimationMakeParentRelative(AnimationBoneList& list, uint32_t frameCount)
        {
            // Children first (reverse pre-order), so that each parent still holds model-space keys.
            for (size_t i = list.bones.size(); i-- > 0;)
            {
                AnimationBone& bone = *list.bones[i];
                // The root has nothing to be relative to and keeps its model-space keys.
                if (!bone.parent)
                    continue;
                for (uint32_t f = 0; f < frameCount; ++f)
                {
                    const AnimationKey& pk = bone.parent->keys[f];
                    AnimationKey& k = bone.keys[f];
                    // Negating x, y and z inverts a rotation only at unit length, which
                    // AnimationReadKey ensures for the versions converted here.
                    const Quaternion inverse(-pk.rotation.x, -pk.rotation.y, -pk.rotation.z, pk.rotation.w);
                    const Vector3 a(inverse.x, inverse.y, inverse.z), b(k.rotation.x, k.rotation.y, k.rotation.z);
                    const float s = inverse.w, t = k.rotation.w;
                    // The quaternion product inverse * k.rotation written out: this is its vector
                    // part, and the scalar part is s * t - a.Dot(b).
                    const Vector3 v = b * s + a * t + a.Cross(b);
                    k.rotation = Quaternion(v.x, v.y, v.z, s * t - a.Dot(b));
                    // The offset from the parent, turned into the parent's axes. With an unrotated
                    // parent at (1, 0, 0), a child at (3, 0, 0) ends at (2, 0, 0).
                    k.position = inverse.Rotate(k.position - pk.position);
                }
            }
        }

        // Parses the file in one forward pass and returns a result code, with details in fault
        // where there are some. Timing and events are set on the animation along the way, the
        // bones only at the end, so after a failure the animation is incomplete and must be
        // discarded.
        int AnimationReadAll(const char* path, AnimationBytes& in, AnimationModifier& animation, std::string& fault)
        {
            uint32_t size = 0;
            if (!in.Tag("QIRF") || !in.Word(size) || !in.Tag("ANIM"))
            {
                fault = "not a \"QIRF\" file of form \"ANIM\"";
                return kAnimFileFormatError;
            }
            // INFO
            uint32_t version = 0, frames = 0, rate = 0;
            // Not read through AnimationEnterChunk, because that accepts version 100 only and INFO
            // may have any of five.
            if (!in.Tag("INFO") || !in.Word(size))
            {
                fault = "no \"INFO\" chunk";
                return kAnimFileFormatError;
            }
            if (!in.Word(version))
                return kAnimFileFormatError;
            // The version decides how keys are treated: 1 and 100 are scaled, normalised and then
            // made parent-relative, 20 is scaled and normalised only, 50 and 101 are kept as
            // stored.
            if (version != 1 && version != 20 && version != 50 && version != 100 && version != 101)
            {
                fault = "\"INFO\" version " + std::to_string(version);
                return kAnimFileVersionError;
            }
            // Read only to move the cursor past it.
            std::string source;
            if (!in.String(source))
            {
                fault = "\"INFO\" cut short";
                return kAnimFileFormatError;
            }
            // Ends on the character after the last separator, so "anims/walk.kin" names the
            // animation "walk.kin"; a path without a separator is used whole.
            const char* base = path;
            for (const char* p = path; *p; ++p)
                if (*p == '/' || *p == '\\' || *p == ':')
                    base = p + 1;
            animation.SetName(PooledString(base));
            float scale = 1.0f;
            if (!in.Word(frames) || !in.Word(rate))
            {
                fault = "\"INFO\" cut short";
                return kAnimFileFormatError;
            }
            if (frames == 0 || rate == 0)
                return kAnimFileNoFrames;
            if (!in.Float(scale))
            {
                fault = "\"INFO\" cut short";
                return kAnimFileFormatError;
            }
            if (!std::isfinite(scale))
            {
                fault = "the scale in \"INFO\" is not a finite number";
                return kAnimFileFormatError;
            }
            // Every frame has a "FRAM" chunk: the count must fit in the bytes left before anything is sized by it.
            if (uint64_t(frames) * kAnimFrameHeaderBytes > in.Left())
            {
                fault = "more frames than the file holds";
                return kAnimFileFormatError;
            }
            animation.SetTiming(frames, float(rate));
            animation.SetTimeUnit(3);
            const float effectiveScale = 1.0f * scale;

            // EVNT
            int code = 0;
            if (!AnimationEnterChunk(in, "EVNT", code))
            {
                fault = "no \"EVNT\" chunk of version 100";
                return code;
            }
            uint32_t eventCount = 0;
            // The product is taken in 64 bits: a count near 2^32 times 12 would wrap in 32 bits
            // and could pass the check.
            if (!in.Word(eventCount) || uint64_t(eventCount) * kAnimEventMinBytes > in.Left())
            {
                fault = "more events than the file holds";
                return kAnimFileFormatError;
            }
            if (eventCount != 0)
            {
                std::vector<AnimationEvent> events(eventCount);
                for (AnimationEvent& e : events)
                {
                    uint32_t value = 0;
                    std::string name;
                    if (!in.Word(e.frame) || !in.Word(value) || !in.String(name))
                    {
                        fault = "an event runs past the end";
                        return kAnimFileFormatError;
                    }
                    // The word is reinterpreted as signed, so FFFFFFFF in hex becomes -1.
                    e.value = int32_t(value);
                    e.name = PooledString(name.c_str());
                }
                animation.SetEvents(std::move(events));
            }

            // SKEL
            if (!AnimationEnterChunk(in, "SKEL", code))
            {
                fault = "no \"SKEL\" chunk of version 100";
                return code;
            }
            // Shared ownership, because clones of the prototype use the same bones and keys.
            auto bones = std::make_shared<AnimationBoneList>();
            // fault is the caller's string, so whatever the bone and key readers write there is
            // already in place when this function returns.
            AnimationReadState state{in, version, frames, effectiveScale, *bones, fault};
            if (!AnimationReadBone(state, nullptr, 1))
                return kAnimFileBoneListError;

            // FRAM
            const AnimationBone* root = bones->Root();
            Vector3 last;
            float travel = 0.0f;
            for (uint32_t i = 0; i < frames; ++i)
            {
                if (!AnimationEnterChunk(in, "FRAM", code))
                {
                    fault = "frame chunk " + std::to_string(i) + " is missing or of another version";
                    return code;
                }
                uint32_t index = 0;
                if (!in.Word(index))
                    return kAnimFileFormatError;
                // The index picks the slot in every bone's keys, so it must be in range before the
                // loop below. Chunks need not be in frame order for the keys to land correctly.
                if (index >= frames)
                {
                    fault = "a frame index of " + std::to_string(index) + " with " + std::to_string(frames) + " frames";
                    return kAnimFileFormatError;
                }
                // A frame holds one key per bone without names, so the bones must be walked in the
                // order SKEL listed them.
                for (const auto& bone : bones->bones)
                    if (!AnimationReadKey(state, bone->keys[index]))
                    {
                        // fault holds only the key reader's ending here, such as "cut short"; this
                        // puts the chunk and the bone in front of it.
                        fault = "frame chunk " + std::to_string(i) + ": the key of bone \"" +
                                std::string(bone->name.Text() ? bone->name.Text() : "") + "\" " + fault;
                        return kAnimFileFormatError;
                    }
                const Vector3 p = root->keys[index].position;
                // Frame 0 restarts the sum, so the distance from the origin to the first position
                // is not counted. Root positions (5, 0, 0), (5, 3, 0), (5, 3, 4) give a travel of
                // about 3 + 4 = 7.
                if (index == 0)
                {
                    last = Vector3();
                    travel = 0.0f;
                }
                else if (!(p == last))
                {
                    const Vector3 d = last - p;
                    travel += FastHypot(FastHypot(d.x, d.y), d.z);
                }
                last = p;
            }
            animation.SetRootTravel(travel);
            // Has to wait until all frames are in, because a bone's key needs its parent's key of
            // the same frame.
            if (version == 1 || version == 100)
                AnimationMakeParentRelative(*bones, frames);
            // Finite numbers can still leave the float range once scaled or made relative to the parent.
            for (const auto& bone : bones->bones)
                for (uint32_t f = 0; f < frames; ++f)
                {
                    const AnimationKey& k = bone->keys[f];
                    const float all[7] = {k.position.x, k.position.y, k.position.z, k.rotation.x, k.rotation.y,
                                          k.rotation.z, k.rotation.w};
                    for (float x : all)
                        if (!std::isfinite(x))
                        {
                            fault = "frame " + std::to_string(f) + ": the key of bone \"" +
                                    std::string(bone->name.Text() ? bone->name.Text() : "") +
                                    "\" leaves the float range once scaled or made relative to its parent";
                            return kAnimFileFormatError;
                        }
                }
            // Handed over last, so an animation only receives bones whose keys have passed the
            // checks above.
            animation.SetBones(std::move(bones));
            return kAnimFileOk;
        }
    }

    // Null for success and for codes outside 1 to 6.
    const char* AnimationFileResultName(int code) { return code >= 1 && code <= 6 ? kAnimFileNames[code - 1] : nullptr; }
    const char* AnimationFileResultMessage(int code)
    {
        return code >= 1 && code <= 6 ? kAnimFileMessages[code - 1] : nullptr;
    }

    // Parses bytes already in memory. On success the caller owns out; on failure out is null. When
    // given, fault is overwritten in both cases and is empty after a success.
    int AnimationFileReader::ReadFile(const char* path, const uint8_t* bytes, size_t size, AnimationModifier*& out,
                                      std::string* fault)
    {
        out = nullptr;
        std::string detail;
        auto animation = std::make_unique<AnimationModifier>(PooledString(path), AnimationModifier::kPrototypePriority);
        AnimationBytes in(bytes, size);
        const int code = AnimationReadAll(path ? path : "", in, *animation, detail);
        if (fault)
            *fault = detail;
        if (code != kAnimFileOk)
            return code;
        // Ends the unique_ptr's ownership; on the failure path above it destroys the animation
        // instead.
        out = animation.release();
        return kAnimFileOk;
    }

    // Returns an animation the caller must delete, or null after logging the reason.
    AnimationModifier* AnimationFileReader::Load(const char* path)
    {
        std::vector<uint8_t> bytes;
        try
        {
            File file;
            if (file.Open(path, kFileReadPlain) != 0)
            {
                Log::Print(AnimationLog(), "Animation \"%s\": %s\n", path, kAnimFileMessages[kAnimFileOpenError - 1]);
                return nullptr;
            }
            const int size = file.Size();
            // A negative size becomes 0 here, since converting it to size_t would ask for an
            // enormous buffer; the next check then rejects it.
            bytes.resize(size > 0 ? size_t(size) : 0);
            // A short read counts as a failure. An empty file skips the read and is turned down by
            // the parser, which finds no tag.
            if (size < 0 || (size > 0 && file.Read(bytes.data(), size, 1) != size))
            {
                Log::Print(AnimationLog(), "Animation \"%s\": the file cannot be read whole\n", path);
                return nullptr;
            }
        }
        catch (...)
        {
            Log::Print(AnimationLog(), "Animation \"%s\": the file cannot be read\n", path);
            return nullptr;
        }
        AnimationModifier* animation = nullptr;
        std::string fault;
        const int code = ReadFile(path, bytes.data(), bytes.size(), animation, &fault);
        if (code != kAnimFileOk)
            Log::Print(AnimationLog(), "Animation \"%s\": %s (%s)%s%s\n", path, AnimationFileResultMessage(code),
                       AnimationFileResultName(code), fault.empty() ? "" : ": ", fault.c_str());
        // Still null when ReadFile failed.
        return animation;
    }

    namespace PluginRegistration
    {
        void RegisterAnimationResource(const PluginEntry& entry)
        {
            // The skinning programs are there before any display makes its program manager.
            RegisterAnimationProgram();
            RegisterResourceTypeOnce<ResourceType<AnimationResource>>(entry);
        }
    }

    AnimationResource::AnimationResource(const PooledString& name, ResourceDatabase* database)
        : Resource(name, database)
    {
    }

    // The resource is the prototype's only owner; deleting null is harmless when nothing was
    // loaded.
    AnimationResource::~AnimationResource() { delete m_prototype; }

    int AnimationResource::LoadBinary(int, char* path)
    {
        // The old prototype goes first, so a failed reload leaves the resource empty and not with
        // outdated data.
        delete m_prototype;
        m_prototype = nullptr;
        ResourceDatabase* database = GetDatabase();
        char qualified[kMaxLoadPath];
        // Without a database the path is copied as it is. snprintf returns the length it wanted to
        // write, so a result equal to the buffer size already means a cut path, as the terminator
        // needs one byte.
        const bool resolved = database ? database->Qualify(qualified, sizeof qualified, path)
                                       : std::snprintf(qualified, sizeof qualified, "%s", path) < int(sizeof qualified);
        if (!resolved)
        {
            Log::Print(AnimationLog(), "Animation \"%s\": the path is too long\n", path);
            return RES_FAILED_TO_LOAD;
        }
        m_prototype = AnimationFileReader::Load(qualified);
        return m_prototype ? 0 : RES_FAILED_TO_LOAD;
    }

    // Tells whether there was a prototype to free, so a second call in a row returns false.
    bool AnimationResource::Unload()
    {
        const bool had = m_prototype != nullptr;
        delete m_prototype;
        m_prototype = nullptr;
        return had;
    }

    int AnimationResource::GetDataSize()
    {
        // Capped at the largest int before the cast: 3 GB would otherwise turn negative.
        return m_prototype ? int(std::min<uint64_t>(m_prototype->GetMemorySize(), 0x7FFFFFFF)) : 0;
    }
}
