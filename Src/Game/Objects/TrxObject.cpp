/*
 * Builds level objects from definitions, copies them and runs them frame by frame; scene objects
 * add a mesh with a shadow, skeletal animation and movement along a path. LoadDefinition fills a
 * prototype, CopyTo makes an object from it, and Load then applies the entry of the level file.
 * Update runs the child objects first and afterwards drops those flagged for removal. Moving an
 * object also flags the lights below it and takes its shadow along. Random choices share one
 * generator, so both the seed and the order of the calls decide them.
 */
#include "Game/Objects/TrxObject.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/PlacementMath.h"
#include "Game/Objects/ShadowObject.h"
#include "Game/Render/GrassManager.h"
#include "Game/Render/LightObject.h"
#include "Game/Sound/ObjSndRegistry.h"
#include "Game/Sound/TrxSound.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/RandomGenerator.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/Render3DExtension/ParticleFXSystem.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/Render3DFoundation/SkeletonModifier.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace Trellan {

using Qov::ConfigNode;

TrxObject::~TrxObject()
{
    // The base operation: an override may reach parts of the object already gone.
    TrxObject::StopSounds(2500);
    delete eventSounds;
}

// The definition is read again later, when a copy loads its sounds and picks an animation or a
// path, so the node has to stay valid for as long as the object does these things.
void TrxObject::SetDefinitionInfo(const Qov::PooledString& name, int32_t type, int32_t object, const ConfigNode* node)
{
    typeName = name;
    simType = type;
    simObject = object;
    definition = node;
}

// Runs for the definition and again for the level entry, so the level can override single flags.
// "NoClipReflect" implies "Reflect" even where the node sets that to false.
void TrxObject::ReadReflectionFlags(const ConfigNode& node)
{
    ReadBool(node, "Reflect", reflect);
    ReadBool(node, "Refract", refract);
    ReadBool(node, "NoClipReflect", noClipReflect);
    if (noClipReflect)
        reflect = true;
}

void TrxObject::CreateNodeChildren(TrxObject* target, const ConfigNode& node) const
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    const Qov::PooledString nodeKey("Node");
    for (ConfigNode* child : node.Children())
    {
        if (child->GetName() != nodeKey.Handle())
            continue;
        // A child that cannot be made (unknown, or naming a definition being built) is left out.
        TrxObject* part = registry.CreateObject(child->ToString());
        if (!part)
            continue;
        part->AttachToParent(target);
        part->Load(*child);
        // The parent now keeps the child alive; this gives back the reference that came from
        // CreateObject. The same pattern is used below for clones, effects and lights.
        part->Release();
    }
}

bool TrxObject::LoadDefinition(const ConfigNode& node)
{
    ReadReflectionFlags(node);
    CreateNodeChildren(this, node);
    return true;
}

bool TrxObject::DrawsInCurrentPass() const
{
    const ApplicationServices* application = GetApplication();
    if (!application || !application->IsReflectionPass())
        return true;
    // An object belongs to just one of the two kinds of reflection pass and is left out of the
    // other. An object that only refracts is then drawn while the camera is under water, and not
    // when it is above.
    if (noClipReflect != application->IsNoClipReflectionPass())
        return false;
    return reflect || (refract && application->IsCameraUnderWater());
}

void TrxObject::Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix)
{
    if (DrawsInCurrentPass())
        Particle::Render(viewport, matrix);
}

// Only effects, level objects and lights are taken over from the children. A mesh is skipped here
// and has to be added by the derived class, as TrxSceneObject::CopyTo does.
bool TrxObject::CopyTo(TrxObject* copy) const
{
    copy->reflect = reflect;
    copy->refract = refract;
    copy->noClipReflect = noClipReflect;
    copy->caustic = caustic;
    copy->SetVisible(IsVisible());
    copy->SetPosition(GetPosition());
    copy->SetOrientation(GetOrientation());
    // The effects the prototype carries are cloned.
    for (int i = 0; i < ChildCount(); ++i)
        if (ChildAt(i)->GetType() == Qov::Particle::kParticleFXSystem)
            if (Qov::Particle* clone = ChildAt(i)->Clone())
            {
                copy->AddChild(clone);
                clone->Release();
            }
    // Children are copies of the prototype's children, not made anew from the "Node" entries: a definition
    // that names itself, directly or through others, then stops where its prototype stopped.
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    for (int i = 0; i < ChildCount(); ++i)
    {
        Particle* node = ChildAt(i);
        if (node->GetType() != kLevelObject)
            continue;
        const TrxObject* child = static_cast<const TrxObject*>(node);
        // The child comes from its own prototype by name, so whatever its "Node" entry changed has
        // to be set again: place, turn, visibility and the reflection flags.
        TrxObject* part = registry.CreateObject(child->GetTypeName());
        if (!part)
            continue;  // refused, for example nested beyond the copy depth
        // A scene object needs its path origin as well as its position. With SetPosition alone, a
        // child on a path would be moved relative to a stale origin at its next Update.
        if (auto* scenery = dynamic_cast<TrxSceneObject*>(part))
            scenery->PlaceAtOrigin(child->GetPosition());
        else
            part->SetPosition(child->GetPosition());
        part->SetOrientation(child->GetOrientation());
        part->SetVisible(child->IsVisible());
        part->reflect = child->reflect;
        part->refract = child->refract;
        part->noClipReflect = child->noClipReflect;
        copy->AddChild(part);
        part->Release();
    }
    // Lights are cloned with their tracks; they are not in the definition's "Node" entries.
    for (int i = 0; i < ChildCount(); ++i)
    {
        Particle* node = ChildAt(i);
        if (node->GetType() != kGameLight)
            continue;
        if (Particle* clone = node->Clone())
        {
            copy->AddChild(clone);
            clone->Release();
        }
    }
    // Event sounds are read anew from the definition for every copy.
    if (copy->definition)
        copy->LoadAttachmentsOfKind(*copy->definition, "Sound");
    return true;
}

