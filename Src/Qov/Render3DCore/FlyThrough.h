#pragma once
// A scripted camera flight. It holds one or more paths, each a pair of curves of as many pieces: where the
// camera is and what it looks at. Each update moves the camera speed × time along the position curve's arc
// length and samples the look-at curve at the same parameter; paths play one after another, and after the last
// the flight wraps to the first (loop) or stops and holds its final pose.
//
// A fly-through file is a configuration tree:
//   FlyThrough { Loop = true; Path { Speed = 8.0; Spline = "a.spline.txt"; LookAtSpline = "b.spline.txt"; } }
// Spline names are relative to the fly-through file's folder and never leave it for the rest of the data.
#include "Qov/KernelStandard/Containers/Array.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/Render3DCore/Spline.h"
#include "Qov/Render3DCore/SplineDefinition.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Qov
{
    class ConfigNode;
    class ResourceDatabase;

    class FlyThroughPath
    {
    public:
        float speed = 1.0f;  // units of the position curve's arc length per second
        SplineDefinition positionDefinition;
        SplineDefinition lookAtDefinition;
        std::unique_ptr<Spline> position;  // null until the flight starts
        std::unique_ptr<Spline> lookAt;
    };

    class FlyThrough
    {
    public:
        // Chords per piece when the flight measures its curves.
        static constexpr int kChords = 20;

        FlyThrough() = default;
        FlyThrough(const FlyThrough&) = delete;
        FlyThrough& operator=(const FlyThrough&) = delete;
        virtual ~FlyThrough();

        // Reads the file `fileName` of the database (a plain file path without one) and starts the flight;
        // false, after a log line naming the file, when it cannot be read, does not parse or does not start.
        bool Load(ResourceDatabase* database, const char* fileName);
        // Replaces the paths with those of the root's "FlyThrough" node and starts the flight. A failing path
        // ends the parse; the paths before it stay.
        bool Parse(ResourceDatabase* database, const ConfigNode* root);
        // Builds every path's curves, works out the final pose and rewinds. False, with the flight stopped,
        // when a path lacks a curve or its two curves differ in their number of pieces.
        bool Start();
        // Back to the start of the first path (nothing without paths or before a successful start).
        void Reset();
        // Moves the flight on by dt seconds. True while it runs; false once a flight without loop has passed
        // the end of its last path, or when it never started, with the final pose.
        bool Update(float dt, Vector3& position, Quaternion& orientation);

        // The orientation looking along `direction` with +Z up: its Y axis along the direction (+Y for a
        // zero direction), its Z axis as near to +Z as that allows.
        static Quaternion LookAlong(const Vector3& direction);

        const PooledString& GetFileName() const { return fileName; }
        // Why the last Load, Parse or Start failed, as one phrase naming the path and key (empty after a success).
        const std::string& GetFault() const { return fault; }
        bool IsLooping() const { return loop; }
        uint32_t GetPathCount() const { return paths.Count(); }
        const FlyThroughPath* GetPath(uint32_t i) const { return i < paths.Count() ? paths[i] : nullptr; }
        int32_t GetPathIndex() const { return pathIndex; }
        bool IsRunning() const { return !positionCursor.IsEnd() && !lookAtCursor.IsEnd(); }
        const Vector3& GetFinalPosition() const { return finalPosition; }
        const Quaternion& GetFinalOrientation() const { return finalOrientation; }

    private:
        using Cursor = Spline::SegmentList::ConstIterator;

        void DeletePaths();
        void ClearCursors();
        void FinalPose(Vector3& position, Quaternion& orientation) const;

        // Logs the fault (after the file's name) and keeps it for GetFault; false, for the caller to answer.
        bool Refuse(const std::string& why);

        PooledString fileName;
        std::string fault;
        int32_t pathIndex = 0;
        Array<FlyThroughPath*, 10> paths;
        Cursor positionCursor;
        Cursor lookAtCursor;
        bool loop = true;
        bool started = false;
        float distance = 0.0f;  // into the current piece, in the current path's units
        float speed = 0.0f;
        float segmentLength = 10.0f;
        uint32_t lapSegments = 0;  // pieces of every path together: one lap of a looping flight
        Vector3 finalPosition;
        Quaternion finalOrientation;
    };
}
