#pragma once
// Random configuration trees and a structural comparison, shared by the round-trip and damaged-input tests.
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include <cstdint>
#include <random>
#include <string>

namespace ConfigTest
{
    struct TreeRules
    {
        bool forText;  // only what the text form keeps (see GenerateTree)
        int maxDepth = 4;
        int maxChildren = 6;
    };

    // A tree of random names, kinds and values below a root named "root", from a fixed seed.
    // For text: names and block values never null, block values only non-empty strings, nameless nodes never
    // None, empty arrays only of Int, no quotes or line ends in texts, finite floats.
    // For binary: names and string elements are null or non-empty, floats any bit pattern.
    Qov::ConfigNode* GenerateTree(uint32_t seed, const TreeRules& rules);

    // Empty text when the trees match: names by handle, kinds, values (floats bit for bit, or within a relative
    // 1e-6 when `closeFloats`), and children in order; else where they differ.
    std::string Compare(const Qov::ConfigNode& a, const Qov::ConfigNode& b, bool closeFloats);

    // A whole file as bytes, and a file replaced by the given bytes.
    std::string ReadBytes(const std::string& path);
    void WriteBytes(const std::string& path, const std::string& bytes);

    // A fresh empty folder for the test's files, removed with everything in it at the end of the scope.
    struct TempFolder
    {
        TempFolder();
        ~TempFolder();
        TempFolder(const TempFolder&) = delete;
        TempFolder& operator=(const TempFolder&) = delete;
        std::string operator+(const char* name) const { return path + name; }
        std::string path;  // ends in '/'
    };
}
