#pragma once
// LayerManager: the ordered list of layers. The last manager constructed or added to is the current one, which
// new layers join.
#include "Qov/KernelStandard/Containers/ListNode.h"

#include <cstdint>

namespace Qov
{
    class Layer;

    class LayerManager
    {
    public:
        LayerManager();
        // Deletes every layer still listed and stops being the current manager.
        virtual ~LayerManager();
        LayerManager(const LayerManager&) = delete;
        LayerManager& operator=(const LayerManager&) = delete;

        virtual void AddLayer(Layer* layer);
        virtual void RemoveLayer(Layer* layer);
        void Reinsert(Layer* layer);

        uint32_t GetLayerCount() const { return m_count; }
        Layer* FirstLayer() const;
        Layer* NextLayer(const Layer* layer) const;

        static LayerManager* GetCurrent();

    protected:
        // Deletes every listed layer (the render kernel does this before its display goes).
        void DeleteLayers();

    private:
        IListNode m_head;
        uint32_t m_count = 0;
    };
}
