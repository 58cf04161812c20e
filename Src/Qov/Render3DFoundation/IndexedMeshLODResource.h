#pragma once
// IndexedMeshLODResource: a level-of-detail mesh as a resource, read from an "LODM" file (".lm") or assembled
// from a descriptor (".lm.txt"); both extensions make this class. Loading needs the render kernel's material
// manager; completion prepares every level's chunks on the main thread; CreateInstance hands out scene nodes
// that share the definition.
#include "Qov/Render3DFoundation/IndexedMeshLODDefinition.h"
#include "Qov/RenderSystem/GeometryBaseResource.h"

namespace Qov
{
    class Particle;

    class IndexedMeshLODResource : public GeometryBaseResource
    {
    public:
        IndexedMeshLODResource(const PooledString& name, ResourceDatabase* database);
        ~IndexedMeshLODResource() override;

        int LoadBinary(int context, char* path) override;
        int LoadText(int context, char* path) override;
        bool Unload() override;
        void OnLoadComplete() override;
        void* GetObject() override { return m_definition; }

        // A new instance (one reference, the caller's): the skinned kind for a mesh with bones and a skeleton;
        // null before a load, after a failed one, or for bones without a skeleton.
        virtual Particle* CreateInstance();

        IndexedMeshLODDefinition* GetDefinition() const { return m_definition; }
        void SetCreationOptions(const MeshOverrides& options) { m_options = options; }
        const MeshOverrides& GetCreationOptions() const { return m_options; }
        // The result code of the last load (0 after a success) and what the definition said of its fault, for
        // tools that report them.
        int GetLastResult() const { return m_lastResult; }
        const std::string& GetLastFault() const { return m_lastFault; }

    private:
        int LoadDefinition(char* path, bool descriptor);

        IndexedMeshLODDefinition* m_definition = nullptr;
        MeshOverrides m_options;
        int m_lastResult = 0;
        std::string m_lastFault;
    };
}
