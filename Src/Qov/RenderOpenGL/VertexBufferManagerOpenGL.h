#pragma once
// The OpenGL display's vertex-buffer managers are plugins of the group "VertBufferManager". The plugin base
// keeps the display and picks the generic-attribute pointer function the vertex arrays use; "NoHardware"
// keeps vertex and index data in system memory without a budget, so a display always finds a manager.
#include "Qov/KernelStandard/Plugins/PluginInstance.h"
#include "Qov/RenderOpenGL/GLTypes.h"
#include "Qov/RenderSystem/VertexBufferManager.h"

#include <string>

namespace Qov
{
    class DisplayOpenGL;

    class VertexBufferManagerOpenGLPlugin : public SystemMemoryVertexBufferManager, public PluginInstance
    {
    public:
        // The generic-attribute pointer function, in the ARB argument order.
        using AttributePointerFn = void (*)(GL::GLuint index, GL::GLint size, GL::GLenum type, GL::GLboolean normalised,
                                            GL::GLsizei stride, const void* pointer);

        VertexBufferManagerOpenGLPlugin() = default;

        bool Initialise(Display* display, const Options* options) override;
        bool Reserved2() override { return true; }
        bool Reserved3() override { return true; }
        bool IsAvailable() const override { return false; }

        DisplayOpenGL* GetDisplayGL() const { return m_displayGL; }
        bool UsesNvAttributes() const { return m_nvAttributes != 0; }
        static AttributePointerFn GetAttributePointer() { return s_attributePointer; }

        // Creates the manager of that name in the group; null when there is none or it is not available.
        static VertexBufferManagerOpenGLPlugin* Create(const char* name);

    protected:
        ~VertexBufferManagerOpenGLPlugin() override = default;

        DisplayOpenGL* m_displayGL = nullptr;
        uint8_t m_nvAttributes = 0;
        static AttributePointerFn s_attributePointer;
    };

    class VertexBufferManagerOpenGLNoHardware : public VertexBufferManagerOpenGLPlugin
    {
    public:
        bool IsAvailable() const override { return true; }

    protected:
        ~VertexBufferManagerOpenGLNoHardware() override = default;
    };
}