void TrxObject::AddEventSound(const ConfigNode& item)
{
    EventSoundEntry entry;
    entry.Load(item);
    if (entry.names.empty()) {
        Qov::Log::Print(Qov::Log::GetSource("Sound"),
                        "Sound: object definition \"%s\": a \"Sound\" item without a sound name is left out\n",
                        typeName.IsNull() ? "" : typeName.Text());
        return;
    }
    // The registry is made with the first usable sound. A silent object keeps a null pointer,
    // which is why the sound methods test for it.
    if (!eventSounds)
        eventSounds = new ObjSndRegistry();
    eventSounds->Add(entry);
}

int TrxObject::LoadAttachmentsOfKind(const ConfigNode& node, const char* kind)
{
    const Qov::PooledString key(kind);
    const bool sound = !std::strcmp(kind, "Sound");
    const bool effect = !std::strcmp(kind, "Pfx");
    const bool light = !std::strcmp(kind, "Light");
    int count = 0;
    for (const ConfigNode* item : node.Children()) {
        if (item->GetName() != key.Handle())
            continue;
        // Counts the matching entries, including those that then turn out to have no usable
        // effect, sound or light.
        ++count;
        if (sound)
            AddEventSound(*item);
        else if (effect)
            CreateAttachment(*item);
        else if (light)
            AddLight(*item);
    }
    return count;
}

void TrxObject::LoadAttachments(const ConfigNode& node)
{
    // Copies get their effects and lights by cloning, so CopyTo repeats only the "Sound" part of
    // this list.
    for (const char* kind : {"Pfx", "Sound", "Light"})
        LoadAttachmentsOfKind(node, kind);
}

void TrxObject::CreateAttachment(const ConfigNode& item)
{
    ApplicationServices* application = GetApplication();
    const Qov::PooledString name = item.ToString();
    Qov::ParticleFXSystem* effect =
        application && !name.IsNull() && !name.IsEmpty() ? application->CreateEffect(name.Text()) : nullptr;
    if (!effect)
        return;
    PlaceAttachment(item, effect);
    // Its bounds are measured again where it now hangs.
    effect->InvalidateBounds();
    effect->GetBoundingSphere(true);
    effect->Release();
}

void TrxObject::AddLight(const ConfigNode& item)
{
    auto* light = new LightObject();
    // A light that fails to load is given no parent, so the Release below lets it go.
    if (light->Load(item))
        PlaceAttachment(item, light);
    light->Release();
}

void TrxObject::PlaceAttachment(const ConfigNode& item, Qov::Particle* child)
{
    // A light's "Position" and "Orientation" may be tracks over the day, which the light has read itself.
    const auto isNumbers = [](const ConfigNode* value) {
        return value && (value->GetKind() == Qov::ConfigValueKind::FloatArray ||
                         value->GetKind() == Qov::ConfigValueKind::IntArray);
    };
    const ConfigNode* position = FindKey(item, "Position");
    // A missing key puts the child at the origin. A key of another kind is left alone, since
    // setting zeros here would undo the position the light has taken from its track.
    if (!position || isNumbers(position))
    {
        float f[3] = {0.0f, 0.0f, 0.0f};
        if (position)
            ReadFloats(*position, f, 3);
        child->SetPosition(Qov::Vector3(f[0], f[1], f[2]));
    }
    const ConfigNode* orientation = FindKey(item, "Orientation");
    if (!orientation || isNumbers(orientation))
    {
        Qov::Quaternion angles;
        if (orientation)
            orientation->GetRotation(angles);
        child->SetOrientation(angles);
    }
    Qov::PooledString attachment;
    ReadString(item, "Attachment", attachment);
    // An unnamed or unknown attachment point is no error: the child then hangs on the object
    // itself.
    if (Qov::Particle* point = FindAttachmentPoint(this, attachment))
        point->AddChild(child);
    else
        AddChild(child);
}

namespace {

// Effects below the node, depth first; an effect's own nodes are its own.
void CollectEffects(Qov::Particle& node, std::vector<Qov::Particle*>& out)
{
    for (int i = 0; i < node.ChildCount(); ++i)
    {
        Qov::Particle* child = node.ChildAt(i);
        if (child->GetType() == Qov::Particle::kParticleFXSystem)
            out.push_back(child);
        else
            CollectEffects(*child, out);
    }
}

} // namespace

void TrxObject::ReleaseEffectsToLevel(TrxObject* object)
{
    if (!object)
        return;
    std::vector<Qov::Particle*> effects;
    // The effects are gathered first because taking them off their parents changes the child lists
    // that the search walks through.
    CollectEffects(*object, effects);
    for (Qov::Particle* node : effects)
    {
        Qov::Particle* effect = node;
        // Read while the effect still hangs in place; once it is detached, the transforms of its
        // former parents no longer count.
        const Qov::Vector3 where = effect->GetWorldPosition();
        // Removing the effect from its parent may drop the last other reference, and it is still
        // used after that.
        effect->AddRef();
        // No new particles; those alive live out their lives where the object left them.
        if (auto* system = dynamic_cast<Qov::ParticleFXSystem*>(effect))
            system->Stop();
        if (Qov::Particle* parent = effect->GetParent())
            parent->RemoveChild(effect);
        if (object->level)
        {
            effect->SetPosition(where);
            object->level->AttachToScene(Level::kSimulation, effect);
        }
        effect->Release();
    }
}

