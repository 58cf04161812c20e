// Render targets of the OpenGL display: off-screen surfaces on framebuffer objects, their contexts, and the
// display's switch between them and the window.
#include "Qov/RenderOpenGL/RenderTargetOpenGL.h"

#include "Qov/RenderOpenGL/DisplayInterfaceWGL.h"
#include "Qov/RenderOpenGL/DisplayTextureOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/GLFramebufferEntries.h"

#include <algorithm>

namespace Qov
{
    // ---- the layer ----

    bool DisplayInterfaceWGL::UseContext(Platform::GLContextHandle context)
    {
        // Null stands for the window's context both in the argument and in m_currentContext, so
        // both sides are mapped to a real handle before they are compared. With both null, each
        // becomes m_context and no switch is made.
        Platform::GLContextHandle wanted = context ? context : m_context;
        if (wanted == (m_currentContext ? m_currentContext : m_context))
            return true;
        Platform::NativeWindow* native = Native();
        if (!native || !m_layer.MakeCurrent(native, wanted))
            return false;
        // Recorded only after the switch succeeds, so a failure leaves the member naming the
        // context that was in use.
        m_currentContext = context;
        return true;
    }

    // Builds the new objects in locals and moves them into the record only once they are complete,
    // so a failed rebuild leaves the record's old surface usable. The previously current surface
    // is bound again on either outcome once the context switch has worked.
    bool DisplayInterfaceWGL::BuildSurface(PBufferData& record, int32_t width, int32_t height)
    {
        PBufferData* previous = m_currentPBuffer;
        if (!UseContext(record.context ? record.context->GetHandle() : nullptr))
            return false;
        GL::GLuint framebuffer = 0, colour = 0, depth = 0;
        GL::glGenFramebuffersEXT(1, &framebuffer);
        GL::glBindFramebufferEXT(GL::GL_FRAMEBUFFER_EXT, framebuffer);
        // The default entry points generate no name, so framebuffer stays 0 and the build fails
        // here when the extension was not loaded.
        bool complete = framebuffer != 0;
        // A surface drawn into its texture gets no colour buffer, because AttachTexture later puts
        // the texture at that attachment point.
        if (complete && !record.renderTexture && record.colour)
        {
            GL::glGenRenderbuffersEXT(1, &colour);
            GL::glBindRenderbufferEXT(GL::GL_RENDERBUFFER_EXT, colour);
            GL::glRenderbufferStorageEXT(GL::GL_RENDERBUFFER_EXT, GL::GL_RGBA8, width, height);
            GL::glFramebufferRenderbufferEXT(GL::GL_FRAMEBUFFER_EXT, GL::GL_COLOR_ATTACHMENT0_EXT,
                                             GL::GL_RENDERBUFFER_EXT, colour);
        }
        // A depth buffer beside the colour; a depth-only surface drawn into its texture attaches the texture.
        if (complete && record.depth && !(record.renderTexture && !record.colour))
        {
            GL::glGenRenderbuffersEXT(1, &depth);
            GL::glBindRenderbufferEXT(GL::GL_RENDERBUFFER_EXT, depth);
            GL::glRenderbufferStorageEXT(GL::GL_RENDERBUFFER_EXT, GL::GL_DEPTH_COMPONENT24_ARB, width, height);
            GL::glFramebufferRenderbufferEXT(GL::GL_FRAMEBUFFER_EXT, GL::GL_DEPTH_ATTACHMENT_EXT,
                                             GL::GL_RENDERBUFFER_EXT, depth);
        }
        GL::glBindRenderbufferEXT(GL::GL_RENDERBUFFER_EXT, 0);
        // A surface drawn into its texture is complete once the texture is attached; the others are now.
        if (complete && !record.renderTexture)
            complete = GL::glCheckFramebufferStatusEXT(GL::GL_FRAMEBUFFER_EXT) == GL::GL_FRAMEBUFFER_COMPLETE_EXT;
        if (complete)
        {
            // The new surface is whole: only now does the old one go.
            if (record.framebuffer)
                GL::glDeleteFramebuffersEXT(1, &record.framebuffer);
            if (record.colourBuffer)
                GL::glDeleteRenderbuffersEXT(1, &record.colourBuffer);
            if (record.depthBuffer)
                GL::glDeleteRenderbuffersEXT(1, &record.depthBuffer);
            record.framebuffer = framebuffer;
            record.colourBuffer = colour;
            record.depthBuffer = depth;
            // The new framebuffer has no texture yet. Clearing these makes the next AttachTexture
            // attach again instead of returning early on a match with the old framebuffer.
            record.attachedTexture = record.attachedTarget = 0;
            record.width = width;
            record.height = height;
        }
        else
        {
            if (framebuffer)
                GL::glDeleteFramebuffersEXT(1, &framebuffer);
            if (colour)
                GL::glDeleteRenderbuffersEXT(1, &colour);
            if (depth)
                GL::glDeleteRenderbuffersEXT(1, &depth);
        }
        // If the rebuilt record was itself current, this binds its new framebuffer name, which is
        // why it comes after the record is updated.
        MakeCurrent(previous);
        return complete;
    }

