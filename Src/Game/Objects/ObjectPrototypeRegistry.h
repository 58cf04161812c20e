#pragma once
// All object definitions ("*.object.txt" in the data database's "Objects" folder), sorted by name. The
// first request for a name builds the prototype; later requests get copies of it.
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Qov {
class ParticleFXSystem;
}

namespace Trellan {

class TrxObject;
class ApplicationServices;

struct ObjectDefinition {
    Qov::PooledString name;
    Qov::PooledString runtimeType;
    TrxObject* prototype = nullptr;
    Qov::ConfigNode definition;
    bool busy = false;
    int32_t simType = -1;
    int32_t simObject = -1;
    std::string refusal;  // why its prototype could not be built; empty otherwise
    std::string source;   // the file it was read from, when known
    bool numberRefused = false;  // a key read as it was listed holds a number its field cannot take
};

class ObjectPrototypeRegistry {
public:
    ~ObjectPrototypeRegistry();

    // Reads every definition file under "<database>:Objects". Always true; unreadable files are skipped.
    bool Load(ApplicationServices* application, const char* database = "Data");
    // Adds the "Type" blocks of one tree (in tree order), as Load does for each file.
    // `source` names the file in refusals (a definition holding a number no whole-number key can take).
    void AddDefinitions(const Qov::ConfigNode& root, const char* source = nullptr);
    void Unload();

    TrxObject* CreateObject(const char* name);
    TrxObject* CreateObject(const Qov::PooledString& name);
    TrxObject* FindPrototype(const char* name);
    TrxObject* FindBySimKey(bool bySimObject, int32_t key);
    // Builds the prototype of every definition that has a "SimObject"; progress goes 0 .. 95, each whole
    // percent reported once.
    template <class Progress>
    void PreloadAll(Progress&& progress)
    {
        int total = 0;
        for (ObjectDefinition* d : definitions)
            total += d->simObject >= 0;
        int accumulated = 0, shown = 0;
        for (ObjectDefinition* d : definitions)
        {
            if (d->simObject < 0)
                continue;
            accumulated += 95;
            if (accumulated / total > shown)
            {
                shown = accumulated / total;
                progress(shown);
            }
            BuildPrototype(*d);
        }
        preloaded = true;
    }
    // Set by PreloadAll, cleared by Unload.
    bool IsPreloaded() const { return preloaded; }

    const ObjectDefinition* FindDefinition(const char* name) const;
    int DefinitionCount() const { return static_cast<int>(definitions.size()); }
    const ObjectDefinition* DefinitionAt(int i) const { return definitions[static_cast<size_t>(i)]; }

    // Copies nested deeper than this refuse, which ends self-naming definitions.
    static constexpr int kMaxCopyDepth = 16;

    // A new copy of the particle effect "Effects\<name>" of the application's resource database, on the kernel
    // meshes load through; the effect is loaded once and kept by name. Null when the name leaves the data
    // folder, the effect does not load or it is no particle effect.
    Qov::ParticleFXSystem* CreateEffect(const char* name);
    // The effects loaded so far.
    int EffectCount() const { return static_cast<int>(effects.size()); }

    // Called by a definition reader that refuses its keys: the reason is kept with the definition.
    void NoteRefusal(const char* why) { pendingRefusal = why ? why : ""; }

private:
    ObjectDefinition* Find(const Qov::PooledString& name) const;
    TrxObject* CreateFrom(ObjectDefinition& d);
    bool BuildPrototype(ObjectDefinition& d);

    std::vector<ObjectDefinition*> definitions;
    // One loaded effect per name (one reference each), never in a scene: requests get clones.
    std::map<std::string, Qov::ParticleFXSystem*> effects;
    int copyDepth = 0;
    bool preloaded = false;
    std::string pendingRefusal;
};

ObjectPrototypeRegistry& GetObjectPrototypeRegistry();

// Makes an object of a level-object class by its runtime type name ("point", "link", ...); null when unknown.
TrxObject* CreateLevelObjectOfType(const char* runtimeType);

} // namespace Trellan
