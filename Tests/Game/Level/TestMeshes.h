#pragma once
// A mesh loader for tests while no mesh can load: "<name>.<extent>" loads with that extent along x; a name
// without a dot fails as a missing mesh does.
#include "Game/Objects/StretchMesh.h"

#include <cstdlib>
#include <cstring>

namespace Trellan::Test {

inline bool LoadTestMesh(const char* mesh, const char* /*shadowMesh*/, bool /*group*/, float& extent)
{
    const char* dot = std::strchr(mesh, '.');
    if (!dot)
        return false;
    extent = std::strtof(dot + 1, nullptr);
    return true;
}

// Installs the test loader for the life of the object.
struct TestMeshes {
    TestMeshes() { StretchMesh::SetLoader(&LoadTestMesh); }
    ~TestMeshes() { StretchMesh::SetLoader(nullptr); }
    TestMeshes(const TestMeshes&) = delete;
    TestMeshes& operator=(const TestMeshes&) = delete;
};

} // namespace Trellan::Test
