#include "Qov/RenderOpenGL/VertexBufferManagerOpenGL.h"

#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"

namespace Qov
{
    VertexBufferManagerOpenGLPlugin::AttributePointerFn VertexBufferManagerOpenGLPlugin::s_attributePointer = nullptr;

    namespace
    {
        // NV_vertex_program takes no normalisation flag.
        void NvAttributePointer(GL::GLuint index, GL::GLint size, GL::GLenum type, GL::GLboolean, GL::GLsizei stride,
                                const void* pointer)
        {
            GL::glVertexAttribPointerNV(index, size, type, stride, pointer);
        }

        void ArbAttributePointer(GL::GLuint index, GL::GLint size, GL::GLenum type, GL::GLboolean normalised,
                                 GL::GLsizei stride, const void* pointer)
        {
            GL::glVertexAttribPointerARB(index, size, type, normalised, stride, pointer);
        }
    }

    bool VertexBufferManagerOpenGLPlugin::Initialise(Display* display, const Options* options)
    {
        SystemMemoryVertexBufferManager::Initialise(display, options);
        m_displayGL = dynamic_cast<DisplayOpenGL*>(display);
        bool nv = m_displayGL && m_displayGL->UsesNvVertexPrograms(options);
        s_attributePointer = nv ? &NvAttributePointer : &ArbAttributePointer;
        m_nvAttributes = nv;
        return true;
    }

    VertexBufferManagerOpenGLPlugin* VertexBufferManagerOpenGLPlugin::Create(const char* name)
    {
        PluginType* type = nullptr;
        if (GetPluginTypeInGroup(PluginGroupId::VertBufferManager, PooledString(name), type) != 0 || !type)
            return nullptr;
        VertexBufferManagerOpenGLPlugin* manager = nullptr;
        if (auto* factory = dynamic_cast<PluginFactory*>(type))
        {
            PluginInstance* object = factory->CreateInstance();
            manager = dynamic_cast<VertexBufferManagerOpenGLPlugin*>(object);
            if (!manager && object)
                object->Release();
        }
        type->Release();
        if (manager && !manager->IsAvailable())
        {
            manager->PluginInstance::Release();
            manager = nullptr;
        }
        return manager;
    }
}
