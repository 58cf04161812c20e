#pragma once
// Rotation quaternion, w last: a unit quaternion is (axis * sin(angle/2), cos(angle/2)). Rotations are
// right-handed and act on column vectors, like the matrices.

#include "Qov/KernelStandard/Math/Matrix3.h"
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Math/Vector4.h"

#include <cmath>

namespace Qov
{
    struct Quaternion
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float w = 1.0f;

        constexpr Quaternion() noexcept = default;
        constexpr Quaternion(float x_, float y_, float z_, float w_) noexcept : x(x_), y(y_), z(z_), w(w_) {}

        void Set(float x_, float y_, float z_, float w_) noexcept { x = x_; y = y_; z = z_; w = w_; }
        float Dot(const Quaternion& q) const noexcept { return x * q.x + y * q.y + z * q.z + w * q.w; }
        float Length() const noexcept { return std::sqrt(x * x + y * y + z * z + w * w); }
        bool Equals(const Quaternion& q) const noexcept { return x == q.x && y == q.y && z == q.z && w == q.w; }
        Vector4 AsVector4() const noexcept { return Vector4(x, y, z, w); }

        // The axis need not have unit length: the result is normalised.
        static Quaternion FromAxisAngle(float angle, const Vector3& axis) noexcept;
        // The rotation Rz(z) * Ry(y) * Rx(x): about X first, then Y, then Z.
        static Quaternion FromEuler(float x, float y, float z) noexcept;
        // Angles (x, y, z) that FromEuler turns back into this rotation.
        Vector3 ToEuler() const noexcept;
        static Quaternion FromMatrix3(const Matrix3& m) noexcept;
        // Writes the rotation into the upper-left 3x3; unless keep is set, also clears the translation and
        // the bottom row to (0, 0, 0, 1). The quaternion is used as it is, without normalising.
        void ToMatrix(Matrix4& out, bool keep) const noexcept;
        void ToMatrix3(Matrix3& out) const noexcept;
        Vector3 Rotate(const Vector3& v) const noexcept;
        // (-x, -y, -z, w) divided by the squared norm.
        void Invert() noexcept;
        static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) noexcept;
        // The rotation whose X, Y or Z axis points along the direction, the others chosen with the up hint.
        static Quaternion FromDirectionX(const Vector3& direction, const Vector3& up) noexcept;
        static Quaternion FromDirectionY(const Vector3& direction, const Vector3& up) noexcept;
        static Quaternion FromDirectionZ(const Vector3& direction, const Vector3& up) noexcept;
    };

    // Key tracks of orientations blend their keys along the great arc.
    inline Quaternion KeyInterpolate(const Quaternion& a, const Quaternion& b, float f)
    {
        return Quaternion::Slerp(a, b, f);
    }
}
