#pragma once
// Layer: one step of a frame (clear, scene viewport, 2-D overlay), kept by the current layer manager in
// ascending order and driven by the render kernel.
#include "Qov/KernelStandard/Containers/ListNode.h"
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class RenderKernel;
    class Element;
    class Display;

    struct RenderItem
    {
        Matrix4 world;
        Element* element = nullptr;
        uint32_t word = 0;
    };

    class Layer : public IListNode
    {
    public:
        // Joins the current layer manager (when there is one).
        Layer(const PooledString& name, int32_t order, bool enabled);
        virtual ~Layer();
        Layer(const Layer&) = delete;
        Layer& operator=(const Layer&) = delete;

        virtual void AddItem(const RenderItem& item);
        // Picking points are fractions of the layer, (0, 0) its top-left corner.
        virtual bool SupportsPick(float x, float y);
        virtual bool SupportsAreaPick(float x0, float y0, float x1, float y1);
        virtual Element* Pick(float x, float y);
        virtual void PickArea(float x0, float y0, float x1, float y1, std::vector<Element*>& out);
        virtual void SetKernel(RenderKernel* kernel);
        virtual void Draw() = 0;
        virtual void BeginFrame(float dt);
        virtual void EndFrame();
        virtual void BeginDraw();
        virtual void EndDraw();

        void SetPriority(int32_t order);
        void Resort();

        const PooledString& GetName() const { return m_name; }
        int32_t GetOrder() const { return m_order; }
        bool IsEnabled() const { return (m_enabled & 0xFF) != 0; }
        void SetEnabled(bool on) { m_enabled = on; }
        RenderKernel* GetKernel() const { return m_kernel; }
        // The kernel's display, or null before the layer joins a kernel with one.
        Display* GetDisplay() const;
        std::vector<RenderItem>& Items() { return m_items; }

    protected:
        PooledString m_name;
        int32_t m_order;
        uint32_t m_enabled;
        RenderKernel* m_kernel = nullptr;
        std::vector<RenderItem> m_items;
    };
}
