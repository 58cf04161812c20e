#pragma once
// MemoryFile: the whole content of a file read into memory, or a caller's buffer, with a cursor.

#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <cstdint>

namespace Qov
{
    class File;

    class MemoryFile
    {
    public:
        MemoryFile() = default;
        ~MemoryFile();
        MemoryFile(const MemoryFile&) = delete;
        MemoryFile& operator=(const MemoryFile&) = delete;

        // Result codes of File::Open; on success the data holds the content from the open position to the end.
        int Load(const char* path, std::uint32_t mode);
        int LoadIn(const char* substitutionName, const char* path, std::uint32_t mode);
        // Origin 0 from the start, 1 from the cursor, 2 backwards from the end; another origin leaves the cursor.
        // The offset is kept inside the data. Returns the new offset.
        int Seek(int offset, int origin);
        // Uses a caller's buffer, not owned.
        void Attach(const void* buffer, int size);
        // Frees owned data.
        void FreeData();

        const std::uint8_t* GetData() const { return m_data; }
        const std::uint8_t* GetCursor() const { return m_cursor; }
        int GetSize() const { return m_size; }
        int Tell() const { return int(m_cursor - m_data); }
        const char* GetName() const { return m_name.Text(); }

    private:
        int LoadFrom(File& file);

        const std::uint8_t* m_cursor = nullptr;
        const std::uint8_t* m_data = nullptr;
        int m_size = 0;
        bool m_owned = false;
        TextBuffer m_name; // the path as opened
    };
}
