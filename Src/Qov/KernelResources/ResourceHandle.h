#pragma once
// ResourceHandle: how drawing code holds a bitmap resource and locks it around a draw.
#include "Qov/KernelResources/BitmapBaseResource.h"

namespace Qov
{
    class ResourceHandle
    {
    public:
        static constexpr std::uint8_t kHoldsLock = 0x01;
        // The handle holds a use of the resource (Bind, or Assign from a handle that did): it lets go of it.
        static constexpr std::uint8_t kHoldsUse = 0x02;

        ResourceHandle() = default;
        ResourceHandle(const ResourceHandle&) = delete;
        ResourceHandle& operator=(const ResourceHandle&) = delete;
        ~ResourceHandle() { Drop(); }

        // Looks the name up in the database unless the handle already holds a resource of that name.
        void Bind(ResourceDatabase* database, const char* name);
        // The other handle's resource and context, without its lock; nothing on self-assignment.
        void Assign(const ResourceHandle& other);
        // The held bitmap's colour at a point (loading it first); 0 without a bitmap or outside it.
        std::uint32_t GetPixel(Point point);

        // Both lock the resource with the context (giving up silently when that fails) unless the handle holds a
        // lock already, draw, and unlock a lock they took.
        void Draw(PixelBuffer& target, const Rect& placement, int flags, const Rect& clip);
        void Blit(PixelBuffer& target, const Rect& rectangle, int flags, const Rect& clip, Point maximum);

        Resource* resource = nullptr;
        int context = 0;
        std::uint8_t flags = 0;

    private:
        void Drop();
        BitmapBaseResource* Begin();
        void End();
    };
}
