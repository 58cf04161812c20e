/*
 * Explains in short phrases why a mesh or an animation did not load, and prints a mesh's override
 * messages. Both loading functions look at the disk first, then run the engine's reader and join
 * its result message with the fault text when there is one. MeshLoadFault repeats a load only to
 * learn the reason, while ReadAnimation hands the loaded object to the caller. They share no
 * state.
 */
#include "ToolMeshes.h"
#include "Commands.h"

#include "Qov/Render3DFoundation/AnimationModifier.h"
#include "Qov/Render3DFoundation/AnimationResource.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace QovTool
{
    std::string MeshLoadFault(const std::string& path, Qov::RenderKernel* kernel, int* result)
    {
        // With an error code the filesystem calls do not throw; a path that cannot be examined
        // counts as missing.
        std::error_code error;
        if (!std::filesystem::exists(path, error))
        {
            if (result)
                *result = Qov::kMeshFileOpenError;
            return "no such file";
        }
        if (!std::filesystem::is_regular_file(path, error))
        {
            if (result)
                *result = Qov::kMeshFileOpenError;
            return "is not a file";
        }
        // The probe is local, so whatever it loads goes away on return. Without a kernel there is
        // no material manager to load with, and that code is reported instead.
        Qov::IndexedMeshDefinition probe;
        const int code = kernel ? probe.Load(kernel->GetDisplay(), kernel->GetMaterialManager(), nullptr, path.c_str(), ~0u)
                                : Qov::kMeshNoMaterialManager;
        // A probe that loads is still a failure for the caller, so code 0 becomes kMeshUnknown and
        // never reads as success.
        if (result)
            *result = code == 0 ? Qov::kMeshUnknown : code;
        if (code == 0)
            return "is not a mesh file (\".im\")";
        return std::string(Qov::MeshResultMessage(code)) + (probe.GetFault().empty() ? "" : ": " + probe.GetFault());
    }

    void ShowOverrideMessages(const std::string& meshPath, const std::vector<std::string>& messages)
    {
        // The messages begin with the text's name as the mesh was named to the loader: through a resource the
        // file name alone, which is placed in the mesh's folder here.
        const std::string whole = Qov::IndexedMeshDefinition::OverrideFileName(meshPath.c_str());
        const std::filesystem::path folder = std::filesystem::path(meshPath).parent_path();
        for (const std::string& message : messages)
        {
            // A message that already begins with the full name is printed as it is. For a mesh
            // "props/a.im", one that begins with the bare file name gets "props/" in front.
            const bool named = message.compare(0, whole.size(), whole) == 0;
            std::fprintf(stderr, "qovtool: %s\n",
                         Printable((named || folder.empty() ? message : (folder / message).string()).c_str()).c_str());
        }
    }

    bool ReadAnimation(const std::string& path, std::unique_ptr<Qov::AnimationModifier>& out, std::string& why)
    {
        std::error_code error;
        if (!std::filesystem::exists(path, error))
        {
            why = "no such file";
            return false;
        }
        std::vector<uint8_t> bytes;
        {
            // The inner block closes the file before parsing starts. Stream buffer iterators take
            // the bytes raw, whitespace included.
            std::ifstream in(path, std::ios::binary);
            if (!in)
            {
                why = "cannot be opened";
                return false;
            }
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        Qov::AnimationModifier* animation = nullptr;
        std::string fault;
        const int code = Qov::AnimationFileReader::ReadFile(path.c_str(), bytes.data(), bytes.size(), animation, &fault);
        if (code != Qov::kAnimFileOk)
        {
            why = std::string(Qov::AnimationFileResultMessage(code)) + " (" + Qov::AnimationFileResultName(code) + ")" +
                  (fault.empty() ? "" : ": " + fault);
            return false;
        }
        // Ownership passes to out here, after the last check, so a failed read leaves the caller's
        // old animation in place.
        out.reset(animation);
        return true;
    }
}