    void DisplayInterfaceWGL::DestroySurface(PBufferData& record)
    {
        // A record that was never built has nothing to delete, and returning here leaves the
        // current binding untouched.
        if (!record.framebuffer && !record.colourBuffer && !record.depthBuffer)
            return;
        // A surface that is current while being destroyed cannot be returned to, so the window
        // takes its place.
        PBufferData* previous = m_currentPBuffer == &record ? nullptr : m_currentPBuffer;
        if (UseContext(record.context ? record.context->GetHandle() : nullptr))
        {
            GL::glBindFramebufferEXT(GL::GL_FRAMEBUFFER_EXT, 0);
            if (record.framebuffer)
                GL::glDeleteFramebuffersEXT(1, &record.framebuffer);
            if (record.colourBuffer)
                GL::glDeleteRenderbuffersEXT(1, &record.colourBuffer);
            if (record.depthBuffer)
                GL::glDeleteRenderbuffersEXT(1, &record.depthBuffer);
        }
        // With the names zeroed, a second call returns at the top.
        record.framebuffer = record.colourBuffer = record.depthBuffer = 0;
        if (m_currentPBuffer == &record)
            m_currentPBuffer = nullptr;
        MakeCurrent(previous);
    }

    // Returns a surface holding one reference for the caller, or null. A cached request may share
    // the one cached surface, in which case its count goes up; each success is to be matched by
    // one ReleasePBuffer.
    PBufferData* DisplayInterfaceWGL::CreatePBuffer(Size size, bool colour, bool depth, bool cubeMap, bool mipmaps,
                                                    bool useWindowFormat, bool cached, SharedContextWGL* shared)
    {
        if (!m_context || size.width < 1 || size.height < 1 || !HasExtension("WGL_ARB_pbuffer"))
            return nullptr;
        // A cached surface may serve several textures, so it is never drawn straight into one of
        // them; its image is copied out instead.
        bool renderTexture = (m_flags & kRenderTexture) && !cached;
        // Without depth textures a depth-only surface is copied from.
        if (renderTexture && !colour && !(m_flags & kDepthRenderTexture))
            renderTexture = false;

        if (cached && m_cachedPBuffer && !useWindowFormat)
        {
            PBufferData* found = m_cachedPBuffer;
            // The surface fits if it is at least as large on both sides and has every buffer asked
            // for. A 512 by 256 surface with colour and depth serves a 256 by 256 request for
            // colour alone.
            if (found->width >= size.width && found->height >= size.height && (found->colour || !colour) &&
                (found->depth || !depth))
            {
                ++found->refs;
                return found;
            }
            // Grown in place, so the textures that hold it keep it: never smaller on either side, nor without a
            // buffer it had. On failure they keep the old surface, and the record still describes it.
            const bool hadColour = found->colour, hadDepth = found->depth;
            found->colour = hadColour || colour;
            found->depth = hadDepth || depth;
            // Each side takes the larger value: a 512 by 256 surface asked for 256 by 512 becomes
            // 512 by 512.
            if (!BuildSurface(*found, std::max(found->width, size.width), std::max(found->height, size.height)))
            {
                found->colour = hadColour;
                found->depth = hadDepth;
                return nullptr;
            }
            found->mipmapped = mipmaps;
            found->cubeMap = cubeMap;
            ++found->refs;
            return found;
        }

        auto* record = new PBufferData();
        record->renderTexture = renderTexture;
        record->colour = colour;
        record->depth = depth;
        record->pixelFormat = m_pixelFormat;
        // With the window's format no context is made, and record->context stays null, which
        // UseContext takes as the window's own.
        if (!useWindowFormat)
        {
            Platform::NativeWindow* native = Native();
            WinPBufferContext* context = nullptr;
            if (shared && !cached)
            {
                // The reference is taken before anything can fail; DestroyPBuffer gives it back on
                // the failure paths too.
                shared->AddRef();
                record->shared = shared;
                context = shared->GetContext();
                // The first surface to use the shared object creates the context and stores it
                // there; later ones find it and only add a reference.
                if (!context && native)
                {
                    Platform::GLContextHandle handle = m_layer.CreateContext(*native, m_context);
                    // The layer leaves a new context current.
                    m_layer.MakeCurrent(native, m_currentContext ? m_currentContext : m_context);
                    if (handle)
                    {
                        context = new WinPBufferContext(m_layer, handle);
                        shared->SetContext(context);
                        // Drops the reference held from creation, so this counts on SetContext
                        // having taken its own. The record's reference is added just below.
                        context->Release();
                    }
                }
                if (context)
                    context->AddRef();
            }
            else if (native)
            {
                Platform::GLContextHandle handle = m_layer.CreateContext(*native, m_context);
                // This calls the layer directly because m_currentContext has not changed:
                // UseContext would see the wanted context as already current and return without
                // switching back.
                m_layer.MakeCurrent(native, m_currentContext ? m_currentContext : m_context);
                if (handle)
                    context = new WinPBufferContext(m_layer, handle);
            }
            record->context = context;
            if (!context)
            {
                // No surface exists yet, so this only gives back the shared reference and deletes
                // the record.
                DestroyPBuffer(record);
                return nullptr;
            }
        }
        if (!BuildSurface(*record, size.width, size.height))
        {
            DestroyPBuffer(record);
            return nullptr;
        }
        record->mipmapped = mipmaps;
        record->cubeMap = cubeMap;
        record->refs = 1;
        // The cache pointer holds no reference of its own; DestroyPBuffer clears it when the last
        // holder lets go.
        if (cached)
            m_cachedPBuffer = record;
        return record;
    }

