/*
 * Shares one open file between sounds that ask for the same base and file name. Open looks in the
 * list first and opens a file only when no entry matches; m_users counts the holders, and Release
 * unlinks and deletes the source when the last one lets go. ReadAt lets holders read at their own
 * offsets through the one file, under a lock. The list is a ring, and it deletes the sources still
 * in it when it is destroyed.
 */
#include "Qov/SoundCore/SoundSource.h"

#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Threads/Mutex.h"

#include <atomic>
#include <climits>

namespace Qov
{
    namespace
    {
        std::atomic<SoundSourceList*> g_soundSources{nullptr};

        // Opening reads the header of a block-compressed file, which reports damage by throwing.
        bool OpenSoundSourceFile(File& file, const char* base, const char* name)
        {
            try
            {
                // With a base, that place is tried first and the bare name second. An exception on
                // the first try skips the second and fails the open.
                if (base && *base)
                {
                    // A substitution name opens through its target; any other base is a folder.
                    int result;
                    if (FileSubstList::FindSubst(base))
                        result = file.OpenIn(base, name, kFileReadDetect);
                    else
                    {
                        PathBuffer path(base);
                        result = PathAppend(path.text, name) ? file.Open(path.text, kFileReadDetect) : kFileOpenFailed;
                    }
                    if (result == kFileOk)
                        return true;
                    if (file.IsOpen())
                        file.Close();
                }
                return file.Open(name, kFileReadDetect) == kFileOk;
            }
            catch (const Exception&)
            {
                return false;
            }
        }
    }

    SoundSource::SoundSource() : m_file(new File), m_mutex(new Mutex) {}

    SoundSource::~SoundSource()
    {
        // An exception leaving a destructor would end the program, so a failed close is dropped
        // here.
        try
        {
            m_file->Close();
        }
        catch (const Exception&)
        {
        }
    }

    SoundSource* SoundSource::Open(SoundSourceList& list, const PooledString& baseName, const PooledString& fileName)
    {
        if (SoundSource* shared = list.Find(fileName, baseName))
        {
            ++shared->m_users;
            return shared;
        }
        if (fileName.IsEmpty())
            return nullptr;
        auto* source = new SoundSource;
        if (!OpenSoundSourceFile(*source->m_file, baseName.IsNull() ? nullptr : baseName.Text(), fileName.Text()))
        {
            delete source;
            return nullptr;
        }
        // Names, user count and list come after the open, so a source that failed to open has not
        // joined the list and can simply be deleted.
        source->m_fileName = fileName;
        source->m_baseName = baseName;
        source->m_users = 1;
        list.Append(source);
        return source;
    }

    void SoundSource::Release(SoundSource* source)
    {
        if (!source)
            return;
        if (--source->m_users > 0)
            return;
        if (source->m_list)
            source->m_list->Unlink(source);
        delete source;
    }

    int SoundSource::ReadAt(void* buffer, int bytes, std::int64_t offset)
    {
        // The file is positioned with an int, so an offset beyond INT_MAX reads nothing.
        if (bytes <= 0 || offset < 0 || offset > INT_MAX)
            return 0;
        // The lock spans seek and read, since the file position is shared; the catch below lets
        // the unlock run after a failed read.
        m_mutex->Lock(SyncObject::kInfinite);
        int got = 0;
        try
        {
            // A seek drops the file's read buffer: sequential reads (the decoders' blocks) skip it.
            if (m_file->Tell() == int(offset) || m_file->Seek(int(offset), 0) == int(offset))
                got = m_file->Read(buffer, bytes, 1);
        }
        catch (const Exception&)
        {
            // A failed read is a short read: the decoders take it as the end of the data.
        }
        m_mutex->Unlock();
        return got < 0 ? 0 : got;
    }

    int SoundSource::Size() { return m_file->Size(); }

    bool SoundSource::IsOpen() const { return m_file && m_file->IsOpen(); }

    // Deletes the sources whatever their m_users, so no holder may use or release one after the
    // list is gone.
    SoundSourceList::~SoundSourceList()
    {
        while (m_head)
        {
            SoundSource* source = m_head;
            Unlink(source);
            delete source;
        }
    }

    SoundSource* SoundSourceList::Find(const PooledString& fileName, const PooledString& baseName) const
    {
        SoundSource* s = m_head;
        // Counted, because a ring has no null end; with a count of 0 the null head is not
        // followed.
        for (int i = 0; i < m_count; ++i, s = s->m_next)
            if (s->m_fileName == fileName && s->m_baseName == baseName)
                return s;
        return nullptr;
    }

    void SoundSourceList::Append(SoundSource* source)
    {
        source->m_list = this;
        if (!m_head)
        {
            source->m_next = source->m_previous = source;
            m_head = source;
        }
        else
        {
            source->m_previous = m_head->m_previous;
            source->m_next = m_head;
            // The old tail is reached through m_head->m_previous, so this must run before the next
            // line overwrites it.
            m_head->m_previous->m_next = source;
            m_head->m_previous = source;
        }
        ++m_count;
    }

    // Goes round the ring once at most. A source that is not in this list gives false and keeps
    // its links.
    bool SoundSourceList::Unlink(SoundSource* source)
    {
        SoundSource* s = m_head;
        int i = 0;
        for (; i < m_count && s != source; ++i)
            s = s->m_next;
        if (i == m_count)
            return false;
        // A source that is its own next is the only one left.
        if (source->m_next == source)
            m_head = nullptr;
        else
        {
            source->m_previous->m_next = source->m_next;
            source->m_next->m_previous = source->m_previous;
            if (m_head == source)
                m_head = source->m_next;
        }
        source->m_next = source->m_previous = nullptr;
        source->m_list = nullptr;
        --m_count;
        return true;
    }

    SoundSourceList* SoundSourceList::GetGlobal() { return g_soundSources.load(); }
    // Swaps the pointer alone: the list set before is not deleted.
    void SoundSourceList::SetGlobal(SoundSourceList* list) { g_soundSources.store(list); }
}
