/*
 * Checks the quaternion, matrix and vector types against hand-worked values and against each
 * other. Matrices are written row by row through Rows but stored column by column, so tests that
 * index m directly also pin down the storage order. Rotations pass through axis and angle, Euler
 * angles, matrices and directions, and are compared either by components or, where the sign is
 * free, as the same rotation. The last tests cover four-component vectors and the approximate
 * hypotenuse.
 */
#include "Qov/KernelStandard/Math/FastHypot.h"
#include "Qov/KernelStandard/Math/Matrix3.h"
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/Vector4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Qov;

namespace
{
    constexpr float kPi = std::numbers::pi_v<float>;
    constexpr float kHalfPi = kPi / 2;
    constexpr float kTol = 1e-5f;

    void ExpectNear(const Vector3& got, const Vector3& want, float tol = kTol)
    {
        EXPECT_NEAR(got.x, want.x, tol);
        EXPECT_NEAR(got.y, want.y, tol);
        EXPECT_NEAR(got.z, want.z, tol);
    }

    void ExpectNear(const Quaternion& got, const Quaternion& want, float tol = kTol)
    {
        EXPECT_NEAR(got.x, want.x, tol);
        EXPECT_NEAR(got.y, want.y, tol);
        EXPECT_NEAR(got.z, want.z, tol);
        EXPECT_NEAR(got.w, want.w, tol);
    }

    // q and -q are the same rotation.
    void ExpectSameRotation(const Quaternion& got, const Quaternion& want, float tol = kTol)
    {
        // A negative dot product shows that the two have opposite signs, so got is negated before
        // its components are compared.
        if (got.Dot(want) < 0)
            ExpectNear(Quaternion(-got.x, -got.y, -got.z, -got.w), want, tol);
        else
            ExpectNear(got, want, tol);
    }

    // Lets a matrix be written as it looks on paper. SetRows gets only a pointer, so the list must
    // hold all 16 values; a shorter one would be read past its end.
    Matrix4 Rows(std::initializer_list<float> v)
    {
        Matrix4 m;
        m.SetRows(v.begin());
        return m;
    }
}

TEST(Quaternion, StoresWLastAndTurnsCounterClockwise)
{
    // Sine and cosine of 45 degrees, the half angle of a quarter turn, which is what a quaternion
    // stores.
    const float h = std::sqrt(0.5f);
    // 90 degrees about +Z; the axis length does not matter.
    const Quaternion q = Quaternion::FromAxisAngle(kHalfPi, Vector3(0, 0, 2));
    ExpectNear(q, Quaternion(0, 0, h, h));
    EXPECT_NEAR(reinterpret_cast<const float*>(&q)[3], h, kTol) << "w is the fourth float";
    ExpectNear(q.Rotate(Vector3(1, 0, 0)), Vector3(0, 1, 0));
    ExpectNear(q.Rotate(Vector3(0, 1, 0)), Vector3(-1, 0, 0));

    EXPECT_TRUE(Quaternion::FromEuler(0, 0, 0).Equals(Quaternion(0, 0, 0, 1)));
    // A quarter turn about X carries Y to Z, and in the next line one about Y carries Z to X.
    ExpectNear(Quaternion::FromEuler(kHalfPi, 0, 0).Rotate(Vector3(0, 1, 0)), Vector3(0, 0, 1));
    ExpectNear(Quaternion::FromEuler(0, kHalfPi, 0).Rotate(Vector3(0, 0, 1)), Vector3(1, 0, 0));
    // X is applied first, then Z: (1,0,0) stays under X, then Z carries it to (0,1,0).
    ExpectNear(Quaternion::FromEuler(kHalfPi, 0, kHalfPi).Rotate(Vector3(1, 0, 0)), Vector3(0, 1, 0));
    // The X turn takes (0,1,0) to (0,0,1), which the Z turn then leaves alone. With the order
    // reversed the result would be (-1,0,0).
    ExpectNear(Quaternion::FromEuler(kHalfPi, 0, kHalfPi).Rotate(Vector3(0, 1, 0)), Vector3(0, 0, 1));
}

