#pragma once
// ResourceHandle: how drawing code holds a bitmap resource and locks it around a draw.
#include "Qov/KernelResources/BitmapBaseResource.h"

namespace Qov
{
    class ResourceHandle
    {
    public:
        static constexpr std::uint8_t kHoldsLock = 0x01;

        // Both lock the resource with the context (giving up silently when that fails) unless the handle holds a
        // lock already, draw, and unlock a lock they took.
        void Draw(PixelBuffer& target, const Rect& placement, int flags, const Rect& clip);
        void Blit(PixelBuffer& target, const Rect& rectangle, int flags, const Rect& clip, Point maximum);

        Resource* resource = nullptr;
        int context = 0;
        std::uint8_t flags = 0;

    private:
        BitmapBaseResource* Begin();
        void End();
    };
}
