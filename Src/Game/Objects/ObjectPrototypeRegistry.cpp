#include "Game/Objects/ObjectPrototypeRegistry.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Objects/ResizeMeshObject.h"
#include "Game/Objects/TrxObject.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/FileFind.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/Render3DExtension/ParticleFXDefinition.h"
#include "Qov/Render3DExtension/ParticleFXSystem.h"

#include <algorithm>
#include <string>

namespace Trellan {

using Qov::ConfigNode;
using Qov::PooledString;

namespace {

int32_t ReadSimKey(const ConfigNode& node, const char* key)
{
    const ConfigNode* v = FindKey(node, key);
    if (!v)
        return -1;
    // Integers as they are, strings as decimal text, floats truncated.
    return v->ToInt();
}

} // namespace

ObjectPrototypeRegistry::~ObjectPrototypeRegistry()
{
    Unload();
}

bool ObjectPrototypeRegistry::Load(ApplicationServices* application, const char* database)
{
    Unload();
    TrxObject::SetApplication(application);
    const std::string folder = std::string(database ? database : "Data") + ":Objects";
    // The finder's order is the file system's; sorting the names makes "read later" mean the same everywhere.
    std::vector<std::string> files;
    try
    {
        Qov::File::Find find;
        for (bool more = find.Open((folder + "/*.object.txt").c_str()); more; more = find.Next())
        {
            const Qov::FileEntryRecord& entry = find.GetEntry();
            if (!(entry.attributes & Qov::FileEntryRecord::kDirectory))
                files.emplace_back(entry.name);
        }
    }
    catch (const Qov::Exception&)
    {
        // No such substitution: the registry stays empty and every request answers null.
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
    {
        Qov::ConfigParser parser;
        if (parser.Load((folder + "/" + file).c_str()) != Qov::ConfigParser::kLoaded || !parser.GetRoot())
            continue;
        AddDefinitions(*parser.GetRoot(), (folder + "/" + file).c_str());
    }
    ResizeMeshObject::SetCacheLimit(50);
    return true;
}

namespace
{
// What a definition's refusal says of a number its whole-number keys cannot take.
std::string NarrowingRefusal(const ObjectDefinition& d, const Qov::ConfigNarrowingWatch& watch)
{
    return (d.source.empty() ? std::string("definition \"") + d.name.Text() + "\"" : d.source) + ": " +
           watch.Fault();
}
} // namespace

void ObjectPrototypeRegistry::AddDefinitions(const ConfigNode& root, const char* source)
{
    const PooledString typeKey("Type");
    for (const ConfigNode* child : root.Children())
    {
        if (child->GetName() != typeKey.Handle())
            continue;
        const ConfigNode* rt = FindKey(*child, "RTType");
        if (!rt)
            continue;
        auto* d = new ObjectDefinition;
        d->name = child->ToString();
        d->runtimeType = rt->ToString();
        d->definition = *child;
        d->source = source ? source : "";
        Qov::ConfigNarrowingWatch watch;
        d->simType = ReadSimKey(*child, "SimType");
        d->simObject = ReadSimKey(*child, "SimObject");
        // The definition stays listed, refused, so that a level using it says why it does not load.
        if (watch.HasFault())
        {
            d->numberRefused = true;
            d->refusal = NarrowingRefusal(*d, watch);
        }
        // Before any equal name: a definition read later hides the earlier one.
        auto at = std::lower_bound(definitions.begin(), definitions.end(), d,
                                   [](const ObjectDefinition* a, const ObjectDefinition* b) { return a->name < b->name; });
        definitions.insert(at, d);
    }
}

void ObjectPrototypeRegistry::Unload()
{
    for (ObjectDefinition* d : definitions)
    {
        if (d->prototype)
            d->prototype->Release();
        delete d;
    }
    definitions.clear();
    for (auto& [name, effect] : effects)
        effect->Release();
    effects.clear();
    preloaded = false;
    ResizeMeshObject::ClearCaches();
    TrxObject::SetApplication(nullptr);
}

ObjectDefinition* ObjectPrototypeRegistry::Find(const PooledString& name) const
{
    if (name.IsNull())
        return nullptr;
    auto it = std::lower_bound(definitions.begin(), definitions.end(), name,
                               [](const ObjectDefinition* a, const PooledString& n) { return a->name < n; });
    if (it == definitions.end() || (*it)->name != name)
        return nullptr;
    return *it;
}

const ObjectDefinition* ObjectPrototypeRegistry::FindDefinition(const char* name) const
{
    return Find(PooledString(name));
}

bool ObjectPrototypeRegistry::BuildPrototype(ObjectDefinition& d)
{
    if (d.prototype)
        return true;
    if (d.busy || d.numberRefused)
        return false;
    TrxObject* instance = CreateLevelObjectOfType(d.runtimeType.Text());
    if (!instance)
        return false;
    instance->SetDefinitionInfo(d.name, d.simType, d.simObject, &d.definition);
    d.busy = true;
    pendingRefusal.clear();
    bool ok;
    {
        Qov::ConfigNarrowingWatch watch;
        ok = instance->LoadDefinition(d.definition);
        // The number is named even when the keys refuse what it became.
        if (watch.HasFault())
        {
            ok = false;
            pendingRefusal = NarrowingRefusal(d, watch);
        }
    }
    d.busy = false;
    if (!ok)
    {
        d.refusal = pendingRefusal.empty() ? "its keys do not load" : pendingRefusal;
        instance->Release();
        return false;
    }
    d.prototype = instance;
    return true;
}

TrxObject* ObjectPrototypeRegistry::CreateFrom(ObjectDefinition& d)
{
    // A definition that makes itself while its prototype is read gets nothing.
    if (d.busy || !BuildPrototype(d))
        return nullptr;
    if (d.prototype->IsShared())
    {
        d.prototype->AddRef();
        return d.prototype;
    }
    // Copies make their children through here; a cycle of definitions ends at the depth limit.
    if (copyDepth >= kMaxCopyDepth)
        return nullptr;
    TrxObject* copy = d.prototype->NewInstance();
    copy->SetDefinitionInfo(d.name, d.simType, d.simObject, &d.definition);
    ++copyDepth;
    bool ok = d.prototype->CopyTo(copy);
    --copyDepth;
    if (!ok)
    {
        copy->Release();
        return nullptr;
    }
    return copy;
}

TrxObject* ObjectPrototypeRegistry::CreateObject(const PooledString& name)
{
    ObjectDefinition* d = Find(name);
    return d ? CreateFrom(*d) : nullptr;
}

TrxObject* ObjectPrototypeRegistry::CreateObject(const char* name)
{
    return CreateObject(PooledString(name));
}

TrxObject* ObjectPrototypeRegistry::FindPrototype(const char* name)
{
    ObjectDefinition* d = Find(PooledString(name));
    if (!d || !d->prototype)
        return nullptr;
    d->prototype->AddRef();
    return d->prototype;
}

TrxObject* ObjectPrototypeRegistry::FindBySimKey(bool bySimObject, int32_t key)
{
    for (ObjectDefinition* d : definitions)
    {
        if ((bySimObject ? d->simObject : d->simType) != key)
            continue;
        if (d->prototype)
        {
            d->prototype->AddRef();
            return d->prototype;
        }
        return CreateFrom(*d);
    }
    return nullptr;
}

Qov::ParticleFXSystem* ObjectPrototypeRegistry::CreateEffect(const char* name)
{
    if (!name || !*name)
        return nullptr;
    auto cached = effects.find(name);
    if (cached == effects.end())
    {
        // Effect names come from object definitions and level files: they stay inside the data folder.
        if (!Level::IsSafeDataName(name))
        {
            Qov::Log::Print(Qov::Log::GetSource("ParticleFX"), "Particle effect \"%s\": the name leaves the data folder\n",
                            name);
            return nullptr;
        }
        const ApplicationServices* application = TrxObject::GetApplication();
        Qov::ResourceDatabase* database =
            Qov::FindResourceDatabase(PooledString(application ? application->GetDatabaseName() : "Data"));
        Qov::RenderKernel* kernel = MeshObject::GetRenderKernel();
        if (!database || !kernel)
            return nullptr;
        Qov::Resource* found = database->Get((std::string("Effects\\") + name).c_str(), Qov::ResourceDatabase::kNoQueue);
        auto* resource = dynamic_cast<Qov::ParticleFXResource*>(found);
        Qov::Particle* made = nullptr;
        if (resource)
        {
            resource->SetKernel(kernel);
            if (resource->Lock() == 0)
            {
                made = resource->CreateInstance();
                resource->Unlock();
            }
        }
        Qov::ReleaseResourceUse(found);
        auto* effect = made && made->GetType() == Qov::Particle::kParticleFXSystem
                           ? dynamic_cast<Qov::ParticleFXSystem*>(made) : nullptr;
        if (!effect)
        {
            if (made)
                made->Release();
            return nullptr;
        }
        // The loaded effect is only the pattern of its copies: it is never shown, so it leaves the kernel's
        // update list rather than simulating an endless effect for the whole run.
        effect->SetHost(nullptr);
        cached = effects.emplace(name, effect).first;
    }
    auto* copy = dynamic_cast<Qov::ParticleFXSystem*>(cached->second->Clone());
    // A copy takes its pattern's host, which is none: it joins the kernel's list of its own.
    if (copy && !copy->GetHost())
        copy->AttachToKernel(copy->GetKernel());
    return copy;
}

ObjectPrototypeRegistry& GetObjectPrototypeRegistry()
{
    // Never destroyed with the process: Unload releases what it holds.
    static ObjectPrototypeRegistry* registry = new ObjectPrototypeRegistry;
    return *registry;
}

} // namespace Trellan
