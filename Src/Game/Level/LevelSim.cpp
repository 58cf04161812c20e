// What the level hands the solver: the design, the test set-up, the landscape and the mirror notifications.
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Level/LevelMirrors.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Trellan {

using Qov::ConfigNode;

namespace {

// One block of 512 × 512 four-byte floats is 1,048,576 bytes, or 262,144 heights; dividing by 4
// below turns the byte count back into the array length.
constexpr int kLandscapeBytes = 512 * 512 * 4;

// An earthquake's useful values: above strength 7 the shaking's divisor turns negative (and soon overflows); a
// phase longer than an hour is no test, and its milliseconds must fit the solver's counter.
constexpr int kLevelQuakeStrongest = 7;
constexpr float kLevelQuakeLongest = 3600.0f;

// Takes both numbers as double so that one format serves the whole-number strength and the float
// duration. The log source is looked up on the first call and reused by later ones.
void LogLevelClamp(const char* what, double read, double used)
{
    static Qov::LogSource* const source = Qov::Log::GetSource("Level");
    source->SetLevel(Qov::kLogWarn);
    Qov::Log::Print(source, "Level: earthquake %s %g is out of range; %g is used", what, read, used);
}

// Brings both values into range in place and logs each one it had to change. Strength 9 becomes 7
// and -2 becomes 0; a duration of 5000 becomes 3600, while 12.5 passes unchanged and unlogged.
void ClampQuake(SimPhaseModifier& m)
{
    const int strength = m.strength < 0 ? 0 : m.strength > kLevelQuakeStrongest ? kLevelQuakeStrongest : m.strength;
    if (strength != m.strength)
        LogLevelClamp("Strength", m.strength, strength);
    m.strength = strength;
    // Written so that NaN lands on 0.
    const float duration = m.duration > kLevelQuakeLongest ? kLevelQuakeLongest : m.duration >= 0.0f ? m.duration : 0.0f;
    // A NaN duration has become 0 by now and compares unequal to itself or anything else, so it is
    // logged like other replaced values.
    if (!(duration == m.duration))
        LogLevelClamp("Duration", m.duration, duration);
    m.duration = duration;
}

// Accepts a lone number as a list of one, so a level may write either 3 or an array. A value of
// another kind gives an empty list, with no warning from here.
std::vector<int> ReadIntList(const ConfigNode& v)
{
    std::vector<int> out;
    if (v.GetKind() == Qov::ConfigValueKind::Int)
        out.push_back(v.ToInt());
    else if (v.GetKind() == Qov::ConfigValueKind::IntArray)
        out.assign(v.GetIntData(), v.GetIntData() + v.GetArrayCount());
    return out;
}

} // namespace

// Rebuilds the design from the level's points and its committed links; pendingLinks are not handed
// over. Each point entry carries the TrxPoint pointer itself, so the design refers to the level's
// objects and must not be used after they are gone.
void Level::FillSimDesign(SimDesign& design) const
{
    design.points.clear();
    design.links.clear();
    for (const TrxObject* object : points)
    {
        // The static_cast does no check: it relies on the points list holding nothing but TrxPoint
        // objects. Links are tested with dynamic_cast instead, and an object that is not a
        // TrxLinkBase is left out.
        const auto* point = static_cast<const TrxPoint*>(object);
        design.points.push_back({point->GetKind(), point->GetPosition(), point});
    }
    for (const TrxObject* object : links)
    {
        const auto* link = dynamic_cast<const TrxLinkBase*>(object);
        if (!link)
            continue;
        // Every kind other than cross and deck goes to the solver as a normal link.
        SimDesignLinkKind kind = link->GetKind() == TrxLinkBase::kCross  ? SimDesignLinkKind::Cross
                                 : link->GetKind() == TrxLinkBase::kDeck ? SimDesignLinkKind::Deck
                                                                         : SimDesignLinkKind::Normal;
        design.links.push_back({link->GetSimType(), kind, link->GetPointA(), link->GetPointB()});
    }
    // Packs the 16-byte id into four words, lowest part first. With data2 0x1234 and data3 0x5678
    // the second word is 0x56781234; data4 starting 1, 2, 3, 4 gives 0x04030201. Shifting the
    // bytes of data4 makes the result independent of the machine's byte order.
    design.uid[0] = UId.data1;
    design.uid[1] = uint32_t(UId.data2) | uint32_t(UId.data3) << 16;
    design.uid[2] = uint32_t(UId.data4[0]) | uint32_t(UId.data4[1]) << 8 | uint32_t(UId.data4[2]) << 16 |
                    uint32_t(UId.data4[3]) << 24;
    design.uid[3] = uint32_t(UId.data4[4]) | uint32_t(UId.data4[5]) << 8 | uint32_t(UId.data4[6]) << 16 |
                    uint32_t(UId.data4[7]) << 24;
}

// Translates the level's config nodes into the solver's set-up, keeping phase modifiers, objects
// and waypoints in file order. It repairs earthquake values but does not report other bad input;
// CheckTestSetup does that from the same nodes.
void Level::FillSimSetup(SimLevelSetup& setup) const
{
    // Starting from a fresh set-up keeps lists from an earlier fill out of this one, since the
    // loops below append.
    setup = SimLevelSetup{};
    setup.waterLevel = WaterLevel;
    setup.wind = Wind;
    setup.water = Water;
    setup.phaseTypes = ReadIntList(phasesNode);
    const Qov::PooledString phaseKey("Phase"), objectKey("Object"), waypointKey("Waypoint");
    for (const ConfigNode* child : phaseModifierNode.Children())
    {
        if (child->GetName() != phaseKey.Handle())
            continue;
        SimPhaseModifier m;
        // A "Phase" node with no value of its own applies to index 0.
        m.index = child->GetKind() == Qov::ConfigValueKind::None ? 0 : child->ToInt();
        Qov::PooledString type;
        ReadString(*child, "Type", type);
        m.earthquake = !std::strcmp(type.Text(), "EarthQuake");
        ReadInt(*child, "Strength", m.strength);
        ReadFloat(*child, "Duration", m.duration);
        // The limits are for earthquakes alone, so this must come after the type is known;
        // modifiers of another type keep their numbers as read.
        if (m.earthquake)
            ClampQuake(m);
        setup.phaseModifiers.push_back(m);
    }
    for (const ConfigNode* child : objectsNode.Children())
    {
        if (child->GetName() != objectKey.Handle())
            continue;
        SimSpawnInput s;
        ReadInt(*child, "Type", s.type);
        if (const ConfigNode* cars = FindKey(*child, "CarTypes"))
            s.carTypes = ReadIntList(*cars);
        if (const ConfigNode* phases = FindKey(*child, "Phase"))
            s.phases = ReadIntList(*phases);
        ReadBool(*child, "Camera", s.camera);
        ReadVector(*child, "Position", s.position);
        // Orientation rows are scene vectors like "Position"; the solver takes them in its own axes.
        if (const ConfigNode* o = FindKey(*child, "Orientation"))
        {
            float f[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            // Unless all nine numbers are read, the orientation stays as SimSpawnInput initialises
            // it; a partly read matrix is not used.
            if (ReadFloats(*o, f, 9) == 9)
                for (int row = 0; row < 3; ++row)
                {
                    SimVec3 r = SimFromScene(SimVec3(f[3 * row], f[3 * row + 1], f[3 * row + 2]));
                    s.orientation[3 * row] = r.x;
                    s.orientation[3 * row + 1] = r.y;
                    s.orientation[3 * row + 2] = r.z;
                }
        }
        else
        {
            // Identity in scene axes, in the solver's.
            const float identity[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
            // Each row is a scene axis written in solver axes: scene y (0, 1, 0) becomes (0, 0,
            // -1) and scene z (0, 0, 1) becomes (0, 1, 0). These rows must agree with
            // SimFromScene, which converts explicit orientations above.
            std::memcpy(s.orientation, identity, sizeof identity);
        }
        for (const ConfigNode* w : child->Children())
        {
            if (w->GetName() != waypointKey.Handle())
                continue;
            // Waypoints are passed on as read, without the SimFromScene step used for orientation
            // rows. A component that is not read stays 0, which is what the warning in
            // CheckTestSetup tells the level's author.
            float f[3] = {0, 0, 0};
            ReadFloats(*w, f, 3);
            s.waypoints.emplace_back(f[0], f[1], f[2]);
        }
        ReadInt(*child, "Endpoint", s.endPoint);
        setup.objects.push_back(std::move(s));
    }
}

// Reports test settings that the solver would otherwise take silently. It only warns and alters
// nothing, so the level still loads and FillSimSetup sees the same nodes.
void Level::CheckTestSetup()
{
    if (phasesNode.GetName())
    {
        const Qov::ConfigValueKind kind = phasesNode.GetKind();
        if (kind != Qov::ConfigValueKind::Int && kind != Qov::ConfigValueKind::IntArray)
            Warn("\"Phases\" is not a list of whole numbers: the test has no phases");
        // Each unknown type is reported once, at its first place counted from 1: for types 1, 7,
        // 0, 7 the one warning names phase 2. A value of the wrong kind gives an empty list, so
        // its warning above is not followed by others.
        std::vector<int> types = ReadIntList(phasesNode), reported;
        for (size_t i = 0; i < types.size(); ++i)
        {
            // Vehicles, release, restore and timed phases; any other type ends at once.
            if (types[i] >= 0 && types[i] <= 3)
                continue;
            if (std::find(reported.begin(), reported.end(), types[i]) != reported.end())
                continue;
            reported.push_back(types[i]);
            Warn("phase %d has the unknown type %d: it ends without waiting for anything", int(i + 1), types[i]);
        }
    }
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    // An id counts as a vehicle when some registry definition has that simObject and the runtime
    // type "simobject"; matching the number alone is not enough.
    auto isVehicle = [&registry](int id) {
        for (int i = 0; i < registry.DefinitionCount(); ++i)
        {
            const ObjectDefinition* d = registry.DefinitionAt(i);
            if (d->simObject == id && !std::strcmp(d->runtimeType.Text(), "simobject"))
                return true;
        }
        return false;
    };
    // Shared by all entries, so a missing vehicle used both as "Type" and in several "CarTypes"
    // lists is warned about once.
    std::vector<int> unknown;
    auto checkVehicle = [&](int id) {
        if (isVehicle(id) || std::find(unknown.begin(), unknown.end(), id) != unknown.end())
            return;
        unknown.push_back(id);
        Warn("vehicle type %d has no vehicle definition: it spawns nothing", id);
    };
    const Qov::PooledString objectKey("Object"), waypointKey("Waypoint"), positionKey("Position");
    int entry = 0;
    for (const ConfigNode* child : objectsNode.Children())
    {
        if (child->GetName() != objectKey.Handle())
            continue;
        // Counts "Object" children only, from 1, so the number in a warning is the entry's place
        // among vehicles, not among all child nodes.
        ++entry;
        int32_t type = 0;
        ReadInt(*child, "Type", type);
        checkVehicle(type);
        if (const ConfigNode* cars = FindKey(*child, "CarTypes"))
            for (int id : ReadIntList(*cars))
                checkVehicle(id);
        for (const ConfigNode* key : child->Children())
            if ((key->GetName() == positionKey.Handle() || key->GetName() == waypointKey.Handle()) &&
                !IsFiniteNumbers(*key))
                Warn("vehicle entry %d: \"%s\" is not three numbers: 0 is used", entry,
                     key->GetName() == positionKey.Handle() ? "Position" : "Waypoint");
    }
}

// Returns the full block of heights, or null when there is nothing usable. The problem text is
// separate from that result: a short or damaged file sets it and still returns heights, so callers
// must test the pointer to learn whether reading worked. Passing null for problem is allowed.
std::unique_ptr<float[]> Level::ReadLandscapeHeights(std::string* problem) const
{
    std::string ignored;
    std::string& why = problem ? *problem : ignored;
    why.clear();
    if (landscapeNode.GetKind() != Qov::ConfigValueKind::String)
    {
        why = "the \"Landscape\" value is not a file name";
        return nullptr;
    }
    Qov::PooledString value = landscapeNode.ToString();
    // The name is checked before it is joined to the level's folder, so a rejected name is never
    // opened.
    if (!IsSafeDataName(value.Text()) || !Qov::PathHasExtension(value.Text(), "landscape"))
    {
        why = "the \"Landscape\" value is not a height file inside the data folder";
        return nullptr;
    }
    const std::string path = MakeFilePath("", folder.Text()) + "/" + value.Text();
    // A short file leaves the rest of the block flat.
    std::unique_ptr<float[]> heights(new float[kLandscapeBytes / 4]());
    Qov::File file;
    if (file.Open(path.c_str(), Qov::kFileReadDetect | Qov::kFileOpenExisting) != Qov::kFileOk)
    {
        why = "the landscape file " + path + " cannot be opened";
        return nullptr;
    }
    int got = 0;
    try
    {
        // An exception while reading counts as zero bytes, so the file is still closed and the
        // failure takes the same path as an empty file.
        got = file.Read(heights.get(), kLandscapeBytes, 1);
    }
    catch (...)
    {
        got = 0;
    }
    file.Close();
    if (got <= 0)
    {
        why = "the landscape file " + path + " is empty or unreadable";
        return nullptr;
    }
    // Heights are stored little-endian; every height of a damaged block reads as flat ground.
    int damaged = 0;
    for (int i = 0; i < kLandscapeBytes / 4; ++i)
        if (!std::isfinite(heights[i]))
        {
            heights[i] = 0.0f;
            ++damaged;
        }
    char text[160];
    // Shortness is reported ahead of damage, so a file with both faults gets the first message
    // only. The fixed buffer holds just the phrase and its numbers; the path, of any length, is
    // joined as a string.
    if (got < kLandscapeBytes)
    {
        std::snprintf(text, sizeof text, " holds %d of %d bytes: the rest is flat ground", got, kLandscapeBytes);
        why = "the landscape file " + path + text;
    }
    else if (damaged)
    {
        std::snprintf(text, sizeof text, " has %d heights that are not numbers: they are flat ground", damaged);
        why = "the landscape file " + path + text;
    }
    return heights;
}

// Rebuilds the collision ground and returns whether there is one. A name ending in "landscape" is
// read as raw heights and sized to the test's route; any other name is loaded by landMap itself
// from the database's Levels folder.
bool Level::LoadLandscape()
{
    // Cleared before any check, so an early return leaves no ground from a previously loaded
    // level.
    landMap.Clear();
    if (landscapeNode.GetKind() != Qov::ConfigValueKind::String)
        return false;
    Qov::PooledString value = landscapeNode.ToString();
    if (!IsSafeDataName(value.Text()))
        return Fail(value.Text(), "the landscape name leaves the data folder");
    const std::string database = application ? application->GetDatabaseName() : "Data";
    if (!Qov::PathHasExtension(value.Text(), "landscape"))
    {
        const std::string path = database + ":Levels/" + value.Text();
        if (landMap.Load(path.c_str()))
            return true;
        Warn("the landscape %s does not load: the level has no ground to collide with", path.c_str());
        return false;
    }

    std::string problem;
    std::unique_ptr<float[]> heights = ReadLandscapeHeights(&problem);
    // Heights may come back together with a problem; the suffix about missing ground is added only
    // when they did not.
    if (!problem.empty())
        Warn("%s%s", problem.c_str(), heights ? "" : ": the level has no ground to collide with");
    if (!heights)
        return false;
    // The map reaches 300 beyond the farthest place a vehicle starts or drives to.
    float extent = 0.0f;
    const Qov::PooledString objectKey("Object"), waypointKey("Waypoint"), positionKey("Position");
    for (const ConfigNode* object : objectsNode.Children())
    {
        if (object->GetName() != objectKey.Handle())
            continue;
        for (const ConfigNode* key : object->Children())
        {
            if (key->GetName() != positionKey.Handle() && key->GetName() != waypointKey.Handle())
                continue;
            float f[3] = {0, 0, 0};
            ReadFloats(*key, f, 3);
            // Only the first two coordinates count, by absolute value, so the map covers both
            // signs; the third is ignored. fmax drops a NaN operand, so an unreadable number
            // cannot spoil the extent.
            extent = std::fmax(extent, std::fmax(std::fabs(f[0]), std::fabs(f[1])));
        }
    }
    // Far beyond what the map can cover, and kept where the conversion to an integer is defined.
    extent = std::fmin(extent, 1.0e6f);
    // Picks a multiple of ten above extent + 300. For extent 0, 299.5 rounds to the even 300 and
    // the size is (301 / 10 + 1) * 10 = 310; for extent 25, 324.5 rounds to 324 and the size is
    // 330.
    int k = static_cast<int>(std::nearbyint(extent + 300.0f - 0.5f));
    int size = ((k + 1) / 10 + 1) * 10;
    landMap.BuildFromHeights(heights.get(), static_cast<float>(size));
    return true;
}

// Creates the link on first request and returns the same one afterwards, so repeated load tests of
// a level share it.
SimGameLink* Level::GetSimGameLink()
{
    if (!mirrorLink)
        mirrorLink = new MirrorLink(*this);
    return mirrorLink;
}

// Answers the solver's ground queries from landMap, so what LoadLandscape last built or cleared
// decides what vehicles can hit.
bool Level::MirrorLink::IntersectLandscape(SimVec3 from, SimVec3 to, SimVec3& hit, SimVec3& normal, float& fraction)
{
    return level.landMap.IntersectSegment(from, to, hit, normal, fraction);
}

} // namespace Trellan
