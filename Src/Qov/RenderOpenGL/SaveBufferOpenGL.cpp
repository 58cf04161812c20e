// The frame save buffer of the OpenGL display: a region of the window's colour, depth and stencil kept in a
// framebuffer object of the window's size, saved and restored by blitting rectangles.
#include "Qov/RenderOpenGL/SaveBufferOpenGL.h"

#include "Qov/RenderOpenGL/DisplayInterfaceWGL.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/GLFramebufferEntries.h"
#include "Qov/RenderOpenGL/RenderTargetOpenGL.h"

namespace Qov
{
    // The GL names of one saved region and the planes it keeps: in bits, 1 is colour, 2 is depth
    // and 4 is stencil. The framebuffer name belongs to the window's context, so the methods below
    // make that context current before they use it.
    struct DisplayInterfaceWGL::BufferRegion
    {
        uint32_t bits = 0;
        GL::GLuint framebuffer = 0;
        GL::GLuint colour = 0;
        GL::GLuint depthStencil = 0;
    };

    namespace
    {
        // Turns plane bits into the mask of a blit. Bits 5 (4 + 1), for instance, gives colour and
        // stencil, and depth is left out of the copy.
        GL::GLbitfield RegionBlitMask(uint32_t bits)
        {
            GL::GLbitfield mask = 0;
            if (bits & 1)
                mask |= GL::GL_COLOR_BUFFER_BIT;
            if (bits & 2)
                mask |= GL::GL_DEPTH_BUFFER_BIT;
            if (bits & 4)
                mask |= GL::GL_STENCIL_BUFFER_BIT;
            return mask;
        }

        // Needs the window's context current, as the framebuffer name means nothing in another.
        // Names that are 0 are skipped and all are zeroed at the end, so a second call on the same
        // region deletes nothing.
        void DeleteRegionObjects(DisplayInterfaceWGL::BufferRegion& region)
        {
            if (region.framebuffer)
                GL::glDeleteFramebuffersEXT(1, &region.framebuffer);
            if (region.colour)
                GL::glDeleteRenderbuffersEXT(1, &region.colour);
            if (region.depthStencil)
                GL::glDeleteRenderbuffersEXT(1, &region.depthStencil);
            region.framebuffer = region.colour = region.depthStencil = 0;
        }
    }

    // Makes a region as large as the window is at this moment. Null means that no plane was asked
    // for, the window has no area, the extension is absent, the window's context could not be made
    // current or the framebuffer is incomplete. The caller owns the result and gives it back
    // through DeleteBufferRegion.
    DisplayInterfaceWGL::BufferRegion* DisplayInterfaceWGL::CreateBufferRegion(uint32_t bits)
    {
        const int32_t width = m_display->GetWidth(), height = m_display->GetHeight();
        if (!(bits & 7) || width < 1 || height < 1 || !HasExtension("WGL_ARB_buffer_region"))
            return nullptr;
        // Regions belong to the window, whose context must be the one they are made in.
        PBufferData* previous = m_currentPBuffer;
        if (!MakeCurrent(static_cast<PBufferData*>(nullptr)))
            return nullptr;
        auto* region = new BufferRegion();
        // Higher bits are dropped: 13 (8 + 4 + 1) is kept as 5. Both renderbuffers are made
        // whatever the bits say; the bits only choose what the blits copy.
        region->bits = bits & 7;
        GL::glGenFramebuffersEXT(1, &region->framebuffer);
        GL::glBindFramebufferEXT(GL::GL_FRAMEBUFFER_EXT, region->framebuffer);
        GL::glGenRenderbuffersEXT(1, &region->colour);
        GL::glBindRenderbufferEXT(GL::GL_RENDERBUFFER_EXT, region->colour);
        GL::glRenderbufferStorageEXT(GL::GL_RENDERBUFFER_EXT, GL::GL_RGBA8, width, height);
        GL::glFramebufferRenderbufferEXT(GL::GL_FRAMEBUFFER_EXT, GL::GL_COLOR_ATTACHMENT0_EXT, GL::GL_RENDERBUFFER_EXT,
                                         region->colour);
        // Depth and stencil in one buffer, as the window keeps them.
        GL::glGenRenderbuffersEXT(1, &region->depthStencil);
        GL::glBindRenderbufferEXT(GL::GL_RENDERBUFFER_EXT, region->depthStencil);
        GL::glRenderbufferStorageEXT(GL::GL_RENDERBUFFER_EXT, GL::GL_DEPTH24_STENCIL8_EXT, width, height);
        GL::glFramebufferRenderbufferEXT(GL::GL_FRAMEBUFFER_EXT, GL::GL_DEPTH_ATTACHMENT_EXT, GL::GL_RENDERBUFFER_EXT,
                                         region->depthStencil);
        // The packed format holds 24 bits of depth and 8 of stencil for a pixel, so the same
        // renderbuffer is attached at both points.
        GL::glFramebufferRenderbufferEXT(GL::GL_FRAMEBUFFER_EXT, GL::GL_STENCIL_ATTACHMENT_EXT,
                                         GL::GL_RENDERBUFFER_EXT, region->depthStencil);
        GL::glBindRenderbufferEXT(GL::GL_RENDERBUFFER_EXT, 0);
        // Must be asked while the new framebuffer is still bound, because the check looks at the
        // binding. A driver may refuse a combination of formats.
        const bool complete =
            GL::glCheckFramebufferStatusEXT(GL::GL_FRAMEBUFFER_EXT) == GL::GL_FRAMEBUFFER_COMPLETE_EXT;
        GL::glBindFramebufferEXT(GL::GL_FRAMEBUFFER_EXT, 0);
        if (!complete)
        {
            // Done before the switch back below, while the context that made the names is still
            // current.
            DeleteRegionObjects(*region);
            delete region;
            region = nullptr;
        }
        MakeCurrent(previous);
        return region;
    }

