#pragma once
// The water material's built-in programs: the vertex-program files "vsWaterMat" (its six surface programs) and
// "vsWaterTexInterp", and the pixel programs "psWaterMatWaveAnim", "psWaterMatWaveAnimRefl", "psWaterMatWaveRefl"
// and "psWaterMatInterp". They are the files of Water/Programs, embedded into the library when it is built.
#include "Qov/Render3DCore/BuiltinBumpPrograms.h"

#include <span>

namespace Qov
{
    // Every built-in water text, by name.
    std::span<const EmbeddedText> BuiltinWaterProgramTexts();
    // True for the vertex-program files ("vs..."), false for the pixel programs.
    bool IsWaterVertexFile(const EmbeddedText& text);
    // Hands every text to the program managers once per process, as the bump programs are.
    void RegisterBuiltinWaterPrograms();
}
