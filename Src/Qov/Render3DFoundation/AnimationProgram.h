#pragma once
// The built-in hardware-skinning programs, family "animatedLit": 80 programs named
// anim{1-4}{b}{basicLight|BasicLight|Colored}{|Tex1|Tex2|Tex1sphere2|Tex1cube2}, one per skinned layout. "b"
// marks packed byte weights (those lit in the program are "BasicLight"; with float weights "basicLight");
// "Colored" passes the colour lit on the processor. The palette sits in constants 20 to "%MAXCONST".
#include <string>
#include <vector>

namespace Qov
{
    // Hands the text to the vertex-program registry once per run.
    void RegisterAnimationProgram();
    const char* AnimationProgramText();
    // The 80 program names, in the order of the text.
    std::vector<std::string> AnimationProgramNames();
}
