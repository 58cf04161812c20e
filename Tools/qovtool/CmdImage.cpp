// qovtool image: tells what the engine's image readers make of a file, and converts images to BMP or TGA.
#include "Commands.h"

#include "Qov/KernelStandard/Files/File.h"

#include "Qov/KernelResources/PixelBuffer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

namespace QovTool
{
    namespace
    {
        // Gives the text after the last dot of the last path part, as a pointer into `path`.
        // "a.b/c" gives an empty text, because its dot comes before the slash.
        const char* Extension(const char* path)
        {
            const char* dot = std::strrchr(path, '.');
            const char* slash = std::strrchr(path, '/');
            return dot && (!slash || dot > slash) ? dot + 1 : "";
        }

        // The depth the file's header states: TGA byte 16, BMP bits per pixel, PCX bits per pixel.
        int HeaderDepth(const char* path, const char* type)
        {
            // Through the file layer, which opens regular files only (a FIFO would wait for ever).
            Qov::File f;
            if (f.Open(path, Qov::kFileReadPlain | Qov::kFileOpenExisting) != Qov::kFileOk)
                return -1;
            unsigned char header[32] = {};
            int got = 0;
            try
            {
                got = f.Read(header, sizeof header, 1);
            }
            catch (...)
            {
                // A read that throws counts as an unknown depth, -1, the same as a file that does
                // not open or is too short.
                return -1;
            }
            if (!std::strcmp(type, "tga"))
                return got > 16 ? header[16] : -1;
            // The depth is a 16-bit number with its low byte first, so bytes 24 and 0 give 24.
            // Both bytes must have been read, hence more than 29.
            if (!std::strcmp(type, "bmp"))
                return got > 29 ? header[28] | header[29] << 8 : -1;
            return got > 3 ? header[3] : -1;
        }

        // Compares three letters without regard to case, so "TGA" matches and a shorter ending
        // such as "tg" does not. The result is a string literal, which HeaderDepth compares by its
        // text.
        const char* TypeOf(const char* path)
        {
            const char* ext = Extension(path);
            for (const char* type : {"tga", "bmp", "pcx"})
                if (!strncasecmp(ext, type, 3))
                    return type;
            return nullptr;
        }

        // The depth comes from the file's header, while the size and format come from the loaded
        // image. A depth that could not be read is printed as -1.
        int Info(const char* path)
        {
            const char* type = TypeOf(path);
            if (!type)
                return Fail(path, "not a TGA, BMP or PCX name");
            Qov::PixelBuffer image;
            if (!image.Load(path))
                return Fail(path, "cannot be read as an image");
            std::printf("type\t%s\ndepth\t%d\nwidth\t%d\nheight\t%d\nformat\t%d\n", type, HeaderDepth(path, type),
                        image.GetWidth(), image.GetHeight(), image.GetFormat());
            return 0;
        }

        // The output's name alone selects the writer, and it is checked before the input is
        // loaded. Unlike in TypeOf, the whole ending must match.
        int Convert(const char* in, const char* out)
        {
            const char* ext = Extension(out);
            const bool tga = !strcasecmp(ext, "tga");
            if (!tga && strcasecmp(ext, "bmp") != 0)
                return Fail(out, "the output must be a .bmp or .tga file");
            Qov::PixelBuffer image;
            if (!image.Load(in))
                return Fail(in, "cannot be read as an image");
            if (tga)
            {
                // The TGA writer takes 32-bit images with alpha: an opaque image is widened with alpha 255.
                Qov::PixelBuffer widened;
                if (!widened.Create({image.GetWidth(), image.GetHeight()}, 0, Qov::PixelBuffer::kARGB, nullptr, 0) ||
                    !widened.GetData())
                    return Fail(in, "too large to convert");
                for (int y = 0; y < image.GetHeight(); ++y)
                {
                    std::uint8_t* to = widened.GetRow(y);
                    // Four bytes are copied per pixel whatever the source's format, so this relies
                    // on loaded rows being that wide.
                    std::memcpy(to, image.GetRow(y), std::size_t(image.GetWidth()) * 4);
                    // Alpha is the fourth byte of a pixel: for x = 2 that is byte 11. An image
                    // that already has alpha keeps its own.
                    if (image.GetFormat() != Qov::PixelBuffer::kARGB)
                        for (int x = 0; x < image.GetWidth(); ++x)
                            to[4 * x + 3] = 255;
                }
                if (!widened.WriteTGA(out))
                    return Fail(out, "cannot be written");
                return 0;
            }
            if (!image.WriteBMP(out))
                return Fail(out, "cannot be written");
            return 0;
        }
    }

    int CmdImage(int argc, char** argv)
    {
        if (argc == 3 && !std::strcmp(argv[1], "info"))
            return Info(argv[2]);
        if (argc == 4 && !std::strcmp(argv[1], "convert"))
            return Convert(argv[2], argv[3]);
        // The arguments go on unshifted, since CmdImageGen takes the recipe from argv[2] and the
        // output from argv[3].
        if (argc == 4 && !std::strcmp(argv[1], "gen"))
            return CmdImageGen(argc, argv);
        std::fprintf(stderr, "usage: qovtool image info FILE | image convert IN OUT | image gen RECIPE OUT.tga\n");
        return 2;
    }
}
