/*
 * Keeps layers in a circular list sorted by ascending order, with m_head as the sentinel that
 * marks both ends. One file-wide pointer names the current manager: a layer joins through it when
 * constructed, leaves through it when destroyed and moves through it when its order changes. A
 * layer built while no manager is current stays unlisted.
 */
#include "Qov/RenderSystem/Layer.h"

#include "Qov/RenderSystem/LayerManager.h"
#include "Qov/RenderSystem/RenderKernel.h"

namespace Qov
{
    namespace
    {
        LayerManager* g_currentLayerManager = nullptr;
    }

    LayerManager* LayerManager::GetCurrent() { return g_currentLayerManager; }

    LayerManager::LayerManager()
    {
        m_head.MakeHead();
        g_currentLayerManager = this;
    }

    LayerManager::~LayerManager()
    {
        // The layers go before the pointer is cleared, because each layer's destructor asks for
        // the current manager.
        DeleteLayers();
        if (g_currentLayerManager == this)
            g_currentLayerManager = nullptr;
    }

    void LayerManager::DeleteLayers()
    {
        while (m_head.next != &m_head)
        {
            auto* layer = static_cast<Layer*>(m_head.next);
            // Unlinking is also what advances the loop, which rereads m_head.next on each pass.
            layer->Unlink();
            --m_count;
            delete layer; // its own removal finds it unlisted
        }
    }

    void LayerManager::AddLayer(Layer* layer)
    {
        g_currentLayerManager = this;
        IListNode* position = m_head.next;
        // The <= puts a newcomer behind layers of equal order: adding 5 to 0, 5, 10 gives 0, 5,
        // new 5, 10.
        while (position != &m_head && static_cast<Layer*>(position)->GetOrder() <= layer->GetOrder())
            position = position->next;
        layer->LinkBefore(position);
        ++m_count;
    }

    // Searches the list first, so an unlisted layer changes neither the links nor the count.
    void LayerManager::RemoveLayer(Layer* layer)
    {
        for (IListNode* node = m_head.next; node != &m_head; node = node->next)
            if (node == layer)
            {
                layer->Unlink();
                --m_count;
                return;
            }
    }

    void LayerManager::Reinsert(Layer* layer)
    {
        // No search here: the layer must already be linked in this manager, or the count goes
        // wrong.
        layer->Unlink();
        --m_count;
        AddLayer(layer);
    }

    Layer* LayerManager::FirstLayer() const
    {
        return m_head.next == &m_head ? nullptr : static_cast<Layer*>(m_head.next);
    }

    Layer* LayerManager::NextLayer(const Layer* layer) const
    {
        return layer->next == &m_head ? nullptr : static_cast<Layer*>(layer->next);
    }

    Layer::Layer(const PooledString& name, int32_t order, bool enabled)
        : m_name(name), m_order(order), m_enabled(enabled)
    {
        // Insertion reads m_order, so it has to wait until the initialisers have run.
        if (LayerManager* manager = LayerManager::GetCurrent())
            manager->AddLayer(this);
    }

    Layer::~Layer()
    {
        if (LayerManager* manager = LayerManager::GetCurrent())
            manager->RemoveLayer(this);
        else if (IsLinked())
            Unlink();
    }

    void Layer::AddItem(const RenderItem& item) { m_items.push_back(item); }
    bool Layer::SupportsPick(float, float) { return false; }
    bool Layer::SupportsAreaPick(float, float, float, float) { return false; }
    Element* Layer::Pick(float, float) { return nullptr; }
    void Layer::PickArea(float, float, float, float, std::vector<Element*>&) {}
    void Layer::SetKernel(RenderKernel* kernel) { m_kernel = kernel; }
    void Layer::BeginFrame(float) {}
    void Layer::EndFrame() {}
    void Layer::BeginDraw() {}
    void Layer::EndDraw() {}

    void Layer::SetPriority(int32_t order)
    {
        m_order = order;
        if (LayerManager* manager = LayerManager::GetCurrent())
        {
            // An unlisted layer passes through the removal untouched and is then listed; Resort,
            // in contrast, leaves an unlinked layer alone.
            manager->RemoveLayer(this);
            manager->AddLayer(this);
        }
    }

    void Layer::Resort()
    {
        if (LayerManager* manager = LayerManager::GetCurrent(); manager && IsLinked())
            manager->Reinsert(this);
    }

    Display* Layer::GetDisplay() const { return m_kernel ? m_kernel->GetDisplay() : nullptr; }
}
