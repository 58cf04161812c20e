// qovtool cipher: enciphers or deciphers a whole file in place of a copy, with the engine's block cipher.
#include "Commands.h"
#include "ToolFiles.h"

#include "Qov/KernelStandard/Plugins/BFEncrypt.h"
#include "Qov/KernelStandard/Memory/SharedRef.h"
#include "Qov/KernelStandard/Files/File.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Appends to out as it goes, so after a false return out may hold the pairs decoded before
        // the bad digit. An empty string succeeds and leaves the key empty, which is left for
        // SetKey to judge.
        bool ParseHexKey(const char* hex, std::vector<std::uint8_t>& out)
        {
            auto value = [](char c) {
                if (c >= '0' && c <= '9')
                    return c - '0';
                if (c >= 'a' && c <= 'f')
                    return c - 'a' + 10;
                if (c >= 'A' && c <= 'F')
                    return c - 'A' + 10;
                return -1;
            };
            // An even length also keeps hex[i + 1] below within the string.
            std::size_t n = std::strlen(hex);
            if (n % 2)
                return false;
            for (std::size_t i = 0; i < n; i += 2)
            {
                int hi = value(hex[i]), lo = value(hex[i + 1]);
                if (hi < 0 || lo < 0)
                    return false;
                // The first digit is the high half: "aF" gives 10 * 16 + 15 = 175.
                out.push_back(std::uint8_t(hi * 16 + lo));
            }
            return true;
        }

        // The results are string literals, so callers can pass them on without owning them.
        const char* CodeText(int code)
        {
            switch (code)
            {
            case Qov::Encrypt::kNullArgument: return "no key or data";
            case Qov::Encrypt::kEmptyKey: return "the key is empty";
            case Qov::Encrypt::kKeyTooLong: return "the key is longer than 256 bytes";
            case Qov::Encrypt::kBufferTooShort: return "the data is shorter than one 8-byte block";
            default: return "cipher failed";
            }
        }
    }

    int CmdCipher(int argc, char** argv)
    {
        // strcmp is nonzero on a mismatch, so each pair joined by && is true when neither word
        // matches. The count is tested first, which keeps the argv reads in range.
        if (argc != 6 || (std::strcmp(argv[1], "encrypt") && std::strcmp(argv[1], "decrypt")) ||
            (std::strcmp(argv[2], "--key") && std::strcmp(argv[2], "--key-hex")))
        {
            std::fprintf(stderr, "usage: qovtool cipher encrypt|decrypt (--key TEXT | --key-hex HEX) IN OUT\n");
            return 2;
        }
        const bool encrypt = !std::strcmp(argv[1], "encrypt");
        std::vector<std::uint8_t> key;
        // The text's bytes are the key, without the terminator; in ASCII, --key AB and --key-hex
        // 4142 give the same two bytes.
        if (!std::strcmp(argv[2], "--key"))
            key.assign(argv[3], argv[3] + std::strlen(argv[3]));
        else if (!ParseHexKey(argv[3], key))
            return Fail(argv[3], "the key is not an even number of hexadecimal digits");

        auto cipher = Qov::SharedRef<Qov::BFEncrypt>::Adopt(Qov::CreateBlowfishCipher());
        static const std::uint8_t kNoBytes[1] = {};
        // An empty vector may return a null data pointer. Passing kNoBytes with length 0 lets an
        // empty key be told apart from a missing one.
        if (int code = cipher->SetKey(key.empty() ? kNoBytes : key.data(), key.size()))
            return Fail("key", CodeText(code));

        std::string data, error;
        if (!ReadWhole(argv[4], Qov::kFileReadPlain | Qov::kFileOpenExisting, data, error))
            return Fail(argv[4], error.c_str());
        // The cipher works in place on the string's own buffer, so the output has exactly as many
        // bytes as the input, and the input file is unchanged unless OUT names it too.
        auto* bytes = reinterpret_cast<std::uint8_t*>(data.data());
        int code = encrypt ? cipher->EncryptBuffer(bytes, data.size()) : cipher->DecryptBuffer(bytes, data.size());
        // Checked before saving, so a failed run leaves OUT untouched.
        if (code)
            return Fail(argv[4], CodeText(code));
        if (!SaveWhole(argv[5], Qov::kFileWrite, data, error))
            return Fail(argv[5], error.c_str());
        return 0;
    }
}
