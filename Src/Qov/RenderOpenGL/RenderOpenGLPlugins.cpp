// The OpenGL module's factories, registered from the program's registration list.
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/TextureCombinerOpenGL.h"
#include "Qov/RenderOpenGL/ExVertexBufferManagerOpenGL.h"
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGL.h"
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGLARB.h"
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGLNV.h"
#include "Qov/RenderOpenGL/VertexProgramOpenGL.h"

namespace Qov::PluginRegistration
{
    // The local static builds the factory on the first call only; a later call does nothing, even
    // with a different entry. The other functions here work the same way.
    void RegisterDisplayOpenGL(const PluginEntry& entry)
    {
        static auto* factory = NewPluginFactory<PluginFactoryOf<DisplayOpenGL, Display>>(entry);
        (void)factory;
    }

    // The four vertex buffer managers share VertexBufferManagerOpenGLPlugin as their second
    // template argument and differ only in the class named first.
    void RegisterVertexBufferManagerNoHardware(const PluginEntry& entry)
    {
        static auto* factory =
            NewPluginFactory<PluginFactoryOf<VertexBufferManagerOpenGLNoHardware, VertexBufferManagerOpenGLPlugin>>(
                entry);
        (void)factory;
    }

    // The static belongs to this function alone, so registering one buffer manager neither blocks
    // nor replaces another.
    void RegisterVertexBufferManagerARB(const PluginEntry& entry)
    {
        static auto* factory =
            NewPluginFactory<PluginFactoryOf<VertexBufferManagerOpenGLARB, VertexBufferManagerOpenGLPlugin>>(entry);
        (void)factory;
    }

    // The entry is read only while the static is being initialised, that is, on the first call.
    void RegisterVertexBufferManagerNV(const PluginEntry& entry)
    {
        static auto* factory =
            NewPluginFactory<PluginFactoryOf<VertexBufferManagerOpenGLNV, VertexBufferManagerOpenGLPlugin>>(entry);
        (void)factory;
    }

    // This is registered under the same interface as the other three buffer managers, not under
    // one of its own.
    void RegisterVertexBufferManagerEx(const PluginEntry& entry)
    {
        static auto* factory =
            NewPluginFactory<PluginFactoryOf<ExVertexBufferManagerOpenGL, VertexBufferManagerOpenGLPlugin>>(entry);
        (void)factory;
    }

    // Both vertex program classes go under VertexProgramOpenGLPlugin, each with its own entry.
    void RegisterVertexProgramNV(const PluginEntry& entry)
    {
        static auto* factory =
            NewPluginFactory<PluginFactoryOf<VertexProgramOpenGLNV, VertexProgramOpenGLPlugin>>(entry);
        (void)factory;
    }

    void RegisterVertexProgramARB(const PluginEntry& entry)
    {
        static auto* factory =
            NewPluginFactory<PluginFactoryOf<VertexProgramOpenGLARB, VertexProgramOpenGLPlugin>>(entry);
        (void)factory;
    }

    // The two texture combiners likewise share TextureCombinerOpenGLPlugin; a further one needs
    // its own function, since a static holds one factory.
    void RegisterTextureCombinerNV(const PluginEntry& entry)
    {
        static auto* factory =
            NewPluginFactory<PluginFactoryOf<TextureCombinerOpenGLNV, TextureCombinerOpenGLPlugin>>(entry);
        (void)factory;
    }

    void RegisterTextureCombinerATI(const PluginEntry& entry)
    {
        static auto* factory =
            NewPluginFactory<PluginFactoryOf<TextureCombinerOpenGLATI, TextureCombinerOpenGLPlugin>>(entry);
        (void)factory;
    }
}