TEST(Quaternion, ToMatrixIsColumnMajorAndHonoursKeep)
{
    const Quaternion q = Quaternion::FromAxisAngle(kHalfPi, Vector3(0, 0, 1));
    // The 9s mark the part that the rotation must overwrite. The bottom row 2, 3, 4, 8 and the
    // last column 5, 6, 7 are distinct, so a value that moved or was lost shows up.
    Matrix4 m = Rows({9, 9, 9, 5, 9, 9, 9, 6, 9, 9, 9, 7, 2, 3, 4, 8});
    q.ToMatrix(m, true);
    // Rotation about Z by 90 degrees: rows (0,-1,0), (1,0,0), (0,0,1); stored column by column.
    const float rot[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(m.m[4 * c + r], rot[3 * c + r], kTol) << r << "," << c;
    // Indexes 3, 7 and 11 are the bottom row and 12 to 14 the translation, because the columns are
    // stored one after another.
    const float kept[7] = {m.m[3], m.m[7], m.m[11], m.m[12], m.m[13], m.m[14], m.m[15]};
    const float wantKept[7] = {2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(kept[i], wantKept[i]);

    // Without keep, the same seven elements are set to those of the identity, so the old
    // translation is gone.
    q.ToMatrix(m, false);
    const float cleared[7] = {m.m[3], m.m[7], m.m[11], m.m[12], m.m[13], m.m[14], m.m[15]};
    const float wantCleared[7] = {0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(cleared[i], wantCleared[i]);
}

TEST(Quaternion, FromMatrix3CoversEveryBranch)
{
    const float h = std::sqrt(0.5f);
    struct Case
    {
        const char* name;
        float rows[9];
        Quaternion want;
    };
    // The identity and the quarter turn have a positive trace, 3 and 1. The half turns have trace
    // -1 and w = 0, so the result cannot be found by dividing by w and must start from the largest
    // diagonal entry.
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 1}},
        {"half turn about X", {1, 0, 0, 0, -1, 0, 0, 0, -1}, {1, 0, 0, 0}},
        {"half turn about Y", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 1, 0, 0}},
        {"half turn about Z", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 1, 0}},
        // equal leading diagonal entries: the X branch is taken
        {"half turn about X+Y", {0, 1, 0, 1, 0, 0, 0, 0, -1}, {h, h, 0, 0}},
        {"quarter turn about Z", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {0, 0, h, h}},
    };
    for (const Case& c : cases)
    {
        Matrix3 m;
        m.SetRows(c.rows[0], c.rows[1], c.rows[2], c.rows[3], c.rows[4], c.rows[5], c.rows[6], c.rows[7], c.rows[8]);
        SCOPED_TRACE(c.name);
        // A matrix does not tell q from -q, so the sign of the result is left open.
        ExpectSameRotation(Quaternion::FromMatrix3(m), c.want);
    }
    // A general rotation survives the trip through a matrix, in every branch of the trace test.
    for (float angle : {0.4f, 2.0f, 3.0f})
        for (Vector3 axis : {Vector3(1, 2, 3), Vector3(-3, 0.5f, 1), Vector3(0.2f, -1, 4)})
        {
            // The trace is 1 + 2 cos(angle), about 2.84, 0.17 and -0.98 for the three angles. The
            // last is negative, so there the longest axis component decides.
            const Quaternion q = Quaternion::FromAxisAngle(angle, axis);
            Matrix3 m;
            q.ToMatrix3(m);
            ExpectSameRotation(Quaternion::FromMatrix3(m), q);
        }
}

