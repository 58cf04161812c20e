/*
 * Plays the part of an OpenGL driver and window layer without touching a GPU: GL calls are written
 * down as text in `calls`, and queries are answered from fields that the user of the driver fills
 * in. GetProcAddress hands out the addresses of free functions, which have no object of their own
 * and so find the driver through one global pointer, set by the constructor and put back by the
 * destructor. The window-layer methods log to `layerCalls` and fail on request. Libraries,
 * extensions and missing names must be scripted before LoadEntryPoints, which reads them while it
 * resolves the functions.
 */
#include "Qov/RenderOpenGL/ScriptedGLDriver.h"

#include "Qov/RenderOpenGL/GLEntryPoints.h"

#include <cstdio>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

// The recording entry points live among the GL names they stand for.
namespace Qov::GL
{
    namespace
    {
        // The driver that the free functions below record into, or null when there is none. It is
        // not owned; the driver's constructor and destructor move it.
        ScriptedGLDriver* g_scripted = nullptr;

        // Writes one scalar by its kind letter: 'e' as an enum name, 'x' as hexadecimal, 'f' and
        // 'd' as a short decimal, the rest as a whole number. Values arrive as double, which holds
        // any 32-bit integer exactly. For 'x' the value passes through a signed 64-bit integer,
        // since converting a negative double straight to unsigned is undefined; -1 comes out as
        // 0xFFFFFFFF.
        void Append(std::string& out, char kind, double value)
        {
            char text[64];
            if (kind == 'e')
            {
                // An enum without a known name falls through to hexadecimal, so the call can still
                // be told apart in the record.
                const char* name = EnumName(static_cast<GLenum>(value));
                if (name)
                {
                    out += name;
                    return;
                }
                std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
            }
            else if (kind == 'x')
                std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(static_cast<int64_t>(value)));
            else if (kind == 'f' || kind == 'd')
                std::snprintf(text, sizeof text, "%g", value);
            else
                std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
            out += text;
        }

        // Writes one argument of any type. A pointer is shown as its address for 'o', as "null",
        // as the values it points to when the kind tells how many there are, or else just as
        // "ptr". Scalars go to Append.
        template <class T>
        void AppendArgument(std::string& out, char kind, T value)
        {
            if constexpr (std::is_pointer_v<T>)
            {
                using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
                // The kind fixes how many elements are read: four for 'F' and '4', sixteen for
                // 'M', one for 'N'. The caller's array must hold that many. Kind '4' over 1, 0,
                // 0.5, 1 gives [1,0,0.5,1].
                int count = kind == 'F' || kind == '4' ? 4 : kind == 'M' ? 16 : kind == 'N' ? 1 : 0;
                if (kind == 'o')
                    out += std::to_string(reinterpret_cast<uintptr_t>(value));   // an offset or an address
                else if (!value)
                    out += "null";
                else if constexpr (std::is_arithmetic_v<Pointee>)
                {
                    // No length is known for this kind, so the memory is not read. The address is
                    // left out too, which keeps the text the same from run to run.
                    if (count == 0)
                    {
                        out += "ptr";
                        return;
                    }
                    out += "[";
                    for (int i = 0; i < count; ++i)
                    {
                        if (i)
                            out += ",";
                        Append(out, kind == 'N' ? 'u' : 'f', static_cast<double>(value[i]));
                    }
                    out += "]";
                }
                else
                    out += "ptr";
            }
            else
                Append(out, kind, static_cast<double>(value));
        }

        // Builds the text that CallsStartingWith and CountCalls search, such as
        // "glGenTextures(2)". `kinds` needs one letter for each argument, in order; a call without
        // arguments passes "" and gives "glGetError()".
        template <class Tuple, size_t... I>
        std::string FormatCall(const char* name, const char* kinds, const Tuple& arguments, std::index_sequence<I...>)
        {
            std::string text = name;
            text += "(";
            size_t index = 0;
            // The fold over the comma operator runs this from left to right, so `index` stays in
            // step with the argument and its kind letter. With no arguments it is never called,
            // and the cast to void below keeps the compiler quiet about it.
            auto one = [&](auto value) {
                if (index)
                    text += ", ";
                AppendArgument(text, kinds[index], value);
                ++index;
            };
            (one(std::get<I>(arguments)), ...);
            (void)one;
            text += ")";
            return text;
        }

