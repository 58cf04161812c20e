/*
 * Turns a plain description of a mesh into nested tagged chunks in one byte buffer. Write opens
 * each chunk, appends its fields in reading order and closes it with the offset that Open
 * returned, handing the same buffer to WriteMaterial and WriteGeometry for the inner parts. Counts
 * come from the vectors, but versions, indices and flags go out as set, without checks. A test
 * therefore damages a file by changing one field of File before calling Write.
 */
#pragma once
// Builds "LODM" level-of-detail files byte by byte, so tests can write every version and every kind of damage.
#include "MeshFileBytes.h"

namespace LodTest
{
    struct Reference
    {
        uint32_t level = 0;
        std::string name;
        bool animated = false;
    };

    // One bone's entries for a level: chunk index and the vertices it moves (weight 0.5, vector 1, 2, 3).
    using BoneEntries = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;

    struct Level
    {
        // A negative threshold marks a level outside the size selection; such a level needs a
        // Reference that names it.
        float threshold = -1.0f;
        std::vector<MeshTest::Chunk> chunks;
        std::vector<uint32_t> materials; // index into the table, one per chunk
        std::vector<uint32_t> chunkIndices; // as written; empty: 0, 1, 2 ...
        std::vector<BoneEntries> bones;      // one per bone of the file (written when the file has bones)
        uint32_t maxWeights = 0, palette = 0;
    };

    struct File
    {
        uint32_t infoVersion = 100;
        uint32_t bontVersion = 100;
        uint32_t calcPoint = 0;
        float offset = 0, multiplier = 1, cutOff = 0;
        std::vector<std::string> materials{"grey.notex"};
        std::vector<Reference> references;
        std::vector<std::pair<std::string, std::string>> bones; // name, parent
        std::vector<MeshTest::Attachment> attachments;
        std::vector<Level> levels;
        // Adds a zero word at the end of "INFO", inside the chunk, so that bytes remain after the
        // last known field.
        bool extraInfoWord = false;
    };

    inline void WriteMaterial(MeshTest::Bytes& b, const std::string& name)
    {
        const size_t at = b.Open("MATL");
        b.Word(102);
        b.String(name);
        b.Word(0);
        b.Word(0);
        b.Float(1.0f);
        for (int i = 0; i < 12; ++i)
            b.Float(0.5f);
        b.Float(8.0f);
        b.Word(0);
        b.Close(at);
    }

    inline void WriteGeometry(MeshTest::Bytes& b, const MeshTest::Chunk& c)
    {
        const size_t at = b.Open("GEOM");
        const uint32_t V = uint32_t(c.positions.size() / 3);
        // Zero means "derive it": a quad's 6 indices give 2 triangles. Any other value is written
        // as it stands, so the count can contradict the indices.
        const uint32_t F = c.triangles ? c.triangles : uint32_t(c.indices.size() / 3);
        b.Word(c.geomVersion);
        b.Word(c.flags);
        b.Word(0);
        b.Word(V);
        b.Word(F);
        b.Word(uint32_t(c.indices.size()));
        b.Word(c.faceNormals);
        // Versions below 102 leave the word out altogether; writing a zero instead would shift
        // everything after it.
        if (c.geomVersion >= 102)
            b.Word(c.weights);
        for (uint32_t v = 0; v < V; ++v)
        {
            for (int k = 0; k < 3; ++k)
                b.Float(c.positions[3 * v + k]);
            b.Float(0.25f * float(v));
            b.Float(0.5f);
        }
        for (uint16_t i : c.indices)
            b.Half(i);
        // The indices come before these triples, one (0, 0, 1) per vertex; the face normals follow
        // in the same form.
        for (uint32_t v = 0; v < V; ++v)
        {
            b.Float(0);
            b.Float(0);
            b.Float(1);
        }
        for (uint32_t r = 0; r < c.faceNormals; ++r)
        {
            b.Float(0);
            b.Float(0);
            b.Float(1);
        }
        b.Close(at);
        // "NINF" is opened after "GEOM" is closed, so it is a sibling within "LCHK" and not a
        // child of the geometry.
        if (c.writeNeighbours)
        {
            const size_t n = b.Open("NINF");
            b.Word(100);
            for (uint32_t w : c.neighbours)
                b.Word(w);
            b.Close(n);
        }
    }

