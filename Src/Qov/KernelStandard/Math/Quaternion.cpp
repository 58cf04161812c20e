#include "Qov/KernelStandard/Math/Quaternion.h"

#include <algorithm>

namespace Qov
{
    namespace
    {
        Quaternion Normalised(const Quaternion& q)
        {
            const float len = q.Length();
            return Quaternion(q.x / len, q.y / len, q.z / len, q.w / len);
        }

        Matrix3 FromColumns(const Vector3& cx, const Vector3& cy, const Vector3& cz)
        {
            Matrix3 m;
            m.SetRows(cx.x, cy.x, cz.x, cx.y, cy.y, cz.y, cx.z, cy.z, cz.z);
            return m;
        }

        Vector3 Normalised(const Vector3& v)
        {
            const float len = v.Length();
            return Vector3(v.x / len, v.y / len, v.z / len);
        }

        // The world axis least aligned with d: a hint that is never parallel to it.
        Vector3 LeastAlignedAxis(const Vector3& d)
        {
            const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
            if (ax <= ay && ax <= az)
                return Vector3(1, 0, 0);
            if (ay <= az)
                return Vector3(0, 1, 0);
            return Vector3(0, 0, 1);
        }

        constexpr float kParallelLimit = 0.0001f;

        // The axes are the direction d and two others; which slot d takes is given by 'slot' (0 = X, 1 = Y,
        // 2 = Z). The cross products follow the handedness of each slot so that X x Y = Z always.
        Quaternion FromDirection(const Vector3& direction, const Vector3& up, int slot, const Vector3& fixedA,
                                 const Vector3& fixedB)
        {
            const Vector3 d = Normalised(direction);
            auto frame = [&](const Vector3& hint, Vector3& a, Vector3& b) {
                Vector3 c = slot == 0 ? hint.Cross(d) : d.Cross(hint);
                const float len = c.Length();
                if (!(len > kParallelLimit))
                    return false;
                a = Vector3(c.x / len, c.y / len, c.z / len);
                b = slot == 0 ? d.Cross(a) : a.Cross(d);
                return true;
            };
            Vector3 a, b;
            if (!frame(up, a, b))
            {
                // The hint is parallel to the direction. The fixed pair of axes is kept when it completes d
                // into a proper rotation; otherwise another hint is taken, so the result is still a rotation
                // whose chosen axis points along d.
                const Vector3 completes = slot == 0 ? fixedA.Cross(fixedB) : slot == 1 ? fixedB.Cross(fixedA) : fixedB.Cross(fixedA);
                if (completes.Dot(d) > 0.9999f)
                {
                    a = fixedA;
                    b = fixedB;
                }
                else
                {
                    frame(LeastAlignedAxis(d), a, b);
                }
            }
            // slot 0: columns (d, a = Y, b = Z); slot 1: (a = X, d, b = Z); slot 2: (b = X, a = Y, d).
            switch (slot)
            {
            case 0: return Quaternion::FromMatrix3(FromColumns(d, a, b));
            case 1: return Quaternion::FromMatrix3(FromColumns(a, d, b));
            default: return Quaternion::FromMatrix3(FromColumns(b, a, d));
            }
        }
    }