        // Adds one call to the current driver's record, or does nothing without a driver. The text
        // is made at once, so arrays behind pointers are shown as they were during the call, even
        // if the caller reuses them later.
        template <class... A>
        void Record(const char* name, const char* kinds, A... arguments)
        {
            if (!g_scripted)
                return;
            auto tuple = std::make_tuple(arguments...);
            g_scripted->calls.push_back(FormatCall(name, kinds, tuple, std::index_sequence_for<A...>{}));
        }

        // Lets one macro body serve all return types: a null pointer or zero for a value, and
        // nothing for void, where returning a void expression is allowed.
        template <class R>
        R Zero()
        {
            if constexpr (!std::is_void_v<R>)
                return R{};
        }

        // Every entry point the display calls, recording; the queries answer from the script below.
#define QOV_GL_BASE(ret, name, params, args, kinds)                                                                  \
    ret Recorded_##name params                                                                                        \
    {                                                                                                                 \
        std::apply([](auto... values) { Record(#name, kinds, values...); }, std::make_tuple args);                     \
        return Zero<ret>();                                                                                           \
    }
// Base and extension functions are recorded alike. `args` brings its own parentheses, so
// "std::make_tuple args" becomes an ordinary call.
#define QOV_GL_EXT(ret, name, params, args, kinds) QOV_GL_BASE(ret, name, params, args, kinds)
#include "Qov/RenderOpenGL/GLFunctions.inc"
#undef QOV_GL_BASE
#undef QOV_GL_EXT

        // The pointer leads into the driver's own string, so it holds only until that string is
        // changed or the driver is destroyed. Names outside the list give null.
        const GLubyte* Answer_glGetString(GLenum name)
        {
            Record("glGetString", "e", name);
            if (!g_scripted)
                return nullptr;
            const std::string* text = name == GL_VENDOR       ? &g_scripted->vendor
                                      : name == GL_RENDERER   ? &g_scripted->renderer
                                      : name == GL_VERSION    ? &g_scripted->version
                                      : name == GL_EXTENSIONS ? &g_scripted->extensions
                                      : name == GL_PROGRAM_ERROR_STRING_ARB ? &g_scripted->programError
                                                              : nullptr;
            return text ? reinterpret_cast<const GLubyte*>(text->c_str()) : nullptr;
        }

        // Writes a single value, 0 for a name that was not scripted. The output pointer is left
        // out of the record, so the text depends only on the name asked for.
        void Answer_glGetIntegerv(GLenum name, GLint* out)
        {
            Record("glGetIntegerv", "e", name);
            if (!g_scripted || !out)
                return;
            auto found = g_scripted->integers.find(name);
            *out = found != g_scripted->integers.end() ? found->second : 0;
        }

        void Answer_glGetFloatv(GLenum name, GLfloat* out)
        {
            Record("glGetFloatv", "e", name);
            if (!g_scripted || !out)
                return;
            auto found = g_scripted->floats.find(name);
            *out = found != g_scripted->floats.end() ? found->second : 0.0f;
        }

        // Hands out the scripted errors in order, one for each call, then GL_NO_ERROR, so a loop
        // that drains errors ends. SaveBufferRegion asks twice: its first read takes the front
        // entry, and only the next entry can make the save fail.
        GLenum Answer_glGetError()
        {
            Record("glGetError", "");
            if (!g_scripted || g_scripted->errors.empty())
                return GL_NO_ERROR;
            GLenum error = g_scripted->errors.front();
            g_scripted->errors.erase(g_scripted->errors.begin());
            return error;
        }

        void Answer_glGenTextures(GLsizei count, GLuint* names)
        {
            Record("glGenTextures", "s", count);
            // Static, so texture names go on counting from one driver to the next; a test should
            // not expect the first texture of a new driver to be 1.
            static GLuint next = 1;
            for (GLsizei i = 0; i < count && names; ++i)
                names[i] = next++;
        }

        // Fills the image with one scripted colour, but only for BGRA bytes; for other formats the
        // buffer is left as it was. A 2 by 3 read writes 6 pixels, 24 bytes.
        void Answer_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                 GLvoid* pixels)
        {
            Record("glReadPixels", "iissee", x, y, width, height, format, type);
            if (!g_scripted || !pixels || width <= 0 || height <= 0)
                return;
            if (format == GL_BGRA_EXT && type == GL_UNSIGNED_BYTE)
            {
                auto* words = static_cast<uint8_t*>(pixels);
                // The product is taken in 64 bits so that a large width and height cannot
                // overflow, and memcpy puts no demand on the buffer's alignment.
                for (int64_t i = 0; i < int64_t(width) * height; ++i)
                    std::memcpy(words + i * 4, &g_scripted->readColour, 4);
            }
        }

        // Names of framebuffers, renderbuffers and display lists, and the answers about them.
        GLuint g_nextObjectName = 1;

        // Draws on the counter that renderbuffers and display lists also use. Starting from 1,
        // CreateBufferRegion gets framebuffer 1, colour 2 and depth-stencil 3, so a mix-up of
        // kinds shows in the record.
        void Answer_glGenFramebuffersEXT(GLsizei count, GLuint* names)
        {
            Record("glGenFramebuffersEXT", "s", count);
            for (GLsizei i = 0; i < count && names; ++i)
                names[i] = g_nextObjectName++;
        }

        void Answer_glGenRenderbuffersEXT(GLsizei count, GLuint* names)
        {
            Record("glGenRenderbuffersEXT", "s", count);
            for (GLsizei i = 0; i < count && names; ++i)
                names[i] = g_nextObjectName++;
        }

        // Reserves a run of consecutive names and returns the first: with the counter at 4, a
        // count of 3 returns 4 and leaves 7 as the next name.
        GLuint Answer_glGenLists(GLsizei count)
        {
            Record("glGenLists", "s", count);
            GLuint first = g_nextObjectName;
            // A negative count is taken as 0; cast to unsigned as it is, it would wind the counter
            // back onto names already given out.
            g_nextObjectName += static_cast<GLuint>(count > 0 ? count : 0);
            return first;
        }

        // A scripted status other than complete sends CreateBufferRegion down its failure path,
        // where it deletes its objects and returns null.
        GLenum Answer_glCheckFramebufferStatusEXT(GLenum target)
        {
            Record("glCheckFramebufferStatusEXT", "e", target);
            return g_scripted ? g_scripted->framebufferStatus : 0;
        }

        // Target and level are recorded but play no part in the answer: one scripted value serves
        // all levels of all textures.
        void Answer_glGetTexLevelParameteriv(GLenum target, GLint level, GLenum name, GLint* out)
        {
            Record("glGetTexLevelParameteriv", "eie", target, level, name);
            if (!g_scripted || !out)
                return;
            auto found = g_scripted->textureLevelIntegers.find(name);
            *out = found != g_scripted->textureLevelIntegers.end() ? found->second : 0;
        }

        // Buffer and fence names count up from 1, each kind on its own.
        void Answer_glGenBuffersARB(GLsizei count, GLuint* names)
        {
            // The counter is the driver's own, unlike that of textures, so numbering starts afresh
            // with a new driver. Without a driver the output is left untouched.
            Record("glGenBuffersARB", "s", count);
            for (GLsizei i = 0; i < count && names && g_scripted; ++i)
                names[i] = g_scripted->nextBuffer++;
        }

        void Answer_glGenFencesNV(GLsizei count, GLuint* names)
        {
            Record("glGenFencesNV", "s", count);
            for (GLsizei i = 0; i < count && names && g_scripted; ++i)
                names[i] = g_scripted->nextFence++;
        }

        // Answers 0 while the fence is in the busy set and 1 otherwise, also for a fence that was
        // never made. Asking does not finish it, so a loop that only polls a busy fence does not
        // end.
        GLboolean Answer_glTestFenceNV(GLuint fence)
        {
            Record("glTestFenceNV", "u", fence);
            return g_scripted && g_scripted->busyFences.count(fence) ? 0 : 1;
        }

        // Finishing a fence waits until the GPU is past it: it is no longer busy.
        void Answer_glFinishFenceNV(GLuint fence)
        {
            Record("glFinishFenceNV", "u", fence);
            if (g_scripted)
                g_scripted->busyFences.erase(fence);
        }

        // Program names count up from 1; a load sees the scripted errors like any other call.
        void Answer_glGenProgramsNV(GLsizei count, GLuint* names)
        {
            Record("glGenProgramsNV", "s", count);
            for (GLsizei i = 0; i < count && names && g_scripted; ++i)
                names[i] = g_scripted->nextProgram++;
        }

        // Shares its counter with the NV form: after two NV programs named 1 and 2, the next ARB
        // program is 3.
        void Answer_glGenProgramsARB(GLsizei count, GLuint* names)
        {
            Record("glGenProgramsARB", "s", count);
            for (GLsizei i = 0; i < count && names && g_scripted; ++i)
                names[i] = g_scripted->nextProgram++;
        }

        // Limits are looked up by name alone, so vertex and fragment targets get the same number.
        void Answer_glGetProgramivARB(GLenum target, GLenum name, GLint* out)
        {
            Record("glGetProgramivARB", "ee", target, name);
            if (!g_scripted || !out)
                return;
            auto found = g_scripted->programLimits.find(name);
            *out = found != g_scripted->programLimits.end() ? found->second : 0;
        }

        // Gives the same text for any code and leaves no trace in the record.
        const GLubyte* Answer_gluErrorString(GLenum) { return reinterpret_cast<const GLubyte*>("error"); }

        // What GLX answers for a name it does not know: an address, never to be called.
        void UnknownEntry() {}

        struct Special
        {
            const char* name;
            void* address;
        };

        // GetProcAddress takes the first match, so the answering functions must stand above the
        // included rows, where the same name may occur again with a function that only records.
        // The casts drop the types: each function's signature has to match the GL one it is called
        // through.
        const Special kSpecials[] = {
            {"glGetString", reinterpret_cast<void*>(&Answer_glGetString)},
            {"glGetIntegerv", reinterpret_cast<void*>(&Answer_glGetIntegerv)},
            {"glGetFloatv", reinterpret_cast<void*>(&Answer_glGetFloatv)},
            {"glGetError", reinterpret_cast<void*>(&Answer_glGetError)},
            {"glGenTextures", reinterpret_cast<void*>(&Answer_glGenTextures)},
            {"glReadPixels", reinterpret_cast<void*>(&Answer_glReadPixels)},
            {"glGenFramebuffersEXT", reinterpret_cast<void*>(&Answer_glGenFramebuffersEXT)},
            {"glGenRenderbuffersEXT", reinterpret_cast<void*>(&Answer_glGenRenderbuffersEXT)},
            {"glGenLists", reinterpret_cast<void*>(&Answer_glGenLists)},
            {"glCheckFramebufferStatusEXT", reinterpret_cast<void*>(&Answer_glCheckFramebufferStatusEXT)},
            {"glGetTexLevelParameteriv", reinterpret_cast<void*>(&Answer_glGetTexLevelParameteriv)},
            {"glGenBuffersARB", reinterpret_cast<void*>(&Answer_glGenBuffersARB)},
            {"glGenFencesNV", reinterpret_cast<void*>(&Answer_glGenFencesNV)},
            {"glTestFenceNV", reinterpret_cast<void*>(&Answer_glTestFenceNV)},
            {"glFinishFenceNV", reinterpret_cast<void*>(&Answer_glFinishFenceNV)},
            {"glGenProgramsNV", reinterpret_cast<void*>(&Answer_glGenProgramsNV)},
            {"glGenProgramsARB", reinterpret_cast<void*>(&Answer_glGenProgramsARB)},
            {"glGetProgramivARB", reinterpret_cast<void*>(&Answer_glGetProgramivARB)},
#define QOV_GL_BASE(ret, name, params, args, kinds) {#name, reinterpret_cast<void*>(&Recorded_##name)},
#define QOV_GL_EXT(ret, name, params, args, kinds) QOV_GL_BASE(ret, name, params, args, kinds)
#include "Qov/RenderOpenGL/GLFunctions.inc"
#undef QOV_GL_BASE
#undef QOV_GL_EXT
        };

        // Gives, for example, "1024x768x32".
        std::string ModeText(const Platform::GLDisplayMode& m)
        {
            return std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.colourBits);
        }
    }
}

