#pragma once
// The OpenGL types and enumeration values this driver sends, as OpenGL numbers them. The driver
// is not linked against GL: every call goes through the entry points of GLEntryPoints.h.
#include <cstdint>

namespace Qov::GL
{
    using GLenum = uint32_t;
    using GLboolean = uint8_t;
    using GLbitfield = uint32_t;
    using GLint = int32_t;
    using GLsizei = int32_t;
    using GLuint = uint32_t;
    using GLfloat = float;
    using GLclampf = float;
    using GLdouble = double;
    using GLclampd = double;
    using GLubyte = uint8_t;
    using GLvoid = void;
    using GLsizeiptr = intptr_t;
    using GLintptr = intptr_t;

    enum : GLenum
    {
#define QOV_GL_ENUM(name, value) name = value,
#include "Qov/RenderOpenGL/GLEnums.inc"
#undef QOV_GL_ENUM
    };


    // The name of an enumeration value as OpenGL writes it, for logs and recordings; null when
    // unknown.
    const char* EnumName(GLenum value);
}
