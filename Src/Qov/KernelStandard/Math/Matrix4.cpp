/*
 * Provides the basic operations on 4x4 matrices stored by column: setting, transposing,
 * multiplying, transforming a vector and inverting. Results that depend on old elements are
 * gathered in local copies first, so source and destination may be the same object. Invert
 * collects the cofactors row by row and divides them by the determinant.
 */
#include "Qov/KernelStandard/Math/Matrix4.h"

namespace Qov
{
    void Matrix4::SetIdentity() noexcept
    {
        // The diagonal lies at indices 0, 5, 10 and 15, the multiples of 5.
        for (int i = 0; i < 16; ++i)
            m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }

    void Matrix4::SetRows(const float values[16]) noexcept
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                At(r, c) = values[4 * r + c];
    }

    void Matrix4::Transposed(Matrix4& out) const noexcept
    {
        // Filled apart from out, so a matrix can be transposed into itself.
        Matrix4 t;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                t.At(c, r) = At(r, c);
        out = t;
    }

    // On a column vector the product applies other first and the old matrix second.
    void Matrix4::MultiplyInPlace(const Matrix4& other) noexcept
    {
        float r[16];
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row)
                r[4 * c + row] = At(row, 0) * other.At(0, c) + At(row, 1) * other.At(1, c) +
                                 At(row, 2) * other.At(2, c) + At(row, 3) * other.At(3, c);
        for (int i = 0; i < 16; ++i)
            m[i] = r[i];
    }

    void Matrix4::Transform(const Vector4& v, Vector4& out) const noexcept
    {
        // The copy lets out be the same vector as v; otherwise the new x would leak into y, z and
        // w. With w = 1 the translation in m[12] to m[14] is added, with w = 0 it drops out.
        const Vector4 in = v;
        out.x = m[0] * in.x + m[4] * in.y + m[8] * in.z + m[12] * in.w;
        out.y = m[1] * in.x + m[5] * in.y + m[9] * in.z + m[13] * in.w;
        out.z = m[2] * in.x + m[6] * in.y + m[10] * in.z + m[14] * in.w;
        out.w = m[3] * in.x + m[7] * in.y + m[11] * in.z + m[15] * in.w;
    }

    void Matrix4::Invert() noexcept
    {
        // src is the transpose; pairs of products of two rows feed the 2x2 minors shared by the cofactors.
        float src[16];
        // Afterwards src[4 * r + c] holds element (r, c): src[0] to src[3] are the top row,
        // src[12] to src[15] the bottom one.
        for (int i = 0; i < 4; ++i)
        {
            src[i] = m[4 * i];
            src[i + 4] = m[4 * i + 1];
            src[i + 8] = m[4 * i + 2];
            src[i + 12] = m[4 * i + 3];
        }

        float tmp[12];
        float dst[16];
        // Products of rows 2 and 3. Neighbours form a minor: tmp[0] - tmp[1] is the determinant of
        // columns 2 and 3 in these rows.
        tmp[0] = src[10] * src[15];
        tmp[1] = src[11] * src[14];
        tmp[2] = src[9] * src[15];
        tmp[3] = src[11] * src[13];
        tmp[4] = src[9] * src[14];
        tmp[5] = src[10] * src[13];
        tmp[6] = src[8] * src[15];
        tmp[7] = src[11] * src[12];
        tmp[8] = src[8] * src[14];
        tmp[9] = src[10] * src[12];
        tmp[10] = src[8] * src[13];
        tmp[11] = src[9] * src[12];

        // dst[0] to dst[3] are the cofactors of row 0, built with row 1, and dst[4] to dst[7]
        // those of row 1, built with row 0. Each takes two lines, first the terms added, then the
        // terms subtracted, which also carry the alternating sign.
        dst[0] = tmp[0] * src[5] + tmp[3] * src[6] + tmp[4] * src[7];
        dst[0] -= tmp[1] * src[5] + tmp[2] * src[6] + tmp[5] * src[7];
        dst[1] = tmp[1] * src[4] + tmp[6] * src[6] + tmp[9] * src[7];
        dst[1] -= tmp[0] * src[4] + tmp[7] * src[6] + tmp[8] * src[7];
        dst[2] = tmp[2] * src[4] + tmp[7] * src[5] + tmp[10] * src[7];
        dst[2] -= tmp[3] * src[4] + tmp[6] * src[5] + tmp[11] * src[7];
        dst[3] = tmp[5] * src[4] + tmp[8] * src[5] + tmp[11] * src[6];
        dst[3] -= tmp[4] * src[4] + tmp[9] * src[5] + tmp[10] * src[6];
        dst[4] = tmp[1] * src[1] + tmp[2] * src[2] + tmp[5] * src[3];
        dst[4] -= tmp[0] * src[1] + tmp[3] * src[2] + tmp[4] * src[3];
        dst[5] = tmp[0] * src[0] + tmp[7] * src[2] + tmp[8] * src[3];
        dst[5] -= tmp[1] * src[0] + tmp[6] * src[2] + tmp[9] * src[3];
        dst[6] = tmp[3] * src[0] + tmp[6] * src[1] + tmp[11] * src[3];
        dst[6] -= tmp[2] * src[0] + tmp[7] * src[1] + tmp[10] * src[3];
        dst[7] = tmp[4] * src[0] + tmp[9] * src[1] + tmp[10] * src[2];
        dst[7] -= tmp[5] * src[0] + tmp[8] * src[1] + tmp[11] * src[2];

        // The same pairs from rows 0 and 1. They overwrite tmp, so the first eight cofactors must
        // be finished by now.
        tmp[0] = src[2] * src[7];
        tmp[1] = src[3] * src[6];
        tmp[2] = src[1] * src[7];
        tmp[3] = src[3] * src[5];
        tmp[4] = src[1] * src[6];
        tmp[5] = src[2] * src[5];
        tmp[6] = src[0] * src[7];
        tmp[7] = src[3] * src[4];
        tmp[8] = src[0] * src[6];
        tmp[9] = src[2] * src[4];
        tmp[10] = src[0] * src[5];
        tmp[11] = src[1] * src[4];

        // Cofactors of row 2, built with row 3; dst[12] to dst[15] belong to row 3 and use row 2.
        dst[8] = tmp[0] * src[13] + tmp[3] * src[14] + tmp[4] * src[15];
        dst[8] -= tmp[1] * src[13] + tmp[2] * src[14] + tmp[5] * src[15];
        dst[9] = tmp[1] * src[12] + tmp[6] * src[14] + tmp[9] * src[15];
        dst[9] -= tmp[0] * src[12] + tmp[7] * src[14] + tmp[8] * src[15];
        dst[10] = tmp[2] * src[12] + tmp[7] * src[13] + tmp[10] * src[15];
        dst[10] -= tmp[3] * src[12] + tmp[6] * src[13] + tmp[11] * src[15];
        dst[11] = tmp[5] * src[12] + tmp[8] * src[13] + tmp[11] * src[14];
        dst[11] -= tmp[4] * src[12] + tmp[9] * src[13] + tmp[10] * src[14];
        dst[12] = tmp[2] * src[10] + tmp[5] * src[11] + tmp[1] * src[9];
        dst[12] -= tmp[4] * src[11] + tmp[0] * src[9] + tmp[3] * src[10];
        dst[13] = tmp[8] * src[11] + tmp[0] * src[8] + tmp[7] * src[10];
        dst[13] -= tmp[6] * src[10] + tmp[9] * src[11] + tmp[1] * src[8];
        dst[14] = tmp[6] * src[9] + tmp[11] * src[11] + tmp[3] * src[8];
        dst[14] -= tmp[10] * src[11] + tmp[2] * src[8] + tmp[7] * src[9];
        dst[15] = tmp[10] * src[10] + tmp[4] * src[8] + tmp[9] * src[9];
        dst[15] -= tmp[8] * src[9] + tmp[11] * src[10] + tmp[5] * src[8];

        // Expands the determinant along row 0, reusing its four cofactors.
        const float det = src[0] * dst[0] + src[1] * dst[1] + src[2] * dst[2] + src[3] * dst[3];
        const float inv = 1.0f / det;
        // dst runs by row while m runs by column, so the plain copy performs the transposition
        // that the inverse needs. For a scale of 2 on x, y and z, det is 8 and dst[0] is 4, giving
        // m[0] = 0.5.
        for (int i = 0; i < 16; ++i)
            m[i] = dst[i] * inv;
    }
}
