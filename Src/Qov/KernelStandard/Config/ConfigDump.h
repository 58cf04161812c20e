#pragma once
// A readable listing of a configuration tree for tools and tests: one line per node below the given one,
//   <depth> <name> <kind>[ <value>]
// depth 1 for the direct children; the name in double quotes, or null; the kind's word (None, Int, Float, String,
// IntArray, FloatArray, StringArray); strings in double quotes; array elements separated by commas.
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include <string>

namespace Qov
{
    const char* ConfigValueKindName(ConfigValueKind kind);

    // The node's value as the listing shows it (empty for None).
    std::string FormatConfigValue(const ConfigNode& node);

    // Appends the listing of every node below `node`.
    void DumpConfigTree(const ConfigNode& node, std::string& out);
}
