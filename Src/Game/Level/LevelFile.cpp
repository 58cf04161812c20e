// Reading and writing a level's tree: header, scenery and design sections, in the text or binary form.
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/World/SkyLayers.h"
#include "Game/Level/ScoreTable.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Objects/TrxPoint.h"
#include "Game/World/TrxTextureProjector.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace Trellan {

using Qov::ConfigNode;
using Qov::PooledString;

namespace {

int CountNodes(const ConfigNode* section)
{
    return section ? section->CountChildren(PooledString("Node").Handle()) : 0;
}

void SetText(ConfigNode& node, const char* key, const PooledString& value)
{
    AddKey(node, key)->SetString(value.Handle());
}

// Keeps a copied header sub-tree: a node counts as read when its name is set.
void CopyNode(const ConfigNode& header, const char* key, ConfigNode& out)
{
    if (const ConfigNode* n = FindKey(header, key))
        out = *n;
}

void WriteNode(ConfigNode& header, const ConfigNode& copy)
{
    if (copy.GetName() && Qov::StringPool::Length(copy.GetName()))
    {
        ConfigNode* child = Qov::AllocConfigNode(copy.GetName());
        *child = copy;
        header.AppendChild(child);
    }
}

} // namespace

bool Level::Fail(const char* file, const char* problem)
{
    lastError = std::string(file && *file ? file : name.Text()) + ": " + problem;
    return false;
}

void Level::Warn(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string line = std::string(filePath.IsNull() ? "" : filePath.Text()) + ": " + text;
    static Qov::LogSource* log = Qov::Log::GetSource("Level");
    Qov::Log::Print(log, "%s", line.c_str());
    warnings.push_back(std::move(line));
}