TEST(Quaternion, EulerRoundTripAndPole)
{
    const Vector3 e = Quaternion::FromEuler(0.3f, -0.2f, 1.1f).ToEuler();
    ExpectNear(e, Vector3(0.3f, -0.2f, 1.1f));

    // With Y at a quarter turn, the X and Z turns act about the same line and only their
    // combination can be recovered. ToEuler settles this by giving x as 0 and putting the whole
    // turn into z.
    const Vector3 pole = Quaternion::FromEuler(0, kHalfPi, 0).ToEuler();
    EXPECT_EQ(pole.x, 0.0f);
    // The tolerance is wider because near the pole a tiny rounding error in the sine makes a much
    // larger one in the angle.
    EXPECT_NEAR(pole.y, kHalfPi, 1e-3f);
    EXPECT_FALSE(std::isnan(pole.z));
    // At the pole the angles come back as another triple for the same rotation, whatever the sign of z.
    for (Vector3 angles : {Vector3(0, kHalfPi, 0.5f), Vector3(0, kHalfPi, -0.5f), Vector3(0.3f, kHalfPi, -0.4f),
                           Vector3(-1.0f, kHalfPi, 0.2f)})
    {
        const Quaternion q = Quaternion::FromEuler(angles.x, angles.y, angles.z);
        const Vector3 back = q.ToEuler();
        EXPECT_EQ(back.x, 0.0f);
        ExpectSameRotation(Quaternion::FromEuler(back.x, back.y, back.z), q, 1e-3f);
    }

    // Not normalised on the way in: a scaled quaternion gives the same angles.
    const Quaternion q = Quaternion::FromEuler(0.5f, 0.25f, -0.75f);
    // The length here is 3, so ToEuler has to take the scale out itself.
    ExpectNear(Quaternion(q.x * 3, q.y * 3, q.z * 3, q.w * 3).ToEuler(), Vector3(0.5f, 0.25f, -0.75f));
}

TEST(Quaternion, SlerpEndsMiddleAndNearlyEqual)
{
    const Quaternion a(0, 0, 0, 1);
    const Quaternion b = Quaternion::FromAxisAngle(kHalfPi, Vector3(0, 0, 1));
    ExpectNear(Quaternion::Slerp(a, b, 0), a);
    ExpectNear(Quaternion::Slerp(a, b, 1), b);
    // Halfway to a quarter turn is an eighth of a turn: (0, 0, sin(pi/8), cos(pi/8)).
    ExpectNear(Quaternion::Slerp(a, b, 0.5f), Quaternion(0, 0, 0.38268343f, 0.92387953f));

    // The short way round: with a negative dot product t = 1 gives -b.
    const Quaternion negB(-b.x, -b.y, -b.z, -b.w);
    // The dot product of a and negB is about -0.71, so the end point is negated and the path leads
    // to b.
    ExpectNear(Quaternion::Slerp(a, negB, 1), b);

    // Nearly equal: plain linear weights, not renormalised.
    const Quaternion c(0, 0, 0.01f, 0.99995f);
    // The dot product is 0.99995. Both weights are 0.5, so the result is a plain average, slightly
    // shorter than 1.
    const Quaternion mid = Quaternion::Slerp(a, c, 0.5f);
    EXPECT_FLOAT_EQ(mid.z, 0.5f * 0.01f);
    EXPECT_FLOAT_EQ(mid.w, 0.5f * 1.0f + 0.5f * 0.99995f);

    // The squared length is 0.95 and not 1, yet blending a value with itself has to return it
    // unchanged.
    const Quaternion same(0.1f, 0.2f, 0.3f, 0.9f);
    EXPECT_TRUE(Quaternion::Slerp(same, same, 0.7f).Equals(same));
}

TEST(Quaternion, InvertDividesByTheSquaredNorm)
{
    Quaternion q(1, 2, 3, 4);
    q.Invert();
    // The inverse negates x, y and z and divides by the squared norm, 1 + 4 + 9 + 16 = 30.
    // Dividing by the length instead would only be right for unit quaternions.
    ExpectNear(q, Quaternion(-1.0f / 30, -2.0f / 30, -3.0f / 30, 4.0f / 30));

    Quaternion r = Quaternion::FromAxisAngle(1.2f, Vector3(1, -1, 2));
    const Vector3 v(0.3f, -2, 5);
    const Vector3 turned = r.Rotate(v);
    r.Invert();
    // Turning forward and then back must return the start vector.
    ExpectNear(r.Rotate(turned), v, 1e-4f);
}

