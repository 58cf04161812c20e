#pragma once
// DisplaySaveBufferOpenGL: the display's save buffer over one saved region of the window (DisplayInterfaceWGL).
#include "Qov/RenderOpenGL/DisplayInterfaceWGL.h"
#include "Qov/RenderSystem/Display.h"

namespace Qov
{
    class DisplaySaveBufferOpenGL : public DisplaySaveBuffer
    {
    public:
        DisplaySaveBufferOpenGL(uint32_t bits, DisplayInterfaceWGL* layer);
        // Makes the region; called once, right after construction.
        bool Create();
        bool Save(int32_t x, int32_t y, int32_t width, int32_t height) override;
        bool Restore(int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX, int32_t sourceY) override;

    protected:
        ~DisplaySaveBufferOpenGL() override;

    private:
        DisplayInterfaceWGL* m_layer;
        DisplayInterfaceWGL::BufferRegion* m_region = nullptr;
    };
}
