#pragma once
// The "textures" scene of qovtool gl shot (256 x 256).
namespace Qov
{
    class DisplayOpenGL;
}

namespace QovTool
{
    // Draws the scene; false when a texture, render target or save buffer could not be made or filled.
    bool DrawTexturesScene(Qov::DisplayOpenGL& display);
}
