#pragma once
// PixelFormat: a pixel layout by its channel shifts and widths, with the twenty layouts the rendering code knows;
// ConvertRows turns rows of one layout into the byte layouts the display accepts.
#include <cstdint>

namespace Qov
{
    struct PixelFormat
    {
        enum Kind : std::uint8_t
        {
            kNone = 0, kA8R8G8B8 = 1, kA8B8G8R8 = 2, kX8R8G8B8 = 3, kX8B8G8R8 = 4, kR8G8B8 = 5, kB8G8R8 = 6,
            kA4R4G4B4 = 7, kR5G6B5 = 8, kX1R5G5B5 = 9, kGrey = 14, kGreyAlpha = 15, kAlpha = 16, kCustom = 20,
        };

        std::uint8_t kind = 0;
        std::uint8_t bits = 0;
        std::uint8_t redShift = 0, redBits = 0;
        std::uint8_t greenShift = 0, greenBits = 0;
        std::uint8_t blueShift = 0, blueBits = 0;
        std::uint8_t alphaShift = 0, alphaBits = 0;
        std::uint8_t extraShift = 0, extraBits = 0;

        // Fields from the kind table; an unknown kind gives all zeros.
        void SetKind(int newKind);
        void Clear() { kind = 0; bits = 0; }
        // With kind 0: the first kind 1 to 20 whose layout equals this one (20 when none).
        void DetectKind();
        // The eleven layout fields (all but the kind) are equal.
        bool Equals(const PixelFormat& other) const;
    };
    static_assert(sizeof(PixelFormat) == 12, "pixel format record layout");

    // Destination of a row conversion: a layout code and its bits per pixel.
    struct PixelDestination
    {
        enum Code : std::uint8_t
        {
            kBGRA = 1, kRGBA = 2, kBGRX = 3, kRGBX = 4, kRGB = 6, kARGB4444 = 7, kRGB565 = 8,
        };
        std::uint8_t code = 0;
        std::uint8_t bits = 0;
    };
    static_assert(sizeof(PixelDestination) == 2, "pixel destination record layout");

    // Converts height rows of width pixels (pitches in pixels; a source pitch of 0 means the width) into a scratch
    // block kept by the calling thread; data and pitch then name the converted rows. False, with nothing replaced,
    // for a pair of layouts that has no converter.
    bool ConvertRows(const PixelFormat& source, const PixelDestination& destination, const void*& data, int& pitch,
                     int width, int height);
}
