// The MPEG Layer III decoder's place in CreateSndFile.
#include "Qov/SoundCore/Mp3/SndFileMP3.h"
#include "Qov/SoundCore/SoundFileOpen.h"

namespace Qov
{
    SndFile* CreateMpegSndFile() { return new SndFileMP3; }
}
