/*
 * Reads and extends a chunked archive through one shared handle. Lookups run on cursors:
 * FindEntry() first walks the headers already in m_cache, then lets ScanNext() read further chunks
 * and add them. Reading a file hands out the archive's own handle with a start offset, while
 * writing goes to a temporary file beside the archive, which CloseFile() passes to Append() and
 * then deletes. m_lock guards the cache, the cursors and the appending; it is entered again by
 * nested calls, so it must allow that for the thread holding it.
 */
#include "Qov/KernelStandard/Files/FileSubArchive.h"
#include "Qov/KernelStandard/Files/PosixIo.h"
#include "Qov/KernelStandard/Files/AtomicFile.h"

#include "Qov/KernelStandard/Files/Crc32.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/FileLog.h"
#include "Qov/KernelStandard/Files/LittleEndian.h"
#include "Qov/KernelStandard/Files/PathCase.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Qov
{
    namespace
    {
        constexpr int kChunkHeader = 8;

        // A short read, as at the end of the file, counts as failure. The offset is passed with
        // the call, so users of the shared handle depend on no common seek position.
        bool PreadExact(int handle, void* data, size_t length, std::int64_t offset)
        {
            return PosixIo::PreadAll(handle, data, length, off_t(offset)) == ssize_t(length);
        }

        bool PwriteExact(int handle, const void* data, size_t length, std::int64_t offset)
        {
            return PosixIo::PwriteAll(handle, data, length, off_t(offset));
        }

        // The -1 of a failed fstat() needs no separate test in the scans: any offset lies beyond
        // it, so they stop as if at the end of the file.
        std::int64_t FileLength(int handle)
        {
            struct stat info;
            return ::fstat(handle, &info) == 0 ? std::int64_t(info.st_size) : -1;
        }
    }

    FileSubArchive::FileSubArchive(const char* path, bool writable)
    {
        PathBuffer copy(path);
        std::memcpy(m_path, copy.text, sizeof m_path);
        if (!writable)
            m_flags |= kReadOnly;
        OpenOrCreate(path, writable);
    }

    // Files opened for reading use this same handle, so the archive must outlive them.
    FileSubArchive::~FileSubArchive()
    {
        if (m_handle >= 0)
            ::close(m_handle);
    }

    // Leaves m_handle at -1 when the archive can't be used, which the other methods test before
    // touching the file. An existing file that fails validation is closed and left as it is, even
    // when writable; creation is tried only if nothing could be opened.
    void FileSubArchive::OpenOrCreate(const char* path, bool writable)
    {
        char resolved[kMaxPath];
        if (!ResolvePathCase(path, resolved))
            return;
        m_handle = PosixIo::OpenRegular(resolved, writable ? O_RDWR : O_RDONLY);
        if (m_handle >= 0)
        {
            std::uint8_t header[kChunkHeader];
            bool valid = PreadExact(m_handle, header, 4, 0) && std::memcmp(header, "ARCH", 4) == 0;
            std::int64_t offset = 4;
            const std::int64_t length = FileLength(m_handle);
            while (valid)
            {
                if (!PreadExact(m_handle, header, kChunkHeader, offset))
                {
                    valid = false;
                    break;
                }
                offset += kChunkHeader;
                std::uint32_t size = LoadLE32(header + 4);
                // Chunks before "INFO" are skipped by their size. One shorter than m_info is
                // refused, while of a longer one just the first 32 bytes are read. An archive
                // without the chunk ends in a failed header read and so is invalid.
                if (std::memcmp(header, "INFO", 4) == 0)
                {
                    size_t n = size < sizeof m_info ? size : sizeof m_info;
                    valid = n == sizeof m_info && PreadExact(m_handle, m_info, n, offset);
                    break;
                }
                offset += size;
                if (offset > length)
                    valid = false;
            }
            if (valid)
            {
                std::uint32_t word = LoadLE32(m_info), version = LoadLE32(m_info + 4);
                valid = word == kInfoWord && (version == 257 || version == 258);
                m_version = int(version);
            }
            if (!valid)
            {
                ::close(m_handle);
                m_handle = -1;
                m_version = 0;
            }
            return;
        }
        if (!writable)
            return;
        // O_EXCL keeps a file that exists but could not be opened above from being taken over as a
        // new archive; that case throws instead.
        m_handle = ::open(resolved, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_handle < 0)
            QOV_THROW_FILE(kSource, "Substitute() Open new archive failed");
        // The 44 bytes are the magic (0 to 3), the chunk name (4 to 7), its size 32 (8 to 11) and
        // the info block from 12, with the word at 12 and the version at 16. The rest stays zero.
        std::uint8_t start[4 + kChunkHeader + 32] = {'A', 'R', 'C', 'H', 'I', 'N', 'F', 'O'};
        StoreLE32(start + 8, 32);
        StoreLE32(start + 12, kInfoWord);
        StoreLE32(start + 16, kNewVersion);
        if (!PwriteExact(m_handle, start, sizeof start, 0))
        {
            ::close(m_handle);
            // The handle is closed here because this runs inside the constructor: after the throw
            // the destructor does not run. Removing the file keeps a half-written archive from
            // being found next time.
            m_handle = -1;
            ::unlink(resolved);
            QOV_THROW_FILE(kSource, "Substitute() Open new archive failed");
        }
        std::memcpy(m_info, start + 12, sizeof m_info);
        m_version = kNewVersion;
    }

    // Reuses the first free slot, so an index stays valid until it is released, and the list grows
    // only to the largest number of cursors in use at once.
    int FileSubArchive::AcquireCursor()
    {
        m_lock.Enter();
        size_t i = 0;
        while (i < m_cursors.size() && m_cursors[i].offset != -1)
            ++i;
        if (i == m_cursors.size())
            m_cursors.push_back(Cursor{});
        // Offset 4 is just past the magic. With entries already cached, the cursor walks those
        // first and its offset moves along with them.
        m_cursors[i] = Cursor{4, 0};
        m_lock.Leave();
        return int(i);
    }

    void FileSubArchive::ReleaseCursor(int cursor)
    {
        m_lock.Enter();
        if (cursor >= 0 && size_t(cursor) < m_cursors.size())
            m_cursors[size_t(cursor)].offset = -1;
        m_lock.Leave();
    }

    // A null pattern accepts any entry. When the match fails but sets remainder, the pattern
    // matched a leading folder of the entry's name, and that folder is reported in the entry's
    // place.
    bool FileSubArchive::Examine(const CachedEntry& entry, const char* pattern, FileEntryRecord& record) const
    {
        const char* remainder = nullptr;
        if (!pattern || PathMatchWildcard(entry.record.name, pattern, &remainder))
        {
            record = entry.record;
            return true;
        }
        if (!remainder)
            return false;
        record = entry.record;
        record.attributes = std::uint16_t(FileEntryRecord::kDirectory | FileEntryRecord::kReadOnly);
        // remainder points into the cached name, so its distance from the start is the folder's
        // length: at index 4 of "maps/a.txt" the copy becomes "maps". Size and times remain those
        // of the entry.
        record.name[remainder - entry.record.name] = 0;
        return true;
    }

    void FileSubArchive::Found(Cursor& cursor, size_t index, bool advance)
    {
        const CachedEntry& entry = m_cache[index];
        // Without advance the offset is left on the entry's first stored byte, which OpenRead()
        // takes as the start of the data, and a further search would return the same entry.
        cursor.offset = entry.dataOffset + (advance ? entry.storedLength : 0);
        cursor.next = advance ? index + 1 : index;
    }

    // Call it only when the cursor has passed all cached entries; otherwise an entry would be
    // cached twice. The file length is read anew each time, so a cursor that reached the end can
    // go on once something has been appended.
    bool FileSubArchive::ScanNext(Cursor& cursor, size_t& index)
    {
        const std::int64_t length = FileLength(m_handle);
        for (;;)
        {
            std::uint8_t header[kChunkHeader];
            if (cursor.offset + kChunkHeader > length || !PreadExact(m_handle, header, kChunkHeader, cursor.offset))
                return false;
            const std::int64_t chunkSize = LoadLE32(header + 4);
            const std::int64_t data = cursor.offset + kChunkHeader;
            if (data + chunkSize > length)
            {
                // The offset is not moved on damage, so later scans stop at this chunk too, and
                // entries beyond it stay out of reach.
                LogFileError("Archive %s: chunk at %lld runs past the end of the file", m_path,
                             static_cast<long long>(cursor.offset));
                return false;
            }
            if (std::memcmp(header, "FIL ", 4) != 0)
            {
                cursor.offset = data + chunkSize;
                continue;
            }
            std::uint8_t raw[FileEntryRecord::kSize];
            CachedEntry entry;
            // The size test comes first so that the record is never read across the end of its
            // chunk.
            if (chunkSize < FileEntryRecord::kSize || !PreadExact(m_handle, raw, sizeof raw, data) ||
                !entry.record.Parse(raw))
            {
                LogFileError("Archive %s: damaged entry at %lld", m_path, static_cast<long long>(cursor.offset));
                return false;
            }
            // For a chunk at 44 with size 388, the record starts at 52, the stored bytes at 340
            // (100 of them), and the next chunk at 440.
            entry.dataOffset = data + FileEntryRecord::kSize;
            entry.storedLength = chunkSize - FileEntryRecord::kSize;
            const bool compressed = (entry.record.attributes & FileEntryRecord::kCompressed) != 0;
            // For a compressed entry, size is the unpacked length and may well exceed the stored
            // bytes, so the comparison holds for plain entries alone.
            if (!compressed && std::int64_t(entry.record.size) > entry.storedLength)
            {
                LogFileError("Archive %s: entry %s claims more bytes than it holds", m_path, entry.record.name);
                return false;
            }
            // Other cursors waiting at the end of the cache will examine the new entry from the cache.
            const size_t newIndex = m_cache.size();
            for (Cursor& other : m_cursors)
                if (&other != &cursor && other.offset != -1 && other.next == newIndex)
                    other.offset = entry.dataOffset;
            m_cache.push_back(entry);
            cursor.offset = entry.dataOffset;
            cursor.next = newIndex;
            index = newIndex;
            return true;
        }
    }

    // Returns false for a free or out-of-range cursor as well as when nothing matches. Rejected
    // entries move the cursor on even without advance; that flag concerns just the entry found.
    bool FileSubArchive::FindEntry(int cursorIndex, FileEntryRecord& record, const char* pattern, bool advance)
    {
        if (m_handle < 0)
            return false;
        m_lock.Enter();
        bool found = false;
        if (cursorIndex >= 0 && size_t(cursorIndex) < m_cursors.size() && m_cursors[size_t(cursorIndex)].offset != -1)
        {
            Cursor& cursor = m_cursors[size_t(cursorIndex)];
            while (!found && cursor.next < m_cache.size())
            {
                const CachedEntry& entry = m_cache[cursor.next];
                if (Examine(entry, pattern, record))
                {
                    Found(cursor, cursor.next, advance);
                    found = true;
                }
                else
                {
                    cursor.offset = entry.dataOffset + entry.storedLength;
                    ++cursor.next;
                }
            }
            size_t index;
            // Here the cursor's next equals the cache size and its offset lies behind the last
            // cached entry, so the scan carries on exactly where the cache ends. The cursor and
            // entry are fetched by index after each scan, because adding to m_cache may move its
            // elements.
            while (!found && ScanNext(m_cursors[size_t(cursorIndex)], index))
            {
                Cursor& c = m_cursors[size_t(cursorIndex)];
                const CachedEntry& entry = m_cache[index];
                if (Examine(entry, pattern, record))
                {
                    Found(c, index, advance);
                    found = true;
                }
                else
                {
                    c.offset = entry.dataOffset + entry.storedLength;
                    c.next = index + 1;
                }
            }
        }
        m_lock.Leave();
        return found;
    }

    bool FileSubArchive::OpenRead(File& file, const char* name, int, int)
    {
        if (m_handle < 0)
            return false;
        if (IsPathSeparator(*name))
            ++name;
        // Held from lookup to release, so the cursor's offset read below still belongs to the
        // entry just found. The calls inside enter the lock again.
        m_lock.Enter();
        int cursor = AcquireCursor();
        FileEntryRecord record;
        bool found = FindEntry(cursor, record, name, false);
        // A folder implied by entry paths has no content of its own.
        if (found && (record.attributes & FileEntryRecord::kDirectory))
            found = false;
        if (found)
        {
            const std::int64_t offset = m_cursors[size_t(cursor)].offset;
            file.m_handle = m_handle;
            // Tells CloseFile() that the handle belongs to the archive and there is no temporary
            // to store or delete.
            file.m_flags |= File::kForeignHandle;
            std::memcpy(file.m_path, record.name, sizeof record.name);
            file.m_target = this;
            file.m_size = int(record.size & 0x7FFFFFFF);
            file.m_dataStart = int(offset);
            file.m_physical = int(offset);
            CountOpen();
        }
        ReleaseCursor(cursor);
        m_lock.Leave();
        return found;
    }

    // Unlike OpenRead(), this also answers true for a folder that exists only as part of entry
    // paths.
    bool FileSubArchive::Exists(const char* name)
    {
        if (m_handle < 0)
            return false;
        if (IsPathSeparator(*name))
            ++name;
        int cursor = AcquireCursor();
        FileEntryRecord record;
        bool found = FindEntry(cursor, record, name, false);
        ReleaseCursor(cursor);
        return found;
    }

    bool FileSubArchive::GetTime(std::int64_t& time, const char* name)
    {
        if (m_handle < 0)
            return false;
        if (IsPathSeparator(*name))
            ++name;
        int cursor = AcquireCursor();
        FileEntryRecord record;
        bool found = FindEntry(cursor, record, name, false);
        ReleaseCursor(cursor);
        // For a folder implied by entry paths, this is the time of the first entry found below it.
        if (found)
            time = record.modificationTime;
        return found;
    }

    void FileSubArchive::CollectForSearch(std::vector<FileSub*>& list)
    {
        list.push_back(this);
    }

    // The comparison is exact, against the path as given to the constructor and not the
    // case-resolved one, so a different spelling of the same file does not match.
    bool FileSubArchive::IsSamePath(const char* text)
    {
        return text && std::strcmp(text, m_path) == 0;
    }

    // Builds the path in the archive's own folder. An empty result means it did not fit, and
    // callers must test for that. OpenWrite() and CloseFile() both come through here, so the same
    // name leads to the same file.
    void FileSubArchive::TemporaryPath(char* out, const char* name) const
    {
        std::memcpy(out, m_path, kMaxPath);
        PathStripFileName(out, false);
        if (!PathAppend(out, name))
            out[0] = 0;
    }

    // Nothing reaches the archive yet: the caller fills a temporary file, and the entry is added
    // on closing. Flags and permission are ignored.
    bool FileSubArchive::OpenWrite(File& file, const char* name, int, int)
    {
        if (m_handle < 0 || IsReadOnly())
            return false;
        if (IsPathSeparator(*name))
            ++name;
        char temporaryName[32];
        MakeTemporaryName(temporaryName, sizeof temporaryName);
        const size_t nameLength = std::strlen(name);
        const size_t tempLength = std::strlen(temporaryName);
        // The entry's name must fit its record's field; the open file keeps it with the temporary's name.
        if (nameLength == 0 || nameLength + 1 > size_t(FileEntryRecord::kNameSize) ||
            nameLength + 1 + tempLength + 1 > size_t(kMaxPath))
            return false;
        char temporary[kMaxPath], resolved[kMaxPath];
        TemporaryPath(temporary, temporaryName);
        if (!temporary[0] || !ResolvePathCase(temporary, resolved))
            return false;
        int handle = ::open(resolved, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (handle < 0)
            return false;
        RegisterTemporary(resolved);
        file.m_handle = handle;
        std::memcpy(file.m_path, name, nameLength + 1);
        // m_path holds two strings in a row, the entry's name and the temporary's. With "a.txt"
        // the second starts at index 6, where CloseFile() looks for it.
        std::memcpy(file.m_path + nameLength + 1, temporaryName, tempLength + 1);
        file.m_target = this;
        CountOpen();
        return true;
    }

    // Must run under m_lock, with the temporary's handle still open, since the data is read back
    // through it. Older entries of the same name are not looked for; they stay in the file and,
    // coming first, still win lookups.
    bool FileSubArchive::Append(File& file)
    {
        const int temporary = file.m_handle;
        const std::int64_t size = file.m_size < 0 ? 0 : file.m_size;
        const bool compress = file.GetWriteKind() == 2;

        FileEntryRecord record;
        std::memcpy(record.name, file.m_path, strnlen(file.m_path, sizeof record.name - 1));
        record.size = std::uint32_t(size);
        if (compress)
            record.attributes = FileEntryRecord::kCompressed;

        const std::int64_t start = FileLength(m_handle);
        if (start < 0)
            return false;
        // Leaves room for the chunk header and record, whose sizes and checksum are known only
        // after the data is written. In an archive of 44 bytes the data starts at 44 + 8 + 288 =
        // 340.
        std::int64_t at = start + kChunkHeader + FileEntryRecord::kSize;
        std::int64_t stored = 0;
        bool ok = true;
        std::uint8_t header[kBlockHeaderSize];
        if (compress)
        {
            // Entries of a version-257 archive carry only the magic before their blocks.
            std::memcpy(header, kBlockMagic, 4);
            StoreLE32(header + 4, kBlockVersion);
            StoreLE32(header + 8, std::uint32_t(size));
            const int headerLength = m_version == 257 ? 4 : kBlockHeaderSize;
            ok = PwriteExact(m_handle, header, size_t(headerLength), at);
            at += headerLength;
            stored += headerLength;
        }
        std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[kBlockSize]);
        // An encoded block may be at most two bytes longer than its input; this buffer relies on
        // that.
        std::unique_ptr<std::uint8_t[]> coded(new std::uint8_t[kBlockSize + 2]);
        std::uint32_t crc = 0;
        for (std::int64_t done = 0; ok && done < size;)
        {
            const int n = int(size - done < kBlockSize ? size - done : kBlockSize);
            if (!PreadExact(temporary, piece.get(), size_t(n), done))
            {
                ok = false;
                break;
            }
            // The checksum runs over the unpacked bytes and is carried from piece to piece, so it
            // is the same whether or not the entry is compressed.
            crc = ComputeCrc32(piece.get(), size_t(n), crc);
            if (compress)
            {
                const int block = BlockEncodeWithWord(coded.get(), piece.get(), n);
                ok = PwriteExact(m_handle, coded.get(), size_t(block), at);
                at += block;
                stored += block;
            }
            else
            {
                ok = PwriteExact(m_handle, piece.get(), size_t(n), at);
                at += n;
                stored += n;
            }
            done += n;
        }
        // The chunk's 32-bit size also covers the 288-byte record, so at most 4294967007 stored
        // bytes fit.
        if (ok && stored + FileEntryRecord::kSize > 0xFFFFFFFFll)
            ok = false;
        if (ok)
        {
            record.storedSize = std::uint32_t(stored);
            record.checksum = crc;
            std::uint8_t chunk[kChunkHeader + FileEntryRecord::kSize] = {'F', 'I', 'L', ' '};
            StoreLE32(chunk + 4, std::uint32_t(stored + FileEntryRecord::kSize));
            record.Serialize(chunk + kChunkHeader);
            // The header goes last: until it is complete no reader sees the entry.
            ok = PwriteExact(m_handle, chunk, sizeof chunk, start) && ::fsync(m_handle) == 0;
        }
        if (!ok)
        {
            LogFileError("Archive %s: adding %s failed: %s", m_path, file.m_path, std::strerror(errno));
            // Cutting back to the old length removes the partial chunk, so the next append starts
            // right behind the last whole one. The caller still holds m_lock, so no cursor has
            // scanned it.
            if (::ftruncate(m_handle, off_t(start)) != 0)
                LogFileError("Archive %s: could not cut off the failed entry", m_path);
        }
        return ok;
    }

    // Balances the CountOpen() of either way of opening. The temporary is removed even when
    // appending fails, so the caller learns of the lost data only from the result.
    int FileSubArchive::CloseFile(File& file)
    {
        UncountOpen();
        if (file.m_flags & File::kForeignHandle)
            return 0; // a read: the handle is the archive's
        int result = 0;
        // Write kind 0 drops the written data without adding an entry; 2 stores it compressed, and
        // other values store it as it is.
        if (file.GetWriteKind() != 0)
        {
            m_lock.Enter();
            if (!Append(file))
                result = kFileCloseFailed;
            m_lock.Leave();
        }
        const char* temporaryName = file.m_path + std::strlen(file.m_path) + 1;
        char temporary[kMaxPath], resolved[kMaxPath];
        TemporaryPath(temporary, temporaryName);
        if (temporary[0] && ResolvePathCase(temporary, resolved))
        {
            ::unlink(resolved);
            UnregisterTemporaryPath(resolved);
        }
        return result;
    }
}
