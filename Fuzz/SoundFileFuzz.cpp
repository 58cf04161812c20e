// Sound files: the RIFF and MPEG probes and the WAV, MS-ADPCM and Layer III decoders, streamed and through the decoded-sound
// cache. Whatever the input, nothing throws, every read stays inside its buffer, and a failed open leaves no
// source behind.
#include "FuzzInput.h"

#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundCore/SoundCache.h"
#include "Qov/SoundCore/SoundFileOpen.h"
#include "Qov/SoundCore/SoundSource.h"

#include <memory>
#include <vector>

using namespace Qov;

namespace
{
    // Frames read per file at most, so that a long file does not stall the run.
    constexpr int kSoundFuzzFrameLimit = 1 << 16;

    void ExerciseSoundFile(SndFile& file)
    {
        QovFuzz::Check(file.kind == kSoundKindPcm || file.kind == kSoundKindAdpcm || file.kind == kSoundKindMpeg,
                       "an open file of no kind");
        QovFuzz::Check(file.length >= 0 && file.channels > 0 && file.bytesPerSample > 0 && file.rate > 0 &&
                           file.rate <= kSoundMaxRate,
                       "an open file with an impossible format");
        const std::int64_t frameBytes = file.GetFrameBytes();
        // A frame larger than the whole input cannot be delivered; reading it needs no test buffer of that size.
        if (frameBytes > (1 << 16))
            return;
        const int piece = 333;
        std::vector<std::uint8_t> buffer(std::size_t(piece * frameBytes));
        int total = 0;
        for (int got = piece; got == piece && total < kSoundFuzzFrameLimit; total += got)
        {
            got = file.Read(buffer.data(), piece);
            QovFuzz::Check(got >= 0 && got <= piece, "Read delivered more than asked");
        }
        file.Rewind();
        QovFuzz::Check(file.GetPosition() == 0, "Rewind left a position");
        for (int skip : {1, 2, 1000, 5000})
        {
            const int before = file.GetPosition();
            const int skipped = file.Skip(skip);
            QovFuzz::Check(skipped >= 0 && skipped <= skip, "Skip went further than asked");
            QovFuzz::Check(file.GetPosition() == before + skipped, "Skip and the position disagree");
            QovFuzz::Check(file.Read(buffer.data(), 17) <= 17, "Read delivered more than asked");
        }
        QovFuzz::Check(file.GetRemainingMs() >= 0 && file.GetPositionMs() >= 0, "negative milliseconds");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const char* path = QovFuzz::WriteInput(data, size, "sound");
    SoundSourceList sources;
    if (SoundSource* source = SoundSource::Open(sources, PooledString(), PooledString(path)))
    {
        const int riff = ProbeRiff(*source, source->Size());
        const int mpeg = ProbeMpeg(*source, source->Size());
        QovFuzz::Check(riff >= 0 && riff <= 2 && (mpeg == 0 || mpeg == 3), "a probe gave an unknown kind");
        SoundSource::Release(source);
    }
    QovFuzz::Check(sources.Count() == 0, "a released source stayed listed");
    {
        std::unique_ptr<SndFile> file(OpenSoundFile(sources, PooledString(), PooledString(path)));
        if (!file)
        {
            QovFuzz::Check(sources.Count() == 0, "a failed open left its source behind");
            return 0;
        }
        ExerciseSoundFile(*file);
        const std::uint8_t* loaded = file->LoadAll();
        QovFuzz::Check(!loaded || file->GetSource() == nullptr, "LoadAll kept the source");
        if (loaded)
        {
            file->Rewind();
            ExerciseSoundFile(*file);
        }
    }
    SoundCache cache(sources);
    cache.SetCapacity(1 << 24);
    std::unique_ptr<SndFile> loader(cache.Open(PooledString(path), PooledString(), 1));
    std::unique_ptr<SndFile> cached(cache.Open(PooledString(path), PooledString(), 2));
    if (cached)
        ExerciseSoundFile(*cached);
    if (loader)
        ExerciseSoundFile(*loader);
    cached.reset();
    loader.reset();
    cache.Flush();
    QovFuzz::Check(sources.Count() == 0, "closed files left a source behind");
    return 0;
}
