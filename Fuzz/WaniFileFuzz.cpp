// "WANI" water animation files: the tag, the name, the 22 settings and the frame block, whose size comes from the
// settings and must be checked against the file before anything is allocated.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Files/File.h"
#include "Qov/Water/WaterConfig.h"

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const char* path = QovFuzz::WriteInput(data, size, "animation.wani");
    WaterAnimationSettings settings;
    File file;
    if (file.Open(path, kFileReadPlain) != kFileOk)
        return 0;
    bool ok = false;
    QovFuzz::Guarded([&] { ok = settings.ReadBinary(file); });
    file.Close();
    if (ok)
    {
        QovFuzz::Check(settings.frames != nullptr, "a read file without frames");
        QovFuzz::Check(settings.frameBytes == settings.ExpectedFrameBytes(), "frames of another size than the fields");
        QovFuzz::Check(settings.frameBytes <= int64_t(size), "more frame bytes than the file holds");
        QovFuzz::Check(settings.worldSize > 0.0f, "a world size not positive");
        volatile uint32_t last = settings.frames[size_t(settings.frameBytes / 4 - 1)];
        (void)last;
    }
    else
    {
        QovFuzz::Check(!settings.frames && settings.frameBytes == 0, "a failed read kept its frames");
    }
    // The text form behind the same name, as the configuration's detail file is tried.
    WaterAnimationSettings either;
    QovFuzz::Guarded([&] { either.Load(path); });
    return 0;
}
