// TGA, BMP and PCX: every reader on the same bytes; an image that reads has the pixels it claims, and one in a
// format the writers take is written and read back to the same size.
#include "FuzzInput.h"

#include "Qov/KernelResources/PixelBuffer.h"

using namespace Qov;

namespace
{
    // Reads the four corners and the centre, where a wrong pitch or row order would reach outside
    // the pixel memory. For a 1 x 1 image all five points are (0, 0).
    void Touch(const PixelBuffer& image)
    {
        QovFuzz::Check(image.GetWidth() > 0 && image.GetHeight() > 0, "an image that read has no pixels");
        // Multiplied in 64 bits, so a large pitch and height can't wrap to a small product and
        // pass.
        QovFuzz::Check(image.GetDataSize() >= std::int64_t(image.GetPitch()) * image.GetHeight(),
                       "the pixel memory is smaller than the rows");
        if (image.GetFormat() == PixelBuffer::kIndexed)
            return;
        const int w = image.GetWidth() - 1, h = image.GetHeight() - 1;
        for (Point p : {Point{0, 0}, Point{w, 0}, Point{0, h}, Point{w, h}, Point{w / 2, h / 2}})
            (void)image.GetPixel(p);
    }

    // Compares only the sizes, not the pixels. Calling WriteInput without data empties the file
    // left by the previous round trip and supplies the path.
    void RoundTrip(const PixelBuffer& image, bool tga)
    {
        const char* path = QovFuzz::WriteInput(nullptr, 0, tga ? "image.tga" : "image.bmp");
        QovFuzz::Check(tga ? image.WriteTGA(path) : image.WriteBMP(path), "an image that read cannot be written");
        PixelBuffer back;
        QovFuzz::Check(back.Load(path), "a written image does not read");
        QovFuzz::Check(back.GetWidth() == image.GetWidth() && back.GetHeight() == image.GetHeight(),
                       "a written image reads back at another size");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const auto length = std::int64_t(size);
    {
        // Each reader gets its own image, so nothing a failed or finished read left behind reaches
        // the next one.
        PixelBuffer image;
        if (image.ReadTGA(data, length))
        {
            Touch(image);
            if (image.GetFormat() == PixelBuffer::kARGB)
                RoundTrip(image, true);
        }
    }
    {
        PixelBuffer image;
        if (image.ReadBMP(data, length))
        {
            Touch(image);
            if (image.GetFormat() == PixelBuffer::kARGB || image.GetFormat() == PixelBuffer::kXRGB)
                RoundTrip(image, false);
        }
    }
    {
        // PCX images are only read, with no round trip.
        PixelBuffer image;
        if (image.ReadPCX(data, length))
            Touch(image);
    }
    return 0;
}