// Walks the whole subtree, because a light's place in the world changes when an ancestor moves
// although its own position stays the same. The cost of a move therefore grows with the number of
// nodes below the object.
void TrxObject::FlagLightsMoved(Qov::Particle* node)
{
    if (!node)
        return;
    for (Qov::Particle* child : node->GetChildren())
    {
        if (child->GetType() == kGameLight)
            static_cast<LightObject*>(child)->SetChanged(true);
        FlagLightsMoved(child);
    }
}

// The position and orientation setters call the base first and then flag the lights. Code that
// called the Particle version directly would leave the lights unaware of the move.
void TrxObject::SetPosition(const Qov::Vector3& position)
{
    Particle::SetPosition(position);
    FlagLightsMoved(this);
}

void TrxObject::SetOrientation(const Qov::Quaternion& orientation)
{
    Particle::SetOrientation(orientation);
    FlagLightsMoved(this);
}

void TrxObject::SetOrientation(const Qov::Matrix3& orientation)
{
    Particle::SetOrientation(orientation);
    FlagLightsMoved(this);
}

void TrxObject::SetPositionAndOrientation(const Qov::Vector3& position, const Qov::Quaternion& orientation)
{
    Particle::SetPositionAndOrientation(position, orientation);
    FlagLightsMoved(this);
}

void TrxObject::StopSounds(int fadeMs)
{
    if (!eventSounds)
        return;
    // Made inactive before the fade, so Update stops running the registry. The registry itself
    // stays and can be switched on again by SetEffectsActive, unlike after DropSounds.
    eventSounds->SetActive(false);
    eventSounds->StopAll(fadeMs);
}

void TrxObject::DropSounds()
{
    StopSounds(2500);
    delete eventSounds;
    eventSounds = nullptr;
}

void TrxObject::SwitchEventSounds(const char* event, SoundSwitch how)
{
    if (!eventSounds || !event)
        return;
    // Splits the request into two flags: kSoundsStartDelayed starts without haste, kSoundsStartNow
    // sets both, kSoundsStopNow is only immediate, and a remaining value sets neither, which is a
    // stop that is not immediate.
    const bool start = how == kSoundsStartDelayed || how == kSoundsStartNow;
    const bool immediate = how == kSoundsStopNow || how == kSoundsStartNow;
    eventSounds->Switch(*this, Qov::PooledString(event), start, immediate);
}

Qov::Particle* TrxObject::FindAttachmentPoint(Qov::Particle* root, const Qov::PooledString& name)
{
    if (!root || name.IsNull() || name.IsEmpty())
        return nullptr;
    // Searches depth first and takes the first match. With duplicate names, a point deep below an
    // early child wins over a direct child further on. The root itself is not tested.
    for (int i = 0; i < root->ChildCount(); ++i) {
        Qov::Particle* child = root->ChildAt(i);
        if (child->GetType() == Qov::Particle::kAttachmentPoint && child->GetName() == name)
            return child;
        if (Qov::Particle* found = FindAttachmentPoint(child, name))
            return found;
    }
    return nullptr;
}

bool TrxObject::Load(const ConfigNode& node)
{
    ReadReflectionFlags(node);
    ReadInt(node, "ElementId", elementId);
    // Keeps the largest id met so far: after loading 12, 40 and 7 it is at least 40.
    if (elementId > highestElementId)
        highestElementId = elementId;
    return true;
}

void TrxObject::Save(ConfigNode& node) const
{
    // An id of 0 stands for none and is not written.
    if (elementId)
        AddKey(node, "ElementId")->SetInt(elementId);
    // The node names the definition the object is made from again when the file is read.
    node.SetString(typeName.Handle());
    AddKey(node, "Reflect")->SetBool(reflect);
    AddKey(node, "Refract")->SetBool(refract);
    AddKey(node, "NoClipReflect")->SetBool(noClipReflect);
}

void TrxObject::Update(float dt)
{
    if (eventSounds && eventSounds->IsActive())
        eventSounds->Update(*this);
    // Children may release themselves or others while updating; walk a snapshot that holds them.
    std::vector<TrxObject*> children;
    for (int i = 0; i < ChildCount(); ++i)
        if (ChildAt(i)->GetType() == kLevelObject)
            children.push_back(static_cast<TrxObject*>(ChildAt(i)));
    // References are taken on the whole snapshot before the first Update, because one child may
    // release another that comes later. A child that is taken off its parent meanwhile still gets
    // this Update.
    for (TrxObject* child : children)
        child->AddRef();
    for (TrxObject* child : children)
    {
        child->Update(dt);
        child->Release();
    }
    // The search starts again from the first child after each removal, since detaching shifts the
    // indices and may take further nodes along, such as a shadow hanging beside its object.
    for (;;)
    {
        TrxObject* dead = nullptr;
        for (int i = 0; i < ChildCount() && !dead; ++i)
        {
            Qov::Particle* node = ChildAt(i);
            if (node->GetType() == kLevelObject && static_cast<TrxObject*>(node)->removeFlag)
                dead = static_cast<TrxObject*>(node);
        }
        if (!dead)
            break;
        // The parent's reference is the one released; detaching drops it.
        dead->DetachFromParent(this);
        // An override of DetachFromParent might leave the object in place; the same child would
        // then be found again and the loop would not end.
        if (HasChild(dead))
            RemoveChild(dead);
    }
}