    // Order matters here: the surface goes first, because deleting its objects needs the record's
    // context, and the context is released only after it is no longer current.
    void DisplayInterfaceWGL::DestroyPBuffer(PBufferData* record)
    {
        if (!record)
            return;
        if (m_cachedPBuffer == record)
            m_cachedPBuffer = nullptr;
        if (m_currentPBuffer == record)
            MakeCurrent(nullptr);
        DestroySurface(*record);
        if (record->context)
        {
            if (m_currentContext == record->context->GetHandle())
                UseContext(nullptr);
            record->context->Release();
        }
        if (record->shared)
            record->shared->Release();
        delete record;
    }

    // Drops one reference and nulls the caller's pointer whether or not the surface survives. A
    // count of 2 returns 1 and keeps the surface; a count of 1 destroys it and returns 0.
    int DisplayInterfaceWGL::ReleasePBuffer(PBufferData*& pbuffer)
    {
        if (!pbuffer)
            return 0;
        int left = --pbuffer->refs;
        if (left <= 0)
            DestroyPBuffer(pbuffer);
        pbuffer = nullptr;
        return left > 0 ? left : 0;
    }

    // Null selects the window, whose framebuffer name is 0. The context is switched first because
    // a framebuffer binding applies to the context that is current.
    bool DisplayInterfaceWGL::MakeCurrent(PBufferData* pbuffer)
    {
        if (!UseContext(pbuffer && pbuffer->context ? pbuffer->context->GetHandle() : nullptr))
            return false;
        GL::glBindFramebufferEXT(GL::GL_FRAMEBUFFER_EXT, pbuffer ? pbuffer->framebuffer : 0);
        m_currentPBuffer = pbuffer;
        return true;
    }

    void DisplayInterfaceWGL::BindTexImage(PBufferData* pbuffer, uint32_t target, uint32_t)
    {
        // The texture is the surface's image already; its smaller levels are made from what was drawn.
        if (pbuffer && pbuffer->mipmapped)
            GL::glGenerateMipmapEXT(target);
    }

    // Nothing to undo: the texture stays attached to the framebuffer between uses.
    void DisplayInterfaceWGL::ReleaseTexImage(PBufferData*) {}

