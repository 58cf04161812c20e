#pragma once
// A recording display's kernel with a region cache registry, and the region trees a test made (released before the
// registry, which goes before the kernel that holds the canvases' display).
#include "InterfaceTestSupport.h"

#include "Qov/Interface/Region.h"
#include "Qov/Interface/RegionCache.h"
#include "Qov/Interface/RegionList.h"

#include <memory>
#include <vector>

namespace QovTest
{
    class CacheFixture : public KernelFixture
    {
    protected:
        void SetUp() override
        {
            StartKernel();
            registry = std::make_unique<Qov::UI::RegionCacheRegistry>();
        }
        void TearDown() override
        {
            for (Qov::UI::Region* root : roots)
                Qov::UI::ReleaseTree(root);
            registry.reset();
            KernelFixture::TearDown();
        }
        // The dirty list of a region's cache, in list order.
        static std::vector<Qov::Rect> Dirty(Qov::UI::Region* owner)
        {
            std::vector<Qov::Rect> out;
            for (const Qov::DirtyRect* node = owner->GetCache()->GetDirtyList().First(); node; node = node->next)
                out.push_back(node->rect);
            return out;
        }

        std::unique_ptr<Qov::UI::RegionCacheRegistry> registry;
        std::vector<Qov::UI::Region*> roots;
    };
}