namespace {

// Level objects and lights may hang below plain nodes (attachment points, mesh bones); the walk goes through
// those.
void SetEffectsActiveBelow(const Qov::Particle& node, bool on)
{
    for (int i = 0; i < node.ChildCount(); ++i)
    {
        Qov::Particle* child = node.ChildAt(i);
        // The walk stops at a level object, whose own SetEffectsActive covers what lies below it.
        // Going further here would register the same lights a second time.
        if (child->GetType() == Qov::Particle::kLevelObject)
            static_cast<TrxObject*>(child)->SetEffectsActive(on);
        else if (child->GetType() == Qov::Particle::kGameLight)
        {
            if (ApplicationServices* application = TrxObject::GetApplication())
            {
                if (on)
                    application->RegisterLight(static_cast<LightObject*>(child));
                else
                    application->UnregisterLight(static_cast<LightObject*>(child));
            }
        }
        else
            SetEffectsActiveBelow(*child, on);
    }
}

} // namespace

void TrxObject::SetEffectsActive(bool on)
{
    effectsActive = on;
    if (eventSounds)
        eventSounds->SetActive(on);
    SetEffectsActiveBelow(*this, on);
}

bool TrxObject::TestCollision(const Qov::LineSegment& query, Qov::CollisionResult& result,
                              const Qov::Particle* ignore)
{
    if (!Particle::TestCollision(query, result, ignore))
        return false;
    // Written after the base test, so a hit names this object whatever the base put there. A miss
    // leaves the field alone.
    result.object = this;
    return true;
}

bool TrxObject::TestCollision(const Qov::Line& query, Qov::CollisionResult& result, const Qov::Particle* ignore)
{
    if (!Particle::TestCollision(query, result, ignore))
        return false;
    result.object = this;
    return true;
}

void TrxObject::Select()
{
    SetAlpha(0.45f);
    selected = true;
}

void TrxObject::Deselect()
{
    // Sets full opacity rather than an earlier value, so an alpha given before Select is not
    // restored.
    SetAlpha(1.0f);
    selected = false;
}

void TrxObject::AttachToParent(Qov::Particle* parent)
{
    if (parent)
        parent->AddChild(this);
    // A bridge member's stretched mesh is lit like the scenery: without the sun it shows only the ambient.
    if (ResizeMeshObject* stretched = GetResizeMesh())
        stretched->RegisterLighting();
}

void TrxObject::DetachFromParent(Qov::Particle* parent)
{
    // Unregistered first, because removing the object from its parent may drop its last reference.
    // Nothing after RemoveChild may touch the members.
    if (ResizeMeshObject* stretched = GetResizeMesh())
        stretched->UnregisterLighting();
    if (parent)
        parent->RemoveChild(this);
}

void TrxObject::PlaceFacing(const Qov::Vector3& position, const Qov::Vector3& target)
{
    SetPosition(position);
    // Two nearly equal points give no direction, so the object moves but keeps its earlier
    // orientation.
    if (IsNearlySame(position, target))
        return;
    // The object's x axis is turned towards the target. A direction of (0, 0, 5) counts as
    // vertical and takes world x as the hint, while (3, 0, 5) takes world z.
    const Qov::Vector3 direction = target - position;
    // Straight up or down, world z cannot serve as the up hint.
    const bool vertical = std::fabs(direction.x) <= 0.01f && std::fabs(direction.y) <= 0.01f;
    Qov::Matrix3 orientation;
    Qov::Quaternion::FromDirectionX(direction, vertical ? Qov::Vector3(1, 0, 0) : Qov::Vector3(0, 0, 1))
        .ToMatrix3(orientation);
    SetOrientation(orientation);
}

namespace {

// Made on first use and never freed: objects drawing from it may outlive static destruction order.
Qov::RandomGenerator& SharedSceneRandom()
{
    static Qov::RandomGenerator* generator = [] {
        auto* g = new Qov::RandomGenerator;
        // A fixed first seed makes the sequence the same on each run until SeedSceneRandom is
        // called.
        g->Seed(1);
        return g;
    }();
    return *generator;
}

} // namespace

float SceneRandomUnit()
{
    // Dropping 8 of 32 bits leaves 24, which a float holds exactly, so the result runs from 0 to
    // 16777215/16777216 and stays below 1. Keeping the low bits could round it up to 1, and the
    // indices and ranges computed from it count on that not happening.
    return static_cast<float>(SharedSceneRandom().Next() >> 8) * (1.0f / 16777216.0f);
}

void SeedSceneRandom(uint32_t seed) { SharedSceneRandom().Seed(seed); }

// ---- TrxSceneObject

TrxSceneObject::EndAction TrxSceneObject::ParseEndAction(const char* text)
{
    // Missing, unknown or differently cased text means kContinue, so a misspelt action lets the
    // animation or path go on instead of failing the load.
    if (!text)
        return kContinue;
    if (!std::strcmp(text, "Stop"))
        return kStop;
    if (!std::strcmp(text, "Next"))
        return kNext;
    if (!std::strcmp(text, "Die"))
        return kDie;
    return kContinue;
}

namespace {

TrxSceneObject::EndAction ReadEndAction(const ConfigNode& node, const char* key)
{
    Qov::PooledString text;
    ReadString(node, key, text);
    return TrxSceneObject::ParseEndAction(text.IsNull() ? nullptr : text.Text());
}

// A key that is one name or an array of names, of which one is taken at random.
Qov::PooledString ChooseOneName(const ConfigNode& node, const char* key)
{
    const ConfigNode* v = FindKey(node, key);
    if (!v)
        return Qov::PooledString();
    if (v->GetKind() == Qov::ConfigValueKind::StringArray)
    {
        const int count = v->GetArrayCount();
        if (count <= 0)
            return Qov::PooledString();
        // With three names, a draw of 0.7 gives 2.1 and so index 2, the last. An array uses up a
        // random number even if it holds one name, while a single string uses none; changing one
        // into the other shifts the later draws.
        const int chosen = std::min(count - 1, static_cast<int>(SceneRandomUnit() * static_cast<float>(count)));
        return Qov::PooledString(Qov::StringPool::Text(v->GetStringData()[chosen]));
    }
    Qov::PooledString name;
    v->GetString(name);
    return name;
}

bool IsPfoName(const char* name)
{
    const size_t n = name ? std::strlen(name) : 0;
    // Accepts "tree.PFO" but not ".pfo" alone, as something must precede the ending. The casts
    // matter because tolower is undefined for negative char values.
    return n > 4 && name[n - 4] == '.' && std::tolower(static_cast<unsigned char>(name[n - 3])) == 'p' &&
           std::tolower(static_cast<unsigned char>(name[n - 2])) == 'f' &&
           std::tolower(static_cast<unsigned char>(name[n - 1])) == 'o';
}

} // namespace

