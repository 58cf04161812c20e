// Driver strings are outside input: the version, vendor, renderer and extension strings of a scripted driver go
// through the OpenGL display's open. Input: up to four lines (version, vendor, renderer, extensions), then bytes
// that pick the stencil bits, the emulated card and the options.
#include "FuzzInput.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/ScriptedGLDriver.h"

#include <string>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string lines[4];
    size_t at = 0;
    for (std::string& line : lines)
    {
        size_t end = text.find('\n', at);
        line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    unsigned char pick = at < text.size() ? static_cast<unsigned char>(text[at]) : 0;

    PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
    ScriptedGLDriver driver;
    driver.version = lines[0];
    driver.vendor = lines[1];
    driver.renderer = lines[2];
    driver.extensions = lines[3];
    driver.integers[GL::GL_STENCIL_BITS] = pick & 1 ? 8 : 0;
    driver.integers[GL::GL_MAX_TEXTURE_UNITS_ARB] = static_cast<GL::GLint>(pick >> 4) - 4;
    driver.integers[GL::GL_MAX_LIGHTS] = static_cast<GL::GLint>(pick & 0x0E) - 2;

    AppCore core(nullptr, "", nullptr, "FuzzGLDriverStrings");
    core.options->Parse(Options::kDefaultOptions);
    core.options->Parse(" -Windowed -Width=16 -Height=16 -HideWindow");
    if (pick & 2)
        core.options->Parse(" -Emulate=GeForce3 -noNvVP");
    if (pick & 4)
        core.options->Parse(" -vSync -noHwTnL");

    auto* display = new DisplayOpenGL(driver);
    bool opened = display->Initialise(&core) && display->Open(core.options);
    // Whatever the strings say, a window with a context always finds the system-memory manager.
    QovFuzz::Check(opened, "the display did not open on a scripted driver");
    QovFuzz::Check(display->HasCapability(17) || !display->HasCapability(18), "cube maps without capability 17");
    QovFuzz::Check(display->HasCapability(5) == display->HasStencil(), "stencil capability disagrees");
    QovFuzz::Check(display->GetTextureUnitCount() >= 1, "no texture unit");
    QovFuzz::Check(display->GetLightCount() >= 0, "a negative light count");
    // A frame on whatever the driver reported.
    display->BeginFrame(0);
    display->SetTexCoordGen(0, 2, 2);
    display->SetMatrix(1, Matrix4());
    display->EnableTexture(true);
    display->UnbindTexture(display->GetTextureUnitCount() - 1);
    display->Clear(kClearColour | kClearStencil);
    delete display->GrabScreen();
    display->EndFrame(0);
    display->Release();
    return 0;
}
