#pragma once
// GeometryBaseResource: a resource whose loaded object is drawn by a render kernel (meshes, terrains). The
// kernel is stored in the resource before it is locked, so the load can create display data.
#include "Qov/KernelResource/Resource.h"

namespace Qov
{
    class RenderKernel;

    class GeometryBaseResource : public Resource
    {
    public:
        using Resource::Resource;

        void SetKernel(RenderKernel* kernel) { m_kernel = kernel; }
        RenderKernel* GetKernel() const { return m_kernel; }
        // The loaded object, or null before a load or after a failed one.
        virtual void* GetObject() { return nullptr; }

    protected:
        RenderKernel* m_kernel = nullptr;
    };
}
