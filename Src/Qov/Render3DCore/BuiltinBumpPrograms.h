#pragma once
// The bump materials' built-in light-pass programs: the two vertex-program files ("MPBumpTexMaterial_Vtx",
// "MPBumpSpecMaterial_Vtx") and the twenty texture-combiner texts ("MPBumpTexMat_..." and "MPBumpSpecMat_...").
// They are the files of Render3DCore/Programs, embedded into the library when it is built.
#include <span>

namespace Qov
{
    struct EmbeddedText
    {
        const char* name;  // the file's name without its extension: the family or combiner name
        const char* text;
    };

    // Every built-in text, by name.
    std::span<const EmbeddedText> BuiltinBumpProgramTexts();
    // True for the vertex-program files, false for the combiner texts.
    bool IsBuiltinVertexFile(const EmbeddedText& text);
    // Hands every text to the program managers, once per process: the vertex files to RegisterInlineGfxPrograms,
    // the combiner texts to RegisterTextureCombinerSource under their names. Before any display is made, every
    // display's managers compile them.
    void RegisterBuiltinBumpPrograms();
    // Hands each text to the program managers: the vertex files (as the test tells) to RegisterInlineGfxPrograms,
    // the others to RegisterTextureCombinerSource under their names.
    void RegisterEmbeddedProgramTexts(std::span<const EmbeddedText> texts, bool (*isVertexFile)(const EmbeddedText&));
}
