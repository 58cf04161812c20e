#pragma once
// The OpenGL display's vertex-buffer managers are plugins of the group "VertBufferManager". The plugin base
// keeps the display, picks the generic-attribute pointer function and sets the GL client arrays of a vertex
// layout (VertexArraysOpenGL.cpp); "NoHardware" keeps vertex and index data in system memory without a budget
// and draws from there, so a display always finds a manager.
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

        // Makes the enabled client arrays equal the mask (bits 0-3 the fixed arrays, 8-11 the texture units 0-3,
        // 16-31 the generic attributes), switching only the arrays whose bit differs from the last applied mask.
        void SetClientStates(uint32_t mask);
        void SetClientStates(VertexType* type) override;
        // Sets the array pointers of one stream of the type at base: an address, or an offset into the bound
        // array buffer. With applyMask the type's client-array mask is applied first (stream 0 does it).
        void SetVertexArrays(const void* base, const VertexType* type, uint32_t stream, bool applyMask);
        // The client-array mask of a predefined layout (0 to 94); 0 for any other number.
        static uint32_t LayoutArrayMask(int layout);
        // The client-array mask of a type, as the display stores it: predefined layouts from their table, others
        // from their components' kinds, in the generic-attribute form when the type is for vertex programs.
        static uint32_t ComputeArrayMask(const VertexType& type);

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

    // Dynamic vertices are drawn from the caller's memory (no ring, no budget); static vertex and index buffers
    // are heap copies, filled again when forced or not yet loaded. No GL buffer object is bound while it draws.
    class VertexBufferManagerOpenGLNoHardware : public VertexBufferManagerOpenGLPlugin
    {
    public:
        bool IsAvailable() const override { return true; }
        bool SetVertices(VertexType* type, StaticVertexBuffer* buffer, const void* source, uint32_t vertexCount,
                         bool forceUpload, int& out, bool setArrays) override;
        bool SetDynamicVertices(VertexType* type, const void* source, uint32_t vertexCount, int& out,
                                bool setArrays) override;
        bool SetStream(VertexType* type, StaticVertexBuffer* buffer, const void* source, uint32_t vertexCount,
                       bool forceUpload, int& out, bool setArrays, uint32_t stream) override;
        intptr_t BindIndices(StaticVertexBuffer* buffer, const void* indices, uint32_t indexCount, bool forceUpload,
                             int& out) override;
        intptr_t UnbindIndices(intptr_t value) override;

    protected:
        ~VertexBufferManagerOpenGLNoHardware() override = default;
    };
}
