// Block compression: the decoder on raw coded bytes, the "CFIL" file reader with seeks, and the coder's round
// trip on the input as content.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Files/BlockCompression.h"
#include "Qov/KernelStandard/Files/File.h"

#include <cstring>
#include <vector>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static std::vector<std::uint8_t> out(kBlockSize);
    const int length = int(size < size_t(kBlockSize) ? size : size_t(kBlockSize));
    // The first byte picks the room for the output, so that decoding also runs out of space: 0
    // gives 1 byte and 255 gives 16,321. The call below limits it to the size of out.
    const int capacity = size ? data[0] * 64 + 1 : kBlockSize;
    const int decoded = BlockDecode(out.data(), data, length, capacity < kBlockSize ? capacity : kBlockSize);
    // -1 is the decoder's refusal and is allowed for arbitrary bytes.
    QovFuzz::Check(decoded >= -1 && decoded <= capacity, "decoded length outside the capacity");

    std::vector<std::uint8_t> coded(size_t(length) + 2);
    const int codedLength = BlockEncode(coded.data(), data, length);
    QovFuzz::Check(codedLength >= 0 && codedLength <= length, "coded length outside the piece");
    // A coded length equal to the input's means that nothing was saved, so the round trip is
    // checked only when the coded form is shorter.
    if (codedLength < length)
    {
        QovFuzz::Check(BlockDecode(out.data(), coded.data(), codedLength) == length, "round trip changes the length");
        QovFuzz::Check(std::memcmp(out.data(), data, size_t(length)) == 0, "round trip changes the bytes");
    }

    QovFuzz::Guarded([&] {
        File file;
        if (file.Open(QovFuzz::WriteInput(data, size), kFileReadCompressed) == kFileOk)
        {
            const int total = file.Size();
            // The stated size is used only from 1 to 4,194,303; otherwise the buffer is just the
            // 16 bytes that the short reads below need.
            std::vector<std::uint8_t> content(size_t(total > 0 && total < (1 << 22) ? total : 0) + 16);
            file.Read(content.data(), int(content.size()), 1);
            // The targets jump forward and back, past the first block, and to -1 when the content
            // is empty.
            for (int target : {total / 2, 1, total - 1, kBlockSize + 3, 0})
            {
                file.Seek(target, 0);
                file.Read(content.data(), 16, 1);
            }
        }
    });
    return 0;
}
