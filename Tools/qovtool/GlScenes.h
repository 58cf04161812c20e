#pragma once
#include <string>

// The test scenes of qovtool gl shot that draw geometry, and the frame statistics --stats prints.
namespace Qov
{
    class Display;
    class DisplayOpenGL;
    struct FrameStatistics;
}

namespace QovTool
{
    // A new OpenGL display made through the plugin system, as the render kernel makes it; null when there is none.
    Qov::DisplayOpenGL* NewGlDisplay();

    // The vertex paths: a 4 x 5 grid of squares, the row choosing the draw and the column the layout (the frame
    // is 256 x 320). False when a buffer cannot be made.
    bool DrawVertexPathScene(Qov::DisplayOpenGL& display);
    // Rows 0-3 of the vertex-path scene drawn through vertex programs, in the same frame (scene
    // "vertex-programs"). False with the reason when a program or buffer cannot be made.
    bool DrawVertexProgramScene(Qov::DisplayOpenGL& display, std::string& failure);
    // The display's statistics of the frame in progress and its buffer manager's, as "key: value" lines.
    void PrintDrawStatistics(const Qov::DisplayOpenGL& display);
    // The same lines for a frame's statistics of any display.
    void PrintFrameStatistics(const Qov::Display& display, const Qov::FrameStatistics& frame);
}
