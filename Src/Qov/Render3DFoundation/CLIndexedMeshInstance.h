#pragma once
// CLIndexedMeshInstance: a mesh instance that builds its one chunk itself from a "pfo" model file instead of
// sharing an "IDXM" definition. The chunk is drawn two-sided with one texture, named after the file with the
// extension "texture" in the same folder; a missing texture leaves the mesh untextured.
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"

#include <string>

namespace Qov
{
    class ResourceDatabase;
    struct PfoMesh;

    class CLIndexedMeshInstance : public IndexedMeshInstance
    {
    public:
        explicit CLIndexedMeshInstance(RenderKernel* kernel) : IndexedMeshInstance(kernel) {}

        // Reads "<database>:<folder>/<fileName>"; false (the instance left empty) when the file does not open or
        // read, or the material cannot be made. GetFault tells why.
        bool LoadPfo(ResourceDatabase* database, const char* folder, const char* fileName);
        // The same from a mesh already read: the material named after fileName, its texture from the database.
        bool BuildFromPfo(const PfoMesh& mesh, ResourceDatabase* database, const char* folder, const char* fileName);
        Particle* Clone() const override;
        const std::string& GetFault() const { return m_fault; }

    protected:
        ~CLIndexedMeshInstance() override = default;

    private:
        std::string m_fault;
    };
}
