// Chunk files: the form header, then every chunk header and chunk, plain or compressed.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Files/File.h"

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    QovFuzz::Guarded([&] {
        File file;
        if (file.Open(QovFuzz::WriteInput(data, size), kFileReadDetect) != kFileOk)
            return;
        // The result of the second try is ignored, so the chunk loop also runs on input that has
        // neither header.
        if (file.ReadFormHeader("ANIM") != 0)
        {
            file.Seek(0, 0);
            file.ReadFormHeader("QIRF");
        }
        char buffer[64];
        for (int n = 0; n < 1000; ++n)
        {
            char tag[4];
            int chunkSize = 0;
            if (file.ReadChunkHeader(tag, chunkSize) != 0)
                break;
            // Even turns read the chunk's content and odd turns only skip over it, so both ways
            // forward are mixed in one file.
            if (n % 2 == 0)
            {
                // Goes back over the tag and the size, four bytes each, because ReadChunk reads
                // the header itself. chunkSize then carries the room in buffer into the call.
                file.Seek(-8, 1);
                chunkSize = int(sizeof buffer);
                const int result = file.ReadChunk(tag, chunkSize, buffer);
                // A result of 3 does not end the walk: the chunk is stepped over. Other results
                // but 0 end it.
                if (result == 3)
                    file.Seek(chunkSize, 1);
                else if (result != 0)
                    break;
            }
            else if (file.Seek(chunkSize, 1) < 0)
                break;
        }
    });
    return 0;
}
