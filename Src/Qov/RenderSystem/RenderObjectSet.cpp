/*
 * Pointers put in owned must be unique heap objects that nobody else deletes.
 */
#include "Qov/RenderSystem/RenderObjectSet.h"

#include "Qov/RenderSystem/Modifier.h"

namespace Qov
{
    RenderObjectSet::~RenderObjectSet()
    {
        delete modifierTask;
        modifierTask = nullptr;
        for (OwnedRenderObject* object : owned)
            delete object;
        owned.clear();
    }
}