namespace {

// A grass name of a definition, in its folder; a name that would leave the data folder is refused.
void ReadGrassName(const ConfigNode& node, const char* key, const char* folder, Qov::PooledString& out)
{
    Qov::PooledString name;
    // The output changes only when a usable name is found, so after a missing or refused key
    // CreateGrass sees whatever the member held before.
    if (!ReadString(node, key, name) || name.IsNull())
        return;
    if (!Level::IsSafeDataName(name.Text()))
    {
        Qov::Log::Print(Qov::Log::GetSource("Grass"), "\"%s\" = \"%s\" leaves the data folder: no grass", key,
                        name.Text());
        return;
    }
    // The check above looks at the name as written in the definition; the folder is added
    // afterwards, making "reed" into "Models/reed" for a model.
    out = Qov::PooledString((std::string(folder) + name.Text()).c_str());
}

} // namespace

bool TrxSceneObject::LoadDefinition(const ConfigNode& node)
{
    // Each prototype takes its mesh once; every copy shows that one.
    meshName = ChooseOneName(node, "Mesh");
    ReadBool(node, "CastShadow", castShadow);
    if (!TrxObject::LoadDefinition(node))
        return false;
    // A mesh that does not load does not refuse the definition. The object is then made without
    // one, and its "Caustic" and "ShadowOffset" keys are not read.
    if (!meshName.IsEmpty())
    {
        // Plain models come without shadow mesh and take no caustics.
        if (IsPfoName(meshName.Text()))
        {
            if (sceneMesh.LoadPfoMesh("OriginalModels", meshName.Text()))
                AddChild(sceneMesh.GetMesh());
        }
        else
        {
            Qov::PooledString shadowName;
            ReadString(node, "ShadowMesh", shadowName);
            // Static scenery whose definition says "Group" is drawn by the level's mesh groups.
            bool grouped = false;
            ReadBool(node, "Group", grouped);
            if (sceneMesh.LoadMesh(meshName.Text(), shadowName.IsNull() ? nullptr : shadowName.Text(), grouped))
            {
                AddChild(sceneMesh.GetMesh());
                ReadBool(node, "Caustic", caustic);
                ReadShadowOffset(node);
            }
        }
    }
    // Comes after the mesh has been added, because the attachment points that the entries name may
    // lie inside it. Loaded earlier, those entries would end up on the object itself.
    LoadAttachments(node);
    animationEndAction = ReadEndAction(node, "OnAnimationEnd");
    pathEndAction = ReadEndAction(node, "OnPathEnd");
    ReadBool(node, "NoFacing", noFacing);
    // A range with fewer than two numbers is ignored; the count then stays at 1 and "Next" starts
    // no further animation.
    if (const ConfigNode* range = FindKey(node, "AnimationCount"))
        hasAnimationCount = ReadInts(*range, animationCount, 2) == 2;
    ReadGrassName(node, "Grass", "Models/", grassModel);
    ReadGrassName(node, "GrassConfig", "Objects/", grassConfig);
    return true;
}

TrxSceneObject::TrxSceneObject() : animationLink(this) {}

TrxSceneObject::~TrxSceneObject() { DropAnimator(); }

void TrxSceneObject::DropAnimator()
{
    // The animator was built on the skeleton modifier's pointer, so it has to go first.
    animator.reset();
    skeleton.reset();
    runningAnimation = Qov::PooledString();
}

void TrxSceneObject::SetupAnimation(const char* skeletonName)
{
    DropAnimator();
    pathBone = nullptr;
    // Without an "Animation" key there is no animator at all, and the other methods have to allow
    // for that.
    if (!definition || !FindKey(*definition, "Animation"))
        return;
    Qov::Particle* meshNode = sceneMesh.GetMesh();
    if (!meshNode)
        meshNode = this;
    if (skeletonName && *skeletonName)
        if (Qov::Particle* named = meshNode->FindDescendant(skeletonName))
            meshNode = named;
    // The skeleton runs with the kernel's modifiers, once a frame.
    skeleton = std::make_unique<Qov::SkeletonModifier>(meshNode, MeshObject::GetRenderKernel(),
                                                       Qov::SkeletonModifier::kDefaultPriority);
    const ApplicationServices* application = GetApplication();
    Qov::ResourceDatabase* database =
        Qov::FindResourceDatabase(Qov::PooledString(application ? application->GetDatabaseName() : "Data"));
    animator = std::make_unique<Qov::Animator>(database, skeleton.get());
    animator->AddObserver(&animationLink);
    // The count of animations to play is drawn once for the run; the "Next" ends count it down.
    remainingAnimations = 1;
    // A range of 2 to 5 gives 2, 3 or 4: the draw stays below 1, so the upper number is not
    // reached. Two equal numbers give exactly that count.
    if (hasAnimationCount)
        remainingAnimations = animationCount[0] +
                              static_cast<int>(std::floor(SceneRandomUnit() * float(animationCount[1] - animationCount[0])));
    PlayNextAnimation();
    Qov::PooledString boneName;
    ReadString(*definition, "PathBone", boneName);
    if (!boneName.IsNull() && !boneName.IsEmpty() && sceneMesh.GetMesh())
        pathBone = sceneMesh.GetMesh()->FindDescendant(boneName);
    // An object led by a bone stays hidden until its fifth Update. CopyTo sets up the animation
    // after the base has copied the visibility, otherwise that copy would show it at once.
    if (pathBone)
    {
        SetVisible(false);
        showDelay = 5;
    }
}

