/*
 * Turns a configuration tree into text, one line per node, by walking it depth first.
 * DumpConfigTree starts DumpChildren at depth 1, and each line is put together from AppendQuoted
 * for the name, ConfigValueKindName for the kind and FormatConfigValue for the value. The text is
 * appended to the caller's string, so earlier content stays.
 */
#include "Qov/KernelStandard/Config/ConfigDump.h"

namespace Qov
{
    namespace
    {
        // A null handle gives the bare word null, which keeps it apart from an empty string, shown
        // as two quotes. The text is copied by its pooled length, as it stands.
        void AppendQuoted(std::string& out, ConfigNode::Handle s)
        {
            if (!s)
            {
                out += "null";
                return;
            }
            out += '"';
            out.append(StringPool::Text(s), StringPool::Length(s));
            out += '"';
        }

        // Parents come before their children: a String node a with value x and an empty child b
        // gives 1 "a" String "x", then 2 "b" None. The node passed in gets no line itself.
        void DumpChildren(const ConfigNode& node, int depth, std::string& out)
        {
            for (const ConfigNode* child : node.Children())
            {
                out += std::to_string(depth);
                out += ' ';
                AppendQuoted(out, child->GetName());
                out += ' ';
                out += ConfigValueKindName(child->GetKind());
                if (child->GetKind() != ConfigValueKind::None)
                {
                    out += ' ';
                    out += FormatConfigValue(*child);
                }
                out += '\n';
                DumpChildren(*child, depth + 1, out);
            }
        }
    }

    const char* ConfigValueKindName(ConfigValueKind kind)
    {
        switch (kind)
        {
        case ConfigValueKind::None: return "None";
        case ConfigValueKind::Int: return "Int";
        case ConfigValueKind::Float: return "Float";
        case ConfigValueKind::String: return "String";
        case ConfigValueKind::IntArray: return "IntArray";
        case ConfigValueKind::FloatArray: return "FloatArray";
        case ConfigValueKind::StringArray: return "StringArray";
        }
        // Reached only by a value outside the enumerators; without a default label, compilers can
        // warn when a new kind is not handled.
        return "?";
    }

    std::string FormatConfigValue(const ConfigNode& node)
    {
        std::string out;
        const int n = node.GetArrayCount();
        switch (node.GetKind())
        {
        case ConfigValueKind::None:
            break;
        case ConfigValueKind::Int:
            out = FormatConfigInt(*node.GetIntData()).text;
            break;
        case ConfigValueKind::Float:
            out = FormatConfigFloat(*node.GetFloatData()).text;
            break;
        case ConfigValueKind::String:
            AppendQuoted(out, *node.GetStringData());
            break;
        case ConfigValueKind::IntArray:
            // The separator goes before each element but the first, so there is no trailing comma,
            // and an empty array gives an empty string.
            for (int k = 0; k < n; ++k)
                (out += k ? "," : "") += FormatConfigInt(node.GetIntData()[k]).text;
            break;
        case ConfigValueKind::FloatArray:
            for (int k = 0; k < n; ++k)
                (out += k ? "," : "") += FormatConfigFloat(node.GetFloatData()[k]).text;
            break;
        case ConfigValueKind::StringArray:
            for (int k = 0; k < n; ++k)
            {
                out += k ? "," : "";
                AppendQuoted(out, node.GetStringData()[k]);
            }
            break;
        }
        return out;
    }

    void DumpConfigTree(const ConfigNode& node, std::string& out)
    {
        DumpChildren(node, 1, out);
    }
}
