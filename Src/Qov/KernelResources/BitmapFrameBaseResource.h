#pragma once
// The base of resources that draw a part of another bitmap resource.
#include "Qov/KernelResources/BitmapBaseResource.h"

namespace Qov
{
    class BitmapFrameBaseResource : public BitmapBaseResource
    {
    public:
        using BitmapBaseResource::BitmapBaseResource;
    };
}
