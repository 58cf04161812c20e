/*
 * Builds 3x3 rotations and multiplies them in place. Values are written row by row through
 * SetRows, which places them in the column-wise array, so the rotation functions read like the
 * textbook matrices. Rotate combines three single-axis rotations and applies the result on the
 * right of the current matrix.
 */
#include "Qov/KernelStandard/Math/Matrix3.h"

#include <cmath>

namespace Qov
{
    namespace
    {
        // A zero angle gives exactly sine 0 and cosine 1.
        void SinCos(float angle, float& s, float& c)
        {
            if (angle == 0.0f)
            {
                s = 0.0f;
                c = 1.0f;
                return;
            }
            s = std::sin(angle);
            c = std::cos(angle);
        }
    }

    void Matrix3::SetIdentity() noexcept
    {
        SetRows(1, 0, 0, 0, 1, 0, 0, 0, 1);
    }

    void Matrix3::SetRows(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                          float m22) noexcept
    {
        m[0] = m00; m[3] = m01; m[6] = m02;
        m[1] = m10; m[4] = m11; m[7] = m12;
        m[2] = m20; m[5] = m21; m[8] = m22;
    }

    void Matrix3::MultiplyInPlace(const Matrix3& other) noexcept
    {
        // Every result element needs a whole row of the old matrix, so nothing is stored until all
        // nine are done; other may therefore be this matrix itself.
        float r[9];
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row)
                r[3 * c + row] = At(row, 0) * other.At(0, c) + At(row, 1) * other.At(1, c) + At(row, 2) * other.At(2, c);
        for (int i = 0; i < 9; ++i)
            m[i] = r[i];
    }

    Matrix3 Matrix3::RotationX(float angle) noexcept
    {
        float s, c;
        SinCos(angle, s, c);
        Matrix3 r;
        r.SetRows(1, 0, 0, 0, c, -s, 0, s, c);
        return r;
    }

    Matrix3 Matrix3::RotationY(float angle) noexcept
    {
        float s, c;
        SinCos(angle, s, c);
        Matrix3 r;
        r.SetRows(c, 0, s, 0, 1, 0, -s, 0, c);
        return r;
    }

    // Angles are in radians; a quarter turn takes the X axis to the Y axis.
    Matrix3 Matrix3::RotationZ(float angle) noexcept
    {
        float s, c;
        SinCos(angle, s, c);
        Matrix3 r;
        r.SetRows(c, -s, 0, s, c, 0, 0, 0, 1);
        return r;
    }

    void Matrix3::Rotate(float x, float y, float z) noexcept
    {
        // The factor on the right acts first on a column vector, so Z is set down first and X
        // multiplied in last.
        Matrix3 r = RotationZ(z);
        r.MultiplyInPlace(RotationY(y));
        r.MultiplyInPlace(RotationX(x));
        MultiplyInPlace(r);
    }
}
