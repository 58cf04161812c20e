#pragma once
// Off-screen render targets of the OpenGL display. A target surface (a "pbuffer") is a framebuffer object of the
// requested size: drawn straight into its texture (the texture's image is the colour attachment, or the depth
// attachment of a depth-only target), or, in copy mode, into renderbuffers whose contents are copied into the
// texture when drawing moves elsewhere. A surface drawn with the window's pixel format uses the window's rendering
// context; any other has a context of its own (or its shared context's), sharing objects with the window's, with
// its own state cache. Framebuffer objects belong to one context, so each surface's lives in the context it is
// drawn with.
#include "Qov/Platform/GLContext.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"

#include <cstdint>

namespace Qov
{
    class DisplayTextureOpenGL;

    // A rendering context of off-screen surfaces with the state cache that stands for its GL state.
    class WinPBufferContext : public ReferenceCount
    {
    public:
        WinPBufferContext(Platform::GLContext& layer, Platform::GLContextHandle context)
            : m_layer(layer), m_context(context)
        {
        }
        Platform::GLContextHandle GetHandle() const { return m_context; }
        GLDisplayContext& GetCache() { return m_cache; }

    protected:
        ~WinPBufferContext() override { m_layer.DeleteContext(m_context); }

    private:
        Platform::GLContext& m_layer;
        Platform::GLContextHandle m_context;
        GLDisplayContext m_cache;
    };

    // The context that several target textures draw with (made with the first surface that uses it).
    class SharedContextWGL : public SharedContext
    {
    public:
        WinPBufferContext* GetContext() const { return m_context; }
        void SetContext(WinPBufferContext* context)
        {
            if (context)
                context->AddRef();
            if (m_context)
                m_context->Release();
            m_context = context;
        }

    protected:
        ~SharedContextWGL() override { SetContext(nullptr); }

    private:
        WinPBufferContext* m_context = nullptr;
    };

    // One off-screen surface, shared by the textures that hold it (counted by refs).
    class PBufferData
    {
    public:
        virtual ~PBufferData() = default;
        // The state cache of the context the surface is drawn with; null when it is the window's.
        virtual GLDisplayContext* GetDisplayContext() { return context ? &context->GetCache() : nullptr; }

        bool renderTexture = false;
        WinPBufferContext* context = nullptr;
        uint32_t framebuffer = 0;    // the framebuffer object
        uint32_t colourBuffer = 0;   // renderbuffers of copy mode
        uint32_t depthBuffer = 0;
        SharedContextWGL* shared = nullptr;
        bool mipmapped = false;
        bool cubeMap = false;
        bool colour = true;
        bool depth = false;
        int32_t width = 0;
        int32_t height = 0;
        int32_t refs = 0;
        int32_t pixelFormat = 0;
        // The texture image attached (render-to-texture), 0 for none, with its target.
        uint32_t attachedTexture = 0;
        uint32_t attachedTarget = 0;
    };
}
