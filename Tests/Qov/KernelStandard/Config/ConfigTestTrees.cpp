/*
 * Supplies the config tests with random trees, a strict comparison and temporary files.
 * GenerateTree seeds a Generator, lets Fill build the children recursively and returns the
 * finished root, so a seed and its rules repeat the same tree within one build. The rules say
 * whether the tree must survive the text form, which excludes non-finite floats, empty arrays and
 * null string values. Compare walks two trees in step and returns the first difference as text, or
 * an empty string when there is none.
 */
#include "ConfigTestTrees.h"

#include "Qov/KernelStandard/Config/ConfigDump.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

using namespace Qov;

namespace ConfigTest
{
    namespace
    {
        // Draws its choices from one random sequence, so adding, removing or reordering a draw
        // changes whatever is generated after it.
        struct Generator
        {
            std::mt19937 rng;
            TreeRules rules;
            // Owns the strings whose handles are given to nodes, so the handles stay valid while
            // the tree is being built.
            std::vector<PooledString> held;

            // Gives 0 to n - 1. n must be positive, as 0 would divide by zero.
            int Below(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }

            ConfigNode::Handle Text(bool allowEmpty)
            {
                // Every character class the scanner treats differently.
                static const char kChars[] = "abcXYZ019 \t;=,(){}#/*-+.eE_'\\\xE9\xFF";
                // 0 to 8 characters when an empty text is allowed, otherwise 1 to 9.
                int length = Below(9) + (allowEmpty ? 0 : 1);
                std::string s;
                // One less than the array size leaves out the literal's closing zero.
                for (int k = 0; k < length; ++k)
                    s += kChars[Below(sizeof kChars - 1)];
                // One text in eight is made to look like a number, which must come back from a
                // file as a String and not as an Int or Float.
                if (Below(8) == 0)
                    s = Below(2) ? "-5" : "1.5e+003";
                held.emplace_back(s.c_str(), s.size());
                return held.back().Handle();
            }

            float Float()
            {
                // Outside text trees any bit pattern will do, including NaN and infinities.
                if (!rules.forText)
                    return std::bit_cast<float>(static_cast<uint32_t>(rng()));
                switch (Below(4))
                {
                // Eighths from -1250 to 1250, which a float holds exactly.
                case 0: return static_cast<float>(Below(20001) - 10000) / 8.0f;
                // An integer below 2^24 fits a float exactly. Scaling it by 2^-60 to 2^19 reaches
                // both the fixed and the exponent form of the text.
                case 1: return std::ldexp(static_cast<float>(rng() % 16777216u), Below(80) - 60) * (Below(2) ? 1 : -1);
                case 2: return 0.0f;
                default:
                    // Redraws until the bits are finite. Only an exponent field of all ones fails,
                    // about 1 draw in 256.
                    for (;;)
                    {
                        float f = std::bit_cast<float>(static_cast<uint32_t>(rng()));
                        if (std::isfinite(f))
                            return f;
                    }
                }
            }

            ConfigNode::Handle Name()
            {
                // A text tree may get an empty name here but not a null one, since Fill puts in
                // nulls itself where they are allowed.
                if (rules.forText)
                    return Text(true);
                return Below(5) == 0 ? nullptr : Text(false);
            }

            void Value(ConfigNode& node, bool mayBeNone)
            {
                const int kind = Below(7);
                // Kinds from 4 up are arrays, with 0 to 6 elements drawn here.
                const int n = kind >= 4 ? Below(7) : 0;
                switch (kind)
                {
                case 0:
                    // Leaves the node without a value. When the caller needs one, the case falls
                    // through to Int.
                    if (mayBeNone)
                        break;
                    [[fallthrough]];
                case 1: node.SetInt(static_cast<int32_t>(rng())); break;
                case 2: node.SetFloat(Float()); break;
                case 3: node.SetString(Text(true)); break;
                case 4:
                {
                    std::vector<int32_t> v(n);
                    // The shift by 0 to 31 bits spreads the values from full width down to 0 and
                    // -1.
                    for (auto& x : v)
                        x = static_cast<int32_t>(rng()) >> Below(32);
                    node.SetIntArray(v.data(), n);
                    break;
                }
                case 5:
                {
                    // Text trees get at least one element, because a key with nothing after its =
                    // reads back as None. Other trees may have empty arrays.
                    std::vector<float> v(n + (rules.forText ? 1 : 0));
                    for (auto& x : v)
                        x = Float();
                    node.SetFloatArray(v.data(), static_cast<int>(v.size()));
                    break;
                }
                default:
                {
                    std::vector<ConfigNode::Handle> v(n + (rules.forText ? 1 : 0));
                    for (auto& x : v)
                        x = rules.forText ? Text(true) : (Below(4) == 0 ? nullptr : Text(false));
                    node.SetStringArray(v.data(), static_cast<int>(v.size()));
                    break;
                }
                }
            }

