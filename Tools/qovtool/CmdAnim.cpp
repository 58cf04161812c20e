// qovtool anim: writes animation files ("kin") from recipes, prints what the engine reads from one, and poses a
// skinned mesh by an animation. The engine itself only reads the format; this is its writer for data and tests.
#include "Commands.h"
#include "ToolFiles.h"
#include "ToolMeshes.h"

#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/Render3DFoundation/AnimationModifier.h"
#include "Qov/Render3DFoundation/AnimationResource.h"
#include "Qov/Render3DFoundation/ChunkString.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QovTool
{
    int AnimPose(int argc, char** argv); // CmdAnimPose.cpp

    namespace
    {
        using Qov::ConfigNode;
        using Qov::Quaternion;
        using Qov::Vector3;

        using AnimRecipeError = RecipeError;

        // A key that gives no position takes its bone's own one once the whole recipe is read,
        // which is why hasPosition is kept. A key without a rotation stays at the default
        // Quaternion and does not take the bone's.
        struct AnimGenKey
        {
            uint32_t frame = 0;
            Vector3 position;
            Quaternion rotation;
            bool hasPosition = false;
        };

        // Parents and children are indexes into AnimGenRecipe::bones, in recipe order. A parent
        // has to be declared before its child, so parentIndex is below the bone's own index, and
        // -1 marks the root.
        struct AnimGenBone
        {
            std::string name, parent;
            Vector3 position;
            Quaternion rotation;
            std::vector<AnimGenKey> keys;
            int parentIndex = -1;
            std::vector<int> children;
        };

        struct AnimGenEvent
        {
            std::string name;
            int32_t value = 0;
            uint32_t frame = 0;
        };

        // Once ReadAnimRecipe returns one, bones[0] is the root, frames and rate are at least 1,
        // scale is not 0, and the keys of a bone are sorted by frame. AnimGenFile relies on this
        // and checks none of it again.
        struct AnimGenRecipe
        {
            uint32_t frames = 0, rate = 0;
            float scale = 1.0f;
            std::string source;
            std::vector<AnimGenBone> bones;
            std::vector<AnimGenEvent> events;
        };

        // The line of each top-level entry, in order (the parser keeps no line numbers).
        std::vector<int> AnimRecipeEntryLines(const char* path)
        {
            std::vector<int> lines;
            std::ifstream in(path, std::ios::binary);
            std::string line;
            int depth = 0;
            bool version = false;
            for (int number = 1; std::getline(in, line); ++number)
            {
                const size_t first = line.find_first_not_of(" \t\r");
                const bool content = first != std::string::npos && line.compare(first, 2, "//") != 0;
                // The depth is tested before this line's own braces are counted, so "Bone {" is
                // recorded while the lines inside the block are not. With the brace on the next
                // line, "Bone" is recorded and the "{" line is passed over below.
                if (content && depth == 0)
                {
                    // The first line that starts with "version" is no entry, so it gets no number.
                    // Counting it would shift the line reported for the entries after it.
                    if (!version && line.compare(first, 7, "version") == 0)
                        version = true;
                    else if (line[first] != '{' && line[first] != '}')
                        lines.push_back(number);
                }
                for (char c : line)
                    depth += c == '{' ? 1 : (c == '}' ? -1 : 0);
                // A stray closing brace would otherwise leave the depth at -1, and the later
                // entries would fail the test for depth 0 and go unrecorded.
                depth = std::max(depth, 0);
            }
            return lines;
        }

        int AnimRecipeNumbers(const ConfigNode* v, float* out, int least, int most, const std::string& where,
                              const std::string& key)
        {
            return RecipeNumbers(v, out, least, most, where, key);
        }

        // Reads one number as a float and converts it only after the range check. The limits
        // passed here go up to 100000, far below 2^24, so whole numbers in range are exact in a
        // float.
        uint32_t AnimRecipeWhole(const ConfigNode* v, const std::string& where, const std::string& key, float least,
                                 float most)
        {
            float n = 0;
            AnimRecipeNumbers(v, &n, 1, 1, where, key);
            // 2.5 fails because its floor is 2. Not-a-number fails the first test too, since it is
            // unequal to itself, and infinity fails the upper limit, so the cast below gets a
            // value that fits.
            if (n != std::floor(n) || n < least || n > most)
                throw AnimRecipeError{where + ": \"" + key + "\" is a whole number from " +
                                      std::to_string(int64_t(least)) + " to " + std::to_string(int64_t(most))};
            return uint32_t(n);
        }

        // Axis x, y, z and an angle in degrees.
        Quaternion AnimRecipeRotation(const ConfigNode* v, const std::string& where)
        {
            float n[4];
            AnimRecipeNumbers(v, n, 4, 4, where, "Rotation");
            // A zero axis has no direction to turn about, so it is accepted only with angle 0, as
            // a way to write "no rotation". Otherwise the degrees become radians: 90 gives about
            // 1.5708.
            if (n[0] == 0 && n[1] == 0 && n[2] == 0)
            {
                if (n[3] != 0)
                    throw AnimRecipeError{where + ": \"Rotation\" needs an axis"};
                return Quaternion();
            }
            return Quaternion::FromAxisAngle(n[3] * 3.14159265358979f / 180.0f, Vector3(n[0], n[1], n[2]));
        }

        // Works in two passes. The entries are read in file order, and bones are linked at once.
        // Keys are set aside until the bones and the frame count are known, so a "Key" may stand
        // before its "Bone" or before "Animation". Faults are thrown as AnimRecipeError, which
        // AnimGen catches and prints.
        AnimGenRecipe ReadAnimRecipe(const char* path)
        {
            Qov::ConfigParser parser;
            if (parser.Load(path) != Qov::ConfigParser::kLoaded || !parser.GetRoot())
            {
                const char* why = parser.GetErrorText();
                throw AnimRecipeError{std::string(path) + ": " + (*why ? why : "cannot be read")};
            }
            const std::vector<int> lines = AnimRecipeEntryLines(path);
            AnimGenRecipe r;
            bool header = false;
            // Maps a bone's name to its index in r.bones. An index stays right while the vector
            // grows, where a pointer to an element would not.
            std::map<std::string, size_t> byName;
            // Keeps the place of the entry with the key, so that a fault found after the loop can
            // still name the line the key came from.
            struct PendingKey
            {
                std::string bone, where;
                AnimGenKey key;
            };
            std::vector<PendingKey> keys;
            size_t entry = 0;
            for (const ConfigNode* block : parser.GetRoot()->Children())
            {
                const int line = entry < lines.size() ? lines[entry] : 0;
                ++entry;
                const std::string where = std::string(path) + ":" + std::to_string(line);
                const std::string name = block->GetNameText() ? block->GetNameText() : "";
                if (name == "Animation")
                {
                    if (header)
                        throw AnimRecipeError{where + ": a second \"Animation\""};
                    header = true;
                    for (const ConfigNode* k : block->Children())
                    {
                        const std::string key = k->GetNameText() ? k->GetNameText() : "";
                        if (key == "Frames")
                            r.frames = AnimRecipeWhole(k, where, key, 1, 100000);
                        else if (key == "Rate")
                            r.rate = AnimRecipeWhole(k, where, key, 1, 1000);
                        else if (key == "Scale")
                        {
                            AnimRecipeNumbers(k, &r.scale, 1, 1, where, key);
                            // AnimGenFile divides positions by the scale for some versions, so 0
                            // has to be refused here.
                            if (r.scale == 0.0f)
                                throw AnimRecipeError{where + ": \"Scale\" is not 0"};
                        }
                        else if (key == "Source")
                            r.source = k->ToString().Text();
                        else
                            throw AnimRecipeError{where + ": unknown key \"" + Printable(key.c_str()) + "\""};
                    }
                    // Zero means "not given" here, because AnimRecipeWhole accepts neither value
                    // below 1.
                    if (r.frames == 0 || r.rate == 0)
                        throw AnimRecipeError{where + ": \"Animation\" needs \"Frames\" and \"Rate\""};
                }
                else if (name == "Bone")
                {
                    AnimGenBone b;
                    for (const ConfigNode* k : block->Children())
                    {
                        const std::string key = k->GetNameText() ? k->GetNameText() : "";
                        float n[3];
                        if (key == "Name")
                            b.name = k->ToString().Text();
                        else if (key == "Parent")
                            b.parent = k->ToString().Text();
                        else if (key == "Position")
                        {
                            AnimRecipeNumbers(k, n, 3, 3, where, key);
                            b.position = Vector3(n[0], n[1], n[2]);
                        }
                        else if (key == "Rotation")
                            b.rotation = AnimRecipeRotation(k, where);
                        else
                            throw AnimRecipeError{where + ": unknown key \"" + Printable(key.c_str()) + "\""};
                    }
                    if (b.name.empty())
                        throw AnimRecipeError{where + ": a bone needs \"Name\""};
                    if (byName.count(b.name))
                        throw AnimRecipeError{where + ": a second bone \"" + Printable(b.name.c_str()) + "\""};
                    // Both sides are true for a first bone without a parent and both false for a
                    // later bone with one; the other two mixes are errors. This gives the recipe
                    // exactly one root, at index 0.
                    if (r.bones.empty() != b.parent.empty())
                        throw AnimRecipeError{where + (r.bones.empty() ? ": the first bone is the root, without \"Parent\""
                                                                       : ": a bone after the root needs \"Parent\"")};
                    if (!b.parent.empty())
                    {
                        // The bone's own name is not in the map yet, so a bone that names itself
                        // as parent is refused like an unknown name. With parents found only among
                        // earlier bones, the tree cannot hold a cycle, which the walks in
                        // AnimGenFile depend on.
                        auto it = byName.find(b.parent);
                        if (it == byName.end())
                            throw AnimRecipeError{where + ": \"Parent\" names no bone before it"};
                        b.parentIndex = int(it->second);
                        // The size of r.bones is the index this bone is about to get, so the child
                        // link and the map entry must both be made before the push_back below.
                        r.bones[it->second].children.push_back(int(r.bones.size()));
                    }
                    byName[b.name] = r.bones.size();
                    r.bones.push_back(b);
                }
                else if (name == "Key")
                {
                    PendingKey p;
                    p.where = where;
                    bool frame = false;
                    for (const ConfigNode* k : block->Children())
                    {
                        const std::string key = k->GetNameText() ? k->GetNameText() : "";
                        float n[3];
                        if (key == "Bone")
                            p.bone = k->ToString().Text();
                        else if (key == "Frame")
                        {
                            // 99999 is the last frame of the longest animation allowed. The check
                            // against this recipe's own count waits until after the loop, since
                            // "Animation" may come later.
                            p.key.frame = AnimRecipeWhole(k, where, key, 0, 99999);
                            frame = true;
                        }
                        else if (key == "Position")
                        {
                            AnimRecipeNumbers(k, n, 3, 3, where, key);
                            p.key.position = Vector3(n[0], n[1], n[2]);
                            p.key.hasPosition = true;
                        }
                        else if (key == "Rotation")
                            p.key.rotation = AnimRecipeRotation(k, where);
                        else
                            throw AnimRecipeError{where + ": unknown key \"" + Printable(key.c_str()) + "\""};
                    }
                    // Frame 0 is a valid frame, so a separate flag tells "Frame 0" from a missing
                    // "Frame".
                    if (p.bone.empty() || !frame)
                        throw AnimRecipeError{where + ": a key needs \"Bone\" and \"Frame\""};
                    keys.push_back(p);
                }
                else if (name == "Event")
                {
                    AnimGenEvent e;
                    bool frame = false;
                    for (const ConfigNode* k : block->Children())
                    {
                        const std::string key = k->GetNameText() ? k->GetNameText() : "";
                        float n = 0;
                        if (key == "Name")
                            e.name = k->ToString().Text();
                        else if (key == "Value")
                        {
                            AnimRecipeNumbers(k, &n, 1, 1, where, key);
                            if (n != std::floor(n) || std::fabs(n) > 2147483647.0f)
                                throw AnimRecipeError{where + ": \"Value\" is a whole number"};
                            e.value = int32_t(n);
                        }
                        else if (key == "Frame")
                        {
                            e.frame = AnimRecipeWhole(k, where, key, 0, 99999);
                            frame = true;
                        }
                        else
                            throw AnimRecipeError{where + ": unknown key \"" + Printable(key.c_str()) + "\""};
                    }
                    if (!frame)
                        throw AnimRecipeError{where + ": an event needs \"Frame\""};
                    r.events.push_back(e);
                }
                else
                    throw AnimRecipeError{where + ": unknown entry \"" + Printable(name.c_str()) + "\""};
            }
            if (!header)
                throw AnimRecipeError{std::string(path) + ": the recipe has no \"Animation\""};
            // AnimGenFile starts both of its tree walks at bone 0, so an empty list must stop
            // here.
            if (r.bones.empty())
                throw AnimRecipeError{std::string(path) + ": the recipe has no bones"};
            for (PendingKey& p : keys)
            {
                auto it = byName.find(p.bone);
                if (it == byName.end())
                    throw AnimRecipeError{p.where + ": \"Bone\" names no bone"};
                // Frames count from 0: with "Frames" 30 the last key may stand at 29.
                if (p.key.frame >= r.frames)
                    throw AnimRecipeError{p.where + ": \"Frame\" is not below the frame count"};
                AnimGenBone& b = r.bones[it->second];
                // Filled in here and not while parsing, because the bone may have been declared
                // after the key. From here on a key's position is complete and hasPosition is no
                // longer needed.
                if (!p.key.hasPosition)
                    p.key.position = b.position;
                b.keys.push_back(p.key);
            }
            // AnimGenPose expects ascending frames. The stable sort keeps keys on the same frame
            // in recipe order, which decides which of them is used on either side of that frame.
            for (AnimGenBone& b : r.bones)
                std::stable_sort(b.keys.begin(), b.keys.end(),
                                 [](const AnimGenKey& a, const AnimGenKey& c) { return a.frame < c.frame; });
            return r;
        }

        // The parent-relative pose of a bone at a frame: its keys, interpolated between them and held beyond them.
        void AnimGenPose(const AnimGenBone& b, uint32_t frame, Vector3& position, Quaternion& rotation)
        {
            if (b.keys.empty())
            {
                position = b.position;
                rotation = b.rotation;
                return;
            }
            // The loop leaves "before" at the last key passed that is not after the frame, and
            // "after" at the first key at or beyond it. With keys at 0, 5, 5 and 10, frame 3
            // blends toward the first key at 5 and frame 7 starts from the second, so a doubled
            // key makes a jump.
            const AnimGenKey* before = &b.keys.front();
            const AnimGenKey* after = &b.keys.back();
            for (const AnimGenKey& k : b.keys)
            {
                if (k.frame <= frame)
                    before = &k;
                if (k.frame >= frame)
                {
                    after = &k;
                    break;
                }
            }
            // Frames at or outside the ends of the key range use the end key on both sides, which
            // holds the pose there. A bone with a single key takes this path for every frame.
            if (frame <= b.keys.front().frame)
                before = after = &b.keys.front();
            if (frame >= b.keys.back().frame)
                before = after = &b.keys.back();
            // Keys at 10 and 20 give frame 13 a t of 0.3. When both sides are the same key, or
            // share a frame, the division would be 0 by 0, so t is set to 0. The unsigned
            // differences cannot wrap, as "before" is not after the frame by now.
            const float t = after->frame == before->frame ? 0.0f
                                                          : float(frame - before->frame) / float(after->frame - before->frame);
            position = before->position * (1.0f - t) + after->position * t;
            Quaternion q = Qov::AnimationModifier::Slerp(before->rotation, after->rotation, t);
            // Brings the blended rotation back to unit length, which the sign flip in AnimGenFile
            // needs in order to be the inverse turn. A zero quaternion has no direction to scale,
            // so the default replaces it.
            const float length = q.Length();
            rotation = length > 0.0f ? Quaternion(q.x / length, q.y / length, q.z / length, q.w / length) : Quaternion();
        }

        // The Hamilton product, so the order of the arguments matters: AnimGenFile passes the
        // parent first and the child second. Two quarter turns about z, each (0, 0, 0.7071,
        // 0.7071), give z = 0.5 + 0.5 and w = 0.5 - 0.5, that is (0, 0, 1, 0), a half turn.
        Quaternion AnimProduct(const Quaternion& p, const Quaternion& q)
        {
            const Vector3 a(p.x, p.y, p.z), b(q.x, q.y, q.z);
            const Vector3 v = b * p.w + a * q.w + a.Cross(b);
            return Quaternion(v.x, v.y, v.z, p.w * q.w - a.Dot(b));
        }

        // Appends to one growing buffer. A chunk is written as tag, size, version and content; its
        // size is known only at the end, so Open leaves a zero there and Close fills it in. Chunks
        // may nest if they are closed from the inside out.
        struct AnimWriter
        {
            std::vector<uint8_t> bytes;
            // Shifting puts the lowest byte first whatever the host's byte order: 0x01020304 is
            // written as 04 03 02 01.
            void Word(uint32_t v)
            {
                for (int i = 0; i < 4; ++i)
                    bytes.push_back(uint8_t(v >> (8 * i)));
            }
            void Float(float f)
            {
                // The bits are copied through memcpy, since reading a float through an integer
                // pointer is undefined in C++.
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                Word(bits);
            }
            void Tag(const char* tag)
            {
                for (int i = 0; i < 4; ++i)
                    bytes.push_back(uint8_t(tag[i]));
            }
            // Returns the offset of the size word, to be handed to Close. It is an offset and not
            // a pointer because later writes may move the buffer.
            size_t Open(const char* tag, uint32_t version)
            {
                Tag(tag);
                Word(0);
                const size_t at = bytes.size() - 4;
                Word(version);
                return at;
            }
            void Close(size_t at)
            {
                // Counts the bytes after the size word, so the version word is included but the
                // tag and the size itself are not. A frame chunk for two bones holds 4 bytes of
                // version, 4 of frame number and 2 * 28 of keys, so its size is 64.
                const uint32_t n = uint32_t(bytes.size() - at - 4);
                std::memcpy(&bytes[at], &n, 4);
            }
            void String(const std::string& s) { Qov::WriteChunkString(bytes, s.c_str()); }
        };

        // Lays out one outer form that holds INFO, EVNT, SKEL and then one FRAM for each frame.
        // The requested version is written into INFO alone and decides how the keys are stored;
        // the other chunks carry 100 whatever it is.
        std::vector<uint8_t> AnimGenFile(const AnimGenRecipe& r, uint32_t version)
        {
            // The file's bone order: the tree in pre-order, children in recipe order.
            std::vector<int> order;
            // Children are pushed last to first, so that the first child is popped first. If bones
            // 1 and 2 hang from 0, and 3 hangs from 1, the order comes out as 0, 1, 3, 2, which
            // differs from the recipe's.
            std::vector<int> stack{0};
            while (!stack.empty())
            {
                const int b = stack.back();
                stack.pop_back();
                order.push_back(b);
                const std::vector<int>& children = r.bones[size_t(b)].children;
                for (auto it = children.rbegin(); it != children.rend(); ++it)
                    stack.push_back(*it);
            }
            AnimWriter w;
            w.Tag("QIRF");
            // The outer form has no version word, so its size word is placed by hand and not
            // through Open. Close works on it all the same, and the size then covers the "ANIM"
            // tag and the chunks that follow.
            w.Word(0);
            const size_t form = w.bytes.size() - 4;
            w.Tag("ANIM");
            size_t at = w.Open("INFO", version);
            w.String(r.source);
            w.Word(r.frames);
            w.Word(r.rate);
            w.Float(r.scale);
            w.Close(at);
            at = w.Open("EVNT", 100);
            w.Word(uint32_t(r.events.size()));
            for (const AnimGenEvent& e : r.events)
            {
                w.Word(e.frame);
                w.Word(uint32_t(e.value));
                w.String(e.name);
            }
            w.Close(at);
            at = w.Open("SKEL", 100);
            // A local struct lets Bone call itself. It visits the tree in the same pre-order as
            // the list above; the frame chunks hold no names or indexes for their keys, so the two
            // orders must stay alike for keys and bones to match.
            struct Writer
            {
                AnimWriter& w;
                const AnimGenRecipe& r;
                void Bone(int b)
                {
                    const size_t mark = w.Open("BONE", 100);
                    const AnimGenBone& bone = r.bones[size_t(b)];
                    w.String(bone.name);
                    w.Word(uint32_t(bone.children.size()));
                    // The children are written before this bone's chunk is closed, so they lie
                    // inside it and count toward its size.
                    for (int child : bone.children)
                        Bone(child);
                    w.Close(mark);
                }
            } skeleton{w, r};
            skeleton.Bone(0);
            w.Close(at);
            // Two separate choices make up a version. 1 and 100 have model-space keys in stored
            // form, 20 has parent-relative keys in stored form, and 50 and 101 have
            // parent-relative keys written just as they were posed.
            const bool modelSpace = version == 1 || version == 100;
            const bool stored = version == 1 || version == 20 || version == 100;
            for (uint32_t f = 0; f < r.frames; ++f)
            {
                at = w.Open("FRAM", 100);
                w.Word(f);
                // Both arrays are indexed by recipe index, like r.bones; only the visiting and
                // writing order follows the tree.
                std::vector<Vector3> positions(r.bones.size());
                std::vector<Quaternion> rotations(r.bones.size());
                for (int b : order)
                {
                    AnimGenPose(r.bones[size_t(b)], f, positions[size_t(b)], rotations[size_t(b)]);
                    const int parent = r.bones[size_t(b)].parentIndex;
                    if (modelSpace && parent >= 0)
                    {
                        // The parent comes first in pre-order, so it already holds its model-space key.
                        const Quaternion& pq = rotations[size_t(parent)];
                        // The child's offset is turned by the parent and added to the parent's
                        // position. With an unturned parent at (1, 0, 0), an offset of (0, 2, 0)
                        // becomes (1, 2, 0).
                        positions[size_t(b)] = positions[size_t(parent)] + pq.Rotate(positions[size_t(b)]);
                        rotations[size_t(b)] = AnimProduct(pq, rotations[size_t(b)]);
                    }
                }
                for (int b : order)
                {
                    Vector3 p = positions[size_t(b)];
                    Quaternion q = rotations[size_t(b)];
                    if (stored)
                    {
                        // Divides out the scale that INFO records: with scale 2, a position of 10
                        // is written as 5. The changes are made to copies, so the posed arrays
                        // keep their values.
                        p = p * (1.0f / r.scale);
                        // Negating x, y and z gives the conjugate, which for a unit quaternion is
                        // the opposite turn.
                        q = Quaternion(-q.x, -q.y, -q.z, q.w);
                    }
                    w.Float(p.x);
                    w.Float(p.y);
                    w.Float(p.z);
                    w.Float(q.x);
                    w.Float(q.y);
                    w.Float(q.z);
                    w.Float(q.w);
                }
                w.Close(at);
            }
            w.Close(form);
            return w.bytes;
        }

        // Returns 2 for a bad command line and 1 for a bad recipe, and otherwise whatever saving
        // returns. The file is built in memory first, so a faulty recipe leaves the output path
        // untouched.
        int AnimGen(int argc, char** argv)
        {
            if (argc != 4 && !(argc == 6 && !std::strcmp(argv[4], "--version")))
            {
                std::fprintf(stderr, "usage: qovtool anim gen RECIPE OUT.kin [--version 101|100|50|20|1]\n");
                return 2;
            }
            uint32_t version = 101;
            if (argc == 6)
            {
                const std::string v = argv[5];
                // The text is compared with the allowed versions before it is converted, so
                // std::stoul below only meets digits and cannot throw.
                if (v != "101" && v != "100" && v != "50" && v != "20" && v != "1")
                {
                    std::fprintf(stderr, "qovtool: anim gen: --version is 101, 100, 50, 20 or 1\n");
                    return 2;
                }
                version = uint32_t(std::stoul(v));
            }
            std::vector<uint8_t> bytes;
            try
            {
                bytes = AnimGenFile(ReadAnimRecipe(argv[2]), version);
            }
            catch (const AnimRecipeError& e)
            {
                std::fprintf(stderr, "qovtool: %s\n", Printable(e.text.c_str()).c_str());
                return 1;
            }
            return SaveWholeOrFail(argv[3], bytes);
        }

        // Six significant digits, so 3.14159265 prints as 3.14159. The result is returned as a
        // string, which lets one printf call use several of them: the temporaries last until the
        // call is over.
        std::string AnimNumber(float f)
        {
            char text[32];
            std::snprintf(text, sizeof text, "%.6g", double(f));
            return text;
        }

        // Prints what the engine's reader made of the file, not the raw bytes, so the keys are
        // shown in the form the loaded animation holds them.
        int AnimInfo(const char* path, bool keys)
        {
            std::unique_ptr<Qov::AnimationModifier> owned;
            std::string why;
            if (!ReadAnimation(path, owned, why))
                return Fail(path, why.c_str());
            Qov::AnimationModifier* animation = owned.get();
            std::printf("name %s\n", Printable(animation->GetName().Text()).c_str());
            std::printf("frames %u\nrate %s\nlength %s\ntravel %s\n", animation->GetFrameCount(),
                        AnimNumber(animation->GetFrameRate()).c_str(), AnimNumber(animation->GetLength()).c_str(),
                        AnimNumber(animation->GetRootTravel()).c_str());
            for (const Qov::AnimationEvent& e : animation->GetEvents())
                std::printf("event %s %d %u\n", Printable(e.name.Text()).c_str(), e.value, e.frame);
            const Qov::AnimationBoneList* bones = animation->GetBones();
            // One line for a bone and its parent, with "-" in place of the parent's name for a
            // bone that has none.
            for (const auto& b : bones->bones)
                std::printf("bone %s %s\n", Printable(b->name.Text()).c_str(),
                            b->parent ? Printable(b->parent->name.Text()).c_str() : "-");
            if (keys)
                for (const auto& b : bones->bones)
                    for (size_t f = 0; f < b->keys.size(); ++f)
                    {
                        const Qov::AnimationKey& k = b->keys[f];
                        std::printf("key %s %zu %s %s %s %s %s %s %s\n", Printable(b->name.Text()).c_str(), f,
                                    AnimNumber(k.position.x).c_str(), AnimNumber(k.position.y).c_str(),
                                    AnimNumber(k.position.z).c_str(), AnimNumber(k.rotation.x).c_str(),
                                    AnimNumber(k.rotation.y).c_str(), AnimNumber(k.rotation.z).c_str(),
                                    AnimNumber(k.rotation.w).c_str());
                    }
            return 0;
        }
    }

    // Here argv[1] is the subcommand. "gen" and "pose" check their own arguments and print their
    // own usage, while the count for "info" is checked here, so a malformed "info" ends at the
    // general usage text and returns 2.
    int CmdAnim(int argc, char** argv)
    {
        if (argc >= 2 && !std::strcmp(argv[1], "gen"))
            return AnimGen(argc, argv);
        if ((argc == 3 || (argc == 4 && !std::strcmp(argv[3], "--keys"))) && !std::strcmp(argv[1], "info"))
            return AnimInfo(argv[2], argc == 4);
        if (argc >= 2 && !std::strcmp(argv[1], "pose"))
            return AnimPose(argc, argv);
        std::fprintf(stderr, "usage: qovtool anim gen RECIPE OUT.kin [--version V] | anim info FILE [--keys] | "
                             "anim pose MESH ANIM [--time T] [--step DT] [--flags F] [--speed S]\n");
        return 2;
    }
}