namespace Qov
{
    // Drivers nest: a new one takes over the recording and remembers the one before it.
    ScriptedGLDriver::ScriptedGLDriver() : m_previous(GL::g_scripted) { GL::g_scripted = this; }

    // Gives the recording back to the earlier driver, if this one still holds it. Nested drivers
    // must be destroyed in reverse order, since the earlier one is remembered only by a plain
    // pointer.
    ScriptedGLDriver::~ScriptedGLDriver()
    {
        if (GL::g_scripted == this)
            GL::g_scripted = m_previous;
    }

    ScriptedGLDriver* ScriptedGLDriver::Current() { return GL::g_scripted; }

    // Loads the library and the base functions, and fails if either fails. Extension tables come
    // after that and do not affect the result.
    bool ScriptedGLDriver::LoadEntryPoints()
    {
        if (!LoadGLLibrary("libGL.so.1") || !GL::ResolveBaseFunctions(*this))
            return false;
        // Spaces at both ends make the search match whole words only, so GL_EXT_texture is not
        // found inside GL_EXT_texture3D, and the first and last names match like the others.
        const std::string padded = " " + extensions + " ";
        for (size_t i = 0; i < GL::kExtensionTableCount; ++i)
        {
            const char* name = GL::ExtensionTable(i).extension;
            const bool reported = padded.find(" " + std::string(name) + " ") != std::string::npos;
            // The lambda captures nothing; the driver travels as the context pointer and is cast
            // back inside.
            GL::LoadExtensionTable(
                i, reported, [](void* context, const char* entry) {
                    return static_cast<ScriptedGLDriver*>(context)->GetProcAddress(entry);
                },
                this);
        }
        return true;
    }

