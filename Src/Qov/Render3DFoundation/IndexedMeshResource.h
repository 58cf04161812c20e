#pragma once
// IndexedMeshResource: a mesh file as a resource. A load on the main thread reads the file and builds the
// definition through the render kernel's material manager at once. A load on the background loader only reads the
// mesh file and its override text: materials, textures and chunks belong to the main thread (their managers' tables
// and the GL context are its own), so the definition is built when the load completes there, and a mesh that fails
// to build then leaves the resource invalid. Completion also prepares the chunks' display data; CreateInstance
// hands out scene nodes sharing the definition. GroupedIndexedMeshResource is the type of ".im" files.
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/RenderSystem/GeometryBaseResource.h"

#include <memory>
#include <string>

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

        // True when the last load read its files on the background loader (for tests).
        bool WasReadInBackground() const { return m_readInBackground; }

    protected:
        // Builds the definition from what was read; false (after a log line) when the mesh does not load.
        bool BuildDefinition(const MeshFileContent* content, const char* path);

        IndexedMeshDefinition* m_definition = nullptr;
        MeshOverrides m_options;
        // Read on the loader thread, built on the main thread when the load completes.
        std::unique_ptr<MeshFileContent> m_pending;
        std::string m_pendingPath;
        bool m_readInBackground = false;
    };

    // The type of ".im" files. Flagged grouped before an instance is made, the next instance is a
    // GroupedIndexedMesh that a mesh group may draw; the flag holds for that one instance.
    class GroupedIndexedMeshResource : public IndexedMeshResource
    {
    public:
        using IndexedMeshResource::IndexedMeshResource;

        Particle* CreateInstance() override;
        void SetGrouped(bool grouped) { m_grouped = grouped; }
        bool IsGrouped() const { return m_grouped; }

    private:
        bool m_grouped = false;
    };
}
