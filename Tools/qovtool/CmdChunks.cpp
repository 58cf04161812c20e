// qovtool chunks: shows the form type and top-level chunks of a "QIRF" chunk file and checks their sizes.
#include "Commands.h"

#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/File.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace QovTool
{
    using namespace Qov;

    namespace
    {
        // Tags are four raw bytes with no terminator, so exactly four are copied. Bytes outside
        // printable ASCII become '?', which keeps a damaged tag from upsetting the listing.
        std::string PrintableTag(const char* tag)
        {
            std::string out;
            for (int i = 0; i < 4; ++i)
                out.push_back(tag[i] >= 0x20 && tag[i] < 0x7F ? tag[i] : '?');
            return out;
        }
    }

    int CmdChunks(int argc, char** argv)
    {
        if (argc != 2)
            return Fail("chunks", "usage: qovtool chunks FILE");
        const char* path = argv[1];
        try
        {
            File f;
            if (f.Open(path, kFileReadDetect) != kFileOk)
                return Fail(path, "cannot open");
            const std::int64_t length = f.Size();
            unsigned char header[12];
            // The length test comes first, so a file under 12 bytes is refused before its header
            // is read.
            if (length < 12 || f.Read(header, 12, 1) != 12 || std::memcmp(header, "QIRF", 4) != 0)
                return Fail(path, "not a chunk file (no QIRF header)");
            // The size is little-endian: bytes 2C 01 00 00 give 300. Each byte is widened before
            // its shift, so a top byte of 80 or more still yields a positive size.
            const std::int64_t formSize = std::int64_t(header[4]) | std::int64_t(header[5]) << 8 |
                                          std::int64_t(header[6]) << 16 | std::int64_t(header[7]) << 24;
            std::printf("form %s size %lld\n", PrintableTag(reinterpret_cast<char*>(header + 8)).c_str(),
                        static_cast<long long>(formSize));
            // The form size counts from byte 8 and includes the four-byte form type, hence the
            // minimum of 4. A size of 32 puts the end at 40; a size of 4 puts it at 12, and the
            // loop below lists nothing.
            if (formSize < 4 || 8 + formSize > length)
                return Fail(path, "form size runs past the end of the file");
            const std::int64_t end = 8 + formSize;
            std::int64_t offset = 12;
            while (offset < end)
            {
                char tag[4];
                int size = 0;
                // With fewer than 8 bytes left in the form, the test stops before reading a header
                // that would reach beyond it.
                if (end - offset < 8 || f.ReadChunkHeader(tag, size) != 0)
                    return Fail(path, ("chunk header cut short at " + std::to_string(offset)).c_str());
                // Printed ahead of the bounds check, so the listing still shows the chunk that
                // fails it.
                std::printf("%10lld %s %d\n", static_cast<long long>(offset), PrintableTag(tag).c_str(), size);
                if (offset + 8 + size > end)
                    return Fail(path, ("chunk at " + std::to_string(offset) + " runs past the end of the form").c_str());
                // The next header follows the payload directly; an odd size is not rounded up. A
                // chunk at 12 with size 5 puts the next one at 25.
                offset += 8 + std::int64_t(size);
                f.Seek(int(offset), 0);
            }
            if (end != length)
                return Fail(path, ("form ends at " + std::to_string(end) + " but the file holds " +
                                   std::to_string(length) + " bytes").c_str());
        }
        catch (const Exception& e)
        {
            return Fail(path, e.GetReason());
        }
        return 0;
    }
}
