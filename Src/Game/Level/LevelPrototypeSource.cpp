/*
 * Answers lookups by number from the object definitions, giving link materials or a vehicle's
 * physics. Materials come from an object obtained from the registry, whose values are copied out
 * before it is released. Vehicles are read straight from the definition's config block into the
 * caller's struct, and a false result means that there is no usable answer.
 */
#include "Game/Level/LevelPrototypeSource.h"

#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxLinkBase.h"

#include "Qov/KernelStandard/Run/Log.h"

#include <cstring>

namespace Trellan {

using Qov::ConfigNode;

namespace {

MaterialRow MakeRow(const LinkBond& bond, const LinkMaterial& material)
{
    MaterialRow row{};
    row.elasticity = bond.Elasticity;
    row.compressionLimit = bond.Compression;
    row.tensionLimit = bond.Tension;
    row.cycles = bond.Cycles;
    row.size = bond.Size;
    row.weight = material.Weight;
    return row;
}

} // namespace

bool LevelPrototypeSource::FindLinkMaterials(int simType, SimLinkMaterials& out)
{
    TrxObject* object = GetObjectPrototypeRegistry().FindBySimKey(false, simType);
    if (!object)
        return false;
    // An object of another class fails the cast; out is then left untouched, but the object must
    // still be released.
    auto* link = dynamic_cast<TrxLinkBase*>(object);
    if (link)
    {
        out.normal = MakeRow(link->GetBond(0), link->GetMaterial(0));
        out.cross = MakeRow(link->GetBond(1), link->GetMaterial(1));
        out.quad = MakeRow(link->GetBond(2), link->GetMaterial(2));
    }
    object->Release();
    // After the release the pointer is only tested for null, never followed.
    return link != nullptr;
}

bool LevelPrototypeSource::FindVehicleDefinition(int simObject, SimVehicleSource& out)
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    const ObjectDefinition* found = nullptr;
    for (int i = 0; i < registry.DefinitionCount() && !found; ++i)
    {
        const ObjectDefinition* d = registry.DefinitionAt(i);
        // The first match ends the search, so if its runtime type is not "simobject" the lookup
        // fails without trying later definitions.
        if (d->simObject == simObject)
            found = d;
    }
    if (!found || std::strcmp(found->runtimeType.Text(), "simobject"))
        return false;
    out = SimVehicleSource{};
    // A number no whole-number key takes leaves the vehicle out, as a definition of no vehicle does.
    Qov::ConfigNarrowingWatch watch;
    const ConfigNode* physics = FindKey(found->definition, "Physics");
    if (physics)
    {
        const Qov::PooledString pointKey("Point"), wheelKey("Wheel");
        for (const ConfigNode* child : physics->Children())
        {
            float v[3] = {0, 0, 0};
            if (child->GetName() == pointKey.Handle())
            {
                // Rows past the eighth are counted but not stored: ten "Point" rows give
                // pointCount 10 with eight entries filled.
                if (out.pointCount < 8)
                {
                    ReadFloats(*child, v, 3);
                    out.points[out.pointCount] = SimVec3(v[0], v[1], v[2]);
                }
                ++out.pointCount;
            }
            else if (child->GetName() == wheelKey.Handle())
            {
                if (out.wheelCount < 4)
                {
                    ReadFloats(*child, v, 3);
                    out.wheels[out.wheelCount] = SimVec3(v[0], v[1], v[2]);
                }
                ++out.wheelCount;
            }
        }
        ReadFloat(*physics, "Mass", out.mass);
        ReadFloat(*physics, "Acceleration", out.acceleration);
        ReadFloat(*physics, "MaxSpeed", out.maxSpeed);
        ReadInt(*physics, "NumOfWheels", out.numOfWheels);
        if (const ConfigNode* steer = FindKey(*physics, "WheelSteer"))
        {
            // Any other kind of value leaves hasWheelSteer as the reset above set it.
            if (steer->GetKind() == Qov::ConfigValueKind::IntArray || steer->GetKind() == Qov::ConfigValueKind::Int)
            {
                out.hasWheelSteer = true;
                ReadInts(*steer, out.wheelSteer, 4);
            }
        }
    }
    // Checked after all the reads, so that one test covers every key of the block.
    if (watch.HasFault()) {
        Qov::Log::Print(Qov::Log::GetSource("Trellan"), "The vehicle \"%s\" of %s is left out: %s", found->name.Text(),
                        found->source.empty() ? "its definition" : found->source.c_str(), watch.Fault().c_str());
        // Wipes the values already read, so a rejected vehicle leaves no half-filled result.
        out = SimVehicleSource{};
        return false;
    }
    // out.name points into this member, so it holds only until the next successful call or the end
    // of this object.
    vehicleName = found->name.Text();
    out.name = vehicleName.c_str();
    return true;
}

} // namespace Trellan
