#pragma once
// The "bridge" node of qovtool scene recipes: a row of generated beam pieces drawn with the bridge material.
#include <string>
#include <vector>

namespace Qov
{
    class Light;
    class Particle;
    class RenderKernel;
}

namespace QovTool
{
    struct BridgeRowRecipe
    {
        int pieces = 1;
        bool batch = false;
        int stress = 0;       // the stress display mode
        float value = 0.0f;   // every piece's stress
        bool select = false;  // every second piece selected
        bool reflect = false; // drawn as the reflection pass draws, clipped at x = 0
        // The material kind: "bridge", or "gf4bridge", whose reflection pass discards what lies behind the plane
        // itself (the display's clip plane then stays off).
        std::string material = "bridge";
    };

    // The row, lit by the lights (read when it draws); null with a message when the bridge material cannot be
    // made on the display.
    Qov::Particle* MakeBridgeRow(Qov::RenderKernel* kernel, const BridgeRowRecipe& recipe,
                                 const std::vector<Qov::Light*>* lights);
}
