// The MPEG Layer III decoder's place in CreateSndFile. This build has no MPEG decoder: a file probed as MPEG
// fails to open, as any file whose decoder fails does.
#include "Qov/SoundCore/SoundFileOpen.h"

namespace Qov
{
    SndFile* CreateMpegSndFile() { return nullptr; }
}
