#pragma once
// The reader of brace-structured key files (sound definitions): one key a line, its values after it on the same
// line, blocks between "{" and "}". A root reader owns the line and token buffers and reads an open file; a child
// reader reads one block deeper through the same buffers. A reader has at most one open child.

#include "Qov/KernelStandard/Text/PooledString.h"

namespace Qov
{
    class File;

    class KeyReader
    {
    public:
        static constexpr int kBufferSize = 512;

        explicit KeyReader(File& file);
        ~KeyReader();
        KeyReader(const KeyReader&) = delete;
        KeyReader& operator=(const KeyReader&) = delete;

        // The next key of this reader's block; false at the block's end, at the end of the file, or while a child
        // is open.
        bool NextKey(PooledString& key);
        // The block that follows the current key (on its line or on the next non-empty line), or null.
        KeyReader* OpenChild();
        // Closes the open child and its children, skipping what is left of its block.
        void CloseChild();

        // Values from the rest of the current key's line.
        bool ReadString(PooledString& out);
        bool ReadInt(int& out);
        bool ReadFloat(float& out);
        bool ReadBool(bool& out);
        // Up to n floats; the count read.
        int ReadFloats(float* out, int n);
        // The number of the line read last (1 for the first), for messages.
        int LineNo() const { return m_shared->lineNo; }

    private:
        struct Shared
        {
            File* file;
            char line[kBufferSize];
            char token[kBufferSize];
            int lineNo;
        };
        explicit KeyReader(Shared* shared);

        bool ReadLine();
        // Skips lines until the "}" that closes a block entered `depth` levels deep.
        void SkipBlock(int depth);
        // Moves the cursor past the number just read, to the next blank.
        void SkipToBlank(const char* end);

        Shared* m_shared;
        bool m_ownsShared;
        KeyReader* m_child = nullptr;
        const char* m_cursor = nullptr;
        bool m_pendingBrace = false;
        bool m_ended = false;
    };
}
