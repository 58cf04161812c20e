/*
 * Holds pairs of 32-bit integers that start at zero and are set, copied and compared as a whole.
 * Nothing is clamped or checked, so a negative width is stored as given; Equals and the defaulted
 * == give the same answer.
 */
#pragma once
// Integer positions and sizes of the interface.

#include <cstdint>

namespace Qov
{
    struct Point
    {
        int32_t x = 0;
        int32_t y = 0;

        void Set(int32_t x_, int32_t y_) noexcept { x = x_; y = y_; }
        void Assign(const Point& p) noexcept { *this = p; }
        bool Equals(const Point& p) const noexcept { return x == p.x && y == p.y; }
        bool operator==(const Point&) const = default;
    };

    struct Size
    {
        int32_t width = 0;
        int32_t height = 0;

        void Set(int32_t w, int32_t h) noexcept { width = w; height = h; }
        void Assign(const Size& s) noexcept { *this = s; }
        bool Equals(const Size& s) const noexcept { return width == s.width && height == s.height; }
        bool operator==(const Size&) const = default;
    };
}
