#pragma once
// The process-wide entry points of the OpenGL driver, one pointer per function named after it. The base set
// (all of OpenGL 1.1 and gluErrorString) is resolved when the libraries load; the extension tables once a
// context is current, each table whole or not at all: an extension whose entry points do not all resolve
// keeps the do-nothing defaults, so every pointer is callable whatever the driver offers.
#include "Qov/RenderOpenGL/GLTypes.h"

#include <cstddef>

namespace Qov::Platform
{
    class GLContext;
}

namespace Qov::GL
{
#define QOV_GL_BASE(ret, name, params, args, kinds) extern ret(*name) params;
#define QOV_GL_EXT(ret, name, params, args, kinds) extern ret(*name) params;
#include "Qov/RenderOpenGL/GLFunctions.inc"
#undef QOV_GL_BASE
#undef QOV_GL_EXT
    extern const GLubyte* (*gluErrorString)(GLenum error);

    // The OpenGL 1.1 functions in ASCII order of their names: all are required.
    constexpr size_t kBaseFunctionCount = 336;
    const char* BaseFunctionName(size_t index);

    // The extension tables in the order they load.
    constexpr size_t kExtensionTableCount = 29;
    struct ExtensionTableInfo
    {
        const char* extension;
        size_t entryCount;
    };
    ExtensionTableInfo ExtensionTable(size_t index);
    const char* ExtensionEntryName(size_t table, size_t entry);
    // Whether the entry holds a driver function (false: its default).
    bool IsExtensionEntryResolved(size_t table, size_t entry);

    // Resolves the base set through the layer; false at the first function missing.
    bool ResolveBaseFunctions(Platform::GLContext& layer);
    // Fills one table whole through resolve (null answers count as missing), or gives every entry its default;
    // true when filled.
    using ResolveFn = void* (*)(void* context, const char* name);
    bool LoadExtensionTable(size_t table, bool reported, ResolveFn resolve, void* context);
    // Every extension entry back to its default.
    void ResetExtensionTables();
}
