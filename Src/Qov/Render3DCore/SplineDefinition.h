#pragma once
// What a spline file says: the kind of curve, its control points and the numbers that shape it. The file is a
// configuration tree with one node "spline" whose value names the kind:
//   spline(cardinal) { loop = false; tension = 0.5; points { p = 0.0, 0.0, 0.0; p = 10.0, 0.0, 2.0; } }
// Every child of "points", whatever its name, is one point of three numbers.
#include "Qov/KernelStandard/Containers/Array.h"
#include "Qov/KernelStandard/Math/Vector3.h"

#include <cstdint>
#include <string>

namespace Qov
{
    class ConfigNode;
    class ResourceDatabase;
    class Spline;

    enum SplineKind : int32_t
    {
        kSplineHermite = 0,
        kSplineCardinal = 1,
        kSplineTCB = 2,
        kSplineBezier = 3,
        kSplineBSpline = 4,
        kSplineOther = 5,  // any other name: built as a TCB curve
    };

    class SplineDefinition
    {
    public:
        SplineDefinition() = default;
        SplineDefinition(const SplineDefinition&) = delete;
        SplineDefinition& operator=(const SplineDefinition&) = delete;
        virtual ~SplineDefinition() = default;

        // Reads the file `name` of the database (a plain file path without one); false, after a log line
        // naming the file, when it cannot be read or does not parse.
        bool Load(ResourceDatabase* database, const char* name);
        // Reads the tree below the root's "spline" node, starting from the defaults each time; false without
        // "spline" or "points", with a "tension", "continuity" or "bias" that is not a finite number, or with a
        // point that is not three finite numbers (the points are then empty).
        bool Parse(const ConfigNode* root);
        // Why the last Load or Parse failed, as one phrase naming the key or point (empty after a success).
        const std::string& GetFault() const { return m_fault; }
        // A new curve owned by the caller; null when the points make no piece.
        virtual Spline* CreateSpline() const;

        bool loop = true;
        float tension = 0.0f;
        float continuity = 0.0f;
        float bias = 0.0f;
        Array<Vector3, 128> points;
        SplineKind kind = kSplineOther;

    private:
        std::string m_fault;
    };
}
