// The level-object classes by their runtime type names, the explicit list the registry creates from.
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxDeck.h"
#include "Game/Objects/TrxHazeObject.h"
#include "Game/Objects/TrxHintParts.h"
#include "Game/Objects/TrxHydraulic.h"
#include "Game/Objects/TrxHydraulicPart.h"
#include "Game/Objects/TrxHydraulicSet.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"
#include "Game/Objects/TrxSimHydrolic.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Objects/TrxSpawner.h"
#include "Game/Objects/TrxTerrainObject.h"
#include "Game/World/TrxHeightMap.h"
#include "Game/World/TrxWater.h"

#include <cstring>

namespace Trellan {

namespace {

// Pairs a type name with the function that makes an object of that type.
struct ClassEntry {
    const char* name;
    TrxObject* (*create)();
};

// A constructor has no address to put in a table, so each class gets an instance of this function.
// T must have a default constructor and convert to TrxObject.
template <class T>
TrxObject* Make()
{
    return new T;
}

// A new class needs a row here to be created by name. The name need not resemble the class:
// "simdeck" makes a TrxSimQuad. The search is linear, so nothing depends on the alphabetical
// order, but of two equal names only the first would be found.
const ClassEntry kClasses[] = {
    {"deck", &Make<TrxDeck>},
    {"hazeobject", &Make<TrxHazeObject>},
    {"heightmap", &Make<TrxHeightMap>},
    {"hydraulic", &Make<TrxHydraulic>},
    {"hydraulicpart", &Make<TrxHydraulicPart>},
    {"hydraulicset", &Make<TrxHydraulicSet>},
    {"joint", &Make<TrxJoint>},
    {"link", &Make<TrxLinkBase>},
    {"object", &Make<TrxSceneObject>},
    {"point", &Make<TrxPoint>},
    {"simdeck", &Make<TrxSimQuad>},
    {"simhydrolic", &Make<TrxSimHydrolic>},
    {"simlink", &Make<TrxSimLink>},
    {"simobject", &Make<TrxSimObject>},
    {"simparticle", &Make<TrxSimParticle>},
    {"spawner", &Make<TrxSpawner>},
    {"tdeck", &Make<TrxTDeck>},
    {"terrain", &Make<TrxTerrainObject>},
    {"thydraulic", &Make<TrxTHydraulic>},
    {"tlink", &Make<TrxTLink>},
    {"tpoint", &Make<TrxTPoint>},
    {"water", &Make<TrxWater>},
};

} // namespace

// Names match exactly, so "Deck" finds nothing. Each hit returns a newly allocated object for the
// caller to take over; a null or unknown name gives null.
TrxObject* CreateLevelObjectOfType(const char* runtimeType)
{
    if (!runtimeType)
        return nullptr;
    for (const ClassEntry& c : kClasses)
        if (!std::strcmp(c.name, runtimeType))
            return c.create();
    return nullptr;
}

} // namespace Trellan