void TrxSceneObject::PlayNextAnimation()
{
    if (!animator || !definition)
        return;
    const Qov::PooledString name = ChooseOneName(*definition, "Animation");
    float speed[2] = {1.0f, 1.0f};
    if (const ConfigNode* range = FindKey(*definition, "AnimationSpeed"))
        ReadFloats(*range, speed, 2);
    // A range of 0.5 to 1.5 and a draw of 0.5 give a speed of 1. The number is drawn even without
    // a range, which keeps the sequence of later draws the same.
    animationSpeed = speed[0] + SceneRandomUnit() * (speed[1] - speed[0]);
    if (name.IsNull() || name.IsEmpty())
        return;
    // When the same animation is picked again, only its speed changes, so no second instance is
    // added. If the running one is gone, the speed call fails and the code goes on to add it
    // afresh.
    if (name == animationName && !runningAnimation.IsNull() &&
        animator->SetAnimationSpeed(runningAnimation, animationSpeed) == Qov::kAnimatorOk)
        return;
    // A name that leaves the data folder or does not load adds nothing: the object stays still.
    if (!Level::IsSafeDataName(name.Text()))
        return;
    const std::string resource = std::string("Models/") + name.Text();
    Qov::AnimationModifier* added = nullptr;
    if (animator->AddAnimation(&added, resource.c_str(), Qov::AnimationModifier::kLoop | Qov::AnimationModifier::kRootKeepsXY,
                               animationSpeed, 0.0f, 0.5f, 0.0f, 1.0f) != Qov::kAnimatorOk || !added)
        return;
    animationName = name;
    // The name the modifier carries is kept apart from the chosen file name, because events are
    // matched against it. Both are set only after success, so a failed change leaves the old
    // animation in charge.
    runningAnimation = added->GetName();
}

void TrxSceneObject::OnAnimationEvent(const Qov::AnimationEvent& event)
{
    if (event.value != Qov::AnimationModifier::kEventRemoved && event.value != Qov::AnimationModifier::kEventLooped)
        return;
    // Another animation on the same animator, such as one started earlier, may report events too.
    // Without this test they would count down the remaining animations as well.
    if (!event.animation || runningAnimation.IsNull() || event.animation->GetName() != runningAnimation)
        return;
    switch (animationEndAction)
    {
    case kStop:
        if (animator)
            animator->ClearAnimations();
        break;
    case kNext:
        // Starting from 3, the first two ends start a new animation and the third does not, so
        // three are played in all. The animation is added as a loop, so its end normally shows up
        // as a loop event.
        if (remainingAnimations-- >= 2)
            PlayNextAnimation();
        break;
    case kDie:
        // An object with no parent is not flagged, since it is the parent's Update that takes
        // flagged children away. The cleared names make further events fail the test above while
        // the object waits.
        if (GetParent())
        {
            animationName = Qov::PooledString();
            runningAnimation = Qov::PooledString();
            MarkForRemoval();
        }
        break;
    case kContinue:
        break;
    }
}

void TrxSceneObject::Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix)
{
    if (!DrawsInCurrentPass())
        return;
    const Qov::Display* display = viewport ? viewport->GetDisplay() : nullptr;
    // Draws the children directly instead of through Particle::Render, so the visibility test, the
    // transform and the frame stamp have to be handled here.
    for (int i = 0; i < ChildCount(); ++i)
    {
        Qov::Particle* child = ChildAt(i);
        if (!child->IsVisible())
            continue;
        Qov::Matrix4 childMatrix;
        child->ComposeTransform(childMatrix, matrix);
        child->Render(viewport, childMatrix);
        // Stamped as drawn in this frame, as the cull test would have.
        child->MarkFrame();
        child->SetContext(display ? display->GetFrameCounter() : 0);
    }
}

bool TrxSceneObject::IsInView(Qov::ViewPort* viewport)
{
    Qov::Camera* camera = viewport ? viewport->GetCamera() : nullptr;
    if (!camera)
        return false;
    const float radius = GetBoundingSphere(true).m_radius;
    // With a path bone, the animation carries the visible part away from the object's own centre,
    // so the bone's place is tested instead.
    const Qov::Vector3 centre = pathBone ? pathBone->GetWorldPosition() : GetWorldCentre();
    const Qov::Plane* planes = camera->GetPlanes();
    // The sphere is out of view once it lies wholly behind one plane: with a radius of 2, a
    // distance of -3 rejects it and -1 does not. A sphere near a corner may pass although it is
    // outside, which only costs a needless draw.
    for (int i = 0; i < 6; ++i)
        if (planes[i].DistanceTo(centre) <= -radius)
            return false;
    return true;
}

