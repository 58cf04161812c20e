#pragma once
// BitmapBorderResource ("bmborder.txt"): a border made of picture parts, each tiled into the target rectangle
// less its indents. Parts of one "Group" block share the rectangle: each keeps the half or third that its
// justification names against the others'.
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResources/PixelBuffer.h"

#include <memory>
#include <vector>

namespace Qov
{
    class BitmapBorderResource : public Resource
    {
    public:
        struct Part
        {
            int group = 0;
            ResourceRef image;
            std::uint32_t justification = 0;
            int repeatX = 0, repeatY = 0;
            int left = 0, top = 0, right = 0, bottom = 0;
        };

        BitmapBorderResource(const PooledString& name, ResourceDatabase* database) : Resource(name, database) {}

        int LoadText(int context, char* path) override;
        bool BeginBlock(int keyIndex, const char* value) override;
        bool EndBlock(int keyIndex, const char* value) override;
        bool SetKey(int context, int keyIndex, const char* value) override;
        bool Unload() override;
        int GetObjectSize() override { return int(sizeof(BitmapBorderResource)); }

        // Nothing when the border cannot be locked.
        void Draw(PixelBuffer& target, const Rect& rectangle, const Rect& clip);
        // The area a part draws into for a target rectangle.
        Rect PartArea(std::size_t index, const Rect& rectangle) const;

        std::size_t GetPartCount() const { return m_parts.size(); }
        const Part& GetPart(std::size_t index) const { return *m_parts[index]; }

    private:
        std::vector<std::unique_ptr<Part>> m_parts;
        std::unique_ptr<Part> m_open;
        int m_group = 0;
        int m_groupDepth = 0;
    };
}
