#pragma once
// RenderKernel: the kernel task that owns everything drawn: the display, the texture and material managers,
// the ordered layers, the rendering caches and the modifier task. Its update draws one frame, from the
// display's frame begin to the present, with an optional dump of frames to numbered TGA files.
#include "Qov/KernelStandard/Run/Task.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/RenderSystem/LayerManager.h"
#include "Qov/RenderSystem/RenderingCacheManager.h"

#include <cstdint>

namespace Qov
{
    struct AppCore;
    class Display;
    class DisplaySelector;
    class MaterialManager;
    class TextureManager;
    struct RenderObjectSet;

    class RenderKernel : public Task, public RenderingCacheManager, public LayerManager
    {
    public:
        // objects null: a new set with a new, empty modifier task.
        RenderKernel(RenderObjectSet* objects, float priority);
        ~RenderKernel() override;

        int Update(float dt) override;
        virtual bool Init(AppCore* core, DisplaySelector* selector);
        bool CreateDisplay(DisplaySelector* selector);

        void AddLayer(Layer* layer) override;

        Display* GetDisplay() const { return m_display; }
        RenderObjectSet* GetObjects() const { return m_objects; }
        AppCore* GetCore() const { return m_core; }
        MaterialManager* GetMaterialManager() const { return m_materials; }
        TextureManager* GetTextureManager() const { return m_textures; }
        // Off: frames are drawn but not shown (an off-screen frame read back before the next one).
        void SetPresentEnabled(bool on) { m_presentEnabled = on; }
        bool IsPresentEnabled() const { return m_presentEnabled; }
        bool IsDumping() const { return m_dumping != 0; }
        const char* GetDumpName() const { return m_dumpName.Text(); }
        // Dump files that could not be written.
        uint32_t GetFailedDumps() const { return m_failedDumps; }

    protected:
        // The display "NullRender" chooses; a program or test may supply a derived one.
        virtual Display* NewNullDisplay();

    private:
        bool TryDisplay(Display* display, DisplaySelector* selector, bool askSupported, bool& opened);
        void DumpScreen();

        Display* m_display = nullptr;
        RenderObjectSet* m_objects;
        AppCore* m_core = nullptr;
        MaterialManager* m_materials = nullptr;
        TextureManager* m_textures = nullptr;
        uint8_t m_dumping = 0;
        uint32_t m_dumpStart = 0;
        uint32_t m_dumpEnd = 0;
        uint32_t m_dumpStep = 1;
        TextBuffer m_dumpName{"QovScreen"};
        uint32_t m_failedDumps = 0;
        bool m_presentEnabled = true;
    };
}
