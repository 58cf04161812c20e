// Descriptor files of resources: one "key value" per line, blocks in braces, relative paths and macros in values.
// The reader keeps all its state on the stack (no shared tokenizer), so the loader thread and the main thread can
// read descriptors at the same time.
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Text/CharTables.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Qov
{
    namespace
    {
        // '=' counts like a blank, so "size=4,5" and "size 4,5" read the same. The line end counts
        // too, so it ends a key that stands alone.
        bool IsSeparator(char c) { return c == ' ' || c == '=' || c == '\r' || c == '\t' || c == '\n'; }

        // The text b needs no terminator: beyond bLength it reads as 0, so "size" equals the first
        // 4 characters of "SIZE=4". Bytes are compared unsigned, which places those above 127
        // after the ASCII letters.
        int CompareNoCase(const char* a, const char* b, std::size_t bLength)
        {
            for (std::size_t i = 0;; ++i)
            {
                const unsigned char ca = static_cast<unsigned char>(ToLower1252(a[i]));
                const unsigned char cb = i < bLength ? static_cast<unsigned char>(ToLower1252(b[i])) : 0;
                if (ca != cb)
                    return ca < cb ? -1 : 1;
                if (ca == 0)
                    return 0;
            }
        }

        // Binary search, so keys must be sorted ascending in the order of CompareNoCase or entries
        // will be missed. In {"alpha", "rect", "size"} the token "Size" is compared with "rect"
        // first, then found at index 2. An empty table gives -1.
        int FindKey(const char* const* keys, int count, const char* token, std::size_t length)
        {
            int low = 0, high = count - 1;
            while (low <= high)
            {
                const int middle = (low + high) / 2;
                const int c = CompareNoCase(keys[middle], token, length);
                if (c == 0)
                    return middle;
                if (c < 0)
                    low = middle + 1;
                else
                    high = middle - 1;
            }
            return -1;
        }

        // Reads up to count decimal integers separated by commas; missing ones are 0.
        void ParseIntegers(const char* text, long* out, int count)
        {
            // Zeroing first lets the early returns below leave the rest at 0. For three numbers,
            // "4, 5" gives 4, 5, 0 and "4,,5" gives 4, 0, 0, because reading stops at the first
            // gap.
            for (int i = 0; i < count; ++i)
                out[i] = 0;
            if (!text)
                return;
            const char* p = text;
            for (int i = 0; i < count; ++i)
            {
                while (*p == ' ' || *p == '\t')
                    ++p;
                char* end = nullptr;
                const long value = std::strtol(p, &end, 10);
                if (end == p)
                    return;
                out[i] = value;
                p = end;
                while (*p == ' ' || *p == '\t')
                    ++p;
                if (*p != ',')
                    return;
                ++p;
            }
        }
    }

    // False means that the path does not fit, the file does not open, or a key or block was
    // refused. Keys handled before a refusal have already taken effect.
    bool Resource::ReadDescriptor(int context, const char* path, const char* const* keys, int keyCount)
    {
        char qualified[kMaxLoadPath];
        if (m_database ? !m_database->Qualify(qualified, kMaxLoadPath, path)
                       : std::snprintf(qualified, sizeof qualified, "%s", path) >= int(sizeof qualified))
            return false;
        File file;
        if (file.Open(qualified, kFileReadDetect) != kFileOk)
            return false;
        file.DetectByteOrderMark();
        // The line number and path serve the out-of-range messages of ReadPair and ReadRect. The
        // path is only borrowed from the caller, so it is cleared again once parsing ends.
        m_descriptorLine = 0;
        m_descriptorPath = path;
        const bool result = ParseDescriptor(context, file, keys, keyCount);
        m_descriptorPath = nullptr;
        file.Close();
        return result;
    }

    // Serves both the whole file and the inside of a block. Nested calls share the File and the
    // line counter, so a block is read on from where its opening line ended.
    bool Resource::ParseDescriptor(int context, File& file, const char* const* keys, int keyCount)
    {
        char line[kMaxLoadPath];
        while (file.ReadText(line, sizeof line) > 0)
        {
            // ReadText takes one whole line, dropping what does not fit.
            ++m_descriptorLine;
            char* p = line;
            while (*p && IsSeparator(*p))
                ++p;
            if (!*p)
                continue;
            char* tokenEnd = p;
            while (*tokenEnd && !IsSeparator(*tokenEnd))
                ++tokenEnd;
            // Ends the current level, and the caller goes on with the line after it. The end of
            // the file ends a level as well, and also counts as success.
            if (*p == '}')
                return true;
            if (*p == '%' || *p == ';')
                continue;
            const int index = FindKey(keys, keyCount, p, std::size_t(tokenEnd - p));
            // Unknown keys are passed over without failing the file.
            if (index < 0)
                continue;
            // The value follows the one separator that ended the key.
            if (!*tokenEnd)
                continue;
            char* value = tokenEnd + 1;
            // A key with nothing after it, as in "size" and a line end, leaves an empty value here
            // and is skipped, so SetKey does not see empty text.
            value[std::strcspn(value, "\r\n")] = 0;
            if (!*value)
                continue;
            // A block is recognised by '{' directly after the one separator. The key index is
            // passed on either way, and a refusal in a nested block ends the reading at each level
            // above it.
            const bool ok = *value == '{' ? ParseBlock(context, file, index, value, keys, keyCount)
                                          : SetKey(context, index, value);
            if (!ok)
                return false;
        }
        return true;
    }

    // BeginBlock and EndBlock enclose the keys of the block and receive the same index and value.
    // EndBlock is not called when the block was refused or its contents failed.
    bool Resource::ParseBlock(int context, File& file, int keyIndex, const char* value, const char* const* keys,
                              int keyCount)
    {
        if (!BeginBlock(keyIndex, value))
            return false;
        if (!ParseDescriptor(context, file, keys, keyCount))
            return false;
        return EndBlock(keyIndex, value);
    }

    namespace
    {
        // Reads count numbers of text; false when one lies outside -largest..largest.
        bool ParseWithin(const char* text, int largest, long* values, int count)
        {
            // The range is tested while the numbers are still long, before callers narrow them to
            // int. A number too big for long comes back from strtol as its limit, which is refused
            // as long as largest is smaller.
            ParseIntegers(text, values, count);
            for (int i = 0; i < count; ++i)
                if (values[i] < -long(largest) || values[i] > long(largest))
                    return false;
            return true;
        }
    }

    // The pair is written only on success, so a default set beforehand survives a refused text.
    // "7" gives 7 and 0, and a null text gives 0 and 0, both accepted.
    bool Resource::ParsePair(const char* text, int largest, std::pair<int, int>& pair)
    {
        long values[2];
        if (!ParseWithin(text, largest, values, 2))
            return false;
        pair = {int(values[0]), int(values[1])};
        return true;
    }

    // Takes the four numbers in the order of the text and, like ParsePair, leaves quad untouched
    // on failure.
    bool Resource::ParseRect(const char* text, int largest, Quad& quad)
    {
        long values[4];
        if (!ParseWithin(text, largest, values, 4))
            return false;
        quad = {int(values[0]), int(values[1]), int(values[2]), int(values[3])};
        return true;
    }

    void Resource::ReportOutOfRange(const char* path, const char* key, const char* text, int line)
    {
        Log::Print(Log::GetSource("Resource"),
                   "The file \"%s\" gives \"%s\" as \"%s\" at line %d; its numbers lie within -%d..%d\n",
                   path ? path : "", key ? key : "", text ? text : "", line, kLargestDescriptorNumber,
                   kLargestDescriptorNumber);
    }

    bool Resource::ReadPair(const char* key, const char* text, std::pair<int, int>& pair) const
    {
        if (ParsePair(text, kLargestDescriptorNumber, pair))
            return true;
        // Outside ReadDescriptor there is no descriptor path, so the message names the resource
        // instead.
        ReportOutOfRange(m_descriptorPath ? m_descriptorPath : GetName().Text(), key, text, m_descriptorLine);
        return false;
    }

    bool Resource::ReadRect(const char* key, const char* text, Quad& quad) const
    {
        if (ParseRect(text, kLargestDescriptorNumber, quad))
            return true;
        ReportOutOfRange(m_descriptorPath ? m_descriptorPath : GetName().Text(), key, text, m_descriptorLine);
        return false;
    }

    // Rewrites path in place. For the resource "gfx/a.png" with parameters "2,3", "b%t.png"
    // becomes "gfx/b2.png" and "b%T.png" becomes "gfx/b2,3.png".
    void Resource::ExpandPath(char* path, int capacity) const
    {
        if (capacity <= 0)
            return;
        std::string source = path;
        if (!source.empty() && !IsPathSeparator(source[0]))
        {
            std::string folder = m_name.Text();
            // The cut keeps the separator, and ':' counts as one, so a name with just a database
            // prefix still yields that prefix as its folder. A name without any separator adds
            // nothing.
            std::size_t cut = folder.find_last_of("/\\:");
            folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
            source = folder + source;
        }
        std::string parameters = m_parameters.Text();
        std::string stem = m_name.Text();
        {
            const std::size_t slash = stem.find_last_of("/\\:");
            const std::size_t dot = stem.find_last_of('.');
            // Only a dot after the last separator starts an extension: "gfx/a.png" gives "gfx/a",
            // while "v1.2/a" stays whole. The stem keeps its folder.
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                stem.erase(dot);
        }
        std::string out;
        for (std::size_t i = 0; i < source.size(); ++i)
        {
            const char c = source[i];
            // A '%' at the very end has nothing to select and is copied. Inserted text goes
            // straight to out and is not scanned again, so a '%' inside the parameters stays as it
            // is.
            if (c != '%' || i + 1 >= source.size())
            {
                out += c;
                continue;
            }
            const char next = source[i + 1];
            switch (next)
            {
            case '%':
                out += '%';
                ++i;
                break;
            case 'T':
                out += parameters;
                ++i;
                break;
            case 'n':
                out += stem;
                ++i;
                break;
            case 't':
                // Without a comma find returns npos, and substr then takes the whole parameter
                // text.
                out += parameters.substr(0, parameters.find(','));
                ++i;
                break;
            default:
                // An unknown letter keeps its '%', and the letter itself is copied on the next
                // round, so "%x" stays "%x".
                out += c;
                break;
            }
        }
        // Cuts the result to leave room for the terminator: a capacity of 8 keeps at most 7
        // characters. The caller is not told about the cut.
        if (out.size() >= std::size_t(capacity))
            out.resize(std::size_t(capacity) - 1);
        std::memcpy(path, out.c_str(), out.size() + 1);
    }
}
