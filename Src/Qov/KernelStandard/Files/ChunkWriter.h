#pragma once
// Chunk files: a 12-byte form header ("QIRF", size, form type) and tagged chunks (tag, size, data) that may nest.
// ChunkWriter writes a header with size 0 and patches the size when the chunk ends, so writers need not know
// sizes in advance. The File operations that read and write the headers are declared in File.h.

#include <cstdint>

namespace Qov
{
    class File;

    class ChunkWriter
    {
    public:
        explicit ChunkWriter(File& file);
        // Ends the open chunk; while an exception unwinds, a failure to patch is swallowed.
        ~ChunkWriter() noexcept(false);
        ChunkWriter(const ChunkWriter&) = delete;
        ChunkWriter& operator=(const ChunkWriter&) = delete;

        void BeginForm(File& file, const char* formType);
        void BeginChunk(File& file, const char* tag);
        // Patches the size field with the number of bytes written after it.
        void EndChunk();

    private:
        File* m_file;
        int m_sizePosition = -1;
    };
}
