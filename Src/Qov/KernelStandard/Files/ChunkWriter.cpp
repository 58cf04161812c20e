/*
 * Writes and reads the headers of tagged chunks, and fills in sizes that are known only once the
 * data is out. The header writers return the file position of the size field; ChunkWriter keeps
 * that position from BeginForm or BeginChunk until EndChunk, which patches the field through
 * File::PatchWord. Patching seeks, so the file must allow seeking while it is written.
 */
#include "Qov/KernelStandard/Files/ChunkWriter.h"

#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/LittleEndian.h"

#include <cstring>
#include <exception>

namespace Qov
{
    namespace
    {
        void CopyTag(std::uint8_t* out, const char* tag)
        {
            // Tags are four characters; a shorter text is padded with blanks.
            size_t n = tag ? strnlen(tag, 4) : 0;
            std::memset(out, ' ', 4);
            std::memcpy(out, tag, n);
        }
    }

    int File::WriteFormHeader(const char* formType)
    {
        std::uint8_t header[12] = {'Q', 'I', 'R', 'F'};
        CopyTag(header + 8, formType);
        // Taken before the write, which moves m_position on; the size field stands four bytes into
        // the header.
        const int sizePosition = m_position + 4;
        Write(header, 12, 1);
        return sizePosition;
    }

    int File::WriteChunkHeader(const char* tag, int size, const void* data)
    {
        std::uint8_t header[8];
        CopyTag(header, tag);
        StoreLE32(header + 4, std::uint32_t(size));
        const int sizePosition = m_position + 4;
        Write(header, 8, 1);
        if (data && size > 0)
            Write(data, size, 1);
        return sizePosition;
    }

    void File::PatchWord(int position, std::uint32_t value)
    {
        // The seek back lets writing go on at the old place; without it the next bytes would land
        // right after the patched word.
        const int current = m_position;
        std::uint8_t word[4];
        StoreLE32(word, value);
        Seek(position, 0);
        Write(word, 4, 1);
        Seek(current, 0);
    }

    int File::ReadFormHeader(const char* formType)
    {
        std::uint8_t header[12];
        if (Read(header, 12, 1) != 12 || std::memcmp(header, "QIRF", 4) != 0)
            return 2;
        std::uint8_t wanted[4];
        CopyTag(wanted, formType);
        return std::memcmp(header + 8, wanted, 4) == 0 ? 0 : 3;
    }

    int File::ReadChunkHeader(char* tag, int& size)
    {
        std::uint8_t header[8];
        if (Read(header, 8, 1) != 8)
        {
            // The end of the file, or a header cut short: no chunk.
            std::memset(tag, 0, 4);
            size = 0;
            return 2;
        }
        std::memcpy(tag, header, 4);
        const std::uint32_t value = LoadLE32(header + 4);
        size = value > 0x7FFFFFFF ? 0x7FFFFFFF : int(value);
        return 0;
    }

    // On entry size is the room in buffer, on return the chunk's own length, so a caller can tell
    // that data was cut. With room 10 and a 16-byte chunk, 10 bytes are read, 6 are skipped and
    // size becomes 16. A differing tag returns 3 with the header already consumed and the data
    // still ahead.
    int File::ReadChunk(const char* tag, int& size, void* buffer)
    {
        char found[4];
        int chunkSize;
        const int wantedSize = size;
        if (ReadChunkHeader(found, chunkSize) != 0)
        {
            size = 0;
            return 2;
        }
        size = chunkSize;
        std::uint8_t wanted[4];
        CopyTag(wanted, tag);
        if (std::memcmp(found, wanted, 4) != 0)
            return 3;
        if (buffer)
        {
            const int n = wantedSize < chunkSize ? wantedSize : chunkSize;
            const int got = n > 0 ? Read(buffer, n, 1) : 0;
            if (got < n)
                return 2;
            if (chunkSize > n)
                Seek(chunkSize - n, 1);
        }
        return 0;
    }

    ChunkWriter::ChunkWriter(File& file)
        : m_file(&file)
    {
    }

    ChunkWriter::~ChunkWriter() noexcept(false)
    {
        if (std::uncaught_exceptions() > 0)
        {
            try
            {
                EndChunk();
            }
            catch (...)
            {
                // The exception already on its way says what went wrong.
            }
        }
        else
            EndChunk();
    }

    void ChunkWriter::BeginForm(File& file, const char* formType)
    {
        m_file = &file;
        m_sizePosition = file.WriteFormHeader(formType);
    }

    void ChunkWriter::BeginChunk(File& file, const char* tag)
    {
        m_file = &file;
        m_sizePosition = file.WriteChunkHeader(tag, 0, nullptr);
    }

    void ChunkWriter::EndChunk()
    {
        if (m_sizePosition < 0)
            return;
        const int sizePosition = m_sizePosition;
        // Cleared before the patch, so that a patch that throws is not tried again by the
        // destructor.
        m_sizePosition = -1;
        // A chunk header at 12 has its size field at 16; ten data bytes end at 30, and 30 - 16 - 4
        // gives 10.
        m_file->PatchWord(sizePosition, std::uint32_t(m_file->Tell() - sizePosition - 4));
    }
}
