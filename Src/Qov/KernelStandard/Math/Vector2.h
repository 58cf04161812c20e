#pragma once
// 2-D float vector: texture coordinates and screen positions.

namespace Qov
{
    struct Vector2
    {
        float x = 0.0f;
        float y = 0.0f;

        constexpr Vector2() noexcept = default;
        constexpr Vector2(float x_, float y_) noexcept : x(x_), y(y_) {}

        void Set(float x_, float y_) noexcept { x = x_; y = y_; }
        void Assign(const Vector2& v) noexcept { *this = v; }
        bool Equals(const Vector2& v) const noexcept { return x == v.x && y == v.y; }
    };

    // Key tracks of pairs (sizes, scales) blend component by component.
    inline Vector2 KeyInterpolate(const Vector2& a, const Vector2& b, float f)
    {
        return Vector2(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y));
    }
}
