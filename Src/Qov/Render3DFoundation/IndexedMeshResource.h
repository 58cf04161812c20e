#pragma once
// IndexedMeshResource: a mesh file as a resource. Loading (on the background loader or the main thread) reads
// the definition through the render kernel's material manager; completion prepares the chunks' display data on
// the main thread; CreateInstance hands out scene nodes sharing the definition. GroupedIndexedMeshResource is
// the type of ".im" files.
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/RenderSystem/GeometryBaseResource.h"

namespace Qov
{
    class Particle;
    struct PluginEntry;

    class IndexedMeshResource : public GeometryBaseResource
    {
    public:
        IndexedMeshResource(const PooledString& name, ResourceDatabase* database);
        ~IndexedMeshResource() override;

        int LoadBinary(int context, char* path) override;
        bool Unload() override;
        void OnLoadComplete() override;
        int GetObjectSize() override { return 112; }
        int GetDataSize() override;
        void* GetObject() override { return m_definition; }

        // A new instance of the loaded mesh (one reference, the caller's), or null before a load, after a failed
        // one, or for bones without a skeleton.
        virtual Particle* CreateInstance();

        IndexedMeshDefinition* GetDefinition() const { return m_definition; }
        void SetCreationOptions(const MeshOverrides& options) { m_options = options; }
        const MeshOverrides& GetCreationOptions() const { return m_options; }

    protected:
        IndexedMeshDefinition* m_definition = nullptr;
        MeshOverrides m_options;
    };

    class GroupedIndexedMeshResource : public IndexedMeshResource
    {
    public:
        using IndexedMeshResource::IndexedMeshResource;
    };
}