TEST(Quaternion, FromDirectionPointsTheChosenAxis)
{
    const float h = std::sqrt(0.5f);
    // Y along +X with Z up: X = d x up = (0,-1,0), Z = X x d = (0,0,1): a quarter turn clockwise about Z.
    ExpectSameRotation(Quaternion::FromDirectionY(Vector3(1, 0, 0), Vector3(0, 0, 1)), Quaternion(0, 0, -h, h));
    // X along +Y with Z up: Y = up x d = (-1,0,0): a quarter turn counter-clockwise about Z.
    ExpectSameRotation(Quaternion::FromDirectionX(Vector3(0, 2, 0), Vector3(0, 0, 1)), Quaternion(0, 0, h, h));
    // Z along +Z with a parallel hint keeps the fixed axes: the identity.
    ExpectSameRotation(Quaternion::FromDirectionZ(Vector3(0, 0, 5), Vector3(0, 0, 1)), Quaternion(0, 0, 0, 1));

    using Maker = Quaternion (*)(const Vector3&, const Vector3&);
    // Listed in the same order as axes, so one slot number selects both the function and the axis
    // it should turn towards dir.
    const Maker makers[3] = {Quaternion::FromDirectionX, Quaternion::FromDirectionY, Quaternion::FromDirectionZ};
    const Vector3 axes[3] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    const Vector3 dirs[] = {Vector3(1, 2, 3), Vector3(0, 0, 1), Vector3(0, 0, -1), Vector3(0, -1, 0), Vector3(1, 0, 0)};
    // Using dir itself as the up hint, along with the pairs that are parallel or opposite anyway,
    // gives a zero cross product. A result must still come out in those cases.
    for (int slot = 0; slot < 3; ++slot)
        for (const Vector3& dir : dirs)
            for (const Vector3& up : {Vector3(0, 0, 1), Vector3(0, 1, 0), dir})
            {
                SCOPED_TRACE(testing::Message() << "slot " << slot << " dir " << dir.x << "," << dir.y << ","
                                                << dir.z << " up " << up.x << "," << up.y << "," << up.z);
                const Quaternion q = makers[slot](dir, up);
                // This also fails on NaN, which normalising a zero vector could produce.
                EXPECT_NEAR(q.Length(), 1.0f, kTol);
                const float len = dir.Length();
                ExpectNear(q.Rotate(axes[slot]), Vector3(dir.x / len, dir.y / len, dir.z / len), 1e-4f);
            }
}

