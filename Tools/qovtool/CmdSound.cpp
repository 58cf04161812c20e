// qovtool sound: what the engine's sound decoders make of a file, and the PCM they deliver.
#include "Commands.h"
#include "ToolFiles.h"

#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundCore/SoundCache.h"
#include "Qov/SoundCore/SoundFileOpen.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundCore/SoundSource.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        const char kSoundUsage[] = "usage: qovtool sound info FILE | sound def FILE | sound synth RECIPE OUT.wav | sound voices RECIPE --data DIR [--silent] | sound decode FILE OUT [--skip N] [--chunk N] "
                                   "[--cached] | sound render FILE... --out OUT.wav [options] | sound play --out OUT.wav [options] ITEM...";

        // Reports the last sound error for this path. When the message begins with the path and ":
        // ", that part is skipped: for "a.wav" and "a.wav: bad header" the pointer moves 5 + 2
        // characters to "bad header". An empty message is replaced by a general one.
        int SoundFailure(const char* path)
        {
            const char* why = Qov::SoundLastError();
            // The log line already leads with the file's name.
            const std::size_t n = std::strlen(path);
            if (!std::strncmp(why, path, n) && !std::strncmp(why + n, ": ", 2))
                why += n + 2;
            return Fail(path, *why ? why : "the sound file does not open");
        }

        // Reads a decimal count from 0 to INT_MAX. An empty word, "12x" and "-1" are refused, and
        // the value is changed only on success. Zero passes, so a caller that can't use it must
        // test for it.
        bool ParseSoundCount(const char* text, int& value)
        {
            char* end = nullptr;
            const long v = std::strtol(text, &end, 10);
            if (!*text || *end || v < 0 || v > INT_MAX)
                return false;
            value = int(v);
            return true;
        }

        int SoundInfo(const char* path)
        {
            using namespace Qov;
            SoundSourceList sources;
            SndFile* file = OpenSoundFile(sources, PooledString(), PooledString(path));
            if (!file)
                return SoundFailure(path);
            std::printf("kind: %d\nbytes_per_sample: %d\nrate: %d\nchannels: %d\nframes: %d\nms: %d\n", file->kind,
                        file->bytesPerSample, file->rate, file->channels, file->length, file->GetLengthMs());
            // The file is owned here and is deleted before the source list it was opened from goes
            // out of scope.
            delete file;
            return 0;
        }

        // Collects the whole decoded sound in memory and then writes it in one go, so a failed
        // open leaves the output untouched. The chunk counts frames, not bytes, and must be at
        // least 1: with 0 the read loop could not see a short read and would not end.
        int SoundDecode(const char* path, const char* out, int skip, int chunk, bool cached)
        {
            using namespace Qov;
            SoundSourceList sources;
            // Built on the source list, so it is declared after it and destroyed before it.
            SoundCache cache(sources);
            SndFile* file = nullptr;
            if (cached)
            {
                // The first open loads the file into an entry; the second plays from the entry as every later
                // sound of the file does.
                cache.SetCapacity(INT_MAX);
                SndFile* loader = cache.Open(PooledString(path), PooledString(), 0);
                if (!loader)
                    return SoundFailure(path);
                // Whether an entry exists has to be noted now, because the loader is deleted
                // before the answer is tested. The loader stays open until the second open is
                // done.
                const bool inCache = loader->GetCacheEntry() != nullptr;
                if (inCache)
                    file = cache.Open(PooledString(path), PooledString(), 0);
                delete loader;
                if (!inCache)
                    return Fail(path, "the sound file could not be loaded into the cache");
                // Reached only when the entry exists but the second open failed; that case has a
                // sound error to report, unlike the one above.
                if (!file)
                    return SoundFailure(path);
            }
            else if (!(file = OpenSoundFile(sources, PooledString(), PooledString(path))))
                return SoundFailure(path);
            if (skip > 0)
                file->Skip(skip);
            // A frame size of zero or less is taken as 1, which keeps the division and the buffer
            // size below valid.
            const int frameBytes = file->GetFrameBytes() > 0 ? file->GetFrameBytes() : 1;
            // Pieces stay below 64 MiB whatever a file claims its frames to be.
            const int most = int((std::int64_t(64) << 20) / frameBytes);
            // With 4 bytes a frame the limit is 67108864 / 4 = 16777216 frames. A frame larger
            // than 64 MiB makes the limit 0, and then one frame is read at a time.
            if (chunk > most)
                chunk = most > 0 ? most : 1;
            std::string pcm;
            std::vector<char> buffer(std::size_t(chunk) * std::size_t(frameBytes));
            for (;;)
            {
                const int got = file->Read(buffer.data(), chunk);
                if (got > 0)
                    pcm.append(buffer.data(), std::size_t(got) * std::size_t(frameBytes));
                // Anything short of a full chunk ends the loop, including zero and negative
                // results. 10000 frames in chunks of 4096 arrive as 4096, 4096 and 1808; exactly
                // 8192 frames need a third read that gives nothing.
                if (got < chunk)
                    break;
            }
            delete file;
            std::string error;
            if (!SaveWhole(out, kFileWrite, pcm, error))
                return Fail(out, error.c_str());
            return 0;
        }
    }

    // Picks the subcommand by argv[1]. Render, play and voices get all the words and check them
    // themselves, while synth, def and info need an exact count. With a wrong count they fall
    // through to the decode test, which fails on the name and prints the usage.
    int CmdSound(int argc, char** argv)
    {
        if (argc >= 2 && !std::strcmp(argv[1], "render"))
            return SoundRender(argc, argv);
        if (argc >= 2 && !std::strcmp(argv[1], "play"))
            return SoundPlay(argc, argv);
        if (argc >= 2 && !std::strcmp(argv[1], "voices"))
            return SoundVoices(argc, argv);
        if (argc == 4 && !std::strcmp(argv[1], "synth"))
            return SoundSynth(argv[2], argv[3]);
        if (argc == 3 && !std::strcmp(argv[1], "def"))
            return SoundDef(argv[2]);
        if (argc == 3 && !std::strcmp(argv[1], "info"))
            return SoundInfo(argv[2]);
        if (argc < 4 || std::strcmp(argv[1], "decode") != 0)
            return Fail("sound", kSoundUsage);
        int skip = 0, chunk = 4096;
        bool cached = false;
        // Options start after the file and the output name. A value is consumed only if it parses,
        // so a missing or bad one, or a chunk of 0, ends in the usage message.
        for (int i = 4; i < argc; ++i)
        {
            if (!std::strcmp(argv[i], "--cached"))
                cached = true;
            else if (!std::strcmp(argv[i], "--skip") && i + 1 < argc && ParseSoundCount(argv[i + 1], skip))
                ++i;
            else if (!std::strcmp(argv[i], "--chunk") && i + 1 < argc && ParseSoundCount(argv[i + 1], chunk) && chunk > 0)
                ++i;
            else
                return Fail("sound", kSoundUsage);
        }
        return SoundDecode(argv[2], argv[3], skip, chunk, cached);
    }
}