    bool DisplayInterfaceWGL::AttachTexture(PBufferData* pbuffer, uint32_t faceTarget, uint32_t texture)
    {
        if (!pbuffer || !pbuffer->renderTexture)
            return false;
        // Drawing to the same image again needs no new attachment. Moving to another face of a
        // cube map changes faceTarget, so that does attach.
        if (pbuffer->attachedTexture == texture && pbuffer->attachedTarget == faceTarget)
            return true;
        PBufferData* previous = m_currentPBuffer;
        // The attach call acts on the bound framebuffer, so the surface is made current for it and
        // the previous one is put back afterwards.
        if (previous != pbuffer && !MakeCurrent(pbuffer))
            return false;
        GL::glFramebufferTexture2DEXT(GL::GL_FRAMEBUFFER_EXT,
                                      pbuffer->colour ? GL::GL_COLOR_ATTACHMENT0_EXT : GL::GL_DEPTH_ATTACHMENT_EXT,
                                      faceTarget, texture, 0);
        pbuffer->attachedTexture = texture;
        pbuffer->attachedTarget = faceTarget;
        const bool complete =
            GL::glCheckFramebufferStatusEXT(GL::GL_FRAMEBUFFER_EXT) == GL::GL_FRAMEBUFFER_COMPLETE_EXT;
        if (previous != pbuffer)
            MakeCurrent(previous);
        return complete;
    }

    // Both current and context are read and written: they change only when a switch goes through,
    // so after a refused target the caller keeps its old values.
    void DisplayInterfaceWGL::SetRenderTarget(DisplayTexture* texture, int face, DisplayTexture*& current,
                                              GLDisplayContext*& context)
    {
        auto* previous = dynamic_cast<DisplayTextureOpenGL*>(current);
        // A target not drawn into its texture has its image copied out now, while its surface is
        // still bound; after MakeCurrent the copy would read from another framebuffer.
        if (previous && previous->GetPBuffer() && !previous->GetPBuffer()->renderTexture)
            previous->CopyFromFrameBuffer(-1, {0, 0}, {0, 0, previous->GetWidth(), previous->GetHeight()},
                                          previous->GetDescription().renderTarget.face);
        if (!texture)
        {
            // With no target set the window is already selected, and nothing is switched.
            if (current)
            {
                current = nullptr;
                MakeCurrent(nullptr);
                context = m_display->GetWindowGLContext();
            }
            return;
        }
        auto* target = dynamic_cast<DisplayTextureOpenGL*>(texture);
        const int kind = texture->GetDescription().renderTarget.kind;
        // Only kinds 1 and 3 with a surface are accepted; for others the earlier target stays
        // current.
        if (!target || (kind != 1 && kind != 3) || !target->GetPBuffer())
            return;
        PBufferData* pbuffer = target->GetPBuffer();
        target->SetRenderTargetFace(face);
        if (!MakeCurrent(pbuffer))
            return;
        // The face drawn into is the texture's image of that face.
        if (pbuffer->renderTexture)
            AttachTexture(pbuffer, target->FaceTarget(pbuffer->cubeMap ? face : 0), target->GetName());
        // A surface without its own display context draws with the window's state.
        GLDisplayContext* own = pbuffer->GetDisplayContext();
        context = own ? own : m_display->GetWindowGLContext();
        // On first use the context is made the display's current one before it is initialised.
        // This happens after MakeCurrent, so the matching driver context is already active.
        if (own && !own->initialised)
        {
            m_display->SetCurrentGLContext(own);
            own->Initialise(m_display, m_display->GetTextureUnitsRead(), true);
        }
        current = texture;
    }

    // ---- the display ----

    void DisplayOpenGL::SetCurrentGLContext(GLDisplayContext* context)
    {
        // Null falls back to the window's context; both members are set together so that they name
        // the same object.
        m_glContext = context ? context : m_windowGLContext;
        m_context = m_glContext;
    }

    void DisplayOpenGL::SetRenderTarget(DisplayTexture* target, int face)
    {
        if (!m_interface)
            return;
        // Starts from the present context, so if the layer leaves it alone the call below sets the
        // same one again.
        GLDisplayContext* context = m_glContext;
        m_interface->SetRenderTarget(target, face, m_renderTarget, context);
        SetCurrentGLContext(context);
    }

    SharedContext* DisplayOpenGL::CreateSharedContext() { return new SharedContextWGL(); }

    void DisplayOpenGL::RestoreRenderTarget()
    {
        // The cast gives null when the window is the target, so nothing happens then. Targets
        // drawn into their texture are skipped too, as they have no separate image to copy.
        auto* target = dynamic_cast<DisplayTextureOpenGL*>(m_renderTarget);
        if (target && target->GetPBuffer() && !target->GetPBuffer()->renderTexture)
            target->CopyFromFrameBuffer(0, {0, 0}, {0, 0, 0, 0}, 0);
    }
}
