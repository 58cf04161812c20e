// qovtool stretch: a member type's mesh rebuilt for one length, as the game rebuilds it, and what came of it.
// The null display runs no vertex programs, so every bridge kind falls back to "onetex" there and a cable's
// chunks do not bend: its weights show only with --gl, where the OpenGL display chooses the cable material itself.
#include "Commands.h"
#include "HeadlessHost.h"

#include "Game/Level/Level.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/ResizeMeshObject.h"
#include "Game/Objects/TrxObject.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/VertexType.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace QovTool
{
    namespace
    {
        // Returns 2, so a malformed command line can be told from the 1 that CmdStretch gives for
        // a type it could not rebuild.
        int StretchUsage()
        {
            std::fprintf(stderr, "usage: qovtool stretch --data DIR --type NAME --length L [--shadow] [--gl]\n");
            return 2;
        }

        // Finds the float at vertex * stride + offset: vertex 3 with stride 32 and offset 12
        // starts at byte 108. The bytes are copied out because nothing here promises that the
        // address is aligned for a float. There is no bounds check: the vertex must be below the
        // chunk's count and the offset one that FindComponent found.
        float ReadAt(Qov::GeometryChunk* chunk, uint32_t vertex, int32_t offset)
        {
            float v;
            std::memcpy(&v, chunk->GetVertexData() + size_t(vertex) * chunk->GetStride() + offset, 4);
            return v;
        }

        // The rebuilt instance: counts, the x extent and, over bending chunks, the weights' range.
        void PrintMesh(const Trellan::StretchReport& report, Qov::IndexedMeshInstance* mesh)
        {
            std::printf("mesh-length %.6g\ncopies %d\nremainder %.6g\n", report.meshLength, report.copies,
                        report.remainder);
            uint64_t vertices = 0, triangles = 0;
            // The ranges start inside out, the low end at the largest float and the high end at
            // its negative, so the first vertex replaces both. With no vertex read, x1 stays below
            // x0, which is how the end of the method knows to leave the extent out.
            float x0 = std::numeric_limits<float>::max(), x1 = -x0, w0 = x0, w1 = -x0;
            bool weights = false;
            for (uint32_t i = 0; i < mesh->GetChunkCount(); ++i)
            {
                Qov::GeometryChunk* chunk = mesh->GetChunk(i);
                vertices += chunk->GetVertexCount();
                // Three indices make a triangle, so 36 indices count as 12.
                triangles += chunk->GetIndexCount() / 3;
                const int32_t position = chunk->FindComponent(Qov::kVcPosition);
                const int32_t weight = chunk->FindComponent(Qov::kVcWeight1);
                // A negative offset means the chunk lacks that component. Without positions its
                // vertices and triangles still count above, but it adds nothing to the extent or
                // to the weights.
                for (uint32_t v = 0; position >= 0 && v < chunk->GetVertexCount(); ++v)
                {
                    const float x = ReadAt(chunk, v, position);
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    if (weight >= 0)
                    {
                        weights = true;
                        w0 = std::min(w0, ReadAt(chunk, v, weight));
                        w1 = std::max(w1, ReadAt(chunk, v, weight));
                    }
                }
            }
            std::printf("vertices %llu\ntriangles %llu\n", (unsigned long long)vertices, (unsigned long long)triangles);
            // Equal ends still print: a mesh lying in one plane across x has an extent of no
            // width.
            if (x1 >= x0)
                std::printf("extent %.6g %.6g\n", x0, x1);
            if (weights)
                std::printf("weights %.6g %.6g\n", w0, w1);
        }
    }

    int CmdStretch(int argc, char** argv)
    {
        const char* data = nullptr;
        const char* type = nullptr;
        const char* lengthText = nullptr;
        bool shadow = false;
        LevelCommandArgs display;
        for (int i = 1; i < argc; ++i)
        {
            const char* a = argv[i];
            // An option that needs a value but stands last matches none of the branches and ends
            // in the usage text. A value is taken as it stands, even if it looks like an option,
            // and a repeated option keeps its last value.
            const bool hasValue = i + 1 < argc;
            if (!std::strcmp(a, "--data") && hasValue)
                data = argv[++i];
            else if (!std::strcmp(a, "--type") && hasValue)
                type = argv[++i];
            else if (!std::strcmp(a, "--length") && hasValue)
                lengthText = argv[++i];
            else if (!std::strcmp(a, "--shadow"))
                shadow = true;
            else if (!std::strcmp(a, "--gl"))
                display.gl = true;
            else
                return StretchUsage();
        }
        if (!data || !type || !lengthText)
            return StretchUsage();
        char* end = nullptr;
        const float length = std::strtof(lengthText, &end);
        // The whole word must be a number: for "2.5m" strtof stops at the "m", and for an empty
        // word or "abc" it does not move at all.
        if (!end || end == lengthText || *end)
            return Fail(lengthText, "--length needs a number");
        std::string folder;
        if (!DataFolderOf(data, folder))
            return Fail(data, "no such data folder");
        // From here on "Data" stands for the given folder, so this comes before the host starts
        // and the registry loads.
        Qov::File::SetSubst("Data", folder.c_str(), true);
        HeadlessHost host;
        if (!host.StartRenderKernel())
            return Fail("stretch", "the null display did not open");
        std::string why;
        // Meshes load through the game's kernel once it runs: on OpenGL, with the display's own material choice.
        if (display.gl && !host.StartGameRender(display.DisplayOptions(), 0, why))
            return Fail("stretch", why.c_str());
        Trellan::ObjectPrototypeRegistry& registry = Trellan::GetObjectPrototypeRegistry();
        registry.Load(&host);
        int status = 0;
        // Each step of this chain passes a null on, so an unknown type, a type without a resizable
        // mesh and one without the wanted mesh all end with a null instance.
        Trellan::TrxObject* member = registry.FindDefinition(type) ? registry.CreateObject(type) : nullptr;
        Trellan::ResizeMeshObject* mesh = member ? member->GetResizeMesh() : nullptr;
        Qov::IndexedMeshInstance* instance = mesh ? (shadow ? mesh->GetShadowMesh() : mesh->GetMesh()) : nullptr;
        // Asked again because the null instance alone does not tell an unknown type from a known
        // one that has no such mesh.
        if (!registry.FindDefinition(type))
        {
            std::printf("unknown type: %s\n", Printable(type).c_str());
            status = 1;
        }
        else if (!instance)
        {
            std::printf("not rebuilt: the type has no %s\n", shadow ? "shadow mesh" : "stretchable mesh");
            status = 1;
        }
        else
        {
            // A length of its own, so that the copy's first stretch (to nothing) is not taken for this one.
            float current = Trellan::ResizeMeshObject::kUnset;
            // A type "Beam" gives "Beam#stretch-tool", and with --shadow
            // "Beam#stretch-tool#shadow", so the visible mesh and the shadow never share a key.
            const Qov::PooledString key((std::string(type) + "#stretch-tool" + (shadow ? "#shadow" : "")).c_str());
            if (mesh->Resize(instance, key, current, length, type, shadow))
                PrintMesh(mesh->GetLastReport(), instance);
            else
            {
                // A refused stretch leaves its reason in the same report that PrintMesh reads
                // after a successful one.
                std::printf("not rebuilt: %s\n", mesh->GetLastReport().refusal.c_str());
                status = 1;
            }
        }
        // The mesh and the instance were reached through the member, so it is released only after
        // the report is printed, and before the registry that created it is unloaded. Failures
        // after loading set the status instead of returning, so that they come through here too.
        if (member)
            member->Release();
        registry.Unload();
        return status;
    }
}
