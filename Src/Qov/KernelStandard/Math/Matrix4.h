#pragma once
// 4x4 float matrix stored column by column: element (row r, column c) is m[4c + r], the translation in
// m[12], m[13], m[14]. Matrices multiply column vectors on their right.

#include "Qov/KernelStandard/Math/Vector4.h"

namespace Qov
{
    struct Matrix4
    {
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

        float& At(int row, int column) noexcept { return m[4 * column + row]; }
        float At(int row, int column) const noexcept { return m[4 * column + row]; }

        void SetIdentity() noexcept;
        // Sixteen values given row by row.
        void SetRows(const float values[16]) noexcept;
        void Assign(const Matrix4& other) noexcept { *this = other; }
        void Transposed(Matrix4& out) const noexcept;
        // this = this x other.
        void MultiplyInPlace(const Matrix4& other) noexcept;
        // out = this x v.
        void Transform(const Vector4& v, Vector4& out) const noexcept;
        // this = inverse of this by cofactors; a singular matrix gives infinities or NaNs.
        void Invert() noexcept;
    };
}