    // Accepts null, which lets the save buffer's destructor call it after a failed Create. The
    // region pointer is dead afterwards, whether or not the context could be switched.
    void DisplayInterfaceWGL::DeleteBufferRegion(BufferRegion* region)
    {
        if (!region)
            return;
        PBufferData* previous = m_currentPBuffer;
        if (MakeCurrent(static_cast<PBufferData*>(nullptr)))
            DeleteRegionObjects(*region);
        delete region;
        MakeCurrent(previous);
    }

    // Copies a rectangle of the window to the same place in the region, so the region keeps window
    // coordinates.
    bool DisplayInterfaceWGL::SaveBufferRegion(BufferRegion* region, int32_t x, int32_t y, int32_t width,
                                               int32_t height)
    {
        if (!region || !MakeCurrent(static_cast<PBufferData*>(nullptr)))
            return false;
        // Takes off an error left by earlier calls, so that the check at the end does not blame
        // the blit for it.
        GL::glGetError();
        GL::glBindFramebufferEXT(GL::GL_READ_FRAMEBUFFER_EXT, 0);
        GL::glBindFramebufferEXT(GL::GL_DRAW_FRAMEBUFFER_EXT, region->framebuffer);
        // Blits take corners, not sizes: x 10 with width 100 runs from 10 to 110. GL allows only
        // nearest filtering once depth or stencil is in the mask.
        GL::glBlitFramebufferEXT(x, y, x + width, y + height, x, y, x + width, y + height, RegionBlitMask(region->bits),
                                 GL::GL_NEAREST);
        GL::glBindFramebufferEXT(GL::GL_FRAMEBUFFER_EXT, 0);
        return GL::glGetError() == GL::GL_NO_ERROR;
    }

    // Copies the rectangle at (sourceX, sourceY) of the region to (x, y) of the window. Both have
    // the same size, so nothing is scaled: sourceX 0, x 50 and width 100 move columns 0 to 100
    // onto 50 to 150.
    bool DisplayInterfaceWGL::RestoreBufferRegion(BufferRegion* region, int32_t x, int32_t y, int32_t width,
                                                  int32_t height, int32_t sourceX, int32_t sourceY)
    {
        if (!region || !MakeCurrent(static_cast<PBufferData*>(nullptr)))
            return false;
        GL::glGetError();
        GL::glBindFramebufferEXT(GL::GL_READ_FRAMEBUFFER_EXT, region->framebuffer);
        GL::glBindFramebufferEXT(GL::GL_DRAW_FRAMEBUFFER_EXT, 0);
        GL::glBlitFramebufferEXT(sourceX, sourceY, sourceX + width, sourceY + height, x, y, x + width, y + height,
                                 RegionBlitMask(region->bits), GL::GL_NEAREST);
        GL::glBindFramebufferEXT(GL::GL_FRAMEBUFFER_EXT, 0);
        return GL::glGetError() == GL::GL_NO_ERROR;
    }

    // ---- the save buffer ----

    DisplaySaveBufferOpenGL::DisplaySaveBufferOpenGL(uint32_t bits, DisplayInterfaceWGL* layer)
        : DisplaySaveBuffer(0, bits), m_layer(layer)
    {
    }

    DisplaySaveBufferOpenGL::~DisplaySaveBufferOpenGL()
    {
        if (m_layer)
            m_layer->DeleteBufferRegion(m_region);
    }

    bool DisplaySaveBufferOpenGL::Create()
    {
        m_region = m_layer ? m_layer->CreateBufferRegion(GetBuffers()) : nullptr;
        return m_region != nullptr;
    }

    bool DisplaySaveBufferOpenGL::Save(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        return m_layer && m_layer->SaveBufferRegion(m_region, x, y, width, height);
    }

    bool DisplaySaveBufferOpenGL::Restore(int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                                          int32_t sourceY)
    {
        return m_layer && m_layer->RestoreBufferRegion(m_region, x, y, width, height, sourceX, sourceY);
    }

    // Gives null when the capability is absent, no known plane is asked for or the region cannot
    // be made, so callers never get a buffer without a region.
    DisplaySaveBuffer* DisplayOpenGL::CreateSaveBuffer(uint32_t bits)
    {
        if (!HasCapability(8) || !(bits & 7))
            return nullptr;
        auto* buffer = new DisplaySaveBufferOpenGL(bits, m_interface);
        if (!buffer->Create())
        {
            // The destructor is protected, so the object is given up through Release; its region
            // is still null here.
            buffer->Release();
            return nullptr;
        }
        return buffer;
    }
}
