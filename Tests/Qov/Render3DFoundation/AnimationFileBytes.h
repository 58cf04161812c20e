#pragma once
// Builds "ANIM" animation files byte by byte, so tests can write every version, any frame order and damage.
#include "MeshFileBytes.h"

#include <array>
#include <string>
#include <vector>

namespace AnimTest
{
    using Key = std::array<float, 7>; // position, then rotation x, y, z, w, as stored

    struct Bone
    {
        std::string name;
        int parent = -1; // bones are listed in pre-order; children follow their parent in order
    };

    struct Event
    {
        uint32_t frame = 0;
        uint32_t value = 0;
        std::string name;
    };

    struct File
    {
        uint32_t version = 101;
        uint32_t frames = 2, rate = 10;
        float scale = 1.0f;
        std::vector<Event> events;
        std::vector<Bone> bones = {{"b.root", -1}};
        std::vector<uint32_t> frameOrder;      // the FRAM chunks' frame indices; empty: 0, 1, 2 ...
        std::vector<std::vector<Key>> keys;    // per FRAM chunk, one key per bone; missing: identity at 0
        uint32_t boneVersion = 100;
    };

    inline void WriteBone(MeshTest::Bytes& b, const File& f, int index)
    {
        const size_t at = b.Open("BONE");
        b.Word(f.boneVersion);
        b.String(f.bones[size_t(index)].name);
        uint32_t children = 0;
        for (const Bone& other : f.bones)
            children += other.parent == index ? 1 : 0;
        b.Word(children);
        for (size_t i = 0; i < f.bones.size(); ++i)
            if (f.bones[i].parent == index)
                WriteBone(b, f, int(i));
        b.Close(at);
    }

    inline std::vector<uint8_t> Write(const File& f)
    {
        MeshTest::Bytes b;
        const size_t form = b.Open("QIRF");
        b.Tag("ANIM");
        size_t at = b.Open("INFO");
        b.Word(f.version);
        b.String("source");
        b.Word(f.frames);
        b.Word(f.rate);
        b.Float(f.scale);
        b.Close(at);
        at = b.Open("EVNT");
        b.Word(100);
        b.Word(uint32_t(f.events.size()));
        for (const Event& e : f.events)
        {
            b.Word(e.frame);
            b.Word(e.value);
            b.String(e.name);
        }
        b.Close(at);
        at = b.Open("SKEL");
        b.Word(100);
        WriteBone(b, f, 0);
        b.Close(at);
        std::vector<uint32_t> order = f.frameOrder;
        if (order.empty())
            for (uint32_t i = 0; i < f.frames; ++i)
                order.push_back(i);
        for (size_t c = 0; c < order.size(); ++c)
        {
            at = b.Open("FRAM");
            b.Word(100);
            b.Word(order[c]);
            for (size_t bone = 0; bone < f.bones.size(); ++bone)
            {
                Key k = {0, 0, 0, 0, 0, 0, 1};
                if (c < f.keys.size() && bone < f.keys[c].size())
                    k = f.keys[c][bone];
                for (float x : k)
                    b.Float(x);
            }
            b.Close(at);
        }
        b.Close(form);
        return b.data;
    }
}
