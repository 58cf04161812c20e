#pragma once
// The objects the render kernel keeps alive for the run, and its modifier task.
#include <vector>

namespace Qov
{
    class ModifierUpdateTask;

    // Objects the set owns are deleted through this base when the set goes.
    class OwnedRenderObject
    {
    public:
        virtual ~OwnedRenderObject() = default;
    };

    struct RenderObjectSet
    {
        RenderObjectSet() = default;
        // Deletes the modifier task first, then every owned object.
        ~RenderObjectSet();
        RenderObjectSet(const RenderObjectSet&) = delete;
        RenderObjectSet& operator=(const RenderObjectSet&) = delete;

        std::vector<OwnedRenderObject*> owned;
        ModifierUpdateTask* modifierTask = nullptr;
    };
}
