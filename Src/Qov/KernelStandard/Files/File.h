#pragma once
// File: the engine's one class for binary and text files.
//
// Reads and writes through a 16384-byte buffer over a POSIX file descriptor, opens plain paths or paths inside a
// named substitution ("name:path", see FileSubstList), reads the block-compressed "CFIL" form transparently and
// can write it by compressing the whole content when the file is closed. Misuse and input/output failures throw
// FileEx; expected failures of opening return a result code.

#include "Qov/KernelStandard/Files/BlockCompression.h"
#include "Qov/KernelStandard/Files/Path.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Qov
{
    class FileSub;
    class FileSubst;
    class PooledString;

    // Mode word fields.
    enum : std::uint32_t
    {
        kFileWriteNone = 0x0,
        kFileWrite = 0x1,
        kFileWriteCompressed = 0x2,   // written plain, compressed into "CFIL" when closed
        kFileReadNone = 0x00,
        kFileReadDetect = 0x10,       // plain or "CFIL", decided by the header
        kFileReadPlain = 0x20,
        kFileReadCompressed = 0x30,   // must start with "CFIL"
        kFileOpenExisting = 0x000,
        kFileCreate = 0x100,          // create or truncate
        kFileAppend = 0x200,          // open or create, then seek to the end
        kFileCreateNew = 0x300,       // create, failing when it exists
        kFileReservedUnsupported = 0x1000,
    };

    // Result codes of File::Open.
    enum FileOpenResult : int
    {
        kFileOk = 0,
        kFileHeaderReadError = 1,
        kFileOpenFailed = 2,
        kFileAlreadyOpen = 3,
        kFileModeNotSupported = 4,
        kFileCompressedForWrite = 5,
        kFileNotCompressed = 6,
        kFileExists = 8,
    };

    // Close reports this when the compressed form could not be written (the file keeps its plain content).
    constexpr int kFileCloseFailed = 1;

    class File
    {
    public:
        static constexpr int kBufferSize = kBlockSize;
        static constexpr const char* kSource = "Src/Qov/KernelStandard/File";

        // Flag bits.
        static constexpr std::uint8_t kOwnsBuffer = 0x01;
        static constexpr std::uint8_t kForeignHandle = 0x02; // the handle belongs to a substitution target

        File();
        ~File();
        File(const File&) = delete;
        File& operator=(const File&) = delete;

        int Open(const char* path, std::uint32_t mode, int textMode = 0);
        int OpenIn(const char* substitutionName, const char* path, std::uint32_t mode, int textMode = 0);
        int Close();
        bool IsOpen() const { return m_handle >= 0; }

        int Read(void* destination, int count, int elementSize);
        int Write(const void* source, int count, int elementSize);
        int Seek(int offset, int origin);
        int Size();
        // The content length as Size tells it, also beyond what an int counts (a plain file's length from the
        // handle is not kept then); throws as Size does when the handle cannot tell it.
        std::int64_t StatedLength();
        int Tell() const { return m_position; }
        void Commit();

        int ReadText(char* buffer, int length, int textMode = 0);
        int WriteText(const char* text, int textMode = 0);
        void DetectByteOrderMark();
        bool WriteString(const PooledString& text);
        bool ReadString(PooledString& text);

        int ReadNext(void* destination);
        int WriteBuffer(const void* source, int length);

        // Chunk files.
        int WriteFormHeader(const char* formType);
        int WriteChunkHeader(const char* tag, int size, const void* data);
        void PatchWord(int position, std::uint32_t value);
        int ReadFormHeader(const char* formType);
        int ReadChunkHeader(char* tag, int& size);
        int ReadChunk(const char* tag, int& size, void* buffer);

        // Static operations on paths that may be led by a substitution name and a colon.
        static int CheckExists(const char* path);
        static bool Delete(const char* path);
        static bool Rename(const char* from, const char* to);
        static bool MakeDirectory(const char* path);
        static bool SetReadOnly(const char* path, bool readOnly);
        static bool GetTime(const char* path, std::int64_t& time);
        static void SetSubst(const char* name, const char* path, bool writable);

        std::uint32_t GetMode() const { return m_mode; }
        int GetReadKind() const { return int(m_mode >> 4 & 0xF); }
        int GetWriteKind() const { return int(m_mode & 0xF); }
        int GetTextMode() const { return m_textMode; }
        const char* GetPath() const { return m_path; }
        int GetHandle() const { return m_handle; }
        FileSub* GetTarget() const { return m_target; }
        // The error number of the last opening or reading of this file that the system refused (0 when none did
        // since the last Open): a read that failed with none had the file's bytes, and they were not a whole
        // compressed form.
        int GetSystemError() const { return m_systemError; }

        class Find;

    private:
        friend class FileSubPath;
        friend class FileSubArchive;
        friend class FileSubstList;

        int ReadAt(void* destination, int length, std::int64_t offset);
        void Flush();
        int ReadByte();
        int ReadBlockWord(std::int64_t offset);
        int LoadBlock(void* destination, int word, std::int64_t offset, int remaining);
        void SeekCompressed(int target);
        int CloseHandle();

        int m_handle = -1;
        std::uint8_t* m_cursor = nullptr;
        std::uint8_t* m_buffer = nullptr;
        int m_fill = 0;
        std::uint32_t m_mode = 0;
        int m_size = -1;
        int m_dataStart = 0;
        int m_position = 0;
        int m_physical = 0;
        int m_dirty = 0;
        std::uint8_t m_flags = 0;
        FileSubst* m_substitution = nullptr;
        FileSub* m_target = nullptr;
        int m_textMode = 1;
        int m_systemError = 0;
        char m_path[kMaxPath] = {};
    };

    // Writes content (length bytes) in the block-compressed form to the file descriptor out: the 12-byte header,
    // then one block per 16384-byte piece. readPiece(buffer, offset, length) delivers content bytes and returns
    // false on a read error. Returns false when reading or writing failed.
    bool WriteCompressedForm(int out, std::int64_t length, bool (*readPiece)(void* context, void* buffer,
                             std::int64_t offset, int length), void* context);

    // Replaces the file at path by the block-compressed form of the content of the open descriptor in (length
    // bytes): the form is written to a hidden temporary beside path, flushed and renamed over it. On failure
    // path is left as it was and the temporary removed; the failure is logged and false returned.
    bool CompressFileInPlace(int in, std::int64_t length, const char* path);

    // The name of a new temporary file: ".%08X.%08X.T%02X" from the process id, a word drawn once per process and
    // an 8-bit counter. A name may still be taken (a leftover, or the counter come round): create exclusively
    // and take the next name when it is.
    void MakeTemporaryName(char* name, int capacity);
    // The name has exactly that form (nothing before or after, upper-case digits); the process id and word it holds.
    bool IsTemporaryName(const char* name, std::uint32_t& processId, std::uint32_t& processWord);
    // A temporary of that form whose process is gone: no process has its id, or the id is this process's with
    // another word (a run before this one that had the same id). A live process's temporary may be a save under way.
    bool IsStaleTemporaryName(const char* name);
    // A save writes its temporary and renames it within moments; one untouched for this long is no save's.
    constexpr std::int64_t kStaleTemporarySeconds = 10 * 60;
    // Deletes the stale temporaries directly in the folder (a plain or substituted path), which a save killed
    // between creating and renaming its temporary leaves behind: plain files (never links) of that form whose
    // process is gone and which nothing has written for untouchedSeconds. Any other file is left. Answers how
    // many went.
    int RemoveStaleTemporaries(const char* folder, std::int64_t untouchedSeconds = kStaleTemporarySeconds);

    // Everything from the file's position to its end into out, the buffer growing as the content arrives, never
    // sized from a stated length. False when the content does not fit an int; throws FileEx as Read does.
    bool ReadFileToEnd(File& file, std::vector<std::uint8_t>& out);

    // A reader that keeps to a bound on what it reads asks this of the file it opened before it reads or allocates
    // anything: a few stored bytes of the compressed form may state gigabytes. Empty when the content the file
    // states (a compressed form's header, a plain file's own length) is at most `limit` bytes; otherwise the
    // refusal, naming the file, that length and the limit: "NAME: states N bytes of content, more than the LIMIT
    // bytes WHAT may hold". Throws FileEx as Size does.
    std::string RefuseContentBeyond(File& file, const char* name, std::int64_t limit, const char* what);

    // The whole of the plain file at path into out; false when it cannot be opened or read (nothing is thrown).
    bool ReadWholeFile(const char* path, std::vector<std::uint8_t>& out);

    // The content of a block-compressed form held whole in memory (as a plain read of a "CFIL" file gives it) into
    // content, as File reads it. False when the form is damaged: a short header, a stated length its stored bytes
    // cannot hold, a block cut short or that does not decode. A caller that keeps the content small checks the
    // header's length (bytes 8 to 11) first: a few stored bytes may state megabytes.
    bool DecodeCompressedForm(const std::uint8_t* form, std::size_t size, std::vector<std::uint8_t>& content);
}
