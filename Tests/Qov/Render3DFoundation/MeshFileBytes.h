/*
 * Turns a plain description of a mesh into the bytes of a chunk file. A test fills in a Mesh,
 * often starting from Quad, changes what it wants to try, and passes it to Write, which walks the
 * description once and appends to a Bytes buffer. Chunks nest: Open leaves room for a length and
 * Close fills it in, so an inner chunk must be closed before the one around it. Nothing is checked
 * for consistency, which is what lets tests produce files that a loader has to refuse.
 */
#pragma once
// Builds "IDXM" mesh files byte by byte, so tests can write every version and every kind of damage.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace MeshTest
{
    class Bytes
    {
    public:
        std::vector<uint8_t> data;

        // Lowest byte first: 0x11223344 becomes 44 33 22 11.
        void Word(uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                data.push_back(uint8_t(v >> (8 * i)));
        }
        void Float(float f)
        {
            // The bits are copied, not converted, so the value comes out exactly, lowest byte
            // first like any other word.
            uint32_t v;
            std::memcpy(&v, &f, 4);
            Word(v);
        }
        void Half(uint16_t v)
        {
            data.push_back(uint8_t(v));
            data.push_back(uint8_t(v >> 8));
        }
        void Tag(const char* t)
        {
            for (int i = 0; i < 4; ++i)
                data.push_back(uint8_t(t[i]));
        }
        void String(const std::string& s)
        {
            if (s.empty())
            {
                Word(0xFFFFFFFFu);
                return;
            }
            // Rounds up to a multiple of 4: 5 becomes 8 and 4 stays 4, in which case no zero byte
            // follows the text. The length word holds the rounded size.
            const size_t padded = (s.size() + 3) & ~size_t(3);
            Word(uint32_t(padded));
            for (char c : s)
                data.push_back(uint8_t(c));
            data.resize(data.size() + padded - s.size(), 0);
        }
        // Returns the offset of the length word, not a pointer, because the buffer may move in
        // memory as it grows.
        size_t Open(const char* tag)
        {
            Tag(tag);
            const size_t at = data.size();
            Word(0);
            return at;
        }
        void Close(size_t at)
        {
            // Counts what follows the length word. The 4 leaves out the word itself, and the tag
            // before it is not counted either.
            const uint32_t n = uint32_t(data.size() - at - 4);
            std::memcpy(&data[at], &n, 4);
        }
    };

    // The fields are written as given, even if they contradict each other. Which of them reach the
    // file depends on geomVersion: the weights need 102, the texture sets 103 and the colours 104.
    struct Chunk
    {
        std::string material = "grey.notex";
        uint32_t geomVersion = 104;
        uint32_t flags = 4;
        std::vector<float> positions;   // 3 per vertex
        std::vector<uint16_t> indices;
        uint32_t triangles = 0;         // 0: indices / 3
        uint32_t textureSets = 1;
        uint32_t weights = 0;
        uint32_t faceNormals = 0;       // R
        // May be shorter than the vertex list; the remaining vertices get 0xFF336699.
        std::vector<uint32_t> colours;  // per vertex, version 104
        std::vector<uint32_t> neighbours;
        // Kept apart from the list itself, so that a list that is too short, or empty, can be
        // written too.
        bool writeNeighbours = false;
    };

    struct Bone
    {
        std::string name, parent;
        float position[3] = {0, 0, 0};
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> lists = {}; // chunk, vertices (weight 1)
    };

    struct Attachment
    {
        std::string name;
        float position[3] = {0, 0, 0};
    };

    struct Mesh
    {
        uint32_t infoVersion = 102;
        // Written for "INFO" versions above 101.
        uint32_t maxWeights = 0, palette = 0;
        std::vector<Chunk> chunks;
        std::vector<Bone> bones;
        std::vector<Attachment> attachments;
        bool attachmentsFirst = false;
    };

    // A unit quad in the XY plane at height z, two triangles.
    inline Chunk Quad(float z = 0, const std::string& material = "grey.notex")
    {
        Chunk c;
        c.material = material;
        c.positions = {0, 0, z, 1, 0, z, 1, 1, z, 0, 1, z};
        // Both triangles run counter-clockwise seen from +z, in keeping with the normal (0, 0, 1)
        // that Write gives each vertex.
        c.indices = {0, 1, 2, 0, 2, 3};
        return c;
    }

    inline void WriteBones(Bytes& b, const Mesh& m)
    {
        const size_t at = b.Open("INFL");
        b.Word(100);
        b.Word(uint32_t(m.bones.size()));
        for (const Bone& bone : m.bones)
        {
            b.String(bone.name);
            b.String(bone.parent);
            for (float f : bone.position)
                b.Float(f);
            // True for i = 0, 4 and 8, the diagonal of a 3 by 3 matrix, so bones are written
            // unrotated. The position comes before the matrix here but after it in an attachment.
            for (int i = 0; i < 9; ++i)
                b.Float(i % 4 == 0 ? 1.0f : 0.0f);
            b.Word(uint32_t(bone.lists.size()));
            for (const auto& list : bone.lists)
            {
                b.Word(list.first);
                b.Word(uint32_t(list.second.size()));
                for (uint32_t v : list.second)
                {
                    b.Word(v);
                    // The full weight, followed by three zero floats, makes five words for each
                    // vertex in the list.
                    b.Float(1.0f);
                    b.Float(0);
                    b.Float(0);
                    b.Float(0);
                }
            }
        }
        b.Close(at);
    }

    inline void WriteAttachments(Bytes& b, const Mesh& m)
    {
        const size_t at = b.Open("ATCH");
        b.Word(100);
        b.Word(uint32_t(m.attachments.size()));
        for (const Attachment& a : m.attachments)
        {
            b.String(a.name);
            for (int i = 0; i < 9; ++i)
                b.Float(i % 4 == 0 ? 1.0f : 0.0f);
            for (float f : a.position)
                b.Float(f);
        }
        b.Close(at);
    }

    inline std::vector<uint8_t> Write(const Mesh& m)
    {
        Bytes b;
        // Stays open until the end, so its length takes in the "IDXM" tag and the chunks that
        // follow.
        const size_t form = b.Open("QIRF");
        b.Tag("IDXM");
        size_t at = b.Open("INFO");
        b.Word(m.infoVersion);
        for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f})
            b.Float(f);
        b.Word(uint32_t(m.chunks.size()));
        if (m.infoVersion > 101)
        {
            b.Word(m.maxWeights);
            b.Word(m.palette);
        }
        // These words belong to version 103 alone; version 104, used to provoke a refusal, gets
        // the same layout as 102.
        if (m.infoVersion == 103)
            for (int i = 0; i < 5; ++i)
                b.Word(0);
        b.Close(at);
        for (size_t k = 0; k < m.chunks.size(); ++k)
        {
            const Chunk& c = m.chunks[k];
            const size_t chunk = b.Open("CHNK");
            b.Word(100);
            b.Word(uint32_t(k));
            at = b.Open("MATL");
            b.Word(102);
            b.String(c.material);
            b.Word(1);
            b.String("season");
            b.String("winter");
            b.Word(0);
            b.Float(1.0f);
            for (int i = 0; i < 12; ++i)
                b.Float(0.5f);
            b.Float(8.0f);
            b.Word(0);
            b.Close(at);
            at = b.Open("GEOM");
            const uint32_t V = uint32_t(c.positions.size() / 3);
            // A count set by the test wins over the one derived from the indices. The index count
            // written below still comes from the list, so the two can be made to disagree.
            const uint32_t F = c.triangles ? c.triangles : uint32_t(c.indices.size() / 3);
            b.Word(c.geomVersion);
            b.Word(c.flags);
            b.Word(0);
            b.Word(V);
            b.Word(F);
            b.Word(uint32_t(c.indices.size()));
            b.Word(c.faceNormals);
            if (c.geomVersion >= 103)
                b.Word(c.textureSets);
            if (c.geomVersion >= 102)
                b.Word(c.weights);
            // Before version 103 the file has no field for the number of sets, so exactly one is
            // written whatever the chunk asks for.
            const uint32_t T = c.geomVersion >= 103 ? c.textureSets : 1;
            for (uint32_t v = 0; v < V; ++v)
            {
                for (int i = 0; i < 3; ++i)
                    b.Float(c.positions[3 * v + i]);
                for (uint32_t t = 0; t < T; ++t)
                {
                    // The set's number is added to u, so sets differ: at x = 1 the first has 0.5
                    // and the second 1.5.
                    b.Float(c.positions[3 * v] * 0.5f + float(t));
                    b.Float(c.positions[3 * v + 1] * 0.5f);
                }
            }
            for (uint16_t i : c.indices)
                b.Half(i);
            for (uint32_t v = 0; v < V; ++v)
            {
                b.Float(0);
                b.Float(0);
                b.Float(1);
            }
            if (c.geomVersion >= 104)
                for (uint32_t v = 0; v < V; ++v)
                    b.Word(v < c.colours.size() ? c.colours[v] : 0xFF336699u);
            for (uint32_t r = 0; r < c.faceNormals; ++r)
            {
                b.Float(0);
                b.Float(0);
                b.Float(1);
            }
            b.Close(at);
            if (c.writeNeighbours)
            {
                at = b.Open("NINF");
                b.Word(100);
                for (uint32_t w : c.neighbours)
                    b.Word(w);
                b.Close(at);
            }
            b.Close(chunk);
        }
        // This condition and the one after the bones exclude each other, so attachments are
        // written at most once. Without bones the flag makes no difference to the bytes.
        if (m.attachmentsFirst && !m.attachments.empty())
            WriteAttachments(b, m);
        if (!m.bones.empty())
            WriteBones(b, m);
        if (!m.attachmentsFirst && !m.attachments.empty())
            WriteAttachments(b, m);
        b.Close(form);
        return b.data;
    }
}
