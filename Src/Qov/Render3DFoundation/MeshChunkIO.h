#pragma once
// The byte-level pieces shared by the mesh file readers and writers ("IDXM" and "LODM"): the primitive kinds of a
// "GEOM" flags word, a little-endian writer that patches chunk lengths, and the bounded chunk cursor.
#include "Qov/Render3DFoundation/ChunkString.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Qov
{
    // Flags bits 0-4 of a "GEOM" and the kind CreateChunk takes.
    inline int32_t MeshPrimitiveKind(uint32_t bits)
    {
        switch (bits)
        {
        case 4: return 0;
        case 8: return 1;
        case 16: return 2;
        case 1: return 3;
        case 2: return 4;
        case 0: return 5;
        default: return -1;
        }
    }

    // Whether a vertex record's position (three floats at its start) is finite, and the fault when it is not.
    inline bool IsFinitePosition(const uint8_t* record)
    {
        float xyz[3];
        std::memcpy(xyz, record, 12);
        return std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]);
    }
    inline std::string NonFinitePositionFault(uint32_t vertex, uint32_t chunk)
    {
        return "vertex " + std::to_string(vertex) + " of chunk " + std::to_string(chunk) +
               " has a position that is not a finite number";
    }

    inline bool IsMeshTag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

    // Little-endian output for the writer, with length words patched when a chunk ends.
    class MeshBytesOut
    {
    public:
        explicit MeshBytesOut(std::vector<uint8_t>& out) : m_out(out) {}
        void Word(uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                m_out.push_back(uint8_t(v >> (8 * i)));
        }
        void Float(float f)
        {
            uint32_t v;
            std::memcpy(&v, &f, 4);
            Word(v);
        }
        void Floats(const float* f, int n)
        {
            for (int i = 0; i < n; ++i)
                Float(f[i]);
        }
        void Half(uint16_t v)
        {
            m_out.push_back(uint8_t(v));
            m_out.push_back(uint8_t(v >> 8));
        }
        void Tag(const char* tag)
        {
            for (int i = 0; i < 4; ++i)
                m_out.push_back(uint8_t(tag[i]));
        }
        void String(const char* text) { WriteChunkString(m_out, text); }
        size_t Placeholder()
        {
            const size_t at = m_out.size();
            Word(0);
            return at;
        }
        void Patch(size_t at)
        {
            const uint32_t length = uint32_t(m_out.size() - at - 4);
            for (int i = 0; i < 4; ++i)
                m_out[at + i] = uint8_t(length >> (8 * i));
        }

    private:
        std::vector<uint8_t>& m_out;
    };

    // A cursor over the file's bytes that never passes the end of the innermost chunk it is in.
    class IndexedMeshDefinition::Reader
    {
    public:
        Reader(IndexedMeshDefinition& mesh, const uint8_t* begin, const uint8_t* end)
            : m_mesh(mesh), m_begin(begin), m_at(begin), m_limit(end)
        {
        }

        uint64_t Left() const { return uint64_t(m_limit - m_at); }
        size_t Offset() const { return size_t(m_at - m_begin); }
        const uint8_t* At() const { return m_at; }
        const uint8_t* Limit() const { return m_limit; }

        int Fail(int code, const char* what)
        {
            char line[160];
            std::snprintf(line, sizeof line, "%s at byte %zu", what, Offset());
            m_mesh.m_fault = line;
            return code;
        }
        bool Word(uint32_t& v)
        {
            if (Left() < 4)
                return false;
            v = uint32_t(m_at[0]) | uint32_t(m_at[1]) << 8 | uint32_t(m_at[2]) << 16 | uint32_t(m_at[3]) << 24;
            m_at += 4;
            return true;
        }
        bool Floats(float* out, int n)
        {
            if (Left() < uint64_t(n) * 4)
                return false;
            std::memcpy(out, m_at, size_t(n) * 4);
            m_at += size_t(n) * 4;
            return true;
        }
        bool Skip(uint64_t n)
        {
            if (Left() < n)
                return false;
            m_at += n;
            return true;
        }
        bool String(std::string& out) { return ReadChunkString(m_at, m_limit, out); }
        bool PeekTag(const char* tag) const { return Left() >= 4 && IsMeshTag(m_at, tag); }

        // Tag, length and version of a chunk; the chunk's end becomes the limit until LeaveChunk.
        int EnterChunk(const char* tag, uint32_t lowest, uint32_t highest, uint32_t& version, const uint8_t*& outer)
        {
            uint32_t length = 0;
            if (!PeekTag(tag))
                return Fail(kMeshFileFormatError, (std::string("expected \"") + tag + "\"").c_str());
            m_at += 4;
            if (!Word(length))
                return Fail(kMeshFileFormatError, "chunk length cut short");
            if (uint64_t(length) > Left())
                return Fail(kMeshFileFormatError, (std::string("\"") + tag + "\" longer than its container").c_str());
            outer = m_limit;
            m_limit = m_at + length;
            if (!Word(version))
                return Fail(kMeshFileFormatError, "chunk version cut short");
            if (version < lowest || version > highest)
                return Fail(kMeshFileVersionError, (std::string("\"") + tag + "\" version " +
                                                    std::to_string(version)).c_str());
            return kMeshOk;
        }
        void LeaveChunk(const uint8_t* outer)
        {
            m_at = m_limit;
            m_limit = outer;
        }

    private:
        IndexedMeshDefinition& m_mesh;
        const uint8_t* m_begin;
        const uint8_t* m_at;
        const uint8_t* m_limit;
    };
}
