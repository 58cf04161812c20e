/*
 * Loads a scripted flight from a configuration tree and plays it by walking two curves in step.
 * Load hands the parsed tree to Parse, which fills the paths and calls Start; Start builds the
 * curves, stores the final pose and rewinds through Reset. Update then advances a distance within
 * the current piece and moves both cursors on when the piece is used up. The cursors point into
 * curves owned by the paths, so they are cleared before those curves are replaced or deleted.
 * Ended cursors are also what marks a flight as stopped.
 */
#include "Qov/Render3DCore/FlyThrough.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cmath>
#include <cstring>
#include <string>

namespace Qov
{
    namespace
    {
        LogSource* FlyThroughLog()
        {
            LogSource* source = Log::GetSource("FlyThrough");
            source->SetLevel(kLogWarn);
            return source;
        }

        // An empty node counts as missing, so callers need only one null test.
        const ConfigNode* FlyThroughChild(const ConfigNode* node, const char* name)
        {
            const ConfigNode* child = node->FindChild(PooledString(name).Handle());
            return child && !child->IsEmpty() ? child : nullptr;
        }

        // The fly-through's folder with the spline name appended. False for a name that would leave the data:
        // a drive or substitution prefix, a rooted name, or ".." climbing above the database's root.
        bool FlyThroughSplinePath(const char* flyThroughName, const char* value, PathBuffer& out)
        {
            if (!value || !*value || IsPathSeparator(value[0]) || std::strchr(value, ':'))
                return false;
            if (!out.Assign(flyThroughName))
                return false;
            // Leaves the folder: "Levels/fly.txt" with the value "a.spline.txt" becomes
            // "Levels/a.spline.txt".
            PathStripFileName(out, true);
            // The check runs on the joined path because ".." is allowed while it stays below the
            // root: "a/b/fly.txt" with "../c.txt" gives "a/c.txt".
            return PathAppend(out, value) && PathStaysInside(PathSkipPrefix(out));
        }
    }

    FlyThrough::~FlyThrough() { DeletePaths(); }

    // The array holds plain pointers, so the paths are deleted before it is emptied. Callers that
    // go on using the object must clear the cursors first.
    void FlyThrough::DeletePaths()
    {
        for (FlyThroughPath* path : paths)
            delete path;
        paths.ClearDestroying();
    }

    void FlyThrough::ClearCursors()
    {
        // A default cursor is at its end, which makes IsRunning false.
        positionCursor = Cursor();
        lookAtCursor = Cursor();
    }

    void FlyThrough::FinalPose(Vector3& position, Quaternion& orientation) const
    {
        position = finalPosition;
        orientation = finalOrientation;
    }

    Quaternion FlyThrough::LookAlong(const Vector3& direction)
    {
        // A direction whose square length underflows has no usable heading either.
        const Vector3 d = direction.LengthSquared() > 0.0f ? direction : Vector3(0.0f, 1.0f, 0.0f);
        return Quaternion::FromDirectionY(d, Vector3(0.0f, 0.0f, 1.0f));
    }

    bool FlyThrough::Refuse(const std::string& why)
    {
        fault = why;
        Log::Print(FlyThroughLog(), "\"%s\": %s\n", fileName.Text(), why.c_str());
        return false;
    }

    bool FlyThrough::Load(ResourceDatabase* database, const char* name)
    {
        fault.clear();
        // Keeps the name as given, not the resolved path, because Parse derives the spline names
        // from it and passes them to the same database.
        fileName = PooledString(name);
        const PooledString path = database ? database->ResolvePath(fileName) : fileName;
        if (path.IsNull() || path.IsEmpty())
            return Refuse("the file name is too long");
        ConfigParser parser;
        const int read = parser.Load(path.Text());
        // A failure up to this point leaves the previous paths and cursors untouched, so an
        // earlier flight goes on, though under the new file name.
        if (read != ConfigParser::kLoaded)
        {
            const char* why = parser.GetErrorText();
            return Refuse(*why ? why : read == ConfigParser::kUnreadable ? "no such file, or it cannot be read"
                                                                         : "cannot be read");
        }
        return Parse(database, parser.GetRoot());
    }

