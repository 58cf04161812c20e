#pragma once
// The test scenes of qovtool gl shot that draw geometry, and the frame statistics --stats prints.
namespace Qov
{
    class DisplayOpenGL;
}

namespace QovTool
{
    // The vertex paths: a 4 x 5 grid of squares, the row choosing the draw and the column the layout (the frame
    // is 256 x 320). False when a buffer cannot be made.
    bool DrawVertexPathScene(Qov::DisplayOpenGL& display);
    // The display's statistics of the frame in progress and its buffer manager's, as "key: value" lines.
    void PrintDrawStatistics(const Qov::DisplayOpenGL& display);
}
