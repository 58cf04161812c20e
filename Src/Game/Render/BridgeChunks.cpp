/*
 * Works out how a bending bridge piece turns at its two ends and writes that bend into the
 * registers of its slot. Four points give the piece and its two neighbours, and the piece takes a
 * quarter of the angle at each joint. WritePieceConstants writes the common constants first, then
 * recomputes both matrices from the current points, so moved points take effect at the next draw
 * without a separate update.
 */
#include "Game/Render/BridgeChunks.h"

#include "Qov/RenderSystem/Programs/VertexProgram.h"

#include <cmath>

namespace Trellan {

namespace {

// Rotation matrix of a unit quaternion (x, y, z, w).
Qov::Matrix4 RotationOf(float x, float y, float z, float w)
{
    Qov::Matrix4 m;
    m.At(0, 0) = 1.0f - 2.0f * (y * y + z * z);
    m.At(0, 1) = 2.0f * (x * y - z * w);
    m.At(0, 2) = 2.0f * (x * z + y * w);
    m.At(1, 0) = 2.0f * (x * y + z * w);
    m.At(1, 1) = 1.0f - 2.0f * (x * x + z * z);
    m.At(1, 2) = 2.0f * (y * z - x * w);
    m.At(2, 0) = 2.0f * (x * z - y * w);
    m.At(2, 1) = 2.0f * (y * z + x * w);
    m.At(2, 2) = 1.0f - 2.0f * (x * x + y * y);
    return m;
}

// A quarter of the angle between a and b about a x b, the sign chosen by negate; false where the two run (anti)
// parallel within the tolerance or either is zero.
bool QuarterTurn(const Qov::Vector3& a, const Qov::Vector3& b, bool negate, Qov::Matrix4& out)
{
    const float lengths = a.Length() * b.Length();
    if (lengths <= 0.0f)
        return false;
    const float c = a.Dot(b) / lengths;
    // Written as a negated comparison so that a NaN is refused as well as a nearly straight joint.
    if (!(std::fabs(c) < 0.999999f))
        return false;
    Qov::Vector3 axis = a.Cross(b);
    const float axisLength = axis.Length();
    if (axisLength <= 0.0f)
        return false;
    axis *= 1.0f / axisLength;
    float angle = std::acos(c);
    if (negate)
        angle = -angle;
    // A quaternion takes half the turning angle, so a quarter turn needs an eighth: a joint of 40
    // degrees turns by 10, from the sine and cosine of 5.
    const float s = std::sin(angle / 8.0f), w = std::cos(angle / 8.0f);
    float x = axis.x * s, y = axis.y * s, z = axis.z * s, ww = w;
    const float norm = std::sqrt(x * x + y * y + z * z + ww * ww);
    x /= norm;
    y /= norm;
    z /= norm;
    ww /= norm;
    out = RotationOf(x, y, z, ww);
    return true;
}

} // namespace

void ComputeBendMatrices(const Qov::Vector3& p0, const Qov::Vector3& p1, const Qov::Vector3& p2,
                         const Qov::Vector3& p3, Qov::Matrix4& model0, Qov::Matrix4& model1)
{
    model0.SetIdentity();
    model1.SetIdentity();
    if (!(p0 == p1) && !(p1 == p2)) {
        const Qov::Vector3 a = p1 - p0, b = p2 - p1;
        QuarterTurn(a, b, b.x > 0.0f || (b.x == 0.0f && b.z < 0.0f), model0);
    }
    if (!(p2 == p3) && !(p1 == p2)) {
        const Qov::Vector3 a = p2 - p3, b = p1 - p2;
        Qov::Matrix4 r;
        // Here b runs backwards along the piece, so the mirrored test picks the same sign case as
        // the start end does.
        if (QuarterTurn(a, b, b.x < 0.0f || (b.x == 0.0f && b.z > 0.0f), r)) {
            // The far end turns about (L, 0, 0), which stays in place.
            const float length = b.Length();
            // The offset is c - R * c for c = (L, 0, 0). With L = 2 and 30 degrees about z it is
            // (0.268, -1, 0), which brings the turned point (1.732, 1, 0) back to (2, 0, 0).
            r.At(0, 3) = length * (1.0f - r.At(0, 0));
            r.At(1, 3) = -length * r.At(1, 0);
            r.At(2, 3) = -length * r.At(2, 0);
            model1 = r;
        }
    }
}

void BridgeFlexBase::UpdateBendMatrices() { ComputeBendMatrices(p0, p1, p2, p3, model0, model1); }

void BridgeFlexBase::WritePieceConstants(int32_t slot, Qov::VertexProgram& program, const PieceConstantFrame& frame,
                                         const Qov::Matrix4& pieceMatrix)
{
    BatchChunk::WritePieceConstants(slot, program, frame, pieceMatrix);
    UpdateBendMatrices();
    const BridgeRegisterMap& map = BridgeRegisterMap::Current();
    float rows[16];
    if (map.model0 >= 0) {
        MatrixRows(model0, rows);
        // Only the first three rows are sent, so a slot takes three registers here, not four.
        program.SetConstantRegisters(map.model0 + 3 * slot, rows, 3);
    }
    if (map.model1 >= 0) {
        MatrixRows(model1, rows);
        program.SetConstantRegisters(map.model1 + 3 * slot, rows, 3);
    }
    if (map.scale >= 0) {
        const float v[4] = {scale, 1.0f, 1.0f, 1.0f};
        program.SetConstantRegister(map.scale + slot, v);
    }
}

} // namespace Trellan
