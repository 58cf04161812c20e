#pragma once
// One node of a configuration tree: a name, one typed value and the ordered children it owns. Levels, object
// definitions, dialogs, profiles and settings are all such trees, read from the text form (ConfigParser) or the
// binary form (LoadBinary).
//
// Lookups never fail: a miss returns the shared empty node ConfigNode::Empty, whose getters leave the caller's
// variable alone, so a caller reads a value into a variable that already holds its default. Names are interned
// handles and compare by identity (case matters).
#include "Qov/KernelStandard/Config/ConfigNumber.h"
#include "Qov/KernelStandard/Math/Point.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Text/StringPool.h"
#include "Qov/KernelStandard/Math/Vector2.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Math/Vector4.h"

#include <cstddef>
#include <cstdint>

namespace Qov
{
    class File;
    class TextBuffer;
    class ConfigWriter;

    enum class ConfigValueKind : int32_t
    {
        None = 0,
        Int = 1,  // also booleans
        Float = 2,
        String = 3,
        IntArray = 4,
        FloatArray = 5,
        StringArray = 6,
    };

    class ConfigNode
    {
    public:
        using Handle = StringPool::Entry*;
        using ChildList = SegmentedList<ConfigNode*, 13>;

        // Returned by every lookup that misses. It stays empty: setters, AddChild and the other edits do nothing
        // on it (AddChild and GetOrAddNthChild return it), so a write through a missed lookup cannot change what
        // every later miss returns.
        static ConfigNode Empty;

        // The readers accept no node more than this many levels below the root; deeper input is refused.
        static constexpr int kMaxDepth = 256;

        // Named node of kind None (the name gains a reference; null is allowed).
        explicit ConfigNode(Handle name = nullptr);
        // Named node holding a String; a null string leaves kind None.
        ConfigNode(Handle name, Handle string);
        // Deep copy: name, value (arrays duplicated) and every child, recursively.
        ConfigNode(const ConfigNode& other);
        ConfigNode& operator=(const ConfigNode& other);
        ~ConfigNode();

        // Copies only the other's value; name and children stay.
        void AssignValue(const ConfigNode& other);
        // Releases the value, destroys every child and releases the name.
        void Clear();
        // Forgets all four fields without releasing anything (for raw storage).
        void Reset();
        // Releases the value and sets kind None.
        void ReleaseValue();

        Handle GetName() const { return m_name; }
        const char* GetNameText() const { return StringPool::Text(m_name); }
        // Replaces the name (a reference is added to the new one).
        void SetName(Handle name);
        ConfigValueKind GetKind() const { return m_kind; }
        bool IsEmpty() const { return this == &Empty; }

        // Children.
        ConfigNode* AddChild(Handle name);
        // Appends a node made elsewhere from the node pool; the parent takes ownership.
        void AppendChild(ConfigNode* child);
        ConfigNode* FindChild(Handle name) const;
        ConfigNode* FindNthChild(Handle name, int n) const;
        ConfigNode* GetOrAddNthChild(Handle name, int n);
        ConfigNode* GetChild(int index) const;
        int CountChildren(Handle name) const;
        int CountAllChildren() const { return static_cast<int>(m_children.Size()); }
        bool HasChildren() const { return m_children.Size() != 0; }
        const ChildList& Children() const { return m_children; }
        void SwapChildren(ChildList& list);

        // Setters; each releases the old value first.
        void SetInt(int32_t value);
        void SetBool(int value);  // stores the low byte
        void SetFloat(float value);
        void SetString(Handle string);
        void SetIntArray(const int32_t* values, int n);
        void SetFloatArray(const float* values, int n);
        void SetStringArray(const Handle* strings, int n);
        void SetStringList(const SegmentedList<PooledString, 13>& list);
        void SetInt2(const Point& point);
        void SetInt2(const Size& size);
        void SetInt4(const int32_t rectangle[4]);
        void SetFloat2(const Vector2& v);
        void SetFloat3(const Vector3& v);
        void SetFloat4(const Vector4& v);
        void SetRotation(const Quaternion& q);

        // Conversions of the value.
        int32_t ToInt() const;
        uint32_t ToUnsigned() const;
        float ToFloat() const;
        PooledString ToString() const;

        // Getters: on Empty they write nothing.
        void GetInt(int32_t& out) const;
        void GetUnsigned(uint32_t& out) const;
        void GetFloat(float& out) const;
        void GetString(PooledString& out) const;
        void GetText(TextBuffer& out) const;
        void GetBool(bool& out) const;
        void GetInt2(Point& out) const;
        void GetInt2(Size& out) const;
        void GetFloat2(Vector2& out) const;
        void GetFloat3(Vector3& out) const;
        void GetInt4(int32_t rectangle[4]) const;
        void GetFloat4(Vector4& out) const;
        void GetRotation(Quaternion& out) const;

        // Arrays: element count (0 for other kinds) and the elements; the caller knows the kind.
        int GetArrayCount() const;
        // Null for Empty and kind None. Int/Float/String: the value itself; arrays: the first element.
        int32_t* GetIntData() const;
        float* GetFloatData() const;
        Handle* GetStringData() const;

        // CRC-32 of the subtree: name, value and children; direct children named `excluded` are skipped.
        uint32_t ComputeChecksum(uint32_t seed, Handle excluded) const;

        // Text form: the children, or this node, at a depth (two blanks per level). False when a write fails.
        bool WriteChildrenText(File& file, int depth) const;
        bool WriteText(File& file, int depth) const;
        void WriteChildrenText(ConfigWriter& writer, int depth) const;
        void WriteText(ConfigWriter& writer, int depth) const;

        // Binary form: header and this node's record with its name, value and children.
        bool SaveBinary(const char* path, bool compressed) const;
        bool WriteBinary(File& file) const;
        bool LoadBinary(const char* path);
        bool ReadBinary(File& file);
        bool WriteNodeBinary(File& file) const;
        bool ReadNodeBinary(File& file);

    private:
        friend class ConfigBinaryReader;
        friend class ConfigParserCore;

        // {count; elements}: IntArray 32-bit integers, FloatArray 32-bit floats, StringArray handles each holding
        // one reference. The header is padded to 8 bytes so that handle elements are aligned.
        struct ArrayBlock
        {
            int32_t count;
            int32_t reserved;

            int32_t* Ints() { return reinterpret_cast<int32_t*>(this + 1); }
            float* Floats() { return reinterpret_cast<float*>(this + 1); }
            Handle* Strings() { return reinterpret_cast<Handle*>(this + 1); }
        };

        constexpr ConfigNode(std::nullptr_t, int) noexcept : m_name(nullptr), m_kind(ConfigValueKind::None) {}
        static ArrayBlock* NewArray(int count, ConfigValueKind kind);
        void CopyValueFrom(const ConfigNode& other);
        void CopyChildrenFrom(const ConfigNode& other);
        void DestroyChildren();
        void TakeArray(ArrayBlock* block, ConfigValueKind kind);

        Handle m_name;
        ConfigValueKind m_kind;
        union
        {
            int32_t i;
            float f;
            StringPool::Entry* s;
            ArrayBlock* a;
            uint64_t word;
        } m_value{};
        ChildList m_children;
    };

    // Nodes come from one fixed-size pool with its own lock: level and dialog files make many thousands.
    // The node is constructed with the name (a reference added); FreeConfigNode destroys and returns it.
    ConfigNode* AllocConfigNode(ConfigNode::Handle name = nullptr);
    void FreeConfigNode(ConfigNode* node);
}