    Quaternion Quaternion::FromAxisAngle(float angle, const Vector3& axis) noexcept
    {
        // The axis is made unit length first: scaling only the result would change the angle.
        const float s = std::sin(angle * 0.5f) / axis.Length();
        return Normalised(Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)));
    }

    Quaternion Quaternion::FromEuler(float x, float y, float z) noexcept
    {
        Matrix3 m = Matrix3::RotationZ(z);
        m.MultiplyInPlace(Matrix3::RotationY(y));
        m.MultiplyInPlace(Matrix3::RotationX(x));
        return FromMatrix3(m);
    }

    Quaternion Quaternion::FromMatrix3(const Matrix3& m) noexcept
    {
        Quaternion q;
        const float t = m.At(0, 0) + m.At(1, 1) + m.At(2, 2);
        if (t >= 0.0f)
        {
            const float s = std::sqrt(t + 1.0f);
            const float k = 0.5f / s;
            q.w = s * 0.5f;
            q.x = (m.At(2, 1) - m.At(1, 2)) * k;
            q.y = (m.At(0, 2) - m.At(2, 0)) * k;
            q.z = (m.At(1, 0) - m.At(0, 1)) * k;
        }
        else
        {
            int i = 0;
            if (m.At(1, 1) > m.At(0, 0))
                i = 1;
            if (m.At(2, 2) > m.At(i, i))
                i = 2;
            if (i == 0)
            {
                const float s = std::sqrt(m.At(0, 0) - m.At(1, 1) - m.At(2, 2) + 1.0f);
                const float k = 0.5f / s;
                q.x = s * 0.5f;
                q.y = (m.At(0, 1) + m.At(1, 0)) * k;
                q.z = (m.At(0, 2) + m.At(2, 0)) * k;
                q.w = (m.At(2, 1) - m.At(1, 2)) * k;
            }
            else if (i == 1)
            {
                const float s = std::sqrt(m.At(1, 1) - m.At(2, 2) - m.At(0, 0) + 1.0f);
                const float k = 0.5f / s;
                q.y = s * 0.5f;
                q.z = (m.At(1, 2) + m.At(2, 1)) * k;
                q.x = (m.At(1, 0) + m.At(0, 1)) * k;
                q.w = (m.At(0, 2) - m.At(2, 0)) * k;
            }
            else
            {
                const float s = std::sqrt(m.At(2, 2) - m.At(0, 0) - m.At(1, 1) + 1.0f);
                const float k = 0.5f / s;
                q.z = s * 0.5f;
                q.x = (m.At(2, 0) + m.At(0, 2)) * k;
                q.y = (m.At(2, 1) + m.At(1, 2)) * k;
                q.w = (m.At(1, 0) - m.At(0, 1)) * k;
            }
        }
        return Normalised(q);
    }

    void Quaternion::ToMatrix3(Matrix3& out) const noexcept
    {
        out.At(0, 0) = 1.0f - 2.0f * (y * y + z * z);
        out.At(1, 0) = 2.0f * x * y + 2.0f * z * w;
        out.At(2, 0) = 2.0f * x * z - 2.0f * y * w;
        out.At(0, 1) = 2.0f * x * y - 2.0f * z * w;
        out.At(1, 1) = 1.0f - 2.0f * (x * x + z * z);
        out.At(2, 1) = 2.0f * y * z + 2.0f * x * w;
        out.At(0, 2) = 2.0f * x * z + 2.0f * y * w;
        out.At(1, 2) = 2.0f * y * z - 2.0f * x * w;
        out.At(2, 2) = 1.0f - 2.0f * (x * x + y * y);
    }

    void Quaternion::ToMatrix(Matrix4& out, bool keep) const noexcept
    {
        Matrix3 r;
        ToMatrix3(r);
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c)
                out.At(row, c) = r.At(row, c);
        if (!keep)
        {
            out.m[3] = out.m[7] = out.m[11] = 0.0f;
            out.m[12] = out.m[13] = out.m[14] = 0.0f;
            out.m[15] = 1.0f;
        }
    }

    Vector3 Quaternion::Rotate(const Vector3& v) const noexcept
    {
        Matrix3 r;
        ToMatrix3(r);
        return Vector3(r.At(0, 0) * v.x + r.At(0, 1) * v.y + r.At(0, 2) * v.z,
                       r.At(1, 0) * v.x + r.At(1, 1) * v.y + r.At(1, 2) * v.z,
                       r.At(2, 0) * v.x + r.At(2, 1) * v.y + r.At(2, 2) * v.z);
    }

    Vector3 Quaternion::ToEuler() const noexcept
    {
        const Quaternion q = Normalised(*this);
        Matrix3 r;
        q.ToMatrix3(r);
        // Rounding can push a matrix term of a valid rotation just past +-1, where the inverse functions
        // would give NaN.
        const auto clampUnit = [](float v) { return std::clamp(v, -1.0f, 1.0f); };
        constexpr float kPole = 1.5707964f;
        Vector3 e;
        e.y = std::asin(clampUnit(-r.At(2, 0)));
        if (std::fabs(e.y - kPole) < 1e-12f)
        {
            // Looking straight along the pole only the difference of the X and Z turns counts; all of it
            // goes to Z. The sign comes from m(0,1), which an arc cosine of m(1,1) alone would lose.
            e.y = kPole;
            e.x = 0.0f;
            e.z = std::atan2(-r.At(0, 1), clampUnit(r.At(1, 1)));
        }
        else
        {
            e.x = std::atan2(r.At(2, 1), r.At(2, 2));
            e.z = std::atan2(r.At(1, 0), r.At(0, 0));
        }
        return e;
    }

    void Quaternion::Invert() noexcept
    {
        const float n = x * x + y * y + z * z + w * w;
        x = -x / n;
        y = -y / n;
        z = -z / n;
        w = w / n;
    }

    Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) noexcept
    {
        if (a.Equals(b))
            return a;
        Quaternion to = b;
        float d = a.Dot(b);
        if (d < 0.0f)
        {
            to.Set(-b.x, -b.y, -b.z, -b.w);
            d = -d;
        }
        float wa, wb;
        if (1.0f - d > 0.001f)
        {
            const float theta = std::acos(d);
            const float k = 1.0f / std::sin(theta);
            wa = k * std::sin((1.0f - t) * theta);
            wb = k * std::sin(t * theta);
        }
        else
        {
            wa = 1.0f - t;
            wb = t;
        }
        return Quaternion(wa * a.x + wb * to.x, wa * a.y + wb * to.y, wa * a.z + wb * to.z, wa * a.w + wb * to.w);
    }

    Quaternion Quaternion::FromDirectionX(const Vector3& direction, const Vector3& up) noexcept
    {
        return FromDirection(direction, up, 0, Vector3(0, 1, 0), Vector3(1, 0, 0));
    }

    Quaternion Quaternion::FromDirectionY(const Vector3& direction, const Vector3& up) noexcept
    {
        return FromDirection(direction, up, 1, Vector3(1, 0, 0), Vector3(0, 1, 0));
    }

    Quaternion Quaternion::FromDirectionZ(const Vector3& direction, const Vector3& up) noexcept
    {
        return FromDirection(direction, up, 2, Vector3(0, 1, 0), Vector3(1, 0, 0));
    }
}
