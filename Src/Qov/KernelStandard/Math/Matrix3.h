#pragma once
// 3x3 float matrix stored column by column: element (row r, column c) is m[3c + r].

namespace Qov
{
    struct Matrix3
    {
        float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

        float& At(int row, int column) noexcept { return m[3 * column + row]; }
        float At(int row, int column) const noexcept { return m[3 * column + row]; }

        void SetIdentity() noexcept;
        // Values given row by row.
        void SetRows(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                     float m22) noexcept;
        // this = this x other.
        void MultiplyInPlace(const Matrix3& other) noexcept;
        // this = this x Rz(z) x Ry(y) x Rx(x): about X first, then Y, then Z.
        void Rotate(float x, float y, float z) noexcept;

        static Matrix3 RotationX(float angle) noexcept;
        static Matrix3 RotationY(float angle) noexcept;
        static Matrix3 RotationZ(float angle) noexcept;
    };
}
