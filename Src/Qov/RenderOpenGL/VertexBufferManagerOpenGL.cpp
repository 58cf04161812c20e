/*
 * Creates a vertex buffer manager by plugin name and, in the variant defined here, feeds OpenGL
 * from plain system memory. Initialise picks the NV or ARB attribute entry point and keeps it in a
 * static pointer, so it must run before anything calls through that pointer. The set and bind
 * overrides let the system memory base class do its work first, and touch GL state only if that
 * succeeds.
 */
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGL.h"

#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"

namespace Qov
{
    // Null until Initialise runs. It is shared by all instances, so the manager initialised last
    // decides the entry point.
    VertexBufferManagerOpenGLPlugin::AttributePointerFn VertexBufferManagerOpenGLPlugin::s_attributePointer = nullptr;

    namespace
    {
        // NV_vertex_program takes no normalisation flag.
        void NvAttributePointer(GL::GLuint index, GL::GLint size, GL::GLenum type, GL::GLboolean, GL::GLsizei stride,
                                const void* pointer)
        {
            GL::glVertexAttribPointerNV(index, size, type, stride, pointer);
        }

        // Has the same signature as the NV version, so either address fits s_attributePointer.
        void ArbAttributePointer(GL::GLuint index, GL::GLint size, GL::GLenum type, GL::GLboolean normalised,
                                 GL::GLsizei stride, const void* pointer)
        {
            GL::glVertexAttribPointerARB(index, size, type, normalised, stride, pointer);
        }
    }

    bool VertexBufferManagerOpenGLPlugin::Initialise(Display* display, const Options* options)
    {
        SystemMemoryVertexBufferManager::Initialise(display, options);
        // A null display, or one of another class, gives null here, and the choice below then
        // falls to ARB.
        m_displayGL = dynamic_cast<DisplayOpenGL*>(display);
        bool nv = m_displayGL && m_displayGL->UsesNvVertexPrograms(options);
        s_attributePointer = nv ? &NvAttributePointer : &ArbAttributePointer;
        m_nvAttributes = nv;
        return true;
    }

    // Returns null on any failure; otherwise the caller owns the reference and must release it.
    VertexBufferManagerOpenGLPlugin* VertexBufferManagerOpenGLPlugin::Create(const char* name)
    {
        PluginType* type = nullptr;
        // Zero means the lookup succeeded.
        if (GetPluginTypeInGroup(PluginGroupId::VertBufferManager, PooledString(name), type) != 0 || !type)
            return nullptr;
        VertexBufferManagerOpenGLPlugin* manager = nullptr;
        if (auto* factory = dynamic_cast<PluginFactory*>(type))
        {
            PluginInstance* object = factory->CreateInstance();
            manager = dynamic_cast<VertexBufferManagerOpenGLPlugin*>(object);
            // The factory made an object of another class, so its reference is dropped here or it
            // would leak.
            if (!manager && object)
                object->Release();
        }
        // The lookup's reference is dropped whether or not the type was a factory.
        type->Release();
        if (manager && !manager->IsAvailable())
        {
            manager->PluginInstance::Release();
            manager = nullptr;
        }
        return manager;
    }

    // ---- "NoHardware": system memory ----

    bool VertexBufferManagerOpenGLNoHardware::SetDynamicVertices(VertexType* type, const void* source,
                                                                 uint32_t vertexCount, int& out, bool setArrays)
    {
        if (!SystemMemoryVertexBufferManager::SetDynamicVertices(type, source, vertexCount, out, setArrays))
            return false;
        if (setArrays)
        {
            // While a non-zero buffer is bound, GL reads array pointers as byte offsets into it.
            // Zero must be bound before the pointers are set for them to count as memory
            // addresses.
            GL::glBindBufferARB(GL::GL_ARRAY_BUFFER_ARB, 0);
            SetVertexArrays(source, type, 0, true);
        }
        return true;
    }

    bool VertexBufferManagerOpenGLNoHardware::SetVertices(VertexType* type, StaticVertexBuffer* buffer,
                                                          const void* source, uint32_t vertexCount, bool forceUpload,
                                                          int& out, bool setArrays)
    {
        return SetStream(type, buffer, source, vertexCount, forceUpload, out, setArrays, 0);
    }

    bool VertexBufferManagerOpenGLNoHardware::SetStream(VertexType* type, StaticVertexBuffer* buffer,
                                                        const void* source, uint32_t vertexCount, bool forceUpload,
                                                        int& out, bool setArrays, uint32_t stream)
    {
        if (!SystemMemoryVertexBufferManager::SetStream(type, buffer, source, vertexCount, forceUpload, out,
                                                        setArrays, stream))
            return false;
        if (setArrays)
        {
            GL::glBindBufferARB(GL::GL_ARRAY_BUFFER_ARB, 0);
            // Without a buffer object the caller's own memory is used, so it must stay valid until
            // the draw. The last argument is true for stream 0 alone; stream 1 passes false.
            SetVertexArrays(buffer ? DataOf(buffer) : source, type, stream, stream == 0);
        }
        return true;
    }

    intptr_t VertexBufferManagerOpenGLNoHardware::BindIndices(StaticVertexBuffer* buffer, const void* indices,
                                                              uint32_t indexCount, bool forceUpload, int& out)
    {
        intptr_t where = SystemMemoryVertexBufferManager::BindIndices(buffer, indices, indexCount, forceUpload, out);
        // A result of -1 means failure and leaves the element binding as it was.
        if (where != -1)
            GL::glBindBufferARB(GL::GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        return where;
    }

    // Passes the value through unchanged; only the element binding is reset.
    intptr_t VertexBufferManagerOpenGLNoHardware::UnbindIndices(intptr_t value)
    {
        GL::glBindBufferARB(GL::GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        return value;
    }
}
