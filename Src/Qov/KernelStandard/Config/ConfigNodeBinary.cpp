/*
 * Reads and writes a configuration tree as nested binary records, with or without the four header
 * bytes in front. Writing walks the tree through WriteRecord into a ConfigWriter, whose Finish
 * reports the outcome. Reading takes the rest of the file into memory, lets a ConfigBinaryReader
 * build the tree recursively from those bytes, and then sets the file back to the first byte
 * behind the record. WriteRecord and ReadNode must agree on the order and width of the fields, so
 * a change to one needs the same change in the other.
 */
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include "Qov/KernelStandard/Config/ConfigFileSave.h"
#include "Qov/KernelStandard/Config/ConfigWriter.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Memory/Memory.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// The binary form: the header {0x4443, 0x0101} and one record per node, nested:
//   name (u32 length, bytes), kind (u8), value by kind, child count (i32), the children's records.
// Strings are a u32 length and 8-bit text; bit 30 of the length marks UTF-16 text of that many bytes.
// The rest of the file is read first, as far as its blocks really go (a compressed file's stated length may lie),
// and every count and length is checked against the bytes really left, so a damaged file fails instead of
// allocating or reading past its end.

namespace Qov
{
    // Array elements are read into memory as they lie in the file.
    static_assert(std::endian::native == std::endian::little);

    namespace
    {
        // Both numbers are stored low byte first, so a file begins with the bytes 0x43 0x44 0x01
        // 0x01.
        constexpr uint16_t kBinaryMagic = 0x4443;
        constexpr uint16_t kBinaryVersion = 0x0101;
        constexpr uint32_t kWideFlag = 0x40000000u;
        // The smallest record: empty name, kind, child count.
        constexpr uint64_t kSmallestRecord = 4 + 1 + 4;
    }

    // The bytes belong to the caller. The vector must stay alive and unchanged while the reader is
    // in use, since only a pointer into it is kept.
    class ConfigBinaryReader
    {
    public:
        explicit ConfigBinaryReader(const std::vector<uint8_t>& bytes)
            : m_next(bytes.data()), m_left(bytes.size())
        {
        }

        bool ReadNode(ConfigNode& node, int depth);
        uint64_t Left() const { return m_left; }

    private:
        // The one place where the cursor moves, so its bounds check covers the other reads too. A
        // request for more than is left copies nothing and leaves the cursor where it was.
        bool Bytes(void* to, uint64_t n)
        {
            if (n > m_left)
                return false;
            // An empty vector may give a null data pointer, and memcpy must not get one even for
            // zero bytes.
            if (n)
                std::memcpy(to, m_next, static_cast<size_t>(n));
            m_next += n;
            m_left -= n;
            return true;
        }

        bool U8(uint8_t& v) { return Bytes(&v, 1); }

        bool U32(uint32_t& v)
        {
            unsigned char b[4];
            if (!Bytes(b, 4))
                return false;
            // The top byte is widened to unsigned first: as an int, a value of 0x80 or more
            // shifted by 24 would run into the sign bit.
            v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
            return true;
        }

        // A stored string; length 0 gives null. Text after a zero byte is dropped: handles hold no zeros.
        bool String(StringPool::Entry*& out)
        {
            out = nullptr;
            uint32_t length;
            if (!U32(length))
                return false;
            const bool wide = (length & kWideFlag) != 0;
            const uint64_t bytes = length & ~kWideFlag;
            // A length of 0x40000006 means 6 bytes holding 3 UTF-16 units. The top bit has no
            // meaning and is refused, as is an odd byte count for wide text.
            if ((length & 0x80000000u) || bytes > m_left || (wide && bytes % 2))
                return false;
            if (bytes == 0)
                return true;
            // The length has been checked against m_left, so a false one cannot cause a huge
            // allocation. The buffer is a member so that its memory serves one string after
            // another.
            m_text.resize(static_cast<size_t>(bytes));
            if (!Bytes(m_text.data(), bytes))
                return false;
            if (wide)
            {
                // The units are put together from byte pairs, low byte first, because m_text is a
                // plain char buffer.
                std::vector<char16_t> units(static_cast<size_t>(bytes / 2));
                for (size_t k = 0; k < units.size(); ++k)
                    units[k] = static_cast<char16_t>(static_cast<unsigned char>(m_text[2 * k]) |
                                                     (static_cast<unsigned char>(m_text[2 * k + 1]) << 8));
                out = StringPool::InternWide(units.data(), static_cast<std::ptrdiff_t>(units.size()));
            }
            else
                out = StringPool::InternBytes(m_text.data(), std::strlen(m_text.c_str()));
            return true;
        }

