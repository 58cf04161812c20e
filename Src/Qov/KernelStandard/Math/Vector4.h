/*
 * Does arithmetic on four floats, and also carries four 32-bit integers in the same storage by
 * copying bits instead of converting numbers. A vector filled through SetWords should be read with
 * Word and compared with BitEquals, because the float operations would treat its bits as unrelated
 * numbers.
 */
#pragma once
// 4-D float vector: homogeneous points and RGBA colours. Integer rectangles share the type as four raw
// 32-bit words, which is why BitEquals exists beside Equals.

#include "Qov/KernelStandard/Math/Vector3.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace Qov
{
    struct Vector4
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float w = 0.0f;

        constexpr Vector4() noexcept = default;
        constexpr Vector4(float x_, float y_, float z_, float w_) noexcept : x(x_), y(y_), z(z_), w(w_) {}

        void Set(float x_, float y_, float z_, float w_) noexcept { x = x_; y = y_; z = z_; w = w_; }
        void Assign(const Vector4& v) noexcept { *this = v; }

        // Stores four raw words (integer rectangles) and reads them back.
        void SetWords(int32_t a, int32_t b, int32_t c, int32_t d) noexcept
        {
            // No numeric conversion takes place: the integer 1 becomes a float of about 1.4e-45,
            // not 1.0.
            x = std::bit_cast<float>(a);
            y = std::bit_cast<float>(b);
            z = std::bit_cast<float>(c);
            w = std::bit_cast<float>(d);
        }
        // The index is not checked; 0 to 3 stand for x to w.
        int32_t Word(int i) const noexcept { return std::bit_cast<int32_t>((&x)[i]); }

        // Needed for integer words: -1 has the bits of a NaN, which Equals finds different from
        // itself, while 0 and the word 0x80000000 are 0 and -0, which Equals finds the same.
        bool BitEquals(const Vector4& v) const noexcept
        {
            return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(v.x) &&
                   std::bit_cast<uint32_t>(y) == std::bit_cast<uint32_t>(v.y) &&
                   std::bit_cast<uint32_t>(z) == std::bit_cast<uint32_t>(v.z) &&
                   std::bit_cast<uint32_t>(w) == std::bit_cast<uint32_t>(v.w);
        }
        bool Equals(const Vector4& v) const noexcept { return x == v.x && y == v.y && z == v.z && w == v.w; }

        void FromPoint(const Vector3& p) noexcept { Set(p.x, p.y, p.z, 1.0f); }
        // Turns (2, 4, 6, 2) into (1, 2, 3, 1). A w of zero gives infinities or NaN, so callers
        // must rule it out.
        void Homogenize() noexcept
        {
            const float inv = 1.0f / w;
            x *= inv;
            y *= inv;
            z *= inv;
            // Set outright, since w * inv could round to a value just beside 1.
            w = 1.0f;
        }
        // Unlike Homogenize this scales w too. Multiplying by the reciprocal can differ in the
        // last bit from dividing each component.
        void DivideInPlace(float s) noexcept
        {
            const float inv = 1.0f / s;
            x *= inv;
            y *= inv;
            z *= inv;
            w *= inv;
        }
        float Dot(const Vector4& v) const noexcept { return x * v.x + y * v.y + z * v.z + w * v.w; }
        float Length() const noexcept { return std::sqrt(x * x + y * y + z * z + w * w); }

        Vector4 operator+(const Vector4& v) const noexcept { return Vector4(x + v.x, y + v.y, z + v.z, w + v.w); }
        Vector4 operator-(const Vector4& v) const noexcept { return Vector4(x - v.x, y - v.y, z - v.z, w - v.w); }
        Vector4 operator*(float s) const noexcept { return Vector4(x * s, y * s, z * s, w * s); }
        bool operator==(const Vector4& v) const noexcept { return Equals(v); }
    };

    inline Vector4 operator*(float s, const Vector4& v) noexcept { return v * s; }
}
