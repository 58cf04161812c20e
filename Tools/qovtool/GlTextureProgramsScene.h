#pragma once
// The "texture-programs" scene of qovtool gl shot (256 x 256): four texture programs drawn through the display's
// texture-combiner back end.
namespace Qov
{
    class DisplayOpenGL;
}

namespace QovTool
{
    // Draws the scene; false when a program does not compile or begin, or a texture cannot be made.
    bool DrawTextureProgramsScene(Qov::DisplayOpenGL& display);
    // The scene's program texts, cells 0 to 3.
    const char* TextureProgramsSceneText(int cell);
}
