#include "Qov/KernelStandard/Files/MemoryFile.h"

#include "Qov/KernelStandard/Files/File.h"

#include <cstring>
#include <memory>

namespace Qov
{
    MemoryFile::~MemoryFile()
    {
        FreeData();
    }

    int MemoryFile::Load(const char* path, std::uint32_t mode)
    {
        FreeData();
        File file;
        int result = file.Open(path, mode, 0);
        if (result != kFileOk)
            return result;
        return LoadFrom(file);
    }

    int MemoryFile::LoadIn(const char* substitutionName, const char* path, std::uint32_t mode)
    {
        FreeData();
        File file;
        int result = file.OpenIn(substitutionName, path, mode, 0);
        if (result != kFileOk)
            return result;
        return LoadFrom(file);
    }

    int MemoryFile::LoadFrom(File& file)
    {
        m_name = file.GetPath();
        std::vector<std::uint8_t> content;
        ReadFileToEnd(file, content);
        const int got = int(content.size());
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[got > 0 ? size_t(got) : 1]);
        if (got > 0)
            std::memcpy(data.get(), content.data(), size_t(got));
        m_data = data.release();
        m_owned = true;
        m_size = got;
        m_cursor = m_data;
        return kFileOk;
    }

    int MemoryFile::Seek(int offset, int origin)
    {
        std::int64_t target;
        if (origin == 0)
            target = offset;
        else if (origin == 1)
            target = std::int64_t(m_cursor - m_data) + offset;
        else if (origin == 2)
            target = std::int64_t(m_size) - offset;
        else
            return Tell();
        if (target < 0)
            target = 0;
        if (target > m_size)
            target = m_size;
        m_cursor = m_data + target;
        return Tell();
    }

    void MemoryFile::Attach(const void* buffer, int size)
    {
        FreeData();
        m_data = static_cast<const std::uint8_t*>(buffer);
        m_size = size < 0 ? 0 : size;
        m_cursor = m_data;
        m_owned = false;
    }

    void MemoryFile::FreeData()
    {
        if (m_owned)
        {
            delete[] m_data;
            m_data = m_cursor = nullptr;
            m_size = 0;
        }
        m_owned = false;
    }
}
