#pragma once
// Sound files written into a temporary folder and opened through a source list of the test's own.

#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundCore/SoundFileOpen.h"
#include "Qov/SoundCore/SoundSource.h"
#include "WaveData.h"

#include <memory>
#include <string>

namespace QovTest
{
    class SoundFolder
    {
    public:
        // Writes `content` as `name` and opens it by probing; null when it does not open.
        std::unique_ptr<Qov::SndFile> Open(const std::string& name, const SoundBytes& content)
        {
            folder.Write(name, content);
            return OpenExisting(name);
        }
        std::unique_ptr<Qov::SndFile> OpenExisting(const std::string& name)
        {
            return std::unique_ptr<Qov::SndFile>(
                Qov::OpenSoundFile(sources, Qov::PooledString(), Qov::PooledString(folder.Path(name).c_str())));
        }
        Qov::PooledString Name(const std::string& name) const { return Qov::PooledString(folder.Path(name).c_str()); }

        TempFolder folder;
        Qov::SoundSourceList sources;
    };
}
