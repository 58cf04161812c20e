/*
 * Provides component-wise arithmetic, products and exact comparison on three floats. The operators
 * come in two kinds: the compound ones change the vector through the InPlace methods, while the
 * others leave their operands alone and return a new vector. Nothing is checked or normalised, so
 * infinities and NaN pass through.
 */
#pragma once
// 3-D float vector: positions, directions and scales. Every operation rounds to single precision.

#include <cmath>

namespace Qov
{
    struct Vector3
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;

        constexpr Vector3() noexcept = default;
        constexpr Vector3(float x_, float y_, float z_) noexcept : x(x_), y(y_), z(z_) {}

        void Set(float x_, float y_, float z_) noexcept { x = x_; y = y_; z = z_; }
        void Assign(const Vector3& v) noexcept { *this = v; }
        void Clear() noexcept { x = y = z = 0.0f; }

        // The sums are passed to Set by value before it writes, so out may be the same object as a
        // or b.
        static void Add(const Vector3& a, const Vector3& b, Vector3& out) noexcept
        {
            out.Set(a.x + b.x, a.y + b.y, a.z + b.z);
        }
        static void Subtract(const Vector3& a, const Vector3& b, Vector3& out) noexcept
        {
            out.Set(a.x - b.x, a.y - b.y, a.z - b.z);
        }
        void AddInPlace(const Vector3& v) noexcept { x += v.x; y += v.y; z += v.z; }
        void SubtractInPlace(const Vector3& v) noexcept { x -= v.x; y -= v.y; z -= v.z; }
        // The factor is a copy, so scaling a vector by one of its own components uses the old
        // value throughout.
        void ScaleInPlace(float s) noexcept { x *= s; y *= s; z *= s; }

        float Dot(const Vector3& v) const noexcept { return x * v.x + y * v.y + z * v.z; }
        // For (3, 4, 0) this is 25 and Length gives 5. A component above about 1.8e19 overflows
        // the square to infinity.
        float LengthSquared() const noexcept { return x * x + y * y + z * z; }
        float Length() const noexcept { return std::sqrt(LengthSquared()); }
        // Right-handed: (1, 0, 0) x (0, 1, 0) = (0, 0, 1). Swapping the operands flips the sign,
        // and parallel vectors give zero.
        Vector3 Cross(const Vector3& v) const noexcept
        {
            return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
        }
        // Exact comparison without tolerance: 0 equals -0, and a NaN component makes a vector
        // unequal even to itself.
        bool Equals(const Vector3& v) const noexcept { return x == v.x && y == v.y && z == v.z; }

        Vector3 operator+(const Vector3& v) const noexcept { return Vector3(x + v.x, y + v.y, z + v.z); }
        Vector3 operator-(const Vector3& v) const noexcept { return Vector3(x - v.x, y - v.y, z - v.z); }
        Vector3 operator-() const noexcept { return Vector3(-x, -y, -z); }
        Vector3 operator*(float s) const noexcept { return Vector3(x * s, y * s, z * s); }
        Vector3& operator+=(const Vector3& v) noexcept { AddInPlace(v); return *this; }
        Vector3& operator-=(const Vector3& v) noexcept { SubtractInPlace(v); return *this; }
        Vector3& operator*=(float s) noexcept { ScaleInPlace(s); return *this; }
        bool operator==(const Vector3& v) const noexcept { return Equals(v); }
    };

    inline Vector3 operator*(float s, const Vector3& v) noexcept { return v * s; }
}