    bool FlyThrough::Parse(ResourceDatabase* database, const ConfigNode* root)
    {
        fault.clear();
        // Must come before DeletePaths, which destroys the curves the cursors point into.
        ClearCursors();
        started = false;
        DeletePaths();
        const ConfigNode* node = root ? FlyThroughChild(root, "FlyThrough") : nullptr;
        if (!node)
            return Refuse("no \"FlyThrough\" node");
        // Set again on every parse so that a file without "Loop" does not inherit the previous
        // file's choice.
        loop = true;
        if (const ConfigNode* n = FlyThroughChild(node, "Loop"))
            n->GetBool(loop);
        const PooledString pathKey("Path");
        const int count = node->CountChildren(pathKey.Handle());
        if (count == 0)
            return Refuse("no \"Path\"");
        for (int i = 0; i < count; ++i)
        {
            const ConfigNode* entry = node->FindNthChild(pathKey.Handle(), i);
            auto* path = new FlyThroughPath;
            // Appended before it is filled, so the array owns it whichever return is taken below.
            // After a refusal the half-filled path stays listed, while started remains false and
            // keeps Reset from touching it.
            paths.Append(path);
            if (const ConfigNode* n = FlyThroughChild(entry, "Speed"))
                n->GetFloat(path->speed);
            const std::string where = "path " + std::to_string(i + 1);
            // An infinite or NaN speed would spread into the distance in Update and leave no
            // usable position.
            if (!std::isfinite(path->speed))
                return Refuse(where + ": \"Speed\" is not a finite number");
            for (const char* key : {"Spline", "LookAtSpline"})
            {
                const ConfigNode* n = FlyThroughChild(entry, key);
                if (!n)
                    return Refuse(where + ": no \"" + key + "\"");
                const PooledString value = n->ToString();
                PathBuffer file;
                if (!FlyThroughSplinePath(fileName.Text(), value.IsNull() ? "" : value.Text(), file))
                    return Refuse(where + ": \"" + key + "\" names a spline outside the data: \"" +
                                  (value.IsNull() ? "" : value.Text()) + "\"");
                SplineDefinition& definition =
                    std::strcmp(key, "Spline") == 0 ? path->positionDefinition : path->lookAtDefinition;
                if (!definition.Load(database, file))
                    return Refuse(where + ": \"" + key + "\" \"" + (value.IsNull() ? "" : value.Text()) +
                                  "\": " + definition.GetFault());
            }
        }
        return Start();
    }

    // The definitions stay in the paths, so a flight can be started again and gets freshly built
    // curves.
    bool FlyThrough::Start()
    {
        fault.clear();
        ClearCursors();
        started = false;
        speed = 0.0f;
        distance = 0.0f;
        segmentLength = 0.0f;
        lapSegments = 0;
        for (uint32_t i = 0; i < paths.Count(); ++i)
        {
            FlyThroughPath& path = *paths[i];
            path.position.reset(path.positionDefinition.CreateSpline());
            path.lookAt.reset(path.lookAtDefinition.CreateSpline());
            // Update moves both cursors together, so piece n of one curve needs a piece n in the
            // other. Curves of 3 and 2 pieces are refused.
            const char* problem = !path.position || !path.lookAt ? "a curve without points"
                                  : path.position->SegmentCount() != path.lookAt->SegmentCount()
                                      ? "position and look-at curves of different numbers of pieces"
                                      : nullptr;
            if (problem)
            {
                path.position.reset();
                path.lookAt.reset();
                return Refuse("path " + std::to_string(i + 1) + " has " + problem);
            }
            lapSegments += path.position->SegmentCount();
        }
        if (paths.Count() > 0)
        {
            const FlyThroughPath& last = *paths[paths.Count() - 1];
            // The final pose is the end, parameter 1, of the last piece of the last path. It is
            // worked out now so that Update can answer it without valid cursors.
            finalPosition = (*last.position->Segments().Last())->Evaluate(1.0f);
            const Vector3 look = (*last.lookAt->Segments().Last())->Evaluate(1.0f);
            finalOrientation = LookAlong(look - finalPosition);
        }
        else
        {
            // A start without paths succeeds, but Reset then does nothing, so Update answers false
            // with this fixed pose.
            finalPosition = Vector3();
            finalOrientation = Quaternion::FromDirectionZ(Vector3(0.0f, -1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f));
        }
        // Has to be set before Reset, which returns at once without it.
        started = true;
        Reset();
        return true;
    }

