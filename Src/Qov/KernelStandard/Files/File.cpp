/*
 * Buffered file access on POSIX handles, for plain files, block-compressed files and entries that
 * a substitution target opens inside a larger file. OpenIn settles the read kind once, and Read,
 * Seek and ReadNext then follow it. m_position is the logical place of m_cursor, so m_position
 * minus the cursor's offset in m_buffer is where the buffer's first byte belongs; Flush and
 * SeekCompressed count on that. In a compressed file m_physical is where the next block starts.
 * One buffer serves reads and writes, so written bytes must be flushed before it is refilled.
 * Helpers here also name, recognise and remove temporaries.
 */
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/PosixIo.h"
#include "Qov/KernelStandard/Files/AtomicFile.h"

#include "Qov/KernelStandard/Text/CharTables.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/FileLog.h"
#include "Qov/KernelStandard/Files/FileSub.h"
#include "Qov/KernelStandard/Files/FileFind.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"
#include "Qov/KernelStandard/Files/LittleEndian.h"
#include "Qov/KernelStandard/Files/PathCase.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Text/StringPool.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Qov
{
    namespace
    {
        constexpr int kPermission = 0666;
        std::atomic<std::uint8_t> gTemporaryCounter{0};

        using PosixIo::PreadAll;
        using PosixIo::ReadAll;
        using PosixIo::WriteAll;

        // Opens a plain path, matching its components ignoring case when it does not exist as written.
        int OpenPlain(const char* path, int flags, int permission)
        {
            char resolved[kMaxPath];
            if (!ResolvePathCase(path, resolved))
            {
                LogPathTooLong(nullptr, path);
                errno = ENAMETOOLONG;
                return -1;
            }
            return PosixIo::OpenRegular(resolved, flags, permission);
        }

        // Splits "name:rest" for the static operations (a colon anywhere marks a prefix); null when the name is
        // not a substitution, in which case the whole path is plain.
        FileSubst* SplitSubst(const char* path, const char** rest)
        {
            // One separator after the colon is dropped below, so "name:/a" and "name:a" give the
            // same rest. With no substitution rest is left unset.
            FileSubst* subst = FindSubstOfPath(path);
            if (subst)
            {
                *rest = std::strchr(path, ':') + 1;
                if (IsPathSeparator(**rest))
                    ++*rest;
            }
            return subst;
        }

        bool ReadPieceFromHandle(void* context, void* buffer, std::int64_t offset, int length)
        {
            int handle = *static_cast<int*>(context);
            return PreadAll(handle, buffer, size_t(length), off_t(offset)) == length;
        }
    }

    namespace
    {
        // The process id alone repeats: in a fresh container every run has the same one, and a temporary that a
        // killed run left behind would then be in the way of every later save. A word drawn once per process
        // tells the runs apart.
        std::uint32_t ProcessWord()
        {
            static const std::uint32_t word = [] {
                std::uint32_t drawn = 0;
                if (::getrandom(&drawn, sizeof drawn, GRND_NONBLOCK) != ssize_t(sizeof drawn))
                {
                    timespec now = {};
                    ::clock_gettime(CLOCK_REALTIME, &now);
                    drawn = std::uint32_t(now.tv_nsec) ^ std::uint32_t(now.tv_sec) * 2654435761u;
                }
                return drawn;
            }();
            return word;
        }

        // Upper-case hexadecimal digits, exactly as many as asked, as MakeTemporaryName writes them.
        bool ParseHexField(const char* text, int digits, std::uint32_t& value)
        {
            value = 0;
            for (int i = 0; i < digits; ++i)
            {
                const char c = text[i];
                if (c >= '0' && c <= '9')
                    value = value << 4 | std::uint32_t(c - '0');
                else if (c >= 'A' && c <= 'F')
                    value = value << 4 | std::uint32_t(c - 'A' + 10);
                else
                    return false;
            }
            return true;
        }
    }

    void MakeTemporaryName(char* name, int capacity)
    {
        // Two fields of eight digits, a T and two digits make 22 characters with the dots, the
        // length IsTemporaryName tests. Process 4660 with word 0xAB and counter 5 gives
        // .00001234.000000AB.T05, and the leading dot hides the file from plain listings.
        std::snprintf(name, size_t(capacity), ".%08X.%08X.T%02X", unsigned(getpid()), unsigned(ProcessWord()),
                      unsigned(gTemporaryCounter++));
    }

    bool IsTemporaryName(const char* name, std::uint32_t& processId, std::uint32_t& processWord)
    {
        std::uint32_t counter = 0;
        return name && std::strlen(name) == 22 && name[0] == '.' && ParseHexField(name + 1, 8, processId) &&
               name[9] == '.' && ParseHexField(name + 10, 8, processWord) && name[18] == '.' && name[19] == 'T' &&
               ParseHexField(name + 20, 2, counter);
    }

    bool IsStaleTemporaryName(const char* name)
    {
        std::uint32_t processId = 0, processWord = 0;
        if (!IsTemporaryName(name, processId, processWord))
            return false;
        // Our own process id with another word is left from an earlier run that had the same id;
        // with our word it is a save of this run.
        if (processId == std::uint32_t(getpid()))
            return processWord != ProcessWord();
        // A process of that id still running may be the one saving (or one that took the id over: it is left,
        // the cost of a file left once more being small).
        if (processId == 0 || processId > 0x7FFFFFFFu)
            return true;
        // Signal 0 only asks whether the process exists. EPERM would mean that it runs under
        // another user, so only ESRCH makes the name stale. Ids 0 and beyond the signed range are
        // settled above because kill would take them for process groups.
        return ::kill(pid_t(processId), 0) != 0 && errno == ESRCH;
    }

    namespace
    {
        // The folders on disk that a folder path names: itself (its case resolved), or for a substituted path
        // the path in each writable folder target where it exists.
        std::vector<std::string> RealFolders(const char* folder)
        {
            std::vector<std::string> folders;
            const char* rest = nullptr;
            if (FileSubst* subst = SplitSubst(folder, &rest))
            {
                std::vector<FileSub*> targets;
                FileSubstList::DispatchCollect(subst, targets);
                for (FileSub* target : targets)
                {
                    char path[kMaxPath];
                    if (!target->IsKind(FileSub::kKindFolder) || target->IsReadOnly() ||
                        std::strlen(rest) >= sizeof path)
                        continue;
                    std::memcpy(path, rest, std::strlen(rest) + 1);
                    if (target->Resolve(path))
                        folders.emplace_back(path);
                }
                return folders;
            }
            char resolved[kMaxPath];
            if (ResolvePathCase(folder, resolved))
                folders.emplace_back(resolved);
            return folders;
        }
    }

    // Returns how many files were removed. A file must carry a temporary's name, belong to a
    // process that seems gone, be a plain file and have lain untouched for at least
    // untouchedSeconds. An empty or null folder means the current directory.
    int RemoveStaleTemporaries(const char* folder, std::int64_t untouchedSeconds)
    {
        timespec now = {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        int removed = 0;
        for (const std::string& real : RealFolders(folder ? folder : ""))
        {
            const std::string base = real.empty() ? std::string(".") : real;
            DIR* listing = ::opendir(base.c_str());
            if (!listing)
                continue; // a folder that cannot be listed has nothing removed
            // Names are gathered and the listing closed before anything is removed, because POSIX
            // leaves open what readdir returns for a folder that changes under it.
            std::vector<std::string> stale;
            while (const dirent* entry = ::readdir(listing))
                if (entry->d_name[0] == '.' && IsStaleTemporaryName(entry->d_name))
                    stale.emplace_back(base + '/' + entry->d_name);
            ::closedir(listing);
            for (const std::string& path : stale)
            {
                // Only a plain file: a link (even one whose target is gone), a folder or anything else of that
                // name is nobody's temporary. Its process may only seem gone (one in another process namespace,
                // or on another machine sharing the folder, is not seen): a save under way keeps writing its
                // temporary and renames it moments later, so one left untouched that long is no save's.
                struct stat info = {};
                if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
                    std::int64_t(now.tv_sec) - std::int64_t(info.st_mtim.tv_sec) < untouchedSeconds)
                    continue;
                removed += ::unlink(path.c_str()) == 0 ? 1 : 0;
            }
        }
        return removed;
    }

    // Writes the header and then one block per piece, pulling the content through readPiece. An
    // empty content gives the header alone; on false, out may hold part of the form, and its owner
    // must discard it.
    bool WriteCompressedForm(int out, std::int64_t length,
                             bool (*readPiece)(void* context, void* buffer, std::int64_t offset, int length),
                             void* context)
    {
        if (length < 0 || length > 0x7FFFFFFF)
            return false;
        std::uint8_t header[kBlockHeaderSize];
        std::memcpy(header, kBlockMagic, 4);
        StoreLE32(header + 4, kBlockVersion);
        StoreLE32(header + 8, std::uint32_t(length));
        if (!WriteAll(out, header, sizeof header))
            return false;
        std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[kBlockSize]);
        std::unique_ptr<std::uint8_t[]> coded(new std::uint8_t[kBlockSize + 2]);
        for (std::int64_t done = 0; done < length;)
        {
            // 40000 bytes go out as pieces of 16384, 16384 and 7232; only the last one may be
            // short, which the decoders rely on when they work out a coded block's length.
            int n = int(length - done < kBlockSize ? length - done : kBlockSize);
            if (!readPiece(context, piece.get(), done, n))
                return false;
            const int block = BlockEncodeWithWord(coded.get(), piece.get(), n);
            if (!WriteAll(out, coded.get(), size_t(block)))
                return false;
            done += n;
        }
        return true;
    }

    // Writes the compressed form to a temporary in the same folder and renames it over path, so a
    // reader finds either the plain file or the whole compressed one. A reported failure leaves
    // the plain file in place. The handle in must be open for reading; it stays usable after the
    // rename since it refers to the old file.
    bool CompressFileInPlace(int in, std::int64_t length, const char* path)
    {
        char resolved[kMaxPath];
        char temporary[kMaxPath];
        char name[32];
        MakeTemporaryName(name, sizeof name);
        if (!ResolvePathCase(path, resolved) || !PathBuffer(resolved).text[0])
        {
            LogFileError("File: cannot compress %s: path too long", path);
            return false;
        }
        std::memcpy(temporary, resolved, sizeof temporary);
        PathStripFileName(temporary, false);
        if (!PathAppend(temporary, name))
        {
            LogFileError("File: cannot compress %s: path too long", path);
            return false;
        }
        // O_EXCL refuses a name already present, so another process's temporary or a link is not
        // written through.
        int out = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPermission);
        if (out < 0)
        {
            LogFileError("File: cannot compress %s: temporary %s not created: %s", path, temporary,
                         std::strerror(errno));
            return false;
        }
        const int slot = RegisterTemporary(temporary);
        int context = in;
        // The content must be on disk before the rename; otherwise a crash could leave the new
        // name on an incomplete file.
        bool ok = WriteCompressedForm(out, length, &ReadPieceFromHandle, &context) && ::fsync(out) == 0;
        // Saved at once, because close and unlink may overwrite errno before it is logged.
        int error = errno;
        if (::close(out) != 0 && ok)
        {
            ok = false;
            error = errno;
        }
        if (ok && ::rename(temporary, resolved) != 0)
        {
            ok = false;
            error = errno;
        }
        if (!ok)
        {
            ::unlink(temporary);
            LogFileError("File: cannot compress %s: %s; it keeps its plain content", path, std::strerror(error));
        }
        UnregisterTemporary(slot);
        return ok;
    }

    File::File()
        : m_buffer(new std::uint8_t[kBufferSize])
    {
        m_cursor = m_buffer;
        m_flags = kOwnsBuffer;
    }

    File::~File()
    {
        // Close first: flushing still needs the buffer that is released next.
        Close();
        if (m_flags & kOwnsBuffer)
            delete[] m_buffer;
    }

    int File::Open(const char* path, std::uint32_t mode, int textMode)
    {
        if (!path)
            path = "";
        const char* colon = std::strchr(path, ':');
        // A prefix needs at least two characters before the colon, so a drive path such as C:/a
        // stays whole, while data:maps/a becomes substitution data and path maps/a.
        if (colon && colon - path >= 2)
        {
            char name[kMaxPath];
            size_t n = size_t(colon - path);
            if (n >= sizeof name)
                return kFileOpenFailed;
            std::memcpy(name, path, n);
            name[n] = 0;
            return OpenIn(name, colon + 1, mode, textMode);
        }
        return OpenIn(nullptr, path, mode, textMode);
    }

    // Opens a path, through a substitution if one is named, and settles how it is read. mode packs
    // four-bit fields: bits 0-3 hold the write kind (0 none, 2 compress on Close), bits 4-7 the
    // read kind (0 none, 1 probe for a compressed header, 2 plain, 3 compressed required) and bits
    // 8-11 the creation. Failures are returned as codes, with errno kept in m_systemError when the
    // open itself failed.
    int File::OpenIn(const char* substitutionName, const char* path, std::uint32_t mode, int textMode)
    {
        m_textMode = textMode ? textMode : 1;
        if (IsOpen())
            return kFileAlreadyOpen;
        m_cursor = m_buffer;
        m_fill = 0;
        m_position = 0;
        m_physical = 0;
        m_dataStart = 0;
        m_dirty = 0;
        // Minus 1 means that the length is not known yet; Size fetches it on demand, and a target
        // may set it while opening.
        m_size = -1;
        m_systemError = 0;
        m_target = nullptr;
        m_substitution = nullptr;
        m_flags &= std::uint8_t(~kForeignHandle);
        m_mode = mode;
        if ((mode >> 12 & 0xF) == 1)
            return kFileModeNotSupported;

        const int writeKind = int(mode & 0xF);
        int readKind = int(mode >> 4 & 0xF);
        const int creation = int(mode >> 8 & 0xF);
        // Writing also asks for read access: a buffer may be filled from the file, and Close reads
        // it back to compress it.
        int flags = writeKind ? O_RDWR : O_RDONLY;
        // Creation 1 empties or creates the file, 2 creates it if missing and starts at its end, 3
        // insists on a new one; other values need an existing file.
        if (creation == 1)
            flags |= O_CREAT | O_TRUNC;
        else if (creation == 2)
            flags |= O_CREAT;
        else if (creation == 3)
            flags |= O_CREAT | O_EXCL;
        if (creation == 1 || creation == 3)
            m_size = 0;

        FileSubst* subst = substitutionName && *substitutionName ? FileSubstList::FindSubst(substitutionName) : nullptr;
        if (subst)
        {
            m_substitution = subst;
            if (readKind == 0)
                FileSubstList::DispatchOpenWrite(subst, *this, path, flags, kPermission);
            else
                FileSubstList::DispatchOpenRead(subst, *this, path, flags, kPermission);
            if (m_handle < 0)
            {
                m_systemError = errno;
                m_substitution = nullptr;
                return creation == 3 && readKind == 0 ? kFileExists : kFileOpenFailed;
            }
        }
        else
        {
            PathBuffer copy(path);
            if (!copy.text[0] && path && *path)
            {
                LogPathTooLong(nullptr, path);
                return kFileOpenFailed;
            }
            m_handle = OpenPlain(path, flags, kPermission);
            if (m_handle < 0)
            {
                m_systemError = errno;
                return creation == 3 ? kFileExists : kFileOpenFailed;
            }
            std::memcpy(m_path, copy.text, sizeof m_path);
        }

        // A file just created or emptied has no header to probe, so it is read as plain.
        if ((creation == 1 || creation == 3) && readKind == 1)
            readKind = 2;
        else if (readKind == 1 || readKind == 3)
        {
            // A target of version 257 has only the four magic bytes ahead of the blocks; no length
            // follows them, so m_size must already be set by then.
            const int headerLength = m_target && m_target->GetVersion() == 257 ? 4 : kBlockHeaderSize;
            int got;
            try
            {
                got = ReadAt(m_buffer, headerLength, m_physical);
            }
            catch (const Exception&)
            {
                got = -1;
            }
            if (got < 0)
            {
                CloseHandle();
                return kFileHeaderReadError;
            }
            if (got == headerLength && std::memcmp(m_buffer, kBlockMagic, 4) == 0)
            {
                if (writeKind)
                {
                    // CloseHandle rather than Close, which would go on to compress the file in
                    // place for write kind 2.
                    CloseHandle();
                    return kFileCompressedForWrite;
                }
                readKind = 3;
                // The probe has moved m_physical past the header, so this is the first block word,
                // where SeekCompressed restarts.
                m_dataStart = m_physical;
                if (headerLength == kBlockHeaderSize)
                {
                    std::uint32_t length = LoadLE32(m_buffer + 8);
                    // Every block takes at least three stored bytes and gives at most kBlockSize: a length the
                    // stored bytes cannot hold is a damaged header, and readers size their buffers from it.
                    std::int64_t stored = m_size >= 0 ? std::int64_t(m_size) - headerLength : -1;
                    struct stat info;
                    if (stored < 0 && ::fstat(m_handle, &info) == 0)
                        stored = std::int64_t(info.st_size) - m_dataStart;
                    // Ten stored bytes make at most three blocks, so a stated length above 49152
                    // is then refused.
                    if (length > 0x7FFFFFFF || stored < 0 || std::int64_t(length) > stored / 3 * kBlockSize)
                    {
                        CloseHandle();
                        return kFileHeaderReadError;
                    }
                    m_size = int(length);
                }
            }
            else if (got == headerLength && readKind == 3)
            {
                CloseHandle();
                return kFileNotCompressed;
            }
            else
            {
                readKind = 2;
                // What the probe read is the first content; an entry inside an archive ends where its size says.
                m_fill = got;
                if (m_size >= 0 && m_fill > m_size)
                {
                    // For a 5-byte entry a probe of 12 bytes has read 7 too many: the fill becomes
                    // 5 and m_physical steps back by 7.
                    m_physical -= m_fill - m_size;
                    m_fill = m_size;
                }
            }
        }
        m_mode = (m_mode & ~0xF0u) | std::uint32_t(readKind) << 4;

        if (creation == 2)
            Seek(0, 2);
        return kFileOk;
    }

    int File::CloseHandle()
    {
        int result = 0;
        if (m_handle >= 0 && !(m_flags & kForeignHandle))
            result = ::close(m_handle);
        m_handle = -1;
        m_target = nullptr;
        m_substitution = nullptr;
        m_flags &= std::uint8_t(~kForeignHandle);
        return result;
    }

    // Flushes, lets the target finish or compresses the file, then releases the handle even after
    // a reported failure. Returns 0 or an error code; a file not open gives 0, so a second call
    // does nothing.
    int File::Close()
    {
        if (!IsOpen())
            return 0;
        int result = 0;
        try
        {
            Flush();
        }
        catch (const Exception& e)
        {
            LogFileError("File: %s: %s", m_path, e.GetReason());
            result = kFileCloseFailed;
        }
        if (m_target)
        {
            // Close also runs from the destructor: a target's failure is reported, never thrown on.
            try
            {
                int closed = m_target->CloseFile(*this);
                if (closed != 0)
                    result = closed;
            }
            catch (const Exception& e)
            {
                LogFileError("File: %s: %s", m_path, e.GetReason());
                result = kFileCloseFailed;
            }
        }
        else if ((m_mode & 0xF) == 2 && result == 0)
        {
            // Write kind 2 has written plain bytes so far. The handle must still be open here, as
            // they are read back through it, and after a failed flush the file is incomplete, so
            // it is not compressed.
            std::int64_t length = m_size < 0 ? 0 : m_size;
            if (!CompressFileInPlace(m_handle, length, m_path))
                result = kFileCloseFailed;
        }
        if (CloseHandle() != 0 && result == 0)
        {
            LogFileError("File: %s: closing failed: %s", m_path, std::strerror(errno));
            result = kFileCloseFailed;
        }
        m_cursor = m_buffer;
        m_fill = 0;
        m_dirty = 0;
        return result;
    }

    int File::ReadAt(void* destination, int length, std::int64_t offset)
    {
        // Seek and read share the handle's one offset, so both stay under the lock; another user
        // of the target's handle could otherwise move it in between. The throwing way out unlocks
        // first too.
        if (m_target)
            m_target->Lock();
        off_t current = ::lseek(m_handle, 0, SEEK_CUR);
        if (current != off_t(offset) && (offset < 0 || ::lseek(m_handle, off_t(offset), SEEK_SET) != off_t(offset)))
        {
            if (m_target)
                m_target->Unlock();
            QOV_THROW_FILE(kSource, "Seek failure handle=%d to %d", m_handle, int(offset));
        }
        ssize_t got = ReadAll(m_handle, destination, size_t(length));
        if (got < 0)
            m_systemError = errno;
        if (m_target)
            m_target->Unlock();
        if (got > 0)
            m_physical = int(offset + got);
        return int(got);
    }

    // Copies from the buffer and refills it until the request is met or the content ends, and
    // returns whole elements. With elements of 4 bytes and 10 bytes left it returns 2, yet all 10
    // bytes are copied and m_position moves by 10.
    int File::Read(void* destination, int count, int elementSize)
    {
        if (!IsOpen())
            QOV_THROW_FILE(kSource, "Read() File is not open");
        if ((m_mode >> 4 & 0xF) == 0)
            QOV_THROW_FILE(kSource, "Read() File not open for reading");
        std::int64_t wanted64 = std::int64_t(count) * elementSize;
        if (wanted64 <= 0 || elementSize <= 0)
            return 0;
        if (wanted64 > 0x7FFFFFFF)
            wanted64 = 0x7FFFFFFF;
        int wanted = int(wanted64);
        auto* out = static_cast<std::uint8_t*>(destination);
        int delivered = 0;
        while (delivered < wanted)
        {
            int available = int(m_buffer + m_fill - m_cursor);
            if (available > 0)
            {
                int n = available < wanted - delivered ? available : wanted - delivered;
                std::memcpy(out + delivered, m_cursor, size_t(n));
                m_cursor += n;
                m_position += n;
                delivered += n;
                continue;
            }
            int got;
            // A request for at least a whole buffer is read straight into the destination, which
            // has room for anything ReadNext delivers; this spares a copy.
            if (wanted - delivered > kBufferSize - 1)
            {
                Flush();
                // The buffer is used up: leave it empty so it never claims the block read around it.
                m_cursor = m_buffer;
                m_fill = 0;
                got = ReadNext(out + delivered);
                // m_position moves after the call because ReadNext reads from it. In the other
                // branch it stays, as the bytes are only buffered and the copy above advances it.
                m_position += got;
                delivered += got;
            }
            else
            {
                Flush();
                m_cursor = m_buffer;
                m_fill = 0;
                got = ReadNext(m_buffer);
                m_fill = got;
            }
            if (got <= 0)
                break;
        }
        return delivered / elementSize;
    }

    // Leaves m_physical just behind the word, where the block's bytes start; ReadNext relies on
    // this.
    int File::ReadBlockWord(std::int64_t offset)
    {
        std::uint8_t word[2];
        if (ReadAt(word, 2, offset) != 2)
            QOV_THROW_FILE(kSource, "ReadNext() Failed to read block size");
        return word[0] | word[1] << 8;
    }

    // Reads the block with the given word whose bytes start at offset into destination (kBufferSize bytes);
    // remaining is the content left from the block's start. Returns the content length of the block.
    int File::LoadBlock(void* destination, int word, std::int64_t offset, int remaining)
    {
        if (word & kBlockStored)
        {
            int n = word & 0x7FFF;
            if (n == 0 || n > kBufferSize || n > remaining || ReadAt(destination, n, offset) != n)
                QOV_THROW_FILE(kSource, "ReadNext() Failed to read uncompressed block");
            return n;
        }
        std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[kBufferSize]);
        // A coded block is shorter than its content, or it would have been stored unchanged, so a
        // word of a whole buffer or more is damage, as is an empty block.
        if (word == 0 || word >= kBufferSize || ReadAt(scratch.get(), word, offset) != word)
            QOV_THROW_FILE(kSource, "ReadNext() Failed to read compressed block");
        // A coded block carries no decoded length: it must give a full buffer or all that is left
        // of the content. The same value limits the decoder's output.
        int expected = remaining < kBufferSize ? remaining : kBufferSize;
        int decoded = BlockDecode(destination, scratch.get(), word, expected);
        if (decoded != expected)
            QOV_THROW_FILE(kSource, "ReadNext() Failed to read compressed block");
        return decoded;
    }

    // Delivers the content at m_position, at most kBufferSize bytes, without moving m_position; 0
    // means the end. The buffer must be used up or empty, because m_position then marks the byte
    // after it. For a compressed file m_physical must also stand at the next block word.
    int File::ReadNext(void* destination)
    {
        if (m_size >= 0 && m_position >= m_size)
            return 0;
        if ((m_mode >> 4 & 0xF) == 3)
        {
            int word = ReadBlockWord(m_physical);
            int n = LoadBlock(destination, word, std::int64_t(m_physical), m_size - m_position);
            return n;
        }
        if (m_size >= 0)
        {
            int n = m_size - m_position < kBufferSize ? m_size - m_position : kBufferSize;
            int got = ReadAt(destination, n, std::int64_t(m_dataStart) + m_position);
            if (got < 0)
                QOV_THROW_FILE(kSource, "ReadNext() Failed to read block");
            return got;
        }
        int got = ReadAt(destination, kBufferSize, std::int64_t(m_dataStart) + m_position);
        if (got < 0)
            QOV_THROW_FILE(kSource, "ReadNext() Read failed");
        return got;
    }

    int File::WriteBuffer(const void* source, int length)
    {
        if (length <= 0)
            return 0;
        std::int64_t home = std::int64_t(m_dataStart) + m_position;
        if (::lseek(m_handle, 0, SEEK_CUR) != off_t(home) && ::lseek(m_handle, off_t(home), SEEK_SET) != off_t(home))
            QOV_THROW_FILE(kSource, "WriteBuffer() Write failed");
        if (!WriteAll(m_handle, source, size_t(length)))
            QOV_THROW_FILE(kSource, "WriteBuffer() Write failed");
        return length;
    }

    // Writes the buffer back to where its first byte belongs and empties it. The whole fill goes
    // out, also bytes that were only read. With the buffer starting at 100, a fill of 50 and the
    // cursor at 20, bytes 100 to 149 are written and m_position is 120 afterwards. Without written
    // bytes nothing changes, not even the buffer.
    void File::Flush()
    {
        if (m_dirty == 0)
            return;
        const int offsetInBuffer = int(m_cursor - m_buffer);
        const std::int64_t home = std::int64_t(m_position) - offsetInBuffer + m_dataStart;
        if (::lseek(m_handle, 0, SEEK_CUR) != off_t(home) && ::lseek(m_handle, off_t(home), SEEK_SET) != off_t(home))
            QOV_THROW_FILE(kSource, "WriteBuffer(void) Seek failed");
        if (!WriteAll(m_handle, m_buffer, size_t(m_fill)))
            QOV_THROW_FILE(kSource, "WriteBuffer(void) Writing failed");
        // The cursor's place stays the logical position; whatever the buffer held past it is read again.
        m_fill = 0;
        m_dirty = 0;
        m_cursor = m_buffer;
        m_position = int(home - m_dataStart) + offsetInBuffer;
        m_physical = int(home) + offsetInBuffer;
    }

    // Buffers small writes and sends large ones straight to the handle, raising m_size as the
    // position passes it. A failure throws; part of the data may then have reached the file
    // already.
    int File::Write(const void* source, int count, int elementSize)
    {
        if (!IsOpen())
            QOV_THROW_FILE(kSource, "Write() File not open");
        if ((m_mode & 0xF) == 0)
            QOV_THROW_FILE(kSource, "Write() File not open for writing");
        std::int64_t total64 = std::int64_t(count) * elementSize;
        if (total64 <= 0 || elementSize <= 0)
            return 0;
        // Positions are ints, so a write that would end beyond 0x7FFFFFFF is refused before any of
        // it is written.
        if (total64 > 0x7FFFFFFF - std::int64_t(m_position))
            QOV_THROW_FILE(kSource, "WriteBuffer() Write failed");
        if (m_size < 0)
            Size(); // an existing file's length, so the writes below only ever raise it
        const int total = int(total64);
        const auto* in = static_cast<const std::uint8_t*>(source);
        int written = 0;
        while (written < total)
        {
            int remaining = total - written;
            if (remaining > kBufferSize - 1 || m_fill > kBufferSize - 1)
            {
                Flush();
                m_cursor = m_buffer;
                m_fill = 0;
                int n = WriteBuffer(in + written, remaining);
                written += n;
                m_position += n;
                m_physical = m_dataStart + m_position;
                if (m_position > m_size)
                    m_size = m_position;
                continue;
            }
            // Room counts from the cursor, not from the fill, so bytes read ahead are overwritten
            // in place. With a fill of 50 and the cursor at 20, writing 10 bytes replaces 20 to 29
            // and the fill stays 50.
            int room = kBufferSize - int(m_cursor - m_buffer);
            int n = remaining < room ? remaining : room;
            std::memcpy(m_cursor, in + written, size_t(n));
            m_cursor += n;
            m_position += n;
            written += n;
            if (m_cursor - m_buffer > m_fill)
                m_fill = int(m_cursor - m_buffer);
            m_dirty += n;
            if (m_position > m_size)
                m_size = m_position;
            // A full buffer is written at once, so the next pass finds room at the cursor.
            if (m_cursor - m_buffer >= kBufferSize)
                Flush();
        }
        return written / elementSize;
    }

    // Content length, fetched once and then cached; Write keeps the cached value current. For a
    // compressed file with a full header it is the length stated there.
    int File::Size()
    {
        if (m_size >= 0)
            return m_size;
        struct stat info;
        if (m_handle < 0 || ::fstat(m_handle, &info) != 0)
            QOV_THROW_FILE(kSource, "Size() failed to get file length");
        std::int64_t length = std::int64_t(info.st_size) - m_dataStart;
        if (length > 0x7FFFFFFF)
            QOV_THROW_FILE(kSource, "Size() failed to get file length");
        m_size = int(length < 0 ? 0 : length);
        return m_size;
    }

    // Like Size, but wide enough for files beyond the int range and without caching, so a caller
    // can judge the length before reading.
    std::int64_t File::StatedLength()
    {
        if (m_size >= 0)
            return m_size;
        struct stat info;
        if (m_handle < 0 || ::fstat(m_handle, &info) != 0)
            QOV_THROW_FILE(kSource, "Size() failed to get file length");
        const std::int64_t length = std::int64_t(info.st_size) - m_dataStart;
        return length < 0 ? 0 : length;
    }

    // Returns the new position, or -1 for a bad origin or a target outside 0 to 0x7FFFFFFF, which
    // leaves the position as it was. Origin 2 counts back from the end: in a file of 100 bytes,
    // offset 10 gives 90. A target beyond the end is allowed.
    int File::Seek(int offset, int origin)
    {
        if ((m_mode & 0xF) == 2)
            QOV_THROW_FILE(kSource, "Seek() Can't seek writing compressed file");
        if (origin < 0 || origin > 2)
            return -1;
        Flush();
        std::int64_t target;
        if (origin == 0)
            target = offset;
        else if (origin == 1)
            target = std::int64_t(m_position) + offset;
        else
            target = std::int64_t(Size()) - offset;
        if (target < 0 || target > 0x7FFFFFFF)
            return -1;
        if ((m_mode >> 4 & 0xF) == 3)
        {
            SeekCompressed(int(target));
            return m_position;
        }
        m_position = int(target);
        m_cursor = m_buffer;
        m_fill = 0;
        m_physical = m_dataStart + m_position;
        return m_position;
    }

    // Blocks differ in stored size, so a target outside the buffer is reached by walking the block
    // words, forward from the current place or from the first block. ReadNext can go on afterwards
    // because m_physical is left at the word after the loaded block.
    void File::SeekCompressed(int target)
    {
        const int blockStart = (m_position - int(m_cursor - m_buffer)) / kBlockSize * kBlockSize;
        // The position right behind the buffered block counts as inside: the cursor then stands at
        // the end, and the next read loads the following block.
        if (m_fill > 0 && blockStart <= target && target <= blockStart + m_fill)
        {
            m_cursor = m_buffer + (target - blockStart);
            m_position = target;
            return;
        }
        std::int64_t physical;
        int logical;
        // Going back means starting over, as block words lead only forward. With an empty buffer
        // m_position takes the place of the block's start.
        if (m_fill > 0 ? target < blockStart : target < m_position)
        {
            physical = m_dataStart;
            logical = 0;
        }
        else
        {
            physical = m_physical;
            logical = blockStart + m_fill;
            if (m_fill == 0)
                logical = m_position;
        }
        m_cursor = m_buffer;
        m_fill = 0;
        const int size = Size();
        if (target >= size)
        {
            // At or past the end nothing is buffered; reads there deliver nothing.
            m_position = target;
            m_physical = int(physical);
            return;
        }
        for (;;)
        {
            int word = ReadBlockWord(physical);
            int stored = word & kBlockStored ? word & 0x7FFF : word;
            // A stored block states its content length in the word; a coded one gives a full block
            // or the rest of the content, so neither has to be decoded to be passed over.
            int length = word & kBlockStored ? stored : (size - logical < kBlockSize ? size - logical : kBlockSize);
            if (length <= 0)
                QOV_THROW_FILE(kSource, "ReadNext() Failed to read compressed block");
            if (logical + length > target)
            {
                // With full blocks and target 20000, the first block ends at 16384 and is passed;
                // the second covers the target, is loaded, and the cursor goes to 20000 - 16384 =
                // 3616.
                m_fill = LoadBlock(m_buffer, word, physical + 2, size - logical);
                m_physical = int(physical + 2 + stored);
                m_cursor = m_buffer + (target - logical);
                m_position = target;
                return;
            }
            logical += length;
            physical += 2 + stored;
        }
    }

    void File::Commit()
    {
        if (!IsOpen() || m_dirty == 0)
            return;
        Flush();
        ::fsync(m_handle);
    }

    // Serves buffered bytes directly; Read does the refill and the checks on the open mode.
    // Returns 0 to 255, or -1 at the end, which no byte value can equal.
    int File::ReadByte()
    {
        if (m_cursor < m_buffer + m_fill)
        {
            ++m_position;
            return *m_cursor++;
        }
        std::uint8_t b;
        return Read(&b, 1, 1) == 1 ? b : -1;
    }

    // Returns 0 when the path exists and 2 when it does not or cannot be resolved, so the result
    // must not be read as a truth value.
    int File::CheckExists(const char* path)
    {
        const char* rest;
        if (FileSubst* subst = SplitSubst(path, &rest))
            return FileSubstList::DispatchExists(subst, rest) ? 0 : 2;
        char resolved[kMaxPath];
        if (!ResolvePathCase(path, resolved))
            return 2;
        return ::access(resolved, F_OK) == 0 ? 0 : 2;
    }

    bool File::Delete(const char* path)
    {
        const char* rest;
        if (FileSubst* subst = SplitSubst(path, &rest))
            return FileSubstList::DispatchDelete(subst, rest);
        char resolved[kMaxPath];
        return ResolvePathCase(path, resolved) && ::unlink(resolved) == 0;
    }

    bool File::Rename(const char* from, const char* to)
    {
        const char* rest;
        if (FileSubst* subst = SplitSubst(from, &rest))
        {
            const char* toRest = to;
            // Any prefix of the new name is dropped unseen: the rename takes place within the
            // substitution of the old name.
            if (const char* colon = std::strchr(to, ':'))
                toRest = colon + 1;
            if (IsPathSeparator(*toRest))
                ++toRest;
            return FileSubstList::DispatchRename(subst, rest, toRest);
        }
        char a[kMaxPath], b[kMaxPath];
        return ResolvePathCase(from, a) && ResolvePathCase(to, b) && ::rename(a, b) == 0;
    }

    // Creates the missing folders along the path, parents first, by growing built one component at
    // a time; folders that exist are passed over. Folders made before a failure stay.
    bool File::MakeDirectory(const char* path)
    {
        const char* rest;
        if (FileSubst* subst = SplitSubst(path, &rest))
            return FileSubstList::DispatchMakeDirectory(subst, rest);
        char resolved[kMaxPath];
        if (!ResolvePathCase(path, resolved))
            return false;
        char built[kMaxPath] = {0};
        const char* p = resolved;
        if (p[0] && p[1] == ':')
        {
            built[0] = p[0];
            built[1] = ':';
            built[2] = 0;
            p += 2;
        }
        if (IsPathSeparator(*p))
        {
            std::strcat(built, "/");
            ++p;
        }
        while (*p)
        {
            const char* start = p;
            while (*p && !IsPathSeparator(*p))
                ++p;
            if (p > start && !PathAppendN(built, start, int(p - start)))
                return false;
            while (IsPathSeparator(*p))
                ++p;
            // EEXIST from mkdir is no failure: another process may create the folder between stat
            // and mkdir.
            struct stat info;
            if (::stat(built, &info) == 0)
            {
                if (!S_ISDIR(info.st_mode))
                    return false;
            }
            else if (::mkdir(built, 0777) != 0 && errno != EEXIST)
                return false;
        }
        return true;
    }

    bool File::SetReadOnly(const char* path, bool readOnly)
    {
        char resolved[kMaxPath];
        struct stat info;
        if (!ResolvePathCase(path, resolved) || ::stat(resolved, &info) != 0)
            return false;
        mode_t mode = info.st_mode & 07777;
        // Read-only takes the write bits from everyone, but undoing it gives back only the
        // owner's: 0664 becomes 0444 and then 0644.
        mode = readOnly ? mode & ~mode_t(0222) : mode | S_IWUSR;
        return ::chmod(resolved, mode) == 0;
    }

    bool File::GetTime(const char* path, std::int64_t& time)
    {
        const char* rest;
        if (FileSubst* subst = SplitSubst(path, &rest))
            return FileSubstList::DispatchGetTime(subst, rest, time);
        char resolved[kMaxPath];
        struct stat info;
        if (!ResolvePathCase(path, resolved) || ::stat(resolved, &info) != 0)
            return false;
        time = std::int64_t(info.st_mtime);
        return true;
    }

    void File::SetSubst(const char* name, const char* path, bool writable)
    {
        FileSubstList::SetSubst(name, path, writable);
    }

    // Reads one line with its newline, ends it with a zero and returns the characters stored, 0 at
    // the end of the file. What does not fit is read and dropped, so the next call starts at the
    // next line. Mode 2 takes little-endian UTF-16 and converts it to code page 1252; other modes
    // take bytes.
    int File::ReadText(char* buffer, int length, int textMode)
    {
        if (length < 2)
            return 0;
        if (textMode == 0)
            textMode = m_textMode;
        if (textMode != 2)
        {
            int stored = 0;
            int c = 0;
            // A buffer of 10 takes at most 8 characters; one byte goes to the terminator and one
            // stays unused.
            while (stored < length - 2)
            {
                c = ReadByte();
                if (c < 0)
                    break;
                buffer[stored++] = char(c);
                if (c == '\n')
                    break;
            }
            buffer[stored] = 0;
            if (c != '\n' && c >= 0)
                while ((c = ReadByte()) >= 0 && c != '\n')
                {
                }
            return stored;
        }

        // The limit is counted in two-byte units here: lengths 10 and 11 both allow 4.
        const int units = ((length & ~1) - 2) / 2;
        std::vector<char16_t> wide(size_t(units) + 1);
        int stored = 0;
        int unit = 0;
        while (stored < units)
        {
            int lo = ReadByte();
            int hi = lo < 0 ? -1 : ReadByte();
            if (hi < 0)
            {
                unit = -1;
                break;
            }
            unit = lo | hi << 8;
            wide[size_t(stored++)] = char16_t(unit);
            if (unit == '\n')
                break;
        }
        if (unit != '\n' && unit >= 0)
            for (;;)
            {
                int lo = ReadByte();
                int hi = lo < 0 ? -1 : ReadByte();
                if (hi < 0 || (lo | hi << 8) == '\n')
                    break;
            }
        wide[size_t(stored)] = 0;
        size_t produced = Utf16To1252(wide.data(), stored, buffer, size_t(length));
        if (produced >= size_t(length))
            return 0;
        return int(produced);
    }

    // Returns the bytes written, which in mode 2 is twice the number of characters. No newline or
    // terminator is added.
    int File::WriteText(const char* text, int textMode)
    {
        if (!text || !*text)
            return 0;
        if (textMode == 0)
            textMode = m_textMode;
        const size_t n = std::strlen(text);
        if (textMode != 2)
            return Write(text, int(n), 1);
        std::vector<char16_t> wide(n + 1);
        Cp1252ToUtf16(text, std::ptrdiff_t(n), wide.data(), wide.size());
        std::vector<std::uint8_t> bytes(2 * n);
        for (size_t i = 0; i < n; ++i)
        {
            bytes[2 * i] = std::uint8_t(wide[i]);
            bytes[2 * i + 1] = std::uint8_t(wide[i] >> 8);
        }
        return Write(bytes.data(), int(bytes.size()), 1);
    }

    // Switches to UTF-16 text when the next two bytes are FF FE and leaves the position behind
    // them; otherwise, and in a file too short, it goes back to where it started and sets byte
    // text.
    void File::DetectByteOrderMark()
    {
        const int start = m_position;
        std::uint8_t mark[2];
        if (Read(mark, 2, 1) == 2 && (mark[0] | mark[1] << 8) == 0xFEFF)
        {
            m_textMode = 2;
            return;
        }
        Seek(start, 0);
        m_textMode = 1;
    }

    bool File::WriteString(const PooledString& text)
    {
        std::uint8_t length[4];
        StoreLE32(length, text.Length());
        Write(length, 4, 1);
        if (text.Length() > 0)
            Write(text.Text(), int(text.Length()), 1);
        return true;
    }

    bool File::ReadString(PooledString& text)
    {
        text.Clear();
        std::uint8_t word[4];
        if (Read(word, 4, 1) != 4)
            QOV_THROW_FILE(kSource, "ReadString() Failed to read string");
        std::uint32_t n = LoadLE32(word);
        // Bit 30 marks UTF-16 text and the rest counts bytes, not characters: 0x40000006 is six
        // bytes, three units.
        const bool wide = (n & 0x40000000u) != 0;
        n &= ~0x40000000u;
        if (n == 0)
            return true;
        // A length beyond what is left of the file is damage, not a reason to allocate it; so is the top bit.
        if (n > 0x3FFFFFFFu || std::int64_t(n) > std::int64_t(Size()) - m_position)
            QOV_THROW_FILE(kSource, "ReadString() String length %u past the end", n);
        // A compressed file's stated length is not yet content: the bytes are taken as the blocks yield them.
        std::vector<char> bytes;
        for (std::uint32_t done = 0; done < n;)
        {
            const std::uint32_t piece = n - done < std::uint32_t(kBufferSize) * 4 ? n - done : kBufferSize * 4;
            bytes.resize(size_t(done) + piece);
            if (Read(bytes.data() + done, int(piece), 1) != int(piece))
                QOV_THROW_FILE(kSource, "ReadString() Failed to read string");
            done += piece;
        }
        bytes.resize(size_t(n) + 2);
        if (!wide)
        {
            text = PooledString(bytes.data(), n);
            return true;
        }
        std::vector<char16_t> units(n / 2 + 1);
        for (size_t i = 0; i < n / 2; ++i)
            units[i] = char16_t(std::uint8_t(bytes[2 * i]) | std::uint8_t(bytes[2 * i + 1]) << 8);
        units[n / 2] = 0;
        text = PooledString::Adopt(StringPool::InternWide(units.data(), std::ptrdiff_t(n / 2)));
        return true;
    }

    // Returns false when another step could pass 0x7FFFFFFF bytes; out then keeps what was read so
    // far. Failures while reading throw.
    bool ReadFileToEnd(File& file, std::vector<std::uint8_t>& out)
    {
        out.clear();
        // Grown as the content really arrives: a damaged compressed header states far more than its blocks hold.
        std::size_t step = std::size_t(File::kBufferSize) * 4;
        for (;;)
        {
            const std::size_t had = out.size();
            out.resize(had + step);
            const int got = file.Read(out.data() + had, int(step), 1);
            out.resize(had + std::size_t(got > 0 ? got : 0));
            if (std::size_t(got) < step)
                break;
            if (out.size() + step > 0x7FFFFFFF)
                return false;
            if (step < (std::size_t(1) << 24))
                step *= 2;
        }
        return true;
    }

    std::string RefuseContentBeyond(File& file, const char* name, std::int64_t limit, const char* what)
    {
        const std::int64_t stated = file.StatedLength();
        if (stated <= limit)
            return std::string();
        return std::string(name ? name : "") + ": states " + std::to_string(stated) +
               " bytes of content, more than the " + std::to_string(limit) + " bytes " + (what ? what : "it") +
               " may hold";
    }

    // A failed open leaves out untouched, and a failure while reading may leave part of the
    // content, so out counts only after true.
    bool ReadWholeFile(const char* path, std::vector<std::uint8_t>& out)
    {
        try
        {
            File file;
            return file.Open(path, kFileReadPlain) == 0 && ReadFileToEnd(file, out);
        }
        catch (const FileEx&)
        {
            return false;
        }
    }

    // Decodes a whole compressed form held in memory, by the block rules that LoadBlock applies to
    // files. Bytes behind the last needed block are ignored. On false content may hold the blocks
    // decoded so far.
    bool DecodeCompressedForm(const std::uint8_t* form, std::size_t size, std::vector<std::uint8_t>& content)
    {
        content.clear();
        if (!form || size < std::size_t(kBlockHeaderSize) || std::memcmp(form, kBlockMagic, 4) != 0)
            return false;
        const std::uint32_t length = LoadLE32(form + 8);
        // The same bound as File::Open's: every block takes at least three stored bytes and gives at most a block.
        const std::size_t stored = size - std::size_t(kBlockHeaderSize);
        if (length > 0x7FFFFFFF || std::uint64_t(length) > std::uint64_t(stored / 3) * kBlockSize)
            return false;
        std::size_t offset = kBlockHeaderSize;
        std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[kBlockSize]);
        // Each pass adds at least one byte, because empty blocks are refused below, so the loop
        // ends even on damaged input.
        while (content.size() < length)
        {
            if (size - offset < 2)
                return false;
            const int word = LoadLE16(form + offset);
            offset += 2;
            const int remaining = int(length - content.size());
            const int expected = remaining < kBlockSize ? remaining : kBlockSize;
            const int bytes = word & kBlockStored ? word & 0x7FFF : word;
            if (bytes == 0 || std::size_t(bytes) > size - offset)
                return false;
            if (word & kBlockStored)
            {
                if (bytes > kBlockSize || bytes > remaining)
                    return false;
                content.insert(content.end(), form + offset, form + offset + bytes);
            }
            else
            {
                // Exactly the expected length must come out; a shorter block would shift all
                // content after it.
                if (bytes >= kBlockSize || BlockDecode(piece.get(), form + offset, bytes, expected) != expected)
                    return false;
                content.insert(content.end(), piece.get(), piece.get() + expected);
            }
            offset += std::size_t(bytes);
        }
        return true;
    }
}
