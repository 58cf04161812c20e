#pragma once
// A shared sound source: one open file read by every streamed sound of that file. Positioned reads are serialised
// by the source's mutex, because the driver's worker thread streams from the same source as the main thread. The
// list of sources (opening, sharing, releasing) is changed on the main thread only.

#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <memory>

namespace Qov
{
    class File;
    class Mutex;
    class SoundSourceList;

    class SoundSource
    {
    public:
        // The source of (file name, base name) with one more user, or a new one with one user; null when the file
        // does not open. With a base name the file is opened relative to it first, then by the file name alone.
        static SoundSource* Open(SoundSourceList& list, const PooledString& baseName, const PooledString& fileName);
        // One user less; at 0 the source leaves its list and is destroyed (the file closed). A source that is not
        // in its list is destroyed at once. Null does nothing.
        static void Release(SoundSource* source);

        // Reads up to `bytes` at `offset` under the source's mutex; the bytes read (0 when the seek fails, a short
        // count when the read fails). Never throws.
        int ReadAt(void* buffer, int bytes, std::int64_t offset);
        // The file's length in bytes; throws FileEx ("Size() failed to get file length") when it cannot be told.
        int Size();

        bool IsOpen() const;
        const PooledString& GetFileName() const { return m_fileName; }
        const PooledString& GetBaseName() const { return m_baseName; }
        std::int32_t GetUsers() const { return m_users; }
        SoundSourceList* GetList() const { return m_list; }

    private:
        friend class SoundSourceList;
        SoundSource();
        ~SoundSource();
        SoundSource(const SoundSource&) = delete;
        SoundSource& operator=(const SoundSource&) = delete;

        SoundSource* m_next = nullptr;
        SoundSource* m_previous = nullptr;
        SoundSourceList* m_list = nullptr;
        PooledString m_fileName;
        PooledString m_baseName;
        std::unique_ptr<File> m_file;
        std::int32_t m_users = 0;
        std::unique_ptr<Mutex> m_mutex;
    };

    // The shared-source list: circular, doubly linked, with a count. The sound kernel owns one and publishes it
    // through the global pointer; without a kernel the pointer is null and callers (tools, tests) make their own.
    class SoundSourceList
    {
    public:
        SoundSourceList() = default;
        // Destroys any source still listed.
        ~SoundSourceList();
        SoundSourceList(const SoundSourceList&) = delete;
        SoundSourceList& operator=(const SoundSourceList&) = delete;

        SoundSource* Find(const PooledString& fileName, const PooledString& baseName) const;
        int Count() const { return m_count; }

        static SoundSourceList* GetGlobal();
        static void SetGlobal(SoundSourceList* list);

    private:
        friend class SoundSource;
        void Append(SoundSource* source);
        bool Unlink(SoundSource* source);

        SoundSource* m_head = nullptr;
        int m_count = 0;
    };
}