            void Fill(ConfigNode& node, int depth)
            {
                // At the depth limit no children are drawn, which ends the recursion.
                const int children = depth >= rules.maxDepth ? 0 : Below(rules.maxChildren + 1);
                for (int k = 0; k < children; ++k)
                {
                    const bool block = Below(3) == 0;
                    ConfigNode::Handle name = block && rules.forText ? Text(false) : Name();
                    // Some plain text nodes lose their name. Such a node must carry a value, so
                    // the last Value call below forbids None for it.
                    if (rules.forText && !block && Below(6) == 0)
                        name = nullptr;
                    ConfigNode* child = node.AddChild(name);
                    if (block)
                    {
                        Fill(*child, depth + 1);
                        if (rules.forText)
                        {
                            // The only value a text block may carry is a string, as in o(v) { ...
                            // }.
                            if (Below(2))
                                child->SetString(Text(false));
                            // A text block keeps at least one child, even at the depth limit, so
                            // there is something between its braces.
                            if (!child->HasChildren())
                                child->AddChild(Text(false))->SetInt(1);
                        }
                        else
                            Value(*child, true);
                    }
                    else
                        Value(*child, !rules.forText || name != nullptr);
                }
            }
        };

        bool CloseFloat(float a, float b)
        {
            // Equal bits are accepted first because two equal infinities would subtract to NaN and
            // fail the test below.
            if (std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b))
                return true;
            // Rounding to 7 digits is off by at most 5 parts in 10 million, which is inside this
            // limit. For 0.123456789 read back as 0.1234568 the gap is about 1.1e-8 against an
            // allowed 1.2e-7.
            return std::fabs(a - b) <= 1e-6f * std::fmax(std::fabs(a), std::fabs(b));
        }
    }

    ConfigNode* GenerateTree(uint32_t seed, const TreeRules& rules)
    {
        // Not emptied while the program runs, so the strings of a generated tree outlive the
        // Generator that made them.
        static std::vector<PooledString> keep;
        Generator g{std::mt19937(seed), rules, {}};
        ConfigNode* root = AllocConfigNode(PooledString("root").Handle());
        g.Fill(*root, 0);
        for (auto& s : g.held)
            keep.push_back(s);
        return root;
    }

    std::string Compare(const ConfigNode& a, const ConfigNode& b, bool closeFloats)
    {
        auto where = [&](const char* what) {
            return std::string(what) + " at \"" + a.GetNameText() + "\": " + ConfigValueKindName(a.GetKind()) + " " +
                   FormatConfigValue(a) + " / " + ConfigValueKindName(b.GetKind()) + " " + FormatConfigValue(b);
        };
        // Names are compared as handles, which works because equal text shares one handle in the
        // pool.
        if (a.GetName() != b.GetName())
            return where("name") + " (\"" + b.GetNameText() + "\")";
        // Kinds and counts must agree first, because the loops below index both sides with the
        // count of a.
        if (a.GetKind() != b.GetKind() || a.GetArrayCount() != b.GetArrayCount())
            return where("kind");
        // A scalar is read through the same data pointers as an array, with a length of one.
        const bool scalar = a.GetKind() == ConfigValueKind::Int || a.GetKind() == ConfigValueKind::Float ||
                            a.GetKind() == ConfigValueKind::String;
        const int n = scalar ? 1 : a.GetArrayCount();
        switch (a.GetKind())
        {
        case ConfigValueKind::None:
            break;
        case ConfigValueKind::Int:
        case ConfigValueKind::IntArray:
            for (int k = 0; k < n; ++k)
                if (a.GetIntData()[k] != b.GetIntData()[k])
                    return where("value");
            break;
        case ConfigValueKind::Float:
        case ConfigValueKind::FloatArray:
            for (int k = 0; k < n; ++k)
            {
                float x = a.GetFloatData()[k], y = b.GetFloatData()[k];
                // The exact form compares bits, so a NaN equals itself and 0.0 differs from -0.0.
                if (closeFloats ? !CloseFloat(x, y) : std::bit_cast<uint32_t>(x) != std::bit_cast<uint32_t>(y))
                    return where("value");
            }
            break;
        case ConfigValueKind::String:
        case ConfigValueKind::StringArray:
            for (int k = 0; k < n; ++k)
                if (a.GetStringData()[k] != b.GetStringData()[k])
                    return where("value");
            break;
        }
        // Checked before descending, so each index used below exists on both sides.
        if (a.CountAllChildren() != b.CountAllChildren())
            return where("child count");
        for (int k = 0; k < a.CountAllChildren(); ++k)
        {
            // Children are matched by position, so a changed order counts as a difference.
            std::string d = Compare(*a.GetChild(k), *b.GetChild(k), closeFloats);
            if (!d.empty())
                return d;
        }
        return {};
    }

    TempFolder::TempFolder()
    {
        // mkdtemp fills in the X characters in place, so it needs this writable string, and the
        // pointer it returns lies inside it.
        std::string pattern = (std::filesystem::temp_directory_path() / "qovconfigXXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path = std::string(made ? made : ".") + "/";
    }

    TempFolder::~TempFolder()
    {
        // The overload with an error code does not report a failed removal by throwing, which
        // would end the program from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::string ReadBytes(const std::string& path)
    {
        // Binary mode keeps line ends as they are, which the tests compare. A file that cannot be
        // opened gives the same empty result as an empty one.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void WriteBytes(const std::string& path, const std::string& bytes)
    {
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the caller loads the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
}
