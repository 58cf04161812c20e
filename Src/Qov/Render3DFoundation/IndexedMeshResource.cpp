#include "Qov/Render3DFoundation/IndexedMeshResource.h"

#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DFoundation/DynamicIndexedMeshInstance.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/KernelResource/ResourceState.h"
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
        // Loading asks the material and texture managers for materials and the materials make chunks (skinned
        // ones ask the display for their vertex program): all of that is the main thread's, so the background
        // loader never takes a mesh.
        SetFlag(kLoadOnMainThread, true);
    }

    IndexedMeshResource::~IndexedMeshResource() { delete m_definition; }

    int IndexedMeshResource::LoadBinary(int, char* path)
    {
        delete m_definition;
        m_definition = nullptr;
        if (!m_kernel)
        {
            Log::Print(MeshResourceLog(), "Mesh \"%s\": no render kernel to load it with\n", path);
            return RES_FAILED_TO_LOAD;
        }
        auto* definition = new IndexedMeshDefinition(m_options);
        const int result = definition->LoadWithKernel(m_kernel, this, path);
        if (result != kMeshOk)
        {
            Log::Print(MeshResourceLog(), "Mesh \"%s\": %s (%s)%s%s\n", path, MeshResultMessage(result),
                       MeshResultName(result), definition->GetFault().empty() ? "" : ": ",
                       definition->GetFault().c_str());
            delete definition;
            return RES_FAILED_TO_LOAD;
        }
        m_definition = definition;
        return 0;
    }

    bool IndexedMeshResource::Unload()
    {
        const bool had = m_definition != nullptr;
        delete m_definition;
        m_definition = nullptr;
        return had;
    }

    void IndexedMeshResource::OnLoadComplete()
    {
        if (m_definition && m_kernel)
            m_definition->PrepareChunks(m_kernel->GetDisplay());
        Resource::OnLoadComplete();
    }

    int IndexedMeshResource::GetDataSize()
    {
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
}
