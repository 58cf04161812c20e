#pragma once
// The render kernel the game runs. Its start refuses a display or graphics adapter that cannot run the game's
// programs (saying why in the log), and it can draw one frame at a chosen size and save its top-left corner as a
// framed image: the level previews.
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <cstdint>
#include <string>

namespace Qov {
class Options;
}

namespace Trellan {

class ApplicationServices;
class TrxRenderKernel;

// The last pass of a preview frame: reads the frame back and saves the preview rectangle with a one-pixel border.
class PreviewLayer : public Qov::Layer {
public:
    static constexpr int32_t kOrder = 900;
    // The border's colour (red 0xD5, green 0x9F, blue 0x73).
    static constexpr uint32_t kBorderColour = 0xFFD59F73u;

    explicit PreviewLayer(TrxRenderKernel& owner);
    void Draw() override;

private:
    TrxRenderKernel& m_owner;
};

class TrxRenderKernel : public Qov::RenderKernel {
public:
    // The capabilities the game's programs need: vertex programs, texture combiners and cube maps.
    static constexpr int kRequiredCapabilities[3] = {14, 10, 18};

    // The application answers for the viewport a preview is drawn in; null: previews keep the viewport.
    TrxRenderKernel(Qov::RenderObjectSet* objects, float priority, ApplicationServices* application);

    // Opens the display, then checks its capabilities and the primary adapter's vendor; a refusal is logged.
    bool Init(Qov::AppCore* core, Qov::DisplaySelector* selector) override;

    // Draws one frame into the top-left width x height of the view, not shown, and saves it under the target
    // name (".tga" or ".bmp"). Nothing without a display.
    void RenderPreview(const char* target, int32_t width, int32_t height);

    // The primary adapter's PCI vendor and device ids, both empty without one. The adapter is the one the
    // "DisplayAdapter" option names (a malformed one warns in the log and gives the default).
    static void ReadAdapterIds(const Qov::Options* options, Qov::PooledString& vendor, Qov::PooledString& device);

    bool IsRenderingPreview() const { return m_previewRendering != 0; }
    const Qov::PooledString& GetPreviewTarget() const { return m_previewTarget; }
    int32_t GetPreviewWidth() const { return m_previewWidth; }
    int32_t GetPreviewHeight() const { return m_previewHeight; }
    const Qov::PooledString& GetAdapterDevice() const { return m_adapterDevice; }
    const Qov::PooledString& GetAdapterVendor() const { return m_adapterVendor; }
    PreviewLayer* GetPreviewLayer() const { return m_previewLayer; }
    // Why the last start was refused; empty after a start that succeeded.
    const std::string& GetStartFailure() const { return m_startFailure; }
    // Whether the last preview was saved.
    bool WasPreviewSaved() const { return m_previewSaved; }
    void SetPreviewSaved(bool saved) { m_previewSaved = saved; }

    // For checks only: capabilities the display then counts as missing at start.
    void DenyCapabilities(uint32_t mask) { m_deniedCapabilities = mask; }

private:
    bool Refuse(const std::string& why);

    ApplicationServices* m_application;
    uint8_t m_previewRendering = 0;
    Qov::PooledString m_previewTarget;
    int32_t m_previewWidth = 0;
    int32_t m_previewHeight = 0;
    Qov::PooledString m_adapterVendor;
    Qov::PooledString m_adapterDevice;
    PreviewLayer* m_previewLayer = nullptr; // listed among the kernel's layers, which delete it
    std::string m_startFailure;
    bool m_previewSaved = false;
    uint32_t m_deniedCapabilities = 0;
};

} // namespace Trellan