// The copy needs its definition before this runs; without one it gets no event sounds, no
// animation and no path.
bool TrxSceneObject::CopyTo(TrxObject* copy) const
{
    auto* target = static_cast<TrxSceneObject*>(copy);
    target->meshName = meshName;
    target->castShadow = castShadow;
    if (!TrxObject::CopyTo(copy))
        return false;
    sceneMesh.CopyMeshTo(target->sceneMesh);
    if (target->sceneMesh.GetMesh())
        target->AddChild(target->sceneMesh.GetMesh());
    target->pathOrigin = pathOrigin;
    // These values and the mesh have to be in place before SetupAnimation, which draws the
    // animation count and hangs the skeleton on the mesh.
    target->animationEndAction = animationEndAction;
    std::copy(animationCount, animationCount + 2, target->animationCount);
    target->hasAnimationCount = hasAnimationCount;
    // Animations and paths, unlike the mesh, are chosen per copy.
    target->SetupAnimation(nullptr);
    target->pathEndAction = pathEndAction;
    target->noFacing = noFacing;
    target->grassModel = grassModel;
    target->grassConfig = grassConfig;
    // Each copy picks its own path.
    target->ChoosePath();
    return true;
}

void TrxSceneObject::ReadPathTrack(const ConfigNode& position, Qov::KeyTrack<Qov::Vector3>& track)
{
    // A position without child keys becomes a single key at time 0, a fixed offset from the path
    // origin.
    if (!position.HasChildren())
    {
        float f[3] = {0, 0, 0};
        ReadFloats(position, f, 3);
        track.AddKey(0.0f, Qov::Vector3(f[0], f[1], f[2]));
        return;
    }
    for (const ConfigNode* key : position.Children())
    {
        const char* name = key->GetNameText();
        float time = 0.0f;
        // The time is the key's own name, so "0.5" lies halfway along the path. A name that is not
        // a number leaves the time at 0. The conversion ignores the locale, so the decimal sign is
        // a point on any system.
        if (name)
            std::from_chars(name, name + std::strlen(name), time);
        float f[3] = {0, 0, 0};
        ReadFloats(*key, f, 3);
        track.AddKey(time, Qov::Vector3(f[0], f[1], f[2]));
    }
}

void TrxSceneObject::ChoosePath()
{
    pathTime = 0.0f;
    // A negative duration marks an object without a path. Save depends on this to tell a walking
    // prop from an object that stands still.
    pathDuration = -1.0f;
    onPath = false;
    if (!definition)
        return;
    const Qov::PooledString pathKey("Path");
    const int count = definition->CountChildren(pathKey.Handle());
    if (count <= 0)
        return;
    int chosen = static_cast<int>(SceneRandomUnit() * static_cast<float>(count));
    if (chosen >= count)
        chosen = count - 1;
    const ConfigNode* path = definition->FindNthChild(pathKey.Handle(), chosen);
    // A path without "Duration" keeps 0, so the next Update goes straight to the end action and
    // does not divide by it.
    pathDuration = 0.0f;
    ReadFloat(*path, "Duration", pathDuration);
    pathTrack.Clear();
    if (const ConfigNode* position = FindKey(*path, "Position"))
        ReadPathTrack(*position, pathTrack);
    onPath = true;
}

void TrxSceneObject::PlaceAtOrigin(const Qov::Vector3& position)
{
    // Update moves the object through SetPosition, which leaves the origin alone. Placing it with
    // SetPosition would not move the path, and the next step would pull the object back.
    pathOrigin = position;
    originSet = true;
    SetPosition(position);
}

void TrxSceneObject::ReadShadowOffset(const ConfigNode& node)
{
    ShadowObject* shadow = sceneMesh.GetShadow();
    float value = 0.0f;
    if (!shadow || !ReadFloat(node, "ShadowOffset", value) || !std::isfinite(value))
        return;
    shadow->SetOffset(value);
    // The height is absolute for the mesh: an offset of 2 on a base height of 10 gives 12. A value
    // in the level entry replaces the one from the definition.
    shadow->SetShadowHeight(value + shadow->GetBaseHeight());
}

void TrxSceneObject::AttachToParent(Qov::Particle* parent)
{
    TrxObject::AttachToParent(parent);
    sceneMesh.RegisterLighting();
    // The shadow hangs beside the object, not below it, so it does not inherit the transform or
    // visibility. The setters below therefore pass each change on, and DetachFromParent has to
    // remove it separately.
    if (parent && sceneMesh.GetShadow())
        parent->AddChild(sceneMesh.GetShadow());
}

void TrxSceneObject::DetachFromParent(Qov::Particle* parent)
{
    // The shadow goes first: the parent may hold the object's last reference.
    if (parent && sceneMesh.GetShadow())
        parent->RemoveChild(sceneMesh.GetShadow());
    sceneMesh.UnregisterLighting();
    TrxObject::DetachFromParent(parent);
}

void TrxSceneObject::SetPosition(const Qov::Vector3& position)
{
    TrxObject::SetPosition(position);
    sceneMesh.SetLightingDirty(true);
    if (ShadowObject* shadow = sceneMesh.GetShadow())
        shadow->SetPosition(position);
}

void TrxSceneObject::SetOrientation(const Qov::Quaternion& orientation)
{
    TrxObject::SetOrientation(orientation);
    sceneMesh.SetLightingDirty(true);
    if (ShadowObject* shadow = sceneMesh.GetShadow())
        shadow->SetOrientation(orientation);
}

void TrxSceneObject::SetOrientation(const Qov::Matrix3& orientation)
{
    TrxObject::SetOrientation(orientation);
    sceneMesh.SetLightingDirty(true);
    // The shadow gets the quaternion read back from the object, so the base call has to store the
    // new orientation first.
    if (ShadowObject* shadow = sceneMesh.GetShadow())
        shadow->SetOrientation(GetOrientationQuaternion());
}

void TrxSceneObject::SetPositionAndOrientation(const Qov::Vector3& position, const Qov::Quaternion& orientation)
{
    TrxObject::SetPositionAndOrientation(position, orientation);
    sceneMesh.SetLightingDirty(true);
    if (ShadowObject* shadow = sceneMesh.GetShadow())
    {
        shadow->SetPosition(position);
        shadow->SetOrientation(orientation);
    }
}