    // Returns copies in the order of the calls. The prefix "glGenPrograms" finds both the NV and
    // the ARB form; ending it with "(" after the full name limits it to one function.
    std::vector<std::string> ScriptedGLDriver::CallsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : calls)
            if (call.compare(0, prefix.size(), prefix) == 0)
                found.push_back(call);
        return found;
    }

    // Compares the whole text, arguments included, so "glGenTextures(1)" does not count a call
    // that made two.
    size_t ScriptedGLDriver::CountCalls(const std::string& text) const
    {
        size_t n = 0;
        for (const std::string& call : calls)
            n += call == text;
        return n;
    }

    // The attempt is logged even if it fails. The earlier library is forgotten first, so after a
    // failed load GetProcAddress answers null for every name.
    bool ScriptedGLDriver::LoadGLLibrary(const char* name)
    {
        layerCalls.push_back(std::string("LoadGLLibrary ") + (name ? name : ""));
        loadedGL.clear();
        if (!name || !glLibraries.count(name))
            return false;
        loadedGL = name;
        return true;
    }

    void ScriptedGLDriver::UnloadGLLibrary() { loadedGL.clear(); }

    // Null comes back only when no library is loaded, the name is null or it is listed as missing.
    // Other unknown names get the address of UnknownEntry, so a non-null answer does not prove
    // that a function exists.
    void* ScriptedGLDriver::GetProcAddress(const char* name)
    {
        if (loadedGL.empty() || !name || missing.count(name))
            return nullptr;
        for (const GL::Special& special : GL::kSpecials)
            if (std::strcmp(special.name, name) == 0)
                return special.address;
        return reinterpret_cast<void*>(&GL::UnknownEntry);
    }

    bool ScriptedGLDriver::LoadGluLibrary(const char* name)
    {
        layerCalls.push_back(std::string("LoadGluLibrary ") + (name ? name : ""));
        loadedGLU.clear();
        if (!name || !gluLibraries.count(name))
            return false;
        loadedGLU = name;
        return true;
    }

    void ScriptedGLDriver::UnloadGluLibrary() { loadedGLU.clear(); }

    // Knows a single name, and only while a GLU library is loaded and the script says the function
    // is present.
    void* ScriptedGLDriver::GetGluProcAddress(const char* name)
    {
        if (loadedGLU.empty() || !name || std::strcmp(name, "gluErrorString") != 0 || !gluErrorStringPresent)
            return nullptr;
        return reinterpret_cast<void*>(&GL::Answer_gluErrorString);
    }

    // The mode is written in either case; a desktop width of 0 or less is how a script makes the
    // query fail.
    bool ScriptedGLDriver::QueryDesktopMode(Platform::GLDisplayMode& mode)
    {
        mode = desktop;
        return desktop.width > 0;
    }

    bool ScriptedGLDriver::EnumerateDisplayModes(std::vector<Platform::GLDisplayMode>& list)
    {
        list = modes;
        return !list.empty();
    }

    // A null mode asks for the desktop mode back. That always succeeds, as failModeChange applies
    // only to setting a mode.
    bool ScriptedGLDriver::ChangeDisplayMode(Platform::NativeWindow*, const Platform::GLDisplayMode* mode)
    {
        layerCalls.push_back(mode ? "ChangeDisplayMode " + GL::ModeText(*mode) : std::string("RestoreDisplayMode"));
        return !(mode && failModeChange);
    }

    bool ScriptedGLDriver::ProbePixelFormats(std::vector<Platform::GLPixelFormat>& formats)
    {
        formats = failProbe ? std::vector<Platform::GLPixelFormat>() : pixelFormats;
        return !formats.empty();
    }

    // Logs depth, stencil and samples, as in "SetPixelFormat 24 8 4", before it answers, so
    // refused formats are listed too.
    bool ScriptedGLDriver::SetPixelFormat(Platform::NativeWindow&, const Platform::GLPixelFormat& format)
    {
        layerCalls.push_back("SetPixelFormat " + std::to_string(format.depthBits) + " " +
                             std::to_string(format.stencilBits) + " " + std::to_string(format.samples));
        return !failSetPixelFormat;
    }

    // The handle is a counter value cast to the handle type: good for comparing, never for
    // dereferencing. A refused creation is logged but does not raise liveContexts.
    Platform::GLContextHandle ScriptedGLDriver::CreateContext(Platform::NativeWindow&, Platform::GLContextHandle)
    {
        layerCalls.push_back("CreateContext");
        if (failCreateContext)
            return nullptr;
        ++liveContexts;
        return reinterpret_cast<Platform::GLContextHandle>(m_nextContext++);
    }

    // Only a real context on a real window can be made to fail; releasing the current context
    // always succeeds.
    bool ScriptedGLDriver::MakeCurrent(Platform::NativeWindow* window, Platform::GLContextHandle context)
    {
        layerCalls.push_back(context ? "MakeCurrent" : "MakeCurrent none");
        return !context || !window || !failMakeCurrent;
    }

    // A null handle is logged but not counted, which keeps liveContexts equal to creations minus
    // deletions.
    void ScriptedGLDriver::DeleteContext(Platform::GLContextHandle context)
    {
        layerCalls.push_back("DeleteContext");
        if (context)
            --liveContexts;
    }

    bool ScriptedGLDriver::SwapBuffers(Platform::NativeWindow&)
    {
        ++swaps;
        return true;
    }

    bool ScriptedGLDriver::HasSwapControl() { return swapControl; }

    // A request of exactly the limit still passes: with a limit of 1024, 1024 bytes go to the base
    // class and 1025 give null.
    void* ScriptedGLDriver::AllocateVertexMemory(size_t bytes)
    {
        layerCalls.push_back("AllocateVertexMemory " + std::to_string(bytes));
        if (bytes > vertexMemoryLimit)
            return nullptr;
        return Platform::GLContext::AllocateVertexMemory(bytes);
    }

    // The blocks come from the base class's allocator, so they have to go back to it.
    void ScriptedGLDriver::FreeVertexMemory(void* block)
    {
        layerCalls.push_back("FreeVertexMemory");
        Platform::GLContext::FreeVertexMemory(block);
    }

    // The request is logged even without swap control, but swapInterval changes only when it is
    // accepted.
    bool ScriptedGLDriver::SetSwapInterval(int frames)
    {
        layerCalls.push_back("SetSwapInterval " + std::to_string(frames));
        if (!swapControl)
            return false;
        swapInterval = frames;
        return true;
    }
}