TEST(Matrix4, ColumnMajorTranslationAndProductOrder)
{
    const Matrix4 t = Rows({1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1});
    // The translation is the fourth column, so it takes up indexes 12 to 14.
    EXPECT_EQ(t.m[12], 5);
    EXPECT_EQ(t.m[13], 6);
    EXPECT_EQ(t.m[14], 7);
    EXPECT_EQ(t.At(0, 3), 5);

    // this = this x other: the product applies 'other' first. Rotate (1,0,0) to (0,1,0), then translate.
    Matrix4 m = t;
    m.MultiplyInPlace(Rows({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    Vector4 out;
    m.Transform(Vector4(1, 0, 0, 1), out);
    // The rotation gives (0,1,0), and adding (5,6,7) makes (5,7,7). Translating first would give a
    // different point.
    EXPECT_TRUE(out.Equals(Vector4(5, 7, 7, 1)));
    m.Transform(Vector4(1, 0, 0, 0), out);  // directions ignore the translation
    EXPECT_TRUE(out.Equals(Vector4(0, 1, 0, 0)));

    Matrix4 tr;
    t.Transposed(tr);
    // The translation has moved from the last column to the bottom row.
    EXPECT_EQ(tr.m[3], 5);
    EXPECT_EQ(tr.m[12], 0);
}

TEST(Matrix4, InvertMatchesRigidInverseAndGeneralProduct)
{
    Matrix4 m;
    // Must come before the translation is set, because with keep false ToMatrix clears those
    // elements.
    Quaternion::FromAxisAngle(0.7f, Vector3(1, 2, -1)).ToMatrix(m, false);
    m.m[12] = 3;
    m.m[13] = -4;
    m.m[14] = 10;
    // Rigid inverse: transpose the rotation, translation -R^T t.
    Matrix4 rigid;
    // Only the upper three rows of rigid are filled in. The comparison of all 16 elements relies
    // on a default Matrix4 having 0, 0, 0, 1 in its bottom row.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rigid.At(r, c) = m.At(c, r);
    // Each entry is a column of the rotation, which is a row of its transpose, times the
    // translation, negated.
    for (int r = 0; r < 3; ++r)
        rigid.At(r, 3) = -(m.At(0, r) * m.m[12] + m.At(1, r) * m.m[13] + m.At(2, r) * m.m[14]);
    Matrix4 inv = m;
    inv.Invert();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(inv.m[i], rigid.m[i], 1e-5f) << i;

    // A general matrix times its inverse is the identity.
    const Matrix4 g = Rows({2, -1, 0.5f, 3, 0.25f, 4, -2, 1, 1, 0, 3, -1, 0.5f, 2, 1, 5});
    // The bottom row is 0.5, 2, 1, 5, so an inverse that took it to be 0, 0, 0, 1 would fail here.
    Matrix4 gi = g;
    gi.Invert();
    Matrix4 p = g;
    p.MultiplyInPlace(gi);
    // The diagonal elements are at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(p.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << i;
}

TEST(Matrix3, RotateIsTheStandardRotationAndRightMultiplies)
{
    Matrix3 m;
    // Rotate multiplies onto what the matrix already holds, so this relies on a default Matrix3
    // being the identity.
    m.Rotate(0, 0, kHalfPi);
    EXPECT_NEAR(m.At(0, 1), -1, kTol);
    EXPECT_NEAR(m.At(1, 0), 1, kTol);
    EXPECT_NEAR(m.m[1], 1, kTol) << "element (1,0) is stored at index 1";

    Matrix3 x;
    x.Rotate(kHalfPi, 0, 0);
    EXPECT_NEAR(x.At(2, 1), 1, kTol);
    EXPECT_NEAR(x.At(1, 2), -1, kTol);

    // m x Rx: Rx acts first. (0,1,0) -> (0,0,1) under Rx, then Rz leaves it.
    m.MultiplyInPlace(x);
    const Vector3 v(0, 1, 0);
    // The product of matrix and column vector, written out through At so that it does not depend
    // on the storage order.
    const Vector3 r(m.At(0, 0) * v.x + m.At(0, 1) * v.y + m.At(0, 2) * v.z,
                    m.At(1, 0) * v.x + m.At(1, 1) * v.y + m.At(1, 2) * v.z,
                    m.At(2, 0) * v.x + m.At(2, 1) * v.y + m.At(2, 2) * v.z);
    ExpectNear(r, Vector3(0, 0, 1));
}

TEST(Vector4, BitEqualsSeesSignedZeroAndHomogenize)
{
    // The two zeros compare equal as floats but differ in the sign bit, which BitEquals sees and
    // Equals does not.
    const Vector4 plus(0.0f, 1, 2, 3);
    const Vector4 minus(-0.0f, 1, 2, 3);
    EXPECT_TRUE(plus.Equals(minus));
    EXPECT_FALSE(plus.BitEquals(minus));
    EXPECT_TRUE(plus.BitEquals(Vector4(0.0f, 1, 2, 3)));

    Vector4 h(2, 4, 6, 2);
    // Divides all four components by w, here 2, which leaves w at 1.
    h.Homogenize();
    EXPECT_TRUE(h.Equals(Vector4(1, 2, 3, 1)));
    Vector4 p;
    // A point gets w = 1, so a matrix translation applies to it.
    p.FromPoint(Vector3(7, 8, 9));
    EXPECT_TRUE(p.Equals(Vector4(7, 8, 9, 1)));
    // The length includes w: 1 + 4 + 4 + 16 = 25.
    EXPECT_FLOAT_EQ(Vector4(1, 2, 2, 4).Length(), 5.0f);
}

TEST(FastHypot, ExactOnAxesAndCloseElsewhere)
{
    EXPECT_EQ(FastHypot(0, 0), 0.0f);
    EXPECT_EQ(FastHypot(0, 5), 5.0f);
    EXPECT_EQ(FastHypot(-5, 0), 5.0f);
    // The result is an approximation, allowed to be 3 percent off, from 4.85 to 5.15.
    EXPECT_NEAR(FastHypot(3, 4), 5.0f, 5.0f * 0.03f);
    // Signs must not matter at all, so this comparison is exact.
    EXPECT_EQ(FastHypot(-3, -4), FastHypot(3, 4));
    // Walks a quarter circle of radius 10 in steps of one degree, so the true answer is 10
    // throughout and an error of 0.5 is allowed. Going past 45 degrees also swaps which argument
    // is the larger.
    for (int i = 0; i <= 90; ++i)
    {
        const float a = std::cos(float(i) * kPi / 180) * 10;
        const float b = std::sin(float(i) * kPi / 180) * 10;
        EXPECT_NEAR(FastHypot(a, b), 10.0f, 10.0f * 0.05f) << "angle " << i;
    }
}
