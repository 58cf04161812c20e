/*
 * Loads a mesh file into an IndexedMeshDefinition and makes scene nodes from it, splitting the
 * work by thread. On the main thread LoadBinary goes straight to BuildDefinition; on another
 * thread it stores the file content in m_pending, and OnLoadComplete builds from that. Until
 * completion a background load has pending content but no definition, so CreateInstance returns
 * null and GetDataSize returns 0. The grouped resource type adds a one-shot flag that chooses the
 * kind of the next instance.
 */
#include "Qov/Render3DFoundation/IndexedMeshResource.h"

#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DFoundation/DynamicIndexedMeshInstance.h"
#include "Qov/Render3DFoundation/GroupedIndexedMesh.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <algorithm>

namespace Qov
{
    namespace
    {
        LogSource* MeshResourceLog() { return Log::GetSource("Mesh"); }
    }

    namespace PluginRegistration
    {
        void RegisterGroupedIndexedMeshResource(const PluginEntry& entry)
        {
            RegisterResourceTypeOnce<ResourceType<GroupedIndexedMeshResource>>(entry);
        }
    }

    IndexedMeshResource::IndexedMeshResource(const PooledString& name, ResourceDatabase* database)
        : GeometryBaseResource(name, database)
    {
    }

    IndexedMeshResource::~IndexedMeshResource() { delete m_definition; }

    // Clears both the old definition and any unbuilt content before reading, so a failure leaves
    // neither behind. A return of 0 from the background path means only that the files were read;
    // the build can still fail in OnLoadComplete.
    int IndexedMeshResource::LoadBinary(int, char* path)
    {
        delete m_definition;
        m_definition = nullptr;
        m_pending.reset();
        ResourceSystem* system = ResourceSystem::Instance();
        // Without a resource system the load counts as a main-thread load and builds at once.
        m_readInBackground = system && !system->IsMainThread();
        if (m_readInBackground)
        {
            // Files only: the definition is built on the main thread when the load completes.
            auto content = std::make_unique<MeshFileContent>();
            const int read = IndexedMeshDefinition::ReadFiles(this, path, *content);
            if (read != kMeshOk)
            {
                Log::Print(MeshResourceLog(), "Mesh \"%s\": %s (%s): %s\n", path, MeshResultMessage(read),
                           MeshResultName(read), content->fault.c_str());
                return RES_FAILED_TO_LOAD;
            }
            m_pending = std::move(content);
            // The path is copied because the build runs after this call has returned and needs it
            // for its log lines.
            m_pendingPath = path;
            return 0;
        }
        return BuildDefinition(nullptr, path) ? 0 : RES_FAILED_TO_LOAD;
    }

    // Null content means read from the path and build in one go; otherwise the content already
    // read is used and the path serves only the log. m_definition is assigned on success alone and
    // is not freed here, so callers must have cleared it, as LoadBinary does.
    bool IndexedMeshResource::BuildDefinition(const MeshFileContent* content, const char* path)
    {
        if (!m_kernel)
        {
            Log::Print(MeshResourceLog(), "Mesh \"%s\": no render kernel to load it with\n", path);
            return false;
        }
        auto* definition = new IndexedMeshDefinition(m_options);
        // LoadContent takes the material manager directly, so its absence is turned into a result
        // code here and reported through the same failure branch as other load errors.
        const int result = content ? (m_kernel->GetMaterialManager()
                                          ? definition->LoadContent(m_kernel->GetDisplay(), m_kernel->GetMaterialManager(),
                                                                    this, *content, 0xFFFFFFFFu)
                                          : int(kMeshNoMaterialManager))
                                   : definition->LoadWithKernel(m_kernel, this, path);
        if (result != kMeshOk)
        {
            Log::Print(MeshResourceLog(), "Mesh \"%s\": %s (%s)%s%s\n", path, MeshResultMessage(result),
                       MeshResultName(result), definition->GetFault().empty() ? "" : ": ",
                       definition->GetFault().c_str());
            delete definition;
            return false;
        }
        m_definition = definition;
        return true;
    }

    bool IndexedMeshResource::Unload()
    {
        // Content read but not yet built also counts as something unloaded.
        const bool had = m_definition != nullptr || m_pending;
        delete m_definition;
        m_definition = nullptr;
        m_pending.reset();
        return had;
    }

    void IndexedMeshResource::OnLoadComplete()
    {
        if (m_pending)
        {
            // Moving the content into a local empties m_pending before the build, so a second
            // completion cannot build it again, and the file data is freed on success and failure
            // alike.
            const std::unique_ptr<MeshFileContent> content = std::move(m_pending);
            if (!BuildDefinition(content.get(), m_pendingPath.c_str()))
            {
                // As a failed load on this thread: nobody is told, and locks fail.
                SetState(ResourceState::Invalid);
                return;
            }
        }
        if (m_definition && m_kernel)
            m_definition->PrepareChunks(m_kernel->GetDisplay());
        Resource::OnLoadComplete();
    }

    int IndexedMeshResource::GetDataSize()
    {
        // The size is clamped before narrowing to int: 3,000,000,000 bytes are reported as
        // 2,147,483,647 instead of turning negative.
        return m_definition ? int(std::min<uint64_t>(m_definition->GetMemorySize(), 0x7FFFFFFF)) : 0;
    }

    Particle* IndexedMeshResource::CreateInstance()
    {
        if (!m_kernel || !m_definition)
            return nullptr;
        if (m_definition->IsSkinned() && !m_definition->GetSkeletonRoot())
            return nullptr;
        if (m_definition->IsSkinned())
        {
            auto* skinned = new DynamicIndexedMeshInstance(m_kernel);
            skinned->Attach(this, m_definition);
            return skinned;
        }
        auto* instance = new IndexedMeshInstance(m_kernel);
        instance->Attach(this, m_definition);
        return instance;
    }

    // A grouped instance is made only for a loaded mesh without bones; a skinned mesh flagged as
    // grouped gets its ordinary skinned node. The flag is cleared once an instance of either kind
    // exists. If none could be made it stays set, so a request before the load still applies to
    // the first instance after it.
    Particle* GroupedIndexedMeshResource::CreateInstance()
    {
        if (!m_grouped || !m_kernel || !m_definition || m_definition->IsSkinned())
        {
            Particle* instance = IndexedMeshResource::CreateInstance();
            if (instance)
                m_grouped = false;
            return instance;
        }
        auto* instance = new GroupedIndexedMesh(m_kernel);
        instance->Attach(this, m_definition);
        m_grouped = false;
        return instance;
    }
}