    inline std::vector<uint8_t> Write(const File& f)
    {
        MeshTest::Bytes b;
        const size_t form = b.Open("QIRF");
        b.Tag("LODM");
        // This variable is reused for each inner chunk in turn, so one must be closed before the
        // next is opened. The chunks that enclose others keep offsets of their own.
        size_t at = b.Open("INFO");
        b.Word(f.infoVersion);
        for (float v : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f})
            b.Float(v);
        b.Word(uint32_t(f.levels.size()));
        b.Word(f.calcPoint);
        b.Float(f.offset);
        b.Float(f.multiplier);
        b.Float(f.cutOff);
        b.Word(uint32_t(f.references.size()));
        for (const Reference& r : f.references)
        {
            b.Word(r.level);
            b.String(r.name);
            // The flag is one byte, not a word.
            b.data.push_back(r.animated ? 1 : 0);
        }
        if (f.extraInfoWord)
            b.Word(0);
        b.Close(at);

        at = b.Open("MATT");
        b.Word(100);
        b.Word(uint32_t(f.materials.size()));
        for (const std::string& m : f.materials)
            WriteMaterial(b, m);
        b.Close(at);

        if (!f.bones.empty())
        {
            at = b.Open("BONT");
            b.Word(f.bontVersion);
            b.Word(uint32_t(f.bones.size()));
            for (const auto& bone : f.bones)
            {
                b.String(bone.first);
                b.String(bone.second);
                // Each bone rests at (0, 1, 2) in its parent, followed by an identity matrix: i %
                // 4 is 0 at entries 0, 4 and 8, the diagonal. Attachments write the matrix first
                // and the position after it.
                for (int i = 0; i < 3; ++i)
                    b.Float(float(i));
                for (int i = 0; i < 9; ++i)
                    b.Float(i % 4 == 0 ? 1.0f : 0.0f);
            }
            b.Close(at);
        }
        if (!f.attachments.empty())
        {
            at = b.Open("ATCH");
            b.Word(100);
            b.Word(uint32_t(f.attachments.size()));
            for (const MeshTest::Attachment& a : f.attachments)
            {
                b.String(a.name);
                for (int i = 0; i < 9; ++i)
                    b.Float(i % 4 == 0 ? 1.0f : 0.0f);
                for (float v : a.position)
                    b.Float(v);
            }
            b.Close(at);
        }
        for (const Level& level : f.levels)
        {
            const size_t mesh = b.Open("MESH");
            b.Word(100);
            b.Word(uint32_t(level.chunks.size()));
            b.Word(level.maxWeights);
            b.Word(level.palette);
            b.Float(level.threshold);
            // Depends on the file's bones, not the level's: a level without influences still
            // writes "LODB", with a zero count for each bone.
            if (!f.bones.empty())
            {
                at = b.Open("LODB");
                b.Word(100);
                for (size_t bone = 0; bone < f.bones.size(); ++bone)
                {
                    const BoneEntries none;
                    // Bones beyond the level's list get the empty entry, so the number of records
                    // matches the bone table. Both operands are const lvalues, so nothing is
                    // copied.
                    const BoneEntries& entries = bone < level.bones.size() ? level.bones[bone] : none;
                    b.Word(uint32_t(entries.size()));
                    for (const auto& e : entries)
                    {
                        b.Word(e.first);
                        b.Word(uint32_t(e.second.size()));
                        for (uint32_t v : e.second)
                        {
                            b.Word(v);
                            b.Float(0.5f);
                            b.Float(1);
                            b.Float(2);
                            b.Float(3);
                        }
                    }
                }
                b.Close(at);
            }
            for (size_t k = 0; k < level.chunks.size(); ++k)
            {
                const size_t chunk = b.Open("LCHK");
                b.Word(100);
                b.Word(k < level.chunkIndices.size() ? level.chunkIndices[k] : uint32_t(k));
                // Chunks without an entry fall back to material 0.
                b.Word(k < level.materials.size() ? level.materials[k] : 0);
                WriteGeometry(b, level.chunks[k]);
                b.Close(chunk);
            }
            b.Close(mesh);
        }
        b.Close(form);
        return b.data;
    }

    // A quad whose corners span `size` in x and y, at height z.
    inline MeshTest::Chunk Square(float size, float z = 0)
    {
        MeshTest::Chunk c = MeshTest::Quad(z);
        // Steps over whole xyz triples and scales the first two, so z stays the height that was
        // passed in.
        for (size_t i = 0; i < c.positions.size(); i += 3)
        {
            c.positions[i] *= size;
            c.positions[i + 1] *= size;
        }
        return c;
    }
}