        // Reads an element count and refuses one whose elements could not fit into the remaining
        // bytes. The limit of 0x7FFFFFFF lets callers cast the count to int, and the product is
        // taken in 64 bits so that it cannot wrap.
        bool Count(uint32_t& n, uint64_t smallestElement)
        {
            return U32(n) && n <= 0x7FFFFFFFu && static_cast<uint64_t>(n) * smallestElement <= m_left;
        }

        const uint8_t* m_next;
        uint64_t m_left;
        std::string m_text;
    };

    // Fills the node from one record and calls itself for each child. It can fail halfway, leaving
    // the node with the parts read by then, so after false the tree must not be taken as complete.
    bool ConfigBinaryReader::ReadNode(ConfigNode& node, int depth)
    {
        // Bounds the recursion: one more level costs a file as little as 9 bytes, so a small file
        // could otherwise exhaust the stack.
        if (depth > ConfigNode::kMaxDepth)
            return false;
        StringPool::Entry* name;
        if (!String(name))
            return false;
        node.SetName(name);
        // Gives back the reference String returned; the node has been given the name through
        // SetName.
        StringPool::Release(name);

        uint8_t kind;
        if (!U8(kind) || kind > static_cast<uint8_t>(ConfigValueKind::StringArray))
            return false;
        node.ReleaseValue();
        switch (static_cast<ConfigValueKind>(kind))
        {
        case ConfigValueKind::None:
            break;
        case ConfigValueKind::Int:
        case ConfigValueKind::Float:
        {
            uint32_t word;
            if (!U32(word))
                return false;
            // Serves Int and Float alike by copying the raw bits, which relies on m_value.i and
            // m_value.f sharing their storage.
            std::memcpy(&node.m_value.i, &word, 4);
            break;
        }
        case ConfigValueKind::String:
        {
            // Unlike the name, this reference is not released here: it passes to the node.
            StringPool::Entry* s;
            if (!String(s))
                return false;
            // A stored empty string stays a String: the empty entry, not null.
            node.m_value.s = s ? s : StringPool::Intern("");
            break;
        }
        case ConfigValueKind::IntArray:
        case ConfigValueKind::FloatArray:
        {
            uint32_t n;
            if (!Count(n, 4))
                return false;
            // Float arrays are allocated and filled through the integer view as well, since both
            // kinds have 4-byte elements and only the bits are copied. The node's real kind is set
            // further down.
            ConfigNode::ArrayBlock* block = ConfigNode::NewArray(static_cast<int>(n), ConfigValueKind::IntArray);
            Bytes(block->Ints(), 4ull * n); // Count has checked the bytes are there
            node.m_value.a = block;
            break;
        }
        case ConfigValueKind::StringArray:
        {
            uint32_t n;
            // An empty string still takes its 4 length bytes, so 4 is the smallest element. With
            // 100 bytes left, a count of 26 is refused.
            if (!Count(n, 4))
                return false;
            // The strings first, so that nothing is left to clean up when one fails or memory runs out.
            std::vector<StringPool::Entry*> strings;
            bool ok = true;
            try
            {
                // With the room reserved, push_back cannot throw, so no entry can be lost between
                // String and the vector.
                strings.reserve(n);
                for (uint32_t k = 0; k < n && ok; ++k)
                {
                    StringPool::Entry* entry;
                    ok = String(entry);
                    if (ok)
                        strings.push_back(entry);
                }
                if (ok)
                {
                    ConfigNode::ArrayBlock* block =
                        ConfigNode::NewArray(static_cast<int>(n), ConfigValueKind::StringArray);
                    std::copy(strings.begin(), strings.end(), block->Strings());
                    // The block owns the references now. Emptying the vector keeps the release
                    // loop below from giving them back a second time.
                    strings.clear();
                    node.m_value.a = block;
                }
            }
            catch (...)
            {
                for (StringPool::Entry* entry : strings)
                    StringPool::Release(entry);
                throw;
            }
            for (StringPool::Entry* entry : strings)
                StringPool::Release(entry);
            if (!ok)
                return false;
            break;
        }
        }
        // Set only after the matching member of m_value is filled, so that the new kind never
        // stands beside a value that failed to load.
        node.m_kind = static_cast<ConfigValueKind>(kind);

        uint32_t children;
        if (!U32(children))
            return false;
        const int32_t count = static_cast<int32_t>(children);
        // A count of 12 needs at least 108 bytes behind it. A negative count passes this test and
        // reads no children, as the loop does not run.
        if (count > 0 && static_cast<uint64_t>(count) * kSmallestRecord > m_left)
            return false;
        for (int32_t k = 0; k < count; ++k)
        {
            // Freed on every way out until the node holds it.
            std::unique_ptr<ConfigNode, void (*)(ConfigNode*)> child(AllocConfigNode(nullptr), &FreeConfigNode);
            if (!ReadNode(*child, depth + 1))
                return false;
            node.m_children.PushBack(child.get());
            child.release();
        }
        return true;
    }

