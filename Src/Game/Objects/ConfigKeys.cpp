/*
 * Looks up keys below a config node and converts their values to plain numbers, strings, vectors
 * and matrices. The keyed readers go through FindKey, which decides what counts as missing, and
 * then leave the conversion to the node or to ReadFloats. ReadFloats and ReadInts work on a node
 * already found and choose the conversion by its kind.
 */
#include "Game/Objects/ConfigKeys.h"

#include "Qov/KernelStandard/Config/ConfigNumber.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Trellan {

using Qov::ConfigNode;
using Qov::ConfigValueKind;

const ConfigNode* FindKey(const ConfigNode& node, const char* key)
{
    Qov::PooledString name(key);
    const ConfigNode* found = node.FindChild(name.Handle());
    // The tree answers a missing key with its shared empty node.
    return found && !found->IsEmpty() ? found : nullptr;
}

ConfigNode* AddKey(ConfigNode& node, const char* key)
{
    Qov::PooledString name(key);
    return node.AddChild(name.Handle());
}

// True means the key is there, not that its value was a number; what happens to `out` for another
// kind is up to GetInt. The three readers below follow the same pattern.
bool ReadInt(const ConfigNode& node, const char* key, int32_t& out)
{
    const ConfigNode* v = FindKey(node, key);
    if (!v)
        return false;
    v->GetInt(out);
    return true;
}

bool ReadFloat(const ConfigNode& node, const char* key, float& out)
{
    const ConfigNode* v = FindKey(node, key);
    if (!v)
        return false;
    v->GetFloat(out);
    return true;
}

bool ReadBool(const ConfigNode& node, const char* key, bool& out)
{
    const ConfigNode* v = FindKey(node, key);
    if (!v)
        return false;
    v->GetBool(out);
    return true;
}

bool ReadString(const ConfigNode& node, const char* key, Qov::PooledString& out)
{
    const ConfigNode* v = FindKey(node, key);
    if (!v)
        return false;
    v->GetString(out);
    return true;
}

// Entries of `out` past the returned count are not touched, which ReadVector relies on. A string
// gives 0 here, whereas ReadInts converts one.
int ReadFloats(const ConfigNode& v, float* out, int n)
{
    switch (v.GetKind())
    {
    case ConfigValueKind::Int:
    case ConfigValueKind::Float:
        if (n > 0)
            out[0] = v.ToFloat();
        return n > 0 ? 1 : 0;
    case ConfigValueKind::FloatArray: {
        // Takes the smaller of the two lengths: five numbers with n = 3 fill three entries, two
        // numbers fill two.
        int count = v.GetArrayCount() < n ? v.GetArrayCount() : n;
        for (int i = 0; i < count; ++i)
            out[i] = v.GetFloatData()[i];
        return count;
    }
    case ConfigValueKind::IntArray: {
        int count = v.GetArrayCount() < n ? v.GetArrayCount() : n;
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<float>(v.GetIntData()[i]);
        return count;
    }
    default:
        return 0;
    }
}

int ReadInts(const ConfigNode& v, int32_t* out, int n)
{
    switch (v.GetKind())
    {
    case ConfigValueKind::Int:
    case ConfigValueKind::Float:
    case ConfigValueKind::String:
        if (n > 0)
            out[0] = v.ToInt();
        return n > 0 ? 1 : 0;
    case ConfigValueKind::IntArray: {
        int count = v.GetArrayCount() < n ? v.GetArrayCount() : n;
        for (int i = 0; i < count; ++i)
            out[i] = v.GetIntData()[i];
        return count;
    }
    case ConfigValueKind::FloatArray: {
        int count = v.GetArrayCount() < n ? v.GetArrayCount() : n;
        for (int i = 0; i < count; ++i)
            out[i] = Qov::ConvertConfigFloat(v.GetNameText(), v.GetFloatData()[i]);
        return count;
    }
    default:
        return 0;
    }
}

bool ReadVector(const ConfigNode& node, const char* key, Qov::Vector3& out)
{
    const ConfigNode* v = FindKey(node, key);
    if (!v)
        return false;
    // Starting from the present value keeps components the file does not give: (1, 2, 3) read from
    // an array of 7 and 8 becomes (7, 8, 3), and a single number changes only x.
    float f[3] = {out.x, out.y, out.z};
    ReadFloats(*v, f, 3);
    out = Qov::Vector3(f[0], f[1], f[2]);
    return true;
}

bool ReadOrientation(const ConfigNode& node, const char* key, Qov::Matrix3& out)
{
    const ConfigNode* v = FindKey(node, key);
    if (!v)
        return false;
    float f[9];
    // `f` is not initialised, so fewer than nine numbers must end here. `out` then keeps its old
    // matrix and the answer is false although the key exists.
    if (ReadFloats(*v, f, 9) != 9)
        return false;
    for (int i = 0; i < 9; ++i)
        out.m[i] = f[i];
    return true;
}

// Compares exactly, without a tolerance, so a matrix with slight rounding errors is not an
// identity.
bool IsIdentity(const Qov::Matrix3& m)
{
    static const Qov::Matrix3 identity;
    for (int i = 0; i < 9; ++i)
        if (m.m[i] != identity.m[i])
            return false;
    return true;
}

float KeyTimeOrZero(const ConfigNode& key)
{
    const char* name = key.GetNameText();
    float time = 0.0f;
    // from_chars ignores the locale and stops at the first character that does not fit, so "0.25s"
    // gives 0.25. It skips no leading blanks.
    if (name && std::from_chars(name, name + std::strlen(name), time).ec != std::errc())
        time = 0.0f;
    return time;
}

bool IsFiniteNumbers(const ConfigNode& v)
{
    switch (v.GetKind())
    {
    case ConfigValueKind::Int:
    case ConfigValueKind::IntArray:
        return true;
    case ConfigValueKind::Float:
        return std::isfinite(v.ToFloat());
    case ConfigValueKind::FloatArray:
        // An empty array passes, as there is no number in it that could fail.
        for (int i = 0; i < v.GetArrayCount(); ++i)
            if (!std::isfinite(v.GetFloatData()[i]))
                return false;
        return true;
    default:
        return false;
    }
}

} // namespace Trellan
