#pragma once
// The framebuffer-object entry points (GL_EXT_framebuffer_object, GL_EXT_framebuffer_blit), which carry the
// render targets and save buffers. They load beside the extension tables, each set whole or not at all, and
// keep do-nothing defaults otherwise (a framebuffer is then never complete).
#include "Qov/RenderOpenGL/GLEntryPoints.h"

namespace Qov::GL
{
    bool LoadFramebufferEntries(bool objectsReported, bool blitReported, ResolveFn resolve, void* context);
    void ResetFramebufferEntries();
}
