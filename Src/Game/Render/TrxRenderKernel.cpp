/*
 * Starts the renderer only on a display and adapter that pass its checks, and saves preview
 * pictures from an ordinary frame that is not presented. RenderPreview stores the target name and
 * size, raises the rendering flag and runs one Update; PreviewLayer::Draw, called within that
 * frame, sees the flag, reads the size and name back from the kernel, crops and frames the
 * picture, and reports through SetPreviewSaved. The result is therefore known when RenderPreview
 * returns. Init collects the reason for a refusal through Refuse, which both logs it and keeps it
 * for later reading.
 */
#include "Game/Render/TrxRenderKernel.h"

#include "Game/Level/ApplicationServices.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/Platform/DisplayDevices.h"
#include "Qov/RenderSystem/Display.h"

#include <memory>

namespace Trellan {

namespace {

Qov::LogSource* KernelLog() { return Qov::Log::GetSource("Render"); }

// The ids of the adapter the "DisplayAdapter" option names; false (both empty) without a primary adapter.
bool ReadPrimaryAdapter(const Qov::Options* options, Qov::PooledString& vendor, Qov::PooledString& device)
{
    Qov::TextBuffer value;
    const bool named = options && options->GetText("DisplayAdapter", value);
    bool warned = false;
    // A null text stands for an option that is not set, so the default adapter is then chosen
    // without a warning.
    const Qov::Platform::DisplayAdapter adapter = Qov::Platform::AdapterFromOption(named ? value.Text() : nullptr,
                                                                                   warned);
    if (warned)
        Qov::Log::Print(KernelLog(), "DisplayAdapter \"%s\" is not VVVV:DDDD; %s is used\n", value.Text(),
                        Qov::Platform::kDefaultAdapter);
    std::string vendorId, deviceId;
    if (adapter.present)
        Qov::Platform::ExtractAdapterIds(adapter.deviceId, vendorId, deviceId);
    vendor = Qov::PooledString(vendorId.c_str());
    device = Qov::PooledString(deviceId.c_str());
    return adapter.present;
}

} // namespace

PreviewLayer::PreviewLayer(TrxRenderKernel& owner)
    : Layer(Qov::PooledString("PreviewLayer"), kOrder, true), m_owner(owner)
{
}

// Runs as a layer of ordinary frames too, so it leaves at once unless RenderPreview has raised the
// flag.
void PreviewLayer::Draw()
{
    Qov::Display* display = m_owner.GetDisplay();
    if (!m_owner.IsRenderingPreview() || !display)
        return;
    std::unique_ptr<Qov::PixelBuffer> frame(display->GrabScreen());
    if (!frame)
        return;
    const char* target = m_owner.GetPreviewTarget().Text();
    // The frame's top-left corner: the buffer's rows run from the top of the picture.
    const Qov::Rect corner{0, 0, m_owner.GetPreviewWidth(), m_owner.GetPreviewHeight()};
    // RenderPreview compared the size with the display; this cut is made from the frame really
    // read back, so it can still fail and needs its own message.
    std::unique_ptr<Qov::PixelBuffer> preview(Qov::PixelBuffer::PixelBufferFromRect(*frame, corner));
    if (!preview)
    {
        Qov::Log::Print(KernelLog(), "Preview \"%s\": %d x %d does not fit the %d x %d frame; nothing saved\n",
                        target, corner.width, corner.height, frame->GetWidth(), frame->GetHeight());
        return;
    }
    const Qov::Rect whole{0, 0, corner.width, corner.height};
    preview->DrawRect(whole, kBorderColour, 0, whole);
    m_owner.SetPreviewSaved(preview->Save(target));
}

TrxRenderKernel::TrxRenderKernel(Qov::RenderObjectSet* objects, float priority, ApplicationServices* application)
    : RenderKernel(objects, priority), m_application(application)
{
    // The new layer joins this kernel, the current layer manager.
    m_previewLayer = new PreviewLayer(*this);
    // Adds the layer by hand only when its construction left it unlinked, so it is not listed
    // twice.
    if (!m_previewLayer->IsLinked())
        AddLayer(m_previewLayer);
    m_previewLayer->SetKernel(this);
}

void TrxRenderKernel::ReadAdapterIds(const Qov::Options* options, Qov::PooledString& vendor,
                                     Qov::PooledString& device)
{
    ReadPrimaryAdapter(options, vendor, device);
}

// Returns false so that Init can log, store the reason and leave in a single return statement.
bool TrxRenderKernel::Refuse(const std::string& why)
{
    m_startFailure = why;
    Qov::Log::Print(KernelLog(), "The game cannot run on this system: %s\n", why.c_str());
    return false;
}

// The order matters: capabilities can be denied or asked for only once the base class has opened
// the display, and the adapter ids are read last.
bool TrxRenderKernel::Init(Qov::AppCore* core, Qov::DisplaySelector* selector)
{
    // A second start must not keep the reason of an earlier refusal.
    m_startFailure.clear();
    if (!RenderKernel::Init(core, selector))
        return Refuse("the display did not open");
    Qov::Display* display = GetDisplay();
    if (m_deniedCapabilities)
        display->DenyCapabilities(m_deniedCapabilities);
    // A denied capability counts as missing whatever HasCapability answers.
    for (int capability : kRequiredCapabilities)
        if (!display->HasCapability(capability) || display->IsCapabilityDenied(capability))
            return Refuse("the display lacks capability " + std::to_string(capability));
    if (!ReadPrimaryAdapter(core ? core->options : nullptr, m_adapterVendor, m_adapterDevice))
        return Refuse("no primary display adapter");
    if (!Qov::Platform::IsAcceptedAdapterVendor(m_adapterVendor.Text()))
        return Refuse("the display adapter's vendor id \"" + std::string(m_adapterVendor.Text()) +
                      "\" is not one the game supports");
    return true;
}

void TrxRenderKernel::RenderPreview(const char* target, int32_t width, int32_t height)
{
    Qov::Display* display = GetDisplay();
    if (!display)
        return;
    // Cleared before the size check, so a refused size does not leave the success of an earlier
    // preview standing.
    m_previewSaved = false;
    // A size equal to the display's passes; on a 1024 x 768 display, 1025 x 768 is refused.
    if (width < 1 || height < 1 || width > display->GetWidth() || height > display->GetHeight())
    {
        Qov::Log::Print(KernelLog(), "Preview \"%s\": %d x %d does not fit the %d x %d frame; nothing saved\n",
                        target ? target : "", width, height, display->GetWidth(), display->GetHeight());
        return;
    }
    // The flag, name and size must be in place before Update, because the layer reads them during
    // that frame.
    m_previewRendering = 1;
    m_previewTarget = Qov::PooledString(target ? target : "");
    m_previewWidth = width;
    m_previewHeight = height;
    int32_t x = 0, y = 0, oldWidth = 0, oldHeight = 0;
    const bool hasView = m_application && m_application->GetViewportRect(x, y, oldWidth, oldHeight);
    if (hasView)
        m_application->SetViewportRect(0, 0, width, height);
    // The present switch is remembered rather than simply turned on again, so a caller who had it
    // off finds it off.
    const bool presenting = IsPresentEnabled();
    SetPresentEnabled(false);
    Update(0.0f);
    SetPresentEnabled(presenting);
    if (hasView)
        m_application->SetViewportRect(0, 0, oldWidth, oldHeight);
    m_previewRendering = 0;
}

} // namespace Trellan