void TrxSceneObject::SetVisible(bool visible)
{
    TrxObject::SetVisible(visible);
    if (ShadowObject* shadow = sceneMesh.GetShadow())
        shadow->SetVisible(visible);
}

void TrxSceneObject::SetLevel(Level* owner)
{
    TrxObject::SetLevel(owner);
    // A null owner leaves the shadow's height as it is.
    if (ShadowObject* shadow = sceneMesh.GetShadow(); shadow && owner)
        shadow->RaiseShadowHeight(owner->WaterLevel);
}

bool TrxSceneObject::Load(const ConfigNode& node)
{
    // Read before the water test further down, which raises the height set here. In the other
    // order the offset would overwrite the raised height.
    ReadShadowOffset(node);
    Qov::Vector3 position = GetPosition();
    // Without a "Position" key the object stays where the copy put it, and originSet is not
    // touched.
    if (ReadVector(node, "Position", position))
    {
        if (level && !IsFiniteNumbers(*FindKey(node, "Position")))
            level->Warn("object \"%s\": \"Position\" is not three numbers: it is placed at 0", typeName.Text());
        if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
            position = Qov::Vector3(0.0f, 0.0f, 0.0f);
        PlaceAtOrigin(position);
    }
    Qov::Matrix3 orientation;
    if (ReadOrientation(node, "Orientation", orientation))
        SetOrientation(orientation);
    // An offset shadow placed with the object is kept above the water of the level it is loaded into.
    if (ShadowObject* shadow = sceneMesh.GetShadow(); shadow && level)
        shadow->RaiseShadowHeight(level->WaterLevel);
    // Grass is planted at the object's place and turn, so both have to be final by now. Failing to
    // plant it fails the whole load.
    if (!CreateGrass())
    {
        if (level)
            level->Warn("object \"%s\": its grass \"%s\" could not be planted", typeName.Text(), grassModel.Text());
        return false;
    }
    return TrxObject::Load(node);
}

bool TrxSceneObject::CreateGrass()
{
    if (grassModel.IsNull() || grassModel.IsEmpty())
        return true;
    // An object that names grass cannot load without a level and its grass manager, while one that
    // names none has already succeeded above.
    if (!level || !level->grassManager)
        return false;
    const ApplicationServices* application = GetApplication();
    const char* database = application ? application->GetDatabaseName() : "Data";
    return level->grassManager->AddGrass(database, grassModel.Text(), grassConfig.IsNull() ? "" : grassConfig.Text(),
                                         GetPosition(), GetOrientationQuaternion());
}

void TrxSceneObject::Save(ConfigNode& node) const
{
    // A prop on its path goes back where the level put it; anything else (design points the editor moved
    // among them) is saved where it stands.
    const bool atOrigin = originSet && pathDuration >= 0.0f;
    // A prop placed at x = 10 that has walked to x = 14 is saved at 10. This also holds after its
    // path has stopped, because the duration stays set.
    AddKey(node, "Position")->SetFloat3(atOrigin ? pathOrigin : GetPosition());
    AddKey(node, "Orientation")->SetFloatArray(GetOrientation().m, 9);
    // Only an offset the object was given: "no offset" read back would put the shadow out of reach.
    if (const ShadowObject* shadow = sceneMesh.GetShadow(); shadow && shadow->GetOffset() != ShadowObject::kNoHeight)
        AddKey(node, "ShadowOffset")->SetFloat(shadow->GetOffset());
    TrxObject::Save(node);
}

void TrxSceneObject::Update(float dt)
{
    if (showDelay > 0 && --showDelay == 0)
        SetVisible(true);
    if (onPath)
    {
        pathTime += dt;
        if (pathTime < pathDuration)
        {
            // The track runs over fractions of the duration: 3 seconds into a path of 12 looks up
            // 0.25. Its values are offsets added to the origin, so one path in a definition serves
            // copies at different places.
            const float u = pathTime / pathDuration;
            const Qov::Vector3 previous = GetPosition();
            const Qov::Vector3 next = pathOrigin + pathTrack.Evaluate(u - std::floor(u));
            SetPosition(next);
            // The step points back to where the object came from, and its y axis is turned that
            // way, so the object travels with its negative y side ahead.
            const Qov::Vector3 step = previous - next;
            const bool moved =
                std::fabs(step.x) > 0.01f || std::fabs(step.y) > 0.01f || std::fabs(step.z) > 0.01f;
            // Steps of at most 0.01 on each axis still move the object but do not turn it, since
            // so short a step gives an unsteady direction. The current z axis serves as the hint,
            // which keeps the object's tilt.
            if (moved && !noFacing)
            {
                const Qov::Matrix3& r = GetOrientation();
                Qov::Matrix3 turned;
                Qov::Quaternion::FromDirectionY(step, Qov::Vector3(r.At(0, 2), r.At(1, 2), r.At(2, 2)))
                    .ToMatrix3(turned);
                SetOrientation(turned);
            }
        }
        else
        {
            // The object is not moved in the frame in which its path ends; it waits at its last
            // position. After kContinue the next Update starts from the beginning of the track,
            // and kNext may draw the same path again.
            switch (pathEndAction)
            {
            case kContinue:
                pathTime = 0.0f;
                break;
            case kStop:
                onPath = false;
                break;
            case kNext:
                ChoosePath();
                break;
            case kDie:
                MarkForRemoval();
                break;
            }
        }
    }
    // Comes last, so that the children and event sounds are updated from the place the object has
    // reached in this frame.
    TrxObject::Update(dt);
}

} // namespace Trellan
