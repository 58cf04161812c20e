#pragma once
// RenderStatsConsole: the renderer's per-frame statistics as text in the on-screen console "RenderConsole" (layer
// order 100000, font "font8a.font"), in a short or a full form. The frames and polygons per second are averaged
// over about a second, process-wide, and advance only while a visible console is updated. Delete it before the
// render kernel: its console is one of the kernel's layers.
#include <cstdint>
#include <memory>
#include <string>

namespace Qov
{
    class FontHandle;
    class OSDConsole;
    class RenderKernel;

    class RenderStatsConsole
    {
    public:
        static constexpr uint32_t kTextSize = 2048;

        static constexpr int32_t kLayerOrder = 100000;
        // The lines each form writes: a grid of fewer rows keeps only the last ones (its ring drops the oldest),
        // and in 90 columns no line of either form wraps.
        static constexpr int kShortFormLines = 8;
        static constexpr int kFullFormLines = 18;

        // The console at (x, y) with a text grid of columns x rows, its text at the alpha.
        RenderStatsConsole(RenderKernel* kernel, float x, float y, float columns, float rows, bool fullForm,
                           float alpha);
        RenderStatsConsole(const RenderStatsConsole&) = delete;
        RenderStatsConsole& operator=(const RenderStatsConsole&) = delete;
        virtual ~RenderStatsConsole();

        void SetVisible(bool on);
        bool IsVisible() const { return m_visible != 0; }
        // An OSD font plugin by name, or an interface font resource, through the OSD system.
        void SetFont(const char* fontName);
        void SetFont(FontHandle& font);
        // Once per frame with the frame time in seconds.
        void Update(float dt);
        OSDConsole* GetConsole() const { return m_console.get(); }

        // 1234567 as "1,234,567".
        static std::string FormatThousands(uint64_t n);
        // Forgets the process-wide averages (a new run, or a test).
        static void ResetAverages();
        static float GetFramesPerSecond();
        static uint32_t GetPolygonsPerSecond();

    private:
        void AppendShort();
        void AppendFull();

        RenderKernel* m_kernel;
        std::unique_ptr<OSDConsole> m_console;
        uint8_t m_visible = 1;
        uint8_t m_fullForm;
        char* m_text;
    };
}
