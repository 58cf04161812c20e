// Texture-environment set-up files are outside data: any text goes through the OpenGL display's LoadTexEnv on a
// scripted driver. Every line is read (a long one cut at 256 characters, the rest skipped), only valid operations
// become stages, and applying the set-up compiles it once and replays it after.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/ScriptedGLDriver.h"
#include "Qov/RenderSystem/TexEnv.h"

#include <algorithm>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const char* path = QovFuzz::WriteInput(data, size, "input.texenv");
    PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
    ScriptedGLDriver driver;
    driver.extensions = "GL_ARB_multitexture GL_EXT_texture_env_combine GL_NV_texture_env_combine4";
    AppCore core(nullptr, "", nullptr, "FuzzLoadTexEnv");
    core.options->Parse(Options::kDefaultOptions);
    core.options->Parse(" -Windowed -Width=16 -Height=16 -HideWindow");
    auto* display = new DisplayOpenGL(driver);
    QovFuzz::Check(display->Initialise(&core) && display->Open(core.options), "the display did not open");

    File file;
    QovFuzz::Check(file.Open(path, kFileReadPlain) == 0, "the input cannot be opened");
    TexEnv* env = display->LoadTexEnv(&file);
    QovFuzz::Check(env != nullptr, "no set-up with texture combiners");
    const size_t lines = static_cast<size_t>(std::count(data, data + size, std::uint8_t('\n'))) + 1;
    QovFuzz::Check(env->GetStages().size() <= lines, "more stages than lines");
    for (const TexCombineOp& op : env->GetStages())
        QovFuzz::Check(op.result >= 0 && op.result <= 3 && op.argCount >= 0 && op.argCount <= TexCombineOp::kMaxArgs,
                       "a stage out of range");
    driver.ClearCalls();
    display->ApplyTexEnv(env);
    display->ApplyTexEnv(env);
    QovFuzz::Check(driver.CountCalls("glEndList()") == 1, "the set-up was not compiled exactly once");
    display->FreeTexEnv(env);
    display->Release();
    return 0;
}
