/*
 * Stores a tree of named, typed values and keeps the ownership rules that hold it together. Each
 * node owns one reference to its name, its value (a plain number, a string reference or a heap
 * block of elements) and its child nodes, which come from one shared pool. Setters build the new
 * value first where it could depend on the old one, then go through ReleaseValue, the one place
 * where references and blocks are given up. Lookups hand back the address of Empty on a miss, and
 * the editing methods and getters test for that address before they touch anything. The checksum
 * walks the same structure depth first, passing one running CRC from node to node.
 */
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include "Qov/KernelStandard/Files/Crc32.h"
#include "Qov/KernelStandard/Memory/FixedPool.h"
#include "Qov/KernelStandard/Memory/Memory.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Qov
{
    // Built by the private constexpr constructor, which takes no string pool reference, so Empty
    // does not depend on the pool being ready. Only its address marks it as empty; a node with no
    // name and no value is not Empty.
    ConfigNode ConfigNode::Empty(nullptr, 0);

    namespace
    {
        FixedPool& NodePool()
        {
            // Made on first use and kept to the end of the process: trees held by static objects may still be
            // released while other statics are destroyed.
            static FixedPool* pool = new FixedPool(sizeof(ConfigNode), 512, alignof(ConfigNode));
            return *pool;
        }

        size_t ElementSize(ConfigValueKind kind)
        {
            // String elements are pointers and follow the platform's pointer size; integers and
            // floats take 4 bytes.
            return kind == ConfigValueKind::StringArray ? sizeof(StringPool::Entry*) : 4;
        }

        bool IsArray(ConfigValueKind kind)
        {
            return kind == ConfigValueKind::IntArray || kind == ConfigValueKind::FloatArray ||
                   kind == ConfigValueKind::StringArray;
        }
    }

    // Pairs with FreeConfigNode: the node is constructed in a pool slot, so it must go back to
    // that pool and never to delete.
    ConfigNode* AllocConfigNode(ConfigNode::Handle name)
    {
        void* slot = NodePool().Allocate();
        return new (slot) ConfigNode(name);
    }

    void FreeConfigNode(ConfigNode* node)
    {
        if (!node)
            return;
        node->~ConfigNode();
        NodePool().Free(node);
    }

    // Makes a block with its header filled in but its elements uninitialized. The caller must
    // write all of them before the block becomes a node's value, because a later release of a
    // StringArray reads every handle.
    ConfigNode::ArrayBlock* ConfigNode::NewArray(int count, ConfigValueKind kind)
    {
        if (count < 0)
            count = 0;
        // Header and elements share one allocation: three integers need 8 + 3 * 4 = 20 bytes, and
        // three handles with 8-byte pointers need 8 + 3 * 8 = 32.
        const size_t bytes = sizeof(ArrayBlock) + ElementSize(kind) * static_cast<size_t>(count);
        auto* block = static_cast<ArrayBlock*>(MemoryAllocator::Allocate(bytes));
        if (!block)
            throw std::bad_alloc();
        block->count = count;
        block->reserved = 0;
        return block;
    }

    ConfigNode::ConfigNode(Handle name) : m_name(StringPool::AddRef(name)), m_kind(ConfigValueKind::None) {}

    ConfigNode::ConfigNode(Handle name, Handle string) : ConfigNode(name)
    {
        SetString(string);
    }

    ConfigNode::ConfigNode(const ConfigNode& other) : ConfigNode(other.m_name)
    {
        CopyValueFrom(other);
        CopyChildrenFrom(other);
    }

    // The other node must not be a descendant of this one, because the children are destroyed
    // before anything is copied. Assigning to Empty does nothing.
    ConfigNode& ConfigNode::operator=(const ConfigNode& other)
    {
        if (this == &other || IsEmpty())
            return *this;
        ReleaseValue();
        DestroyChildren();
        SetName(other.m_name);
        CopyValueFrom(other);
        CopyChildrenFrom(other);
        return *this;
    }

    ConfigNode::~ConfigNode()
    {
        Clear();
    }

    void ConfigNode::SetName(Handle name)
    {
        if (IsEmpty())
            return;
        // The new name is referenced before the old one is released, so setting the name a node
        // already has cannot drop its last reference in between.
        Handle old = m_name;
        m_name = StringPool::AddRef(name);
        if (old)
            StringPool::Release(old);
    }

    // The other node may be a child of this one, since only this node's own value is released
    // before the copy.
    void ConfigNode::AssignValue(const ConfigNode& other)
    {
        if (this == &other || IsEmpty())
            return;
        ReleaseValue();
        CopyValueFrom(other);
    }

    void ConfigNode::CopyValueFrom(const ConfigNode& other)
    {
        // Called with this node's value already released.
        m_kind = other.m_kind;
        // Clearing the whole word first leaves no stale upper bytes behind a 4-byte integer or
        // float.
        m_value.word = 0;
        switch (other.m_kind)
        {
        case ConfigValueKind::None:
            break;
        case ConfigValueKind::Int:
            m_value.i = other.m_value.i;
            break;
        case ConfigValueKind::Float:
            m_value.f = other.m_value.f;
            break;
        case ConfigValueKind::String:
            // Strings are shared, not duplicated: the copy holds one more reference to the same
            // pool entry.
            m_value.s = StringPool::AddRef(other.m_value.s);
            break;
        case ConfigValueKind::IntArray:
        case ConfigValueKind::FloatArray:
        case ConfigValueKind::StringArray:
        {
            const int n = other.m_value.a->count;
            ArrayBlock* block = NewArray(n, other.m_kind);
            // Ints() serves here only as the address of the first element; the byte count comes
            // from the real kind. For a StringArray this copies bare handles, so the loop below
            // must add the reference each copied handle owns, or both nodes would release the same
            // one.
            std::memcpy(block->Ints(), other.m_value.a->Ints(), ElementSize(other.m_kind) * static_cast<size_t>(n));
            if (other.m_kind == ConfigValueKind::StringArray)
                for (int k = 0; k < n; ++k)
                    StringPool::AddRef(block->Strings()[k]);
            m_value.a = block;
            break;
        }
        }
    }

    // Appends copies in the original order and descends into each child in turn, so the recursion
    // goes as deep as the tree.
    void ConfigNode::CopyChildrenFrom(const ConfigNode& other)
    {
        for (const ConfigNode* child : other.m_children)
        {
            ConfigNode* copy = AllocConfigNode(child->m_name);
            copy->CopyValueFrom(*child);
            m_children.PushBack(copy);
            copy->CopyChildrenFrom(*child);
        }
    }

    void ConfigNode::DestroyChildren()
    {
        // Freeing a child runs its destructor, which clears that child in the same way and so
        // takes down the whole subtree. The list holds dead pointers until it is cleared
        // afterwards.
        for (ConfigNode* child : m_children)
            FreeConfigNode(child);
        m_children.Clear();
    }

    // The destructor relies on this to give up everything the node owns. A cleared node remains
    // usable as a nameless node of kind None.
    void ConfigNode::Clear()
    {
        ReleaseValue();
        DestroyChildren();
        SetName(nullptr);
    }

    // Must not be used on a node that still owns something: the name and string references, the
    // array block and the children would all be lost. The child list is constructed anew in place,
    // without running the old list's destructor.
    void ConfigNode::Reset()
    {
        m_name = nullptr;
        m_kind = ConfigValueKind::None;
        m_value.word = 0;
        new (&m_children) ChildList();
    }

    // Ends with kind None, so a second call finds nothing to release. Int and Float own nothing
    // and fall to the default case.
    void ConfigNode::ReleaseValue()
    {
        switch (m_kind)
        {
        case ConfigValueKind::String:
            if (m_value.s)
                StringPool::Release(m_value.s);
            break;
        case ConfigValueKind::StringArray:
            // The handles live inside the block, so their references must go before the block
            // does. Null elements are allowed and skipped.
            for (int k = 0; k < m_value.a->count; ++k)
                if (m_value.a->Strings()[k])
                    StringPool::Release(m_value.a->Strings()[k]);
            MemoryAllocator::Release(m_value.a);
            break;
        case ConfigValueKind::IntArray:
        case ConfigValueKind::FloatArray:
            MemoryAllocator::Release(m_value.a);
            break;
        default:
            break;
        }
        // The whole word is cleared: checksums hash the value word of None nodes.
        m_kind = ConfigValueKind::None;
        m_value.word = 0;
    }

    // ---- children

    ConfigNode* ConfigNode::AddChild(Handle name)
    {
        // Returning Empty lets a chain of edits that starts from a missed lookup run on without
        // effect.
        if (IsEmpty())
            return &Empty;
        ConfigNode* child = AllocConfigNode(name);
        m_children.PushBack(child);
        return child;
    }

    void ConfigNode::AppendChild(ConfigNode* child)
    {
        // Ownership passes to this call even when the parent is Empty, so the child is freed here
        // rather than left with no owner. The child must come from AllocConfigNode.
        if (IsEmpty())
            FreeConfigNode(child);
        else if (child)
            m_children.PushBack(child);
    }

    ConfigNode* ConfigNode::FindChild(Handle name) const
    {
        return FindNthChild(name, 0);
    }

    ConfigNode* ConfigNode::FindNthChild(Handle name, int n) const
    {
        ConfigNode* found = &Empty;
        if (n < 0)
            return found;
        // The counter drops only on a matching name, because && skips its second half otherwise.
        // With children a, b, a and n = 1, the first a takes n to 0, b is passed over and the
        // second a is returned. A null name matches nameless children.
        for (ConfigNode* child : m_children)
            if (child->m_name == name && n-- == 0)
                return child;
        return found;
    }

    ConfigNode* ConfigNode::GetOrAddNthChild(Handle name, int n)
    {
        if (n < 0 || IsEmpty())
            return &Empty;
        ConfigNode* found = FindNthChild(name, n);
        if (found != &Empty)
            return found;
        // Adds as many children as are missing and returns the last. With one child of this name
        // and n = 2, k runs over 1 and 2, so two are added and the second is the one at index 2. A
        // miss above means the count is at most n, so the loop runs at least once.
        for (int k = CountChildren(name); k <= n; ++k)
            found = AddChild(name);
        return found;
    }

    // Counts position among all children whatever their names, walking the list from the front.
    ConfigNode* ConfigNode::GetChild(int index) const
    {
        ConfigNode* found = &Empty;
        if (index < 0)
            return found;
        for (ConfigNode* child : m_children)
            if (index-- == 0)
                return child;
        return found;
    }

    int ConfigNode::CountChildren(Handle name) const
    {
        int count = 0;
        for (const ConfigNode* child : m_children)
            count += child->m_name == name;
        return count;
    }

    void ConfigNode::SwapChildren(ChildList& list)
    {
        if (IsEmpty())
            return;
        // Ownership of both sets of nodes changes hands without copying or freeing any; the
        // caller's list ends up with this node's former children.
        std::swap(m_children, list);
    }

    // ---- setters

    void ConfigNode::SetInt(int32_t value)
    {
        if (IsEmpty())
            return;
        ReleaseValue();
        m_kind = ConfigValueKind::Int;
        m_value.i = value;
    }

    void ConfigNode::SetBool(int value)
    {
        // Only the low byte counts: 256 is stored as 0 and reads back as false, while -1 is stored
        // as 255 and reads back as true.
        SetInt(value & 0xFF);
    }

    void ConfigNode::SetFloat(float value)
    {
        if (IsEmpty())
            return;
        ReleaseValue();
        m_kind = ConfigValueKind::Float;
        m_value.f = value;
    }

    void ConfigNode::SetString(Handle string)
    {
        if (IsEmpty())
            return;
        // Referenced before the release: the new string may be the one held.
        Handle held = StringPool::AddRef(string);
        ReleaseValue();
        // A null string leaves the node at kind None. Otherwise the reference taken above becomes
        // the node's own, so none is added here.
        if (held)
        {
            m_kind = ConfigValueKind::String;
            m_value.s = held;
        }
    }

    void ConfigNode::TakeArray(ArrayBlock* block, ConfigValueKind kind)
    {
        if (IsEmpty())
        {
            // Lends the block to a temporary node whose destructor frees it along with any string
            // references inside. The temporary has its own address, so it is not Empty and
            // releases normally.
            ConfigNode discard;
            discard.m_kind = kind;
            discard.m_value.a = block;
            return;
        }
        ReleaseValue();
        m_kind = kind;
        m_value.a = block;
    }

    // The values are copied before TakeArray releases the old value, so they may point into this
    // node's present array. A count of zero or less gives an empty IntArray, not kind None, and
    // never reads the pointer.
    void ConfigNode::SetIntArray(const int32_t* values, int n)
    {
        ArrayBlock* block = NewArray(n, ConfigValueKind::IntArray);
        if (block->count)
            std::memcpy(block->Ints(), values, 4 * static_cast<size_t>(block->count));
        TakeArray(block, ConfigValueKind::IntArray);
    }

    void ConfigNode::SetFloatArray(const float* values, int n)
    {
        ArrayBlock* block = NewArray(n, ConfigValueKind::FloatArray);
        if (block->count)
            std::memcpy(block->Floats(), values, 4 * static_cast<size_t>(block->count));
        TakeArray(block, ConfigValueKind::FloatArray);
    }

    void ConfigNode::SetStringArray(const Handle* strings, int n)
    {
        ArrayBlock* block = NewArray(n, ConfigValueKind::StringArray);
        // Each element gains its own reference before the old value goes, so handles taken from
        // this node's current array stay alive.
        for (int k = 0; k < block->count; ++k)
            block->Strings()[k] = StringPool::AddRef(strings[k]);
        TakeArray(block, ConfigValueKind::StringArray);
    }

    void ConfigNode::SetStringList(const SegmentedList<PooledString, 13>& list)
    {
        ArrayBlock* block = NewArray(static_cast<int>(list.Size()), ConfigValueKind::StringArray);
        int k = 0;
        // The list keeps its own references; the array adds one for each element.
        for (const PooledString& s : list)
            block->Strings()[k++] = StringPool::AddRef(s.Handle());
        TakeArray(block, ConfigValueKind::StringArray);
    }

    void ConfigNode::SetInt2(const Point& point)
    {
        const int32_t v[2] = {point.x, point.y};
        SetIntArray(v, 2);
    }

    void ConfigNode::SetInt2(const Size& size)
    {
        const int32_t v[2] = {size.width, size.height};
        SetIntArray(v, 2);
    }

    void ConfigNode::SetInt4(const int32_t rectangle[4])
    {
        SetIntArray(rectangle, 4);
    }

    void ConfigNode::SetFloat2(const Vector2& v)
    {
        const float f[2] = {v.x, v.y};
        SetFloatArray(f, 2);
    }

    void ConfigNode::SetFloat3(const Vector3& v)
    {
        const float f[3] = {v.x, v.y, v.z};
        SetFloatArray(f, 3);
    }

    void ConfigNode::SetFloat4(const Vector4& v)
    {
        const float f[4] = {v.x, v.y, v.z, v.w};
        SetFloatArray(f, 4);
    }

    // Stored as the three Euler angles in a FloatArray, the form GetRotation turns back into a
    // quaternion.
    void ConfigNode::SetRotation(const Quaternion& q)
    {
        SetFloat3(q.ToEuler());
    }

    // ---- conversions

    int32_t ConfigNode::ToInt() const
    {
        switch (m_kind)
        {
        case ConfigValueKind::Int: return m_value.i;
        case ConfigValueKind::Float: return ConvertConfigFloat(GetNameText(), m_value.f);
        case ConfigValueKind::String: return ParseConfigLong(StringPool::Text(m_value.s), 10);
        default: return 0;
        }
    }

    uint32_t ConfigNode::ToUnsigned() const
    {
        switch (m_kind)
        {
        // Negative integers wrap: -1 becomes 4294967295. A float is converted to a signed integer
        // first and then wraps in the same way.
        case ConfigValueKind::Int: return static_cast<uint32_t>(m_value.i);
        case ConfigValueKind::Float: return static_cast<uint32_t>(ConvertConfigFloat(GetNameText(), m_value.f));
        case ConfigValueKind::String: return ParseConfigUnsigned(StringPool::Text(m_value.s), 0);
        default: return 0;
        }
    }

    float ConfigNode::ToFloat() const
    {
        switch (m_kind)
        {
        // Integers beyond 24 bits may be rounded: 16777217 becomes 16777216.
        case ConfigValueKind::Int: return static_cast<float>(m_value.i);
        case ConfigValueKind::Float: return m_value.f;
        case ConfigValueKind::String: return static_cast<float>(ParseConfigDouble(StringPool::Text(m_value.s)));
        default: return 0.0f;
        }
    }

    // Each branch hands Adopt a reference that is already counted, which is why the String case
    // adds one first. None and arrays give a default PooledString.
    PooledString ConfigNode::ToString() const
    {
        switch (m_kind)
        {
        case ConfigValueKind::Int:
        {
            ConfigFloatText t = FormatConfigInt(m_value.i);
            return PooledString::Adopt(StringPool::InternBytes(t.text, static_cast<size_t>(t.length)));
        }
        case ConfigValueKind::Float:
        {
            ConfigFloatText t = FormatConfigFloat(m_value.f);
            return PooledString::Adopt(StringPool::InternBytes(t.text, static_cast<size_t>(t.length)));
        }
        case ConfigValueKind::String:
            return PooledString::Adopt(StringPool::AddRef(m_value.s));
        default:
            return PooledString();
        }
    }

    // ---- getters

    void ConfigNode::GetInt(int32_t& out) const
    {
        // Only a missed lookup keeps the caller's default. A node that exists but holds None or an
        // array still overwrites it, with 0.
        if (!IsEmpty())
            out = ToInt();
    }

    void ConfigNode::GetUnsigned(uint32_t& out) const
    {
        if (!IsEmpty())
            out = ToUnsigned();
    }

    void ConfigNode::GetFloat(float& out) const
    {
        if (!IsEmpty())
            out = ToFloat();
    }

    void ConfigNode::GetString(PooledString& out) const
    {
        if (!IsEmpty())
            out = ToString();
    }

    void ConfigNode::GetText(TextBuffer& out) const
    {
        if (!IsEmpty())
        {
            PooledString s = ToString();
            out.Assign(s.IsNull() ? nullptr : s.Text(), static_cast<int>(s.Length()));
        }
    }

    // Unlike GetInt, this leaves the caller's variable alone for some nodes that do exist: those
    // holding a Float or an array.
    void ConfigNode::GetBool(bool& out) const
    {
        if (IsEmpty())
            return;
        switch (m_kind)
        {
        case ConfigValueKind::None:
            out = false;
            break;
        case ConfigValueKind::Int:
            out = m_value.i != 0;
            break;
        case ConfigValueKind::String:
        {
            const char* t = StringPool::Text(m_value.s);
            // True for exactly "1" or for "true" in any mix of case; other text such as "yes"
            // gives false. Setting bit 0x20 turns 'T' (0x54) into 't' (0x74), and the length test
            // comes first so that four characters are known to be there.
            out = !std::strcmp(t, "1") || (StringPool::Length(m_value.s) == 4 && (t[0] | 0x20) == 't' &&
                                           (t[1] | 0x20) == 'r' && (t[2] | 0x20) == 'u' && (t[3] | 0x20) == 'e');
            break;
        }
        default:
            break;
        }
    }

    int ConfigNode::GetArrayCount() const
    {
        return IsArray(m_kind) ? m_value.a->count : 0;
    }

    namespace
    {
        // Element k of an Int or Float array read as the wanted type; beyond the count, or no array, 0.
        template <typename T>
        T Element(const char* key, ConfigValueKind kind, const void* elements, int count, int k)
        {
            // Missing elements read as 0, so an IntArray holding only 5 gives the point (5, 0).
            // The index is not checked against negatives; the callers here pass 0 to 3.
            if (k >= count)
                return T(0);
            if (kind == ConfigValueKind::IntArray)
                return static_cast<T>(static_cast<const int32_t*>(elements)[k]);
            if (kind == ConfigValueKind::FloatArray)
            {
                float f = static_cast<const float*>(elements)[k];
                // A float read as an integer goes through ConvertConfigFloat, as in ToInt, instead
                // of a plain cast.
                if constexpr (std::is_integral_v<T>)
                    return static_cast<T>(ConvertConfigFloat(key, f));
                else
                    return static_cast<T>(f);
            }
            return T(0);
        }
    }

// The elements begin right after the header, at m_value.a + 1. A StringArray is given a count of
// 0, so its handles are never read as numbers, and the block pointer is followed only for number
// arrays.
#define QOV_CONFIG_ELEMENT(T, k)                                                                          \
    Element<T>(GetNameText(), m_kind, IsArray(m_kind) ? static_cast<const void*>(m_value.a + 1) : nullptr,              \
               (m_kind == ConfigValueKind::IntArray || m_kind == ConfigValueKind::FloatArray) ? m_value.a->count : 0, k)

    // Expects a number array: a node holding the single Int 7 writes (0, 0), not (7, 0).
    void ConfigNode::GetInt2(Point& out) const
    {
        if (IsEmpty())
            return;
        out.x = QOV_CONFIG_ELEMENT(int32_t, 0);
        out.y = QOV_CONFIG_ELEMENT(int32_t, 1);
    }

    void ConfigNode::GetInt2(Size& out) const
    {
        if (IsEmpty())
            return;
        out.width = QOV_CONFIG_ELEMENT(int32_t, 0);
        out.height = QOV_CONFIG_ELEMENT(int32_t, 1);
    }

    void ConfigNode::GetFloat2(Vector2& out) const
    {
        if (IsEmpty())
            return;
        out.x = QOV_CONFIG_ELEMENT(float, 0);
        out.y = QOV_CONFIG_ELEMENT(float, 1);
    }

    void ConfigNode::GetFloat3(Vector3& out) const
    {
        if (IsEmpty())
            return;
        out.x = QOV_CONFIG_ELEMENT(float, 0);
        out.y = QOV_CONFIG_ELEMENT(float, 1);
        out.z = QOV_CONFIG_ELEMENT(float, 2);
    }

    void ConfigNode::GetInt4(int32_t rectangle[4]) const
    {
        if (IsEmpty())
            return;
        for (int k = 0; k < 4; ++k)
            rectangle[k] = QOV_CONFIG_ELEMENT(int32_t, k);
    }

    void ConfigNode::GetFloat4(Vector4& out) const
    {
        if (IsEmpty())
            return;
        out.x = QOV_CONFIG_ELEMENT(float, 0);
        out.y = QOV_CONFIG_ELEMENT(float, 1);
        out.z = QOV_CONFIG_ELEMENT(float, 2);
        const bool isNumberArray = m_kind == ConfigValueKind::IntArray || m_kind == ConfigValueKind::FloatArray;
        // The fourth component has its own default: a number array with fewer than four elements
        // gives 1, so {0.5, 0.25} reads as (0.5, 0.25, 0, 1). A node that is no number array gives
        // 0 for all four.
        out.w = !isNumberArray ? 0.0f : m_value.a->count >= 4 ? QOV_CONFIG_ELEMENT(float, 3) : 1.0f;
    }

    void ConfigNode::GetRotation(Quaternion& out) const
    {
        if (IsEmpty())
            return;
        const bool isNumberArray = m_kind == ConfigValueKind::IntArray || m_kind == ConfigValueKind::FloatArray;
        // A node without a number array still overwrites the result, with the rotation for three
        // zero angles. In a short array the missing angles count as 0.
        if (!isNumberArray)
        {
            out = Quaternion::FromEuler(0.0f, 0.0f, 0.0f);
            return;
        }
        out = Quaternion::FromEuler(QOV_CONFIG_ELEMENT(float, 0), QOV_CONFIG_ELEMENT(float, 1),
                                    QOV_CONFIG_ELEMENT(float, 2));
    }

#undef QOV_CONFIG_ELEMENT

    // Gives writable access to live storage, even from a const node. The pointer lasts until the
    // value is replaced or released, or, for a single value, until the node itself goes. The kind
    // is not checked: on a Float node this exposes the raw bits.
    int32_t* ConfigNode::GetIntData() const
    {
        if (IsEmpty() || m_kind == ConfigValueKind::None)
            return nullptr;
        if (IsArray(m_kind))
            return m_value.a->Ints();
        return const_cast<int32_t*>(&m_value.i);
    }

    float* ConfigNode::GetFloatData() const
    {
        if (IsEmpty() || m_kind == ConfigValueKind::None)
            return nullptr;
        if (IsArray(m_kind))
            return m_value.a->Floats();
        return const_cast<float*>(&m_value.f);
    }

    // The node releases whatever handles it finds here later, so a caller that overwrites one must
    // settle the references: the new handle needs one and the old one must be given up.
    ConfigNode::Handle* ConfigNode::GetStringData() const
    {
        if (IsEmpty() || m_kind == ConfigValueKind::None)
            return nullptr;
        if (IsArray(m_kind))
            return m_value.a->Strings();
        return const_cast<Handle*>(&m_value.s);
    }

    // ---- checksum

    namespace
    {
        // For "abc" this hashes 4 bytes; the ending zero marks where one text stops and the next
        // begins.
        uint32_t CrcText(StringPool::Entry* s, uint32_t crc)
        {
            // The characters and their terminating zero; null contributes nothing.
            return s ? ComputeCrc32(StringPool::Text(s), StringPool::Length(s) + 1u, crc) : crc;
        }

        uint32_t CrcFloat(float f, uint32_t crc)
        {
            // Hashes the formatted text, not the bits, so floats that format alike count as equal.
            // A change to FormatConfigFloat would therefore change checksums. No terminating zero
            // is included.
            ConfigFloatText t = FormatConfigFloat(f);
            return ComputeCrc32(t.text, static_cast<size_t>(t.length), crc);
        }

        uint32_t CrcWord(uint32_t w, uint32_t crc)
        {
            // The bytes are laid out lowest first by hand, so the result does not depend on the
            // machine's byte order: 0x01020304 is hashed as 04 03 02 01.
            const unsigned char b[4] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                                        static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)};
            return ComputeCrc32(b, 4, crc);
        }
    }

    // The running value passes through the name, the value and then the children in list order, so
    // reordering children changes the result. A null name adds nothing.
    uint32_t ConfigNode::ComputeChecksum(uint32_t seed, Handle excluded) const
    {
        uint32_t crc = CrcText(m_name, seed);
        switch (m_kind)
        {
        case ConfigValueKind::None:
            // Four zero bytes, the same as for an Int of 0, so those two nodes hash alike.
            crc = CrcWord(0, crc);
            break;
        case ConfigValueKind::Int:
            crc = CrcWord(static_cast<uint32_t>(m_value.i), crc);
            break;
        case ConfigValueKind::Float:
            crc = CrcFloat(m_value.f, crc);
            break;
        case ConfigValueKind::String:
            crc = CrcText(m_value.s, crc);
            break;
        case ConfigValueKind::IntArray:
            // Integer arrays hash their count before the elements: {7} contributes the words 1 and
            // 7. Float and string arrays contribute their elements alone.
            crc = CrcWord(static_cast<uint32_t>(m_value.a->count), crc);
            for (int k = 0; k < m_value.a->count; ++k)
                crc = CrcWord(static_cast<uint32_t>(m_value.a->Ints()[k]), crc);
            break;
        case ConfigValueKind::FloatArray:
            for (int k = 0; k < m_value.a->count; ++k)
                crc = CrcFloat(m_value.a->Floats()[k], crc);
            break;
        case ConfigValueKind::StringArray:
            for (int k = 0; k < m_value.a->count; ++k)
            {
                // An element read back null from a binary file hashes as the empty text it stands for.
                Handle s = m_value.a->Strings()[k];
                // CrcText would skip a null handle altogether; hashing one zero byte gives it the
                // same effect as an empty string.
                crc = s ? CrcText(s, crc) : ComputeCrc32("", 1, crc);
            }
            break;
        }
        // The recursion passes null for the excluded name, so only direct children can be left
        // out; a deeper node with that name is still hashed. When no name is given, nameless
        // children are hashed too.
        for (const ConfigNode* child : m_children)
            if (!excluded || child->m_name != excluded)
                crc = child->ComputeChecksum(crc, nullptr);
        return crc;
    }
}