    // Also revives a flight that has run to its end, since the curves are still there.
    void FlyThrough::Reset()
    {
        if (paths.Count() == 0 || !started)
            return;
        const FlyThroughPath& first = *paths[0];
        pathIndex = 0;
        positionCursor = first.position->Segments().Begin();
        lookAtCursor = first.lookAt->Segments().Begin();
        distance = 0.0f;
        speed = first.speed;
        segmentLength = positionCursor.IsEnd() ? 0.0f : (*positionCursor)->Length(0.0f, 1.0f, kChords);
    }

    bool FlyThrough::Update(float dt, Vector3& position, Quaternion& orientation)
    {
        if (!IsRunning())
        {
            FinalPose(position, orientation);
            return false;
        }
        distance += dt * speed;
        // The catch-up walks the pieces until the distance falls inside one. A looping flight may be asked to
        // cross whole laps at once: after one lap, the laps left are folded away by the lap's length; a lap
        // without length (curves of single points) or one that did not end the walk stops it where it stands.
        uint32_t steps = 0;
        float lapLength = 0.0f;
        bool folded = false;
        // A distance equal to the length stays in the piece. With pieces of 4 and 6, a distance of
        // 8 leaves 4 in the second piece and the walk stops.
        while (distance > segmentLength)
        {
            distance -= segmentLength;
            lapLength += segmentLength;
            positionCursor.Next();
            lookAtCursor.Next();
            if (positionCursor.IsEnd() || lookAtCursor.IsEnd())
            {
                const bool lastPath = pathIndex + 1 >= int32_t(paths.Count());
                if (lastPath && !loop)
                {
                    // Ended cursors make later calls take the early return above, until Reset or
                    // Start.
                    ClearCursors();
                    FinalPose(position, orientation);
                    return false;
                }
                pathIndex = lastPath ? 0 : pathIndex + 1;
                const FlyThroughPath& next = *paths[uint32_t(pathIndex)];
                if (speed != 0.0f)
                {
                    // The rest is converted through time, because paths differ in speed: 2 units
                    // left at speed 8 are 0.25 seconds, or 1 unit at speed 4. The lap length is
                    // converted too, so that both stay in the same units for the fmod below. A
                    // next speed of 0 gives distance 0 and holds the flight at that path's start.
                    distance = distance / speed * next.speed;
                    lapLength = lapLength / speed * next.speed;
                }
                else
                {
                    distance = 0.0f;
                }
                positionCursor = next.position->Segments().Begin();
                lookAtCursor = next.lookAt->Segments().Begin();
                speed = next.speed;
            }
            segmentLength = (*positionCursor)->Length(0.0f, 1.0f, kChords);
            // After this many steps the walk is back on the piece it began with, and lapLength
            // covers one whole lap. Pieces of 4 and 6 with distance 47 leave 37 after a lap; fmod
            // by 10 gives 7, and one more step leaves 3 in the second piece. A flight without loop
            // returns before it gets here.
            if (++steps == lapSegments)
            {
                steps = 0;
                // Written as a negated comparison so that a NaN length stops the walk too.
                // Together with the folded flag this limits one update to two laps of steps.
                if (folded || !(lapLength > 0.0f))
                {
                    distance = segmentLength;
                    break;
                }
                distance = std::fmod(distance, lapLength);
                lapLength = 0.0f;
                folded = true;
            }
        }
        const SplineSegment& here = **positionCursor;
        // The parameter comes from the position curve alone and is reused for the look-at curve,
        // whose own length therefore has no effect on the timing.
        const float t = here.ParameterAtDistance(distance, 0.0f, 1.0f, kChords);
        position = here.Evaluate(t);
        const Vector3 look = (*lookAtCursor)->Evaluate(t);
        orientation = LookAlong(look - position);
        return true;
    }
}