bool Level::IsSafeDataName(const char* text)
{
    if (!text || !*text)
        return false;
    if (text[0] == '/' || text[0] == '\\' || std::strchr(text, ':'))
        return false;
    // ".." as a whole path component, in either separator.
    for (const char* p = text; *p;)
    {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\')
            ++end;
        if (end - p == 2 && p[0] == '.' && p[1] == '.')
            return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

std::string Level::MakeFilePath(const char* database, const char* profile, const char* subFolder)
{
    std::string path = std::string(database ? database : "Data") + ":";
    if (profile && *profile)
        path += std::string("Profiles/") + profile;
    else
        path += "Levels";
    if (subFolder && *subFolder)
        path += std::string("/") + subFolder;
    return path;
}

std::string Level::MakeFilePath(const char* profile, const char* subFolder) const
{
    return MakeFilePath(application ? application->GetDatabaseName() : "Data", profile, subFolder);
}

Qov::PooledString Level::GetRelativePath() const
{
    return PooledString(ScoreTable::RelativeName(filePath.IsNull() ? "" : filePath.Text()).c_str());
}

bool Level::ReadTreeFile(const char* path, ConfigNode& tree, std::string& error, bool* unreadable)
{
    if (unreadable)
        *unreadable = false;
    const std::string name = path ? path : "";
    // Every read goes through the one file, which keeps what the system refused: a file that could not be read
    // now is told from one whose bytes hold no tree, for only the second is damaged.
    Qov::File file;
    auto refused = [&](const char* what) {
        const int code = file.GetSystemError();
        error = name + ": " + what + (code ? std::string(" (") + std::strerror(code) + ")" : std::string());
        if (unreadable)
            *unreadable = true;
        return false;
    };
    const int opened = file.Open(name.c_str(), Qov::kFileReadDetect | Qov::kFileOpenExisting);
    if (opened == Qov::kFileOpenFailed)
        return refused("could not be opened");
    if (opened != Qov::kFileOk && file.GetSystemError())
        return refused("could not be read");
    if (opened != Qov::kFileOk)
    {
        error = name + ": the header of its compressed form is damaged";
        return false;
    }
    std::vector<uint8_t> bytes;
    try
    {
        error = Qov::RefuseContentBeyond(file, name.c_str(), kMaxFileBytes, "a level or design");
        if (!error.empty())
            return false;
        ConfigNode binary;
        if (binary.ReadBinary(file))
        {
            tree = binary;
            return true;
        }
        if (file.GetSystemError())
            return refused("could not be read");
        file.Seek(0, 0);
        if (!Qov::ReadFileToEnd(file, bytes))
        {
            error = name + ": longer than any level";
            return false;
        }
    }
    catch (const Qov::Exception&)
    {
        if (file.GetSystemError())
            return refused("could not be read");
        error = name + ": its compressed form is cut or damaged";
        return false;
    }
    catch (const std::bad_alloc&)
    {
        error = name + ": its binary tree states more than it holds";
        return false;
    }
    Qov::ConfigParser parser;
    const int result = parser.LoadFromMemory(reinterpret_cast<const char*>(bytes.data()), bytes.size(), name.c_str());
    if (result != Qov::ConfigParser::kLoaded || !parser.GetRoot())
    {
        // The parser's message already names the file and line.
        const char* why = parser.GetErrorText();
        error = why && *why ? why : name + ": neither a binary nor a text level tree";
        return false;
    }
    tree = *parser.GetRoot();
    return true;
}

bool Level::ReadLevelFile(const char* profile, const char* subFolder, const char* levelName, ConfigNode& tree,
                          PooledString& path, std::string* error, const char* database, bool* unreadable)
{
    if (unreadable)
        *unreadable = false;
    std::string ignored;
    std::string& why = error ? *error : ignored;
    if (!levelName || !*levelName)
    {
        why = ": no level name";
        return false;
    }
    if (!IsSafeDataName(levelName) || (subFolder && *subFolder && !IsSafeDataName(subFolder)) ||
        (profile && *profile && !IsSafeDataName(profile)))
    {
        why = std::string(levelName) + ": the name leaves the data folder";
        return false;
    }
    std::string found = MakeFilePath(database, profile, subFolder) + "/" + levelName + ".level";
    if (Qov::File::CheckExists(found.c_str()) != 0)
    {
        found = MakeFilePath(database, "", subFolder) + "/" + levelName + ".level";
        if (Qov::File::CheckExists(found.c_str()) != 0)
        {
            why = found + ": no such level file";
            if (unreadable)
                *unreadable = true;
            return false;
        }
    }
    if (!ReadTreeFile(found.c_str(), tree, why, unreadable))
        return false;
    path = found.c_str();
    return true;
}

bool Level::Load(const char* profile, const char* subFolder, const char* levelName)
{
    ConfigNode tree;
    PooledString path;
    std::string why;
    bool unreadable = false;
    if (!ReadLevelFile(profile, subFolder, levelName, tree, path, &why,
                       application ? application->GetDatabaseName() : "Data", &unreadable))
    {
        loadFault = unreadable ? LoadFault::kUnreadable : LoadFault::kDamaged;
        // The reasons read as Fail writes them: the file (or the level's name), then the problem.
        lastError = why.rfind(": ", 0) == 0 ? std::string(name.IsNull() ? "" : name.Text()) + why : why;
        return false;
    }
    // The first level brings every simulation definition in, so the load test does not stall on first use.
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    if (!registry.IsPreloaded())
        registry.PreloadAll([this](int percent) {
            if (application)
                application->SetPreloadProgress(percent);
        });
    return LoadFromTree(subFolder, levelName, path.Text(), tree);
}

bool Level::LoadFile(const char* path, const char* subFolder, const char* levelName)
{
    ConfigNode tree;
    bool unreadable = false;
    if (!ReadTreeFile(path, tree, lastError, &unreadable))
    {
        loadFault = unreadable ? LoadFault::kUnreadable : LoadFault::kDamaged;
        return false;
    }
    return LoadFromTree(subFolder, levelName, path, tree);
}

bool Level::LoadFromTree(const char* subFolder, const char* levelName, const char* path, const ConfigNode& tree)
{
    name = levelName ? levelName : "";
    folder = subFolder ? subFolder : "";
    filePath = path ? path : "";
    designSerial = NextDesignSerial();
    lastError.clear();
    loadFault = LoadFault::kNone;
    warnings.clear();
    // A number no whole-number key can take refuses the file; the keys read it as the stored format defines, and
    // it is named even when they refuse what it became. One in a file the load reads beside this one is that
    // file's fault, and is named with it.
    Qov::ConfigNarrowingWatch watch;
    bool loaded = LoadSections(tree, true);
    if (watch.HasFault())
    {
        const bool own = watch.File().empty();
        loadFault = own ? LoadFault::kDamaged : LoadFault::kCompanion;
        Fail(own ? path : watch.File().c_str(), watch.Fault().c_str());
        return false;
    }
    if (!loaded)
    {
        // A tree without a level is a damaged file; one with a level names something that does not build.
        loadFault = FindKey(tree, "Level") ? LoadFault::kBuild : LoadFault::kDamaged;
        if (lastError.empty())
            Fail(path, "the level tree does not load");
        return false;
    }
    savedChecksum = ComputeChecksum();
    SetPointMarkersVisible(false);
    // The static scenery is drawn in groups from here on.
    BuildMeshGroups(MeshObject::GetRenderKernel());
    return true;
}

bool Level::LoadSections(const ConfigNode& tree, bool full)
{
    TrxObject::ResetHighestElementId();
    reportProgress = full;
    bool result = true;
    const ConfigNode* design[3] = {FindKey(tree, "Points"), FindKey(tree, "Links"), FindKey(tree, "Decks")};
    const ConfigNode* tutorialSection = FindKey(tree, "Tutorial");
    if (full)
    {
        ClearScenery();
        // The lesson's script lives beside its hint parts in the same section; a new level starts it over.
        if (tutorial)
            tutorial->Load(tree, this);
        const ConfigNode* header = FindKey(tree, "Level");
        bool haveHeader = ReadHeader(header);
        if (!haveHeader)
        {
            if (!header)
                Fail(filePath.Text(), "no \"Level\" header");
            result = false;
        }
        const ConfigNode* scene = FindKey(tree, "Scene");
        BeginLoadProgress(CountNodes(scene) + CountNodes(design[0]) + CountNodes(design[1]) + CountNodes(design[2]));
        SetLoadProgress(5);
        if (haveHeader && scene)
            result = LoadSectionObjects(scene, sceneObjects, kCommon);
    }
    ClearDesign();
    if (result)
    {
        // A level without a design yet has no design sections; an empty design is still a design.
        result = !design[0] || LoadSectionObjects(design[0], points, kDesign);
        if (result)
            result = !design[1] || LoadSectionObjects(design[1], links, kDesign);
        if (result)
        {
            // Decks need meshes; a "Decks" section that cannot load leaves the design without them.
            if (design[2])
                LoadSectionObjects(design[2], decks, kDesign);
            if (tutorialSection)
                LoadSectionObjects(tutorialSection, tutorialParts, kDesign);
        }
    }
    if (reportProgress)
        SetLoadProgress(101);
    // An undo or redo step can build or take away what a running lesson points at.
    if (!full && tutorial && tutorial->IsRunning())
        UpdateTutorialHints(false);
    return result;
}

bool Level::LoadSectionObjects(const ConfigNode* section, LevelObjectList& list, int kind)
{
    if (!section)
        return false;
    const PooledString nodeKey("Node");
    for (const ConfigNode* child : section->Children())
    {
        if (child->GetName() != nodeKey.Handle())
            continue;
        if (application && application->IsQuitting())
            return false;
        if (!LoadObject(*child, list, kind))
            return false;
        StepLoadProgress();
    }
    return true;
}

bool Level::LoadObject(const ConfigNode& node, LevelObjectList& list, int kind)
{
    PooledString type = node.ToString();
    if (!std::strcmp(type.Text(), "water") && application && !application->IsWaterEnabled())
        return true;
    TrxObject* object = GetObjectPrototypeRegistry().CreateObject(type);
    if (!object)
    {
        char message[512];
        const ObjectDefinition* d = GetObjectPrototypeRegistry().FindDefinition(type.Text());
        if (d && !d->refusal.empty())
            std::snprintf(message, sizeof message, "object definition \"%s\" is refused: %s", type.Text(),
                          d->refusal.c_str());
        else
            std::snprintf(message, sizeof message, "no object definition \"%s\" loads", type.Text());
        return Fail(filePath.Text(), message);
    }
    AdoptObject(object);
    // Links name their ends by index into the points, which are taken to be points throughout the design code.
    // An object refused from here on was adopted: ReleaseObject also takes back its caustic receiver.
    if (&list == &points && !dynamic_cast<TrxPoint*>(object))
    {
        ReleaseObject(object, kind);
        char message[256];
        std::snprintf(message, sizeof message, "object \"%s\" in \"Points\" is not a point", type.Text());
        return Fail(filePath.Text(), message);
    }
    if (!object->Load(node))
    {
        ReleaseObject(object, kind);
        char message[256];
        std::snprintf(message, sizeof message, "object \"%s\" does not load", type.Text());
        return Fail(filePath.Text(), message);
    }
    if (!std::strcmp(type.Text(), "HazeBand") && !(application && application->CanDrawHazeBands()))
        object->SetVisible(false);
    list.Append(object);
    AttachObject(kind, object);
    return true;
}

void Level::SaveSectionObjects(ConfigNode& section, const LevelObjectList& list) const
{
    for (const TrxObject* object : list)
    {
        object->Save(*AddKey(section, "Node"));
    }
}

void Level::WriteTree(ConfigNode& tree, bool full) const
{
    if (full)
    {
        SaveSectionObjects(*AddKey(tree, "Scene"), sceneObjects);
        WriteHeader(*AddKey(tree, "Level"));
    }
    SaveSectionObjects(*AddKey(tree, "Points"), points);
    SaveSectionObjects(*AddKey(tree, "Links"), links);
    SaveSectionObjects(*AddKey(tree, "Decks"), decks);
}

bool Level::ReadHeader(const ConfigNode* node)
{
    if (!node)
        return false;
    if (const ConfigNode* m = FindKey(*node, "MaxMaterials"))
        ReadInts(*m, MaxMaterials, 6);
    headerValue = 0;
    if (node->GetKind() != Qov::ConfigValueKind::None)
        node->GetUnsigned(headerValue);
    // The code decides which level passing this one unlocks; a code outside the packs would unlock nothing
    // sensible (or overflow on the way).
    if (!IsLevelCode(headerValue))
    {
        const std::string message = "the level code \"" + std::to_string(headerValue) +
                                    "\" is not one of a pack's levels (101 to 408) nor 100 or less";
        headerValue = 0;
        return Fail(filePath.Text(), message.c_str());
    }
    if (const ConfigNode* u = FindKey(*node, "UId"))
        UId.Parse(u->ToString().Text());
    ReadString(*node, "Designer", Designer);
    if (const ConfigNode* budget = FindKey(*node, "Budget"))
    {
        // The score divides the cost by the budget: a budget below zero, or one that is not a whole number,
        // would score any design as free. Zero is a level whose cost does not count.
        const Qov::ConfigValueKind kind = budget->GetKind();
        const double value = kind == Qov::ConfigValueKind::Int     ? double(budget->ToInt())
                             : kind == Qov::ConfigValueKind::Float ? double(budget->ToFloat())
                                                                   : -1.0;
        if (!(value >= 0.0 && value < 2147483647.0))
            return Fail(filePath.Text(), "\"Budget\" is not a number of zero or more");
        Budget = budget->ToInt();
        if (Budget == 0)
            Warn("\"Budget\" is 0: the cost of the design does not count in its score");
    }
    ReadString(*node, "Description", Description);
    cameraRig.Load(FindKey(*node, "CameraPosition"));
    ReadFloat(*node, "WaterLevel", WaterLevel);
    ReadFloat(*node, "Wind", Wind);
    ReadFloat(*node, "Water", Water);
    ReadFloat(*node, "DayTime", DayTime);
    ReadString(*node, "Architect", Architect);
    ReadInt(*node, "Score", Score);
    hasPreview = ReadVector(*node, "PreviewPosition", PreviewPosition);
    ReadVector(*node, "PreviewFocus", PreviewFocus);
    ReadString(*node, "FlyThrough", flyThroughName);
    if (flyThroughName.IsNull() || flyThroughName.IsEmpty())
        flyThroughName = name.Concat(".fly.txt");
    LoadFlyThroughs();
    ReadString(*node, "Sky", skyName);
    LoadSky();
    // A sky with a sun lights the level; without one the level lights itself.
    if (!sky || !sky->HasSun())
        MakeOwnSun();
    CopyNode(*node, "Phases", phasesNode);
    CopyNode(*node, "PhaseModifier", phaseModifierNode);
    CopyNode(*node, "Objects", objectsNode);
    CheckTestSetup();
    if (FindKey(*node, "Landscape"))
    {
        CopyNode(*node, "Landscape", landscapeNode);
        LoadLandscape();
    }
    CopyNode(*node, "Caustic", causticNode);
    // The caustics are set up by the level's name; the header's "Caustic" is kept for the file's sake.
    if (causticProjector && !name.IsNull() && !name.IsEmpty())
        causticProjector->Load(name.Text());
    ReadString(*node, "SplashPfxName", SplashPfxName);
    ReadString(*node, "DustPfxName", DustPfxName);
    LoadAmbientSounds(FindKey(*node, "AmbientSounds"));
    if (FindKey(*node, "Lights"))
    {
        CopyNode(*node, "Lights", lightsNode);
        LoadLights(&lightsNode);
    }
    return true;
}

const ConfigNode* Level::ReadCompanion(Qov::ConfigParser& parser, const PooledString& companion, const char* folder,
                                       const char* suffix, const char* block, const char* what, bool plural,
                                       std::string& path)
{
    if (companion.IsNull() || companion.IsEmpty())
        return nullptr;
    if (!IsSafeDataName(companion.Text())) {
        Warn("the %s \"%s\" %s the data folder: the level has none", what, companion.Text(),
             plural ? "leave" : "leaves");
        return nullptr;
    }
    path = std::string(application ? application->GetDatabaseName() : "Data") + ":" + folder + "/" +
           companion.Text() + suffix;
    const int result = parser.Load(path.c_str());
    const ConfigNode* found =
        result == Qov::ConfigParser::kLoaded && parser.GetRoot() ? FindKey(*parser.GetRoot(), block) : nullptr;
    // A missing file is a level without the companion; one that is there but broken is worth a word.
    if (!found && result != Qov::ConfigParser::kUnreadable)
        Warn("%s: %s: the level has no %s", path.c_str(),
             parser.GetErrorText() && *parser.GetErrorText() ? parser.GetErrorText()
                                                              : ("no \"" + std::string(block) + "\" block").c_str(),
             what);
    return found;
}

bool Level::LoadSky()
{
    sky.reset();
    Qov::ConfigParser parser;
    std::string path;
    const ConfigNode* block = ReadCompanion(parser, skyName, "Levels", ".sky.txt", "Sky", "sky", false, path);
    if (!block)
        return false;
    auto built = std::make_unique<Sky>();
    SetSkySource(path.c_str());
    const bool ok = built->Build(this, *block);
    SetSkySource(nullptr);
    if (!ok)
        return false;
    sky = std::move(built);
    return true;
}

bool Level::LoadAmbientSounds(const ConfigNode* node)
{
    if (!node)
        return false;
    if (node->GetKind() == Qov::ConfigValueKind::String)
        ambientSoundsName = node->ToString();
    Qov::ConfigParser parser;
    std::string path;
    const ConfigNode* sounds =
        ReadCompanion(parser, ambientSoundsName, "Objects", ".sounds.txt", "Sounds", "ambient sounds", true, path);
    if (!sounds)
        return false;
    ClearAmbientSounds();
    ambientVolume = 1.0f;
    ReadFloat(*sounds, "Volume", ambientVolume);
    if (!std::isfinite(ambientVolume) || ambientVolume < 0.0f) {
        Warn("%s: \"Volume\" is not a number of 0 or more: 1 is used", path.c_str());
        ambientVolume = 1.0f;
    }
    const PooledString nodeKey("Node");
    int index = 0;
    for (const ConfigNode* item : sounds->Children()) {
        if (item->GetName() != nodeKey.Handle())
            continue;
        ++index;
        auto sound = std::make_unique<AmbientSound>(application);
        std::string why;
        // A number no whole-number key takes is refused as the sound's other faults are, naming the key.
        Qov::ConfigNarrowingWatch watch;
        bool loaded = sound->Load(*item, &why);
        if (loaded && watch.HasFault()) {
            loaded = false;
            why = watch.Fault();
        }
        if (!loaded) {
            Warn("%s: ambient sound %d is left out: %s", path.c_str(), index, why.c_str());
            continue;
        }
        sound->volume = ambientVolume;
        sound->Prepare();
        ambientSounds.push_back(std::move(sound));
    }
    return true;
}

void Level::ClearAmbientSounds()
{
    for (const auto& sound : ambientSounds)
        sound->Shutdown();
    ambientSounds.clear();
}

void Level::LoadFlyThroughs()
{
    flyThrough.reset();
    titleFlyThrough.reset();
    if (!IsSafeDataName(flyThroughName.Text()))
    {
        Warn("the fly-through \"%s\" leaves the data folder; the level has none", flyThroughName.Text());
        return;
    }
    Qov::PathBuffer path("Levels");
    if (!folder.IsNull() && !folder.IsEmpty())
        Qov::PathAppend(path, folder.Text());
    Qov::PathAppend(path, flyThroughName.Text());
    Qov::PathBuffer title(path);
    Qov::PathStripFileName(title, true);
    const std::string titleName = std::string("Title") + Qov::PathFindFileName(path.text);
    if (!path.text[0] || !Qov::PathAppend(title, titleName.c_str()))
        return;
    // Names within the database; without one (a level read outside the game) through its substitution.
    const char* databaseName = application ? application->GetDatabaseName() : "Data";
    Qov::ResourceDatabase* database = Qov::FindResourceDatabase(PooledString(databaseName));
    auto nameFor = [&](const char* relative) {
        return database ? std::string(relative) : std::string(databaseName) + ":" + relative;
    };
    auto exists = [&](const std::string& name) {
        const PooledString resolved = database ? database->ResolvePath(PooledString(name.c_str())) : PooledString(name.c_str());
        return !resolved.IsNull() && Qov::File::CheckExists(resolved.Text()) == 0;
    };
    // A companion that is not there is no fault: the flight is simply left out.
    auto load = [&](const std::string& name) -> std::unique_ptr<Qov::FlyThrough> {
        if (!exists(name))
            return nullptr;
        auto flight = std::make_unique<Qov::FlyThrough>();
        if (flight->Load(database, name.c_str()))
            return flight;
        Warn("the fly-through \"%s\" does not load; it is left out", name.c_str());
        return nullptr;
    };
    flyThrough = load(nameFor(path));
    titleFlyThrough = load(nameFor(title));
    if (!titleFlyThrough)
        titleFlyThrough = flyThrough ? load(nameFor(path)) : nullptr;
}

void Level::WriteHeader(ConfigNode& node) const
{
    if (headerValue)
        node.SetInt(static_cast<int32_t>(headerValue));
    if (!UId.IsZero())
        SetText(node, "UId", UId.Format());
    AddKey(node, "MaxMaterials")->SetIntArray(MaxMaterials, 6);
    AddKey(node, "WaterLevel")->SetFloat(WaterLevel);
    AddKey(node, "Wind")->SetFloat(Wind);
    AddKey(node, "Water")->SetFloat(Water);
    SetText(node, "Designer", Designer);
    AddKey(node, "Budget")->SetInt(Budget);
    SetText(node, "Description", Description);
    SetText(node, "Architect", Architect);
    AddKey(node, "Score")->SetInt(Score);
    cameraRig.Save(*AddKey(node, "CameraPosition"));
    AddKey(node, "DayTime")->SetFloat(DayTime);
    if (hasPreview)
    {
        AddKey(node, "PreviewPosition")->SetFloat3(PreviewPosition);
        AddKey(node, "PreviewFocus")->SetFloat3(PreviewFocus);
    }
    SetText(node, "FlyThrough", flyThroughName);
    WriteNode(node, phasesNode);
    WriteNode(node, phaseModifierNode);
    WriteNode(node, objectsNode);
    if (!skyName.IsNull() && !skyName.IsEmpty())
        SetText(node, "Sky", skyName);
    WriteNode(node, landscapeNode);
    WriteNode(node, causticNode);
    SetText(node, "SplashPfxName", SplashPfxName);
    SetText(node, "DustPfxName", DustPfxName);
    if (!ambientSoundsName.IsNull() && !ambientSoundsName.IsEmpty())
        SetText(node, "AmbientSounds", ambientSoundsName);
    WriteNode(node, lightsNode);
}

bool Level::Save(const char* saveName, const char* saveFolder)
{
    const char* f = saveFolder && *saveFolder ? saveFolder : folder.Text();
    const char* n = saveName && *saveName ? saveName : name.Text();
    if (!IsSafeDataName(n) || (*f && !IsSafeDataName(f)))
        return Fail(n, "the name leaves the data folder");
    // Companion names read from the file go back into it; refuse any that would point outside the data tree.
    for (const PooledString* companion : {&skyName, &ambientSoundsName, &flyThroughName})
        if (!companion->IsNull() && !companion->IsEmpty() && !IsSafeDataName(companion->Text()))
            return Fail(companion->Text(), "a companion name leaves the data folder");
    for (const ConfigNode* companion : {&landscapeNode, &causticNode})
        if (companion->GetName() && companion->GetKind() == Qov::ConfigValueKind::String &&
            !IsSafeDataName(companion->ToString().Text()))
            return Fail(companion->ToString().Text(), "a companion name leaves the data folder");
    std::string path =
        MakeFilePath(application ? application->GetProfileName() : "", f) + "/" + n + ".level";
    // A save killed before its rename leaves its temporary beside the design; the start sweeps only the
    // profile's own folder, so each folder is swept when a design is saved there.
    const std::string designFolder = path.substr(0, path.find_last_of('/'));
    if (const int removed = Qov::RemoveStaleTemporaries(designFolder.c_str()))
    {
        static Qov::LogSource* log = Qov::Log::GetSource("Level");
        Qov::Log::Print(log, "%d temporaries that killed saves left in \"%s\" were removed", removed,
                        designFolder.c_str());
    }
    bool ok = SaveToPath(path.c_str(), application && application->SaveLevelsAsText());
    filePath = path.c_str();
    if (ok && !UId.IsZero() && application)
        if (ScoreTable* scores = application->GetScoreTable())
            scores->UpdateLevel(path.c_str());
    return ok;
}

bool Level::SaveToPath(const char* path, bool asText)
{
    ConfigNode* root = Qov::AllocConfigNode();
    WriteTree(*root, true);
    bool ok;
    if (asText)
    {
        Qov::ConfigParser parser(root);  // owns the tree from here
        ok = parser.Save(path, false);
    }
    else
    {
        ok = root->SaveBinary(path, true);
        Qov::FreeConfigNode(root);
    }
    if (!ok)
        return Fail(path, "the level could not be written");
    // Only a design that reached the disk counts as saved, so a failed save is offered again.
    savedChecksum = ComputeChecksum();
    return true;
}

void Level::BeginLoadProgress(int total)
{
    progressTotal = total ? total : 1;
    progressDone = 0;
    progressShown = 0;
}

void Level::SetLoadProgress(int percent)
{
    progressShown = percent;
    if (application)
        application->SetLoadProgress(percent);
}

void Level::StepLoadProgress()
{
    if (!reportProgress)
        return;
    ++progressDone;
    int percent = static_cast<int>(int64_t(progressDone) * 95 / progressTotal);
    if (percent > progressShown)
        SetLoadProgress(percent);
}

} // namespace Trellan