    namespace
    {
        // Writes the fields in the order in which ReadNode takes them. It returns nothing; write
        // failures surface in the Finish of the calling method.
        void WriteRecord(const ConfigNode& node, ConfigWriter& out)
        {
            out.PutString(node.GetName());
            out.PutU8(static_cast<uint8_t>(node.GetKind()));
            switch (node.GetKind())
            {
            case ConfigValueKind::None:
                break;
            case ConfigValueKind::Int:
                out.PutU32(static_cast<uint32_t>(*node.GetIntData()));
                break;
            case ConfigValueKind::Float:
                out.PutU32(std::bit_cast<uint32_t>(*node.GetFloatData()));
                break;
            case ConfigValueKind::String:
                out.PutString(*node.GetStringData());
                break;
            case ConfigValueKind::IntArray:
            case ConfigValueKind::FloatArray:
            {
                const int n = node.GetArrayCount();
                out.PutU32(static_cast<uint32_t>(n));
                // Float elements go out through the integer view too, as their unchanged bits.
                const int32_t* v = node.GetIntData();
                for (int k = 0; k < n; ++k)
                    out.PutU32(static_cast<uint32_t>(v[k]));
                break;
            }
            case ConfigValueKind::StringArray:
            {
                const int n = node.GetArrayCount();
                out.PutU32(static_cast<uint32_t>(n));
                const ConfigNode::Handle* v = node.GetStringData();
                for (int k = 0; k < n; ++k)
                    out.PutString(v[k]);
                break;
            }
            }
            // ReadNode expects exactly this many direct child records, so the number must match
            // what the loop below writes.
            out.PutU32(static_cast<uint32_t>(node.CountAllChildren()));
            for (const ConfigNode* child : node.Children())
                WriteRecord(*child, out);
        }

        void WriteHeader(ConfigWriter& out)
        {
            const char header[4] = {static_cast<char>(kBinaryMagic & 0xFF), static_cast<char>(kBinaryMagic >> 8),
                                    static_cast<char>(kBinaryVersion & 0xFF), static_cast<char>(kBinaryVersion >> 8)};
            out.Put(header, 4);
        }
    }

    // Writes the bare record without a header, the counterpart of ReadNodeBinary; WriteBinary
    // pairs with ReadBinary in the same way.
    bool ConfigNode::WriteNodeBinary(File& file) const
    {
        ConfigWriter out(&file);
        WriteRecord(*this, out);
        return out.Finish();
    }

    bool ConfigNode::WriteBinary(File& file) const
    {
        ConfigWriter out(&file);
        WriteHeader(out);
        WriteRecord(*this, out);
        return out.Finish();
    }

    bool ConfigNode::ReadNodeBinary(File& file)
    {
        if (IsEmpty())
            return false;
        // Taken before the rest of the file is read, as that moves the position. With start 100,
        // 500 bytes read and 380 left over, the file is set to 220.
        const int start = file.Tell();
        std::vector<uint8_t> bytes;
        if (!ReadFileToEnd(file, bytes))
            return false;
        ConfigBinaryReader reader(bytes);
        bool ok;
        try
        {
            ok = reader.ReadNode(*this, 0);
        }
        catch (const std::bad_alloc&)
        {
            // Running out of memory while the tree is built counts as a failed read rather than
            // reaching the caller as an exception.
            ok = false;
        }
        // What follows the record is the caller's.
        if (ok && reader.Left() != 0)
            file.Seek(start + static_cast<int>(bytes.size() - reader.Left()), 0);
        return ok;
    }

    bool ConfigNode::ReadBinary(File& file)
    {
        unsigned char header[4];
        if (file.Read(header, 4, 1) != 4)
            return false;
        // Any other version is refused outright; there is no conversion between versions.
        if ((header[0] | (header[1] << 8)) != kBinaryMagic || (header[2] | (header[3] << 8)) != kBinaryVersion)
            return false;
        if (IsEmpty())
            return false;
        ReleaseValue();
        return ReadNodeBinary(file);
    }

    // The flag goes to SaveConfigFile alone; WriteBinary produces the same bytes either way.
    bool ConfigNode::SaveBinary(const char* path, bool compressed) const
    {
        return SaveConfigFile(path, compressed, [this](File& file) { return WriteBinary(file); });
    }

    bool ConfigNode::LoadBinary(const char* path)
    {
        return LoadConfigFile(path, [this](File& file) { return ReadBinary(file); });
    }
}
