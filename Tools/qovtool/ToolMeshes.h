#pragma once
// What the subcommands that load meshes and animations say about them: why one did not load, and the messages of
// a mesh's override text.

#include <memory>
#include <string>
#include <vector>

namespace Qov
{
    class AnimationModifier;
    class RenderKernel;
}

namespace QovTool
{
    // Why the mesh file at path did not load through its resource, as one phrase: "no such file" when it is not
    // there, "is not a mesh file" when the database makes no mesh of it, else the reader's result and the fault
    // it found (read again without the resource). result, when given, takes the reader's result code.
    std::string MeshLoadFault(const std::string& path, Qov::RenderKernel* kernel, int* result = nullptr);

    // Prints every message of the override text of the mesh at meshPath on standard error, one line each,
    // naming the text's file (in the mesh's folder) and line.
    void ShowOverrideMessages(const std::string& meshPath, const std::vector<std::string>& messages);

    // Reads the animation file at path into out; false with why it does not load as one phrase ("no such file",
    // or the reader's result and the fault it found).
    bool ReadAnimation(const std::string& path, std::unique_ptr<Qov::AnimationModifier>& out, std::string& why);
}
