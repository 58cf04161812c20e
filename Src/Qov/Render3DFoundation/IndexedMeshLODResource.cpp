/*
 * Connects level-of-detail meshes to the resource system: registration, loading, completion and
 * the making of scene nodes. Binary and descriptor loads both go through LoadDefinition, which
 * builds an IndexedMeshLODDefinition with the stored creation options and owns it through
 * m_definition. OnLoadComplete then prepares that definition's chunks for the kernel's display,
 * and CreateInstance attaches new nodes to the same definition. Creation options therefore have to
 * be set before the load, since nothing here applies them afterwards.
 */
#include "Qov/Render3DFoundation/IndexedMeshLODResource.h"

#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DFoundation/IndexedMeshLODInstance.h"
#include "Qov/RenderSystem/RenderKernel.h"

namespace Qov
{
    namespace
    {
        LogSource* LodMeshResourceLog() { return Log::GetSource("Mesh"); }

        // The descriptor's type is a type of its own, so that both extensions register, each with its entry.
        class LodMeshTextResourceType : public ResourceType<IndexedMeshLODResource>
        {
        public:
            using ResourceType<IndexedMeshLODResource>::ResourceType;

        protected:
            ~LodMeshTextResourceType() override = default;
        };
    }

    namespace PluginRegistration
    {
        void RegisterLodMeshResource(const PluginEntry& entry)
        {
            RegisterResourceTypeOnce<ResourceType<IndexedMeshLODResource>>(entry);
        }

        void RegisterLodMeshDescriptorResource(const PluginEntry& entry)
        {
            RegisterResourceTypeOnce<LodMeshTextResourceType>(entry);
        }
    }

    IndexedMeshLODResource::IndexedMeshLODResource(const PooledString& name, ResourceDatabase* database)
        : GeometryBaseResource(name, database)
    {
        // As for plain meshes: materials, textures and chunks are made on the main thread.
        SetFlag(kLoadOnMainThread, true);
    }

    IndexedMeshLODResource::~IndexedMeshLODResource() { delete m_definition; }

    // Drops the previous definition first, so a failed reload leaves the resource empty rather
    // than holding the old mesh. The new definition stays in a local until it has loaded, so
    // m_definition is either null or fully loaded. Returns 0 or RES_FAILED_TO_LOAD; the finer mesh
    // result goes to m_lastResult.
    int IndexedMeshLODResource::LoadDefinition(char* path, bool descriptor)
    {
        delete m_definition;
        m_definition = nullptr;
        if (!m_kernel)
        {
            m_lastResult = kMeshNoMaterialManager;
            m_lastFault = "no render kernel";
            Log::Print(LodMeshResourceLog(), "LOD mesh \"%s\": no render kernel to load it with\n", path);
            return RES_FAILED_TO_LOAD;
        }
        auto* definition = new IndexedMeshLODDefinition(m_options);
        m_lastResult = definition->LoadWithKernel(m_kernel, this, path, descriptor);
        // The fault text is copied here because the failure path deletes the definition that holds
        // it.
        m_lastFault = definition->GetFault();
        if (m_lastResult != kMeshOk)
        {
            Log::Print(LodMeshResourceLog(), "LOD mesh \"%s\": %s (%s)%s%s\n", path, MeshResultMessage(m_lastResult),
                       MeshResultName(m_lastResult), definition->GetFault().empty() ? "" : ": ",
                       definition->GetFault().c_str());
            delete definition;
            return RES_FAILED_TO_LOAD;
        }
        m_definition = definition;
        return 0;
    }

    int IndexedMeshLODResource::LoadBinary(int, char* path) { return LoadDefinition(path, false); }

    int IndexedMeshLODResource::LoadText(int, char* path) { return LoadDefinition(path, true); }

    bool IndexedMeshLODResource::Unload()
    {
        const bool had = m_definition != nullptr;
        delete m_definition;
        m_definition = nullptr;
        return had;
    }

    void IndexedMeshLODResource::OnLoadComplete()
    {
        // A completion without a definition skips the chunks but still reaches the base class.
        if (m_definition && m_kernel)
            m_definition->PrepareChunks(m_kernel->GetDisplay());
        Resource::OnLoadComplete();
    }

    // Each instance is attached before it is handed out, so a caller does not receive a node
    // without its definition.
    Particle* IndexedMeshLODResource::CreateInstance()
    {
        if (!m_kernel || !m_definition)
            return nullptr;
        if (!m_definition->IsSkinned())
        {
            auto* instance = new IndexedMeshLODInstance(m_kernel);
            instance->Attach(this, m_definition);
            return instance;
        }
        if (!m_definition->HasSkeleton())
            return nullptr;
        auto* instance = new DynamicIndexedMeshLODInstance(m_kernel);
        instance->Attach(this, m_definition);
        return instance;
    }
}
