/*
 * Runs a level's scripted lesson as a chain of named steps. Load copies the script; the first
 * Update enters the step "Start", and later ones look for a condition that holds and enter the
 * step it names, until a name has no node and the lesson is finished. Entering a step replaces the
 * texts, voice, arrows and conditions of the one before. Conditions are tested against the level's
 * objects, the screen's material and the last state, click and bend positions held in the
 * tutorial. The tutorial owns its arrow sprites and their overlay, while the level and screen are
 * borrowed.
 */
#include "Game/Screens/Tutorial.h"

#include "Game/App/Trellan.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/TrxDeck.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"
#include "Game/Screens/Screen.h"
#include "Game/Sound/TrxSound.h"
#include "Qov/Interface/Region.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/SpriteInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace Trellan {

namespace {

using Qov::ConfigNode;
using Qov::PooledString;
using Qov::Vector3;

// The world sound, when the game has one.
class WorldVoice : public TutorialVoice {
public:
    std::uint32_t Play2D(const char* name, int fadeInMs, std::shared_ptr<TrxSoundCallback> whenEnded) override
    {
        TrxSound* sound = TrxSound::Get();
        // A result of 0 means that nothing plays; PlayVoice turns it into -1.
        return sound ? sound->Play2D(name, false, fadeInMs, std::move(whenEnded)) : 0;
    }
    void Stop(std::uint32_t handle, int fadeOutMs) override
    {
        if (TrxSound* sound = TrxSound::Get())
            sound->StopSound(handle, fadeOutMs);
    }
};

// Used whenever no other voice output is set. It holds no state, so all tutorials can share it.
WorldVoice g_worldVoice;

// The n-th child of that name, or null.
const ConfigNode* Child(const ConfigNode& node, const char* name, int n = 0)
{
    const PooledString key(name);
    const ConfigNode* child = node.FindNthChild(key.Handle(), n);
    // An empty node reads as missing, so a loop that counts n upwards ends at it even if more
    // nodes follow.
    return child && !child->IsEmpty() ? child : nullptr;
}

PooledString StringOf(const ConfigNode& node, const char* key)
{
    // A missing key gives an empty string and not a null one.
    PooledString out("");
    if (const ConfigNode* child = Child(node, key))
        child->GetString(out);
    return out;
}

// Three numbers; what is missing or not a finite number reads as 0, so a damaged file cannot place anything
// at infinity.
Vector3 PositionOf(const ConfigNode* value)
{
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (value)
        ReadFloats(*value, v, 3);
    for (float& f : v)
        if (!std::isfinite(f))
            f = 0.0f;
    return Vector3(v[0], v[1], v[2]);
}

// Compares squared distances, which saves the square root. A distance exactly at the limit does
// not count as near.
bool Near(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz < Tutorial::kNearSquared;
}

// The ends match the two positions, either way round.
bool Joins(const Vector3& a, const Vector3& b, const Vector3& first, const Vector3& second)
{
    return (Near(a, first) && Near(b, second)) || (Near(a, second) && Near(b, first));
}

struct KindName {
    const char* name;
    int32_t kind;
};
// Names must match exactly, including case. Sets are not in the table because they are recognised
// by their own node name, "ConditionSet".
const KindName kKinds[] = {
    {"Material", TutorialCondition::kMaterial}, {"Point", TutorialCondition::kPoint},
    {"Joint", TutorialCondition::kJoint},       {"Link", TutorialCondition::kLink},
    {"Deck", TutorialCondition::kDeck},         {"Control", TutorialCondition::kControl},
    {"Click", TutorialCondition::kClick},       {"Bend", TutorialCondition::kBend},
};

} // namespace

// Clears the stored handle when the voice ends; the tutorial disowns it before it goes or stops the voice.
class Tutorial::VoiceEnded : public TrxSoundCallback {
public:
    explicit VoiceEnded(Tutorial* tutorial) : owner(tutorial) {}
    void Call(std::uint32_t handle) override
    {
        // The handle is compared so that the end of an earlier voice cannot clear the handle of
        // the one playing now. It is stored in 64 bits so that -1, meaning no voice, differs from
        // every 32-bit handle.
        if (owner && owner->voiceHandle == std::int64_t(handle))
            owner->voiceHandle = -1;
    }
    Tutorial* owner;
};

Tutorial::Tutorial(Level* ownerLevel) : tutorialNode(), owner(ownerLevel)
{
    overlay = new Qov::SpriteManager(PooledString("TutorialSpriteManager"), kOverlayOrder);
    conditions.reserve(128);
}

Tutorial::~Tutorial()
{
    // Stopping the voice also disowns its callback, which the sound may still hold after the
    // tutorial is gone. The sprites go before the overlay because ClearArrowSprites works on the
    // overlay's list.
    StopVoice(0);
    ClearArrowSprites();
    delete overlay;
}

void Tutorial::Load(const ConfigNode& root, Level* lessonLevel)
{
    // The old lesson is dropped before the new section is looked for, so a level without a
    // tutorial does not go on with the previous one.
    StopVoice(0);
    ClearArrowSprites();
    conditions.clear();
    tutorialNode.Clear();
    level = nullptr;
    finished = started = boundHit = depthWarned = false;
    stateName = PooledString("");
    pendingVoice = PooledString("");
    stepName = PooledString();
    const ConfigNode* section = FindKey(root, "Tutorial");
    if (!section || !section->HasChildren())
        return;
    // The section is copied, so steps can be read later without keeping the root. The level is set
    // last, and while it is null Update does nothing.
    tutorialNode = *section;
    level = lessonLevel;
}

void Tutorial::Update(float seconds)
{
    if (!level || finished)
        return;
    int entered = 0;
    if (!started)
    {
        // "Start" counts towards the frame's limit like any other step. A script without it
        // finishes at once.
        started = true;
        ++entered;
        if (!EnterStep(PooledString("Start")))
            return;
        seconds = 0.0f;
    }
    // Entering a step looks again at once, with no time passing, so that steps whose conditions already hold
    // pass in one frame. A loop, not recursion: a script whose steps hold in a cycle must not run away.
    for (;;)
    {
        // The voice comes before the conditions. Only the first pass of a frame carries real time,
        // so a voice with no delay is started even by a step that is left again in the same frame,
        // while a delayed one loses no time to the extra passes.
        UpdateVoice(seconds);
        const PooledString* next = FirstHolding();
        if (!next)
            return;
        // The step due next is not entered, but its condition stays in the list, so the next frame
        // picks it up if it still holds. With a limit of N and "Start" entered in this frame, N -
        // 1 further steps fit.
        if (entered >= kMaxStepsPerFrame)
        {
            if (!boundHit)
                Log("Tutorial: %d steps in one frame, the script goes on in the next (step \"%s\")",
                    kMaxStepsPerFrame, next->IsNull() ? "" : next->Text());
            // Also silences the log line of each step from here on, since a script that goes in
            // circles would fill the log in every frame.
            boundHit = true;
            return;
        }
        ++entered;
        // The name is copied because next points into the conditions, which EnterStep clears
        // before it has finished with the name.
        const PooledString name = *next;
        if (!EnterStep(name))
            return;
        seconds = 0.0f;
    }
}

// The first match wins. EnterStep stores the plain conditions ahead of the sets, so a plain one
// goes before a set when both hold. The pointer is valid until the conditions change.
const PooledString* Tutorial::FirstHolding() const
{
    for (const TutorialCondition& condition : conditions)
        if (Holds(condition))
            return &condition.next;
    return nullptr;
}

bool Tutorial::EnterStep(const PooledString& name)
{
    const ConfigNode* step = nullptr;
    if (const ConfigNode* script = Child(tutorialNode, "Script"))
    {
        const PooledString nodeKey("Node");
        // The step's name is the value of its Node, not a key below it; where two share a name,
        // the first is taken.
        for (const ConfigNode* child : script->Children())
            if (child->GetName() == nodeKey.Handle() && child->ToString() == name)
            {
                step = child;
                break;
            }
    }
    // A name without a node is how a script ends. The texts are emptied, but the return comes
    // before ClearStep, so a voice already speaking is not cut off.
    if (!step)
    {
        ShowTexts(PooledString(""), PooledString(""));
        finished = true;
        Log("Tutorial finished");
        return false;
    }

    // Must come before ClearStep, which stops the voice with no fade. After this call the handle
    // is -1, so that second stop finds nothing to cut.
    StopVoice(kVoiceFadeOutMs);
    ClearStep();
    // A control used during the previous step must not satisfy a condition of this one.
    stateName = PooledString("");
    stepName = name;
    if (!boundHit)
        Log("Tutorial step \"%s\"", name.IsNull() ? "" : name.Text());

    ShowTexts(StringOf(*step, "Text"), StringOf(*step, "Note"));
    // Only noted here; UpdateVoice starts it once the delay has run out. A voice still waiting
    // from the previous step is replaced and never heard.
    pendingVoice = StringOf(*step, "Voice");
    voiceDelay = kDefaultVoiceDelay;
    if (const ConfigNode* delay = Child(*step, "VoiceDelay"))
    {
        voiceDelay = delay->ToFloat();
        // An infinite delay would never count down, so the voice would stay silent.
        if (!std::isfinite(voiceDelay))
            voiceDelay = 0.0f;
    }

    if (Level* target = level)
        for (int i = 0; const ConfigNode* arrow = Child(*step, "Arrow3D", i); ++i)
            target->AddArrow(PositionOf(Child(*arrow, "Position")), PositionOf(Child(*arrow, "PointAt")));
    // AddArrowSprite uses the screen without a check of its own, so this test is its precondition.
    if (screen)
        for (int i = 0; const ConfigNode* arrow = Child(*step, "Arrow2D", i); ++i)
            AddArrowSprite(*arrow);

    bool truncated = false;
    for (int i = 0; const ConfigNode* node = Child(*step, "Condition", i); ++i)
        conditions.push_back(ReadCondition(*node, false, 0, truncated));
    for (int i = 0; const ConfigNode* node = Child(*step, "ConditionSet", i); ++i)
        conditions.push_back(ReadCondition(*node, true, 0, truncated));
    // Warned about once per loaded lesson, however many steps nest too deep.
    if (truncated && level && !depthWarned)
    {
        depthWarned = true;
        level->Warn("tutorial step \"%s\": condition sets nest deeper than %d; the deeper ones never hold",
                    name.IsNull() ? "" : name.Text(), kMaxSetDepth);
    }
    return true;
}

// Calls itself for the members, one deeper each time; truncated is shared by the whole step and is
// only ever set. Next is read at every level, though FirstHolding uses just that of the outermost
// condition.
TutorialCondition Tutorial::ReadCondition(const ConfigNode& node, bool isSet, int depth, bool& truncated)
{
    TutorialCondition condition;
    condition.next = StringOf(node, "Next");
    if (isSet)
        condition.kind = TutorialCondition::kSet;
    else
    {
        const PooledString kind = node.ToString();
        // A name that is not in the table leaves the condition with its default kind.
        for (const KindName& k : kKinds)
            if (!kind.IsNull() && !std::strcmp(kind.Text(), k.name))
                condition.kind = k.kind;
    }
    switch (condition.kind)
    {
    case TutorialCondition::kMaterial:
        condition.material = MaterialIndex(StringOf(node, "Material").Text());
        break;
    case TutorialCondition::kPoint:
    case TutorialCondition::kJoint:
    case TutorialCondition::kClick:
        condition.first = PositionOf(Child(node, "Position"));
        break;
    case TutorialCondition::kLink:
        // A missing or unknown material becomes -1, which for a link means that any material will
        // do.
        condition.material = MaterialIndex(StringOf(node, "Material").Text());
        [[fallthrough]];
    case TutorialCondition::kDeck:
    case TutorialCondition::kBend:
        condition.first = PositionOf(Child(node, "Position", 0));
        condition.second = PositionOf(Child(node, "Position", 1));
        break;
    case TutorialCondition::kControl:
        condition.control = StringOf(node, "Control");
        break;
    default:
        break;
    }
    // Only sets look at their members; the members of any other kind are read all the same.
    if (depth >= kMaxSetDepth)
    {
        if (Child(node, "Condition") || Child(node, "ConditionSet"))
        {
            truncated = true;
            // A set whose members were cut off must not hold as an empty one would.
            if (condition.kind == TutorialCondition::kSet)
                condition.kind = TutorialCondition::kUnknown;
        }
        return condition;
    }
    for (int i = 0; const ConfigNode* child = Child(node, "Condition", i); ++i)
        condition.conditions.push_back(ReadCondition(*child, false, depth + 1, truncated));
    for (int i = 0; const ConfigNode* child = Child(node, "ConditionSet", i); ++i)
        condition.conditions.push_back(ReadCondition(*child, true, depth + 1, truncated));
    return condition;
}

// The order is fixed, because the index is compared with the screen's current material and with
// the number worked out from a link's type in AnyLinkBetween.
int32_t Tutorial::MaterialIndex(const char* name)
{
    static const char* const kNames[] = {"iron", "steel", "cable", "scable", "hsteel", "hydraulic", "joint"};
    if (!name)
        return -1;
    for (int32_t i = 0; i < int32_t(std::size(kNames)); ++i)
        if (!std::strcmp(name, kNames[i]))
            return i;
    return -1;
}

bool Tutorial::Holds(const TutorialCondition& condition) const
{
    // Testing changes nothing, so it can be repeated within a frame. Kinds that need the screen or
    // the level do not hold while that is null.
    switch (condition.kind)
    {
    case TutorialCondition::kMaterial:
        return screen && screen->GetCurrentMaterial() == condition.material;
    case TutorialCondition::kPoint:
        return AnyPointNear(condition.first, false);
    case TutorialCondition::kJoint:
        return AnyPointNear(condition.first, true);
    case TutorialCondition::kLink:
        return AnyLinkBetween(condition);
    case TutorialCondition::kDeck:
        return AnyDeckBetween(condition);
    case TutorialCondition::kControl:
        return !stateName.IsNull() && !condition.control.IsNull() && stateName == condition.control;
    case TutorialCondition::kClick:
        // Compares with the last position stored, so a click need not fall in the same frame as
        // the test.
        return Near(clickPosition, condition.first);
    case TutorialCondition::kBend:
        return Joins(bendPositions[0], bendPositions[1], condition.first, condition.second);
    case TutorialCondition::kSet:
        // Members are tested in order up to the first that fails. A set without members holds at
        // once.
        for (const TutorialCondition& member : condition.conditions)
            if (!Holds(member))
                return false;
        return true;
    default:
        return false;
    }
}

bool Tutorial::AnyPointNear(const Vector3& position, bool jointsOnly) const
{
    if (!level)
        return false;
    for (TrxObject* object : level->points)
    {
        auto* point = dynamic_cast<TrxPoint*>(object);
        // With jointsOnly, a point counts only if its kind is 2.
        if (point && Near(point->GetPosition(), position) && (!jointsOnly || point->GetKind() == 2))
            return true;
    }
    return false;
}

bool Tutorial::AnyLinkBetween(const TutorialCondition& condition) const
{
    if (!level)
        return false;
    for (TrxObject* object : level->links)
    {
        auto* link = dynamic_cast<TrxLinkBase*>(object);
        // Both ends are needed for the comparison, so a link with an end missing is passed over.
        if (!link || !link->GetPointA() || !link->GetPointB())
            continue;
        // The last digit of the type less 2 gives the index used by MaterialIndex: type 13 gives 3
        // - 2 = 1, "steel". Types that differ only in the tens, such as 3 and 13, count as the
        // same material.
        if (condition.material != -1 && link->GetSimType() % 10 - 2 != condition.material)
            continue;
        if (Joins(link->GetPointA()->GetPosition(), link->GetPointB()->GetPosition(), condition.first,
                  condition.second))
            return true;
    }
    return false;
}

bool Tutorial::AnyDeckBetween(const TutorialCondition& condition) const
{
    if (!level)
        return false;
    for (TrxObject* object : level->decks)
        if (auto* deck = dynamic_cast<TrxDeck*>(object))
            if (Joins(deck->GetEndA(), deck->GetEndB(), condition.first, condition.second))
                return true;
    return false;
}

void Tutorial::UpdateVoice(float seconds)
{
    if (pendingVoice.IsNull() || pendingVoice.IsEmpty())
        return;
    // A delay of 0 or less speaks at once.
    if (voiceDelay > 0.0f)
    {
        // With a delay of 1.0 and frames of 0.4 seconds, about 0.6 and then 0.2 remain, and the
        // third frame starts the voice.
        voiceDelay -= seconds;
        if (voiceDelay > 0.0f)
            return;
    }
    PlayVoice();
}

void Tutorial::PlayVoice()
{
    // Copied and cleared before playing, so each step's voice starts only once.
    const PooledString name = pendingVoice;
    pendingVoice = PooledString("");
    // The sound may keep the earlier callback alive through its shared pointer; without an owner
    // that callback does nothing.
    if (voiceEnded)
        voiceEnded->owner = nullptr;
    voiceEnded = std::make_shared<VoiceEnded>(this);
    TutorialVoice* output = voiceOutput ? voiceOutput : &g_worldVoice;
    const std::uint32_t handle = output->Play2D(name.Text(), kVoiceFadeInMs, voiceEnded);
    // The callback may already have run for a sound too short to outlive the call.
    voiceHandle = handle ? std::int64_t(handle) : -1;
}

void Tutorial::StopVoice(int fadeOutMs)
{
    // The callback is disowned first, so a stop that triggers it cannot reach back into the
    // tutorial. This happens even when no voice is playing.
    if (voiceEnded)
        voiceEnded->owner = nullptr;
    voiceEnded.reset();
    if (voiceHandle == -1)
        return;
    TutorialVoice* output = voiceOutput ? voiceOutput : &g_worldVoice;
    output->Stop(std::uint32_t(voiceHandle), fadeOutMs);
    voiceHandle = -1;
}

void Tutorial::ClearStep()
{
    StopVoice(0);
    conditions.clear();
    // Without a loaded lesson, the level that owns the tutorial has its arrows cleared instead.
    if (Level* target = level ? level : owner)
        target->ClearArrows();
    ClearArrowSprites();
}

void Tutorial::SetScreen(TutorialScreen* newScreen)
{
    // The old screen's texts are emptied while it is still known. The new screen gets its texts
    // when the next step is entered.
    if (screen)
        ShowTexts(PooledString(""), PooledString(""));
    screen = newScreen;
}

void Tutorial::SetState(const char* name)
{
    // Null is stored as an empty string. The name stays until another call, the next step or a new
    // lesson replaces it, so Update need not run in the same frame.
    stateName = PooledString(name ? name : "");
}

void Tutorial::ShowTexts(const PooledString& text, const PooledString& note)
{
    if (!screen)
        return;
    screen->ShowTutorialText(true, text);
    screen->ShowTutorialText(false, note);
}

void Tutorial::AddArrowSprite(const ConfigNode& arrow)
{
    // For a 2D arrow, Position holds the name of a control and not three numbers. An empty or
    // unknown name gives no arrow.
    const PooledString name = StringOf(arrow, "Position");
    Qov::UI::Region* control = name.IsEmpty() ? nullptr : screen->FindTutorialControl(name.Text());
    Trellan* application = Trellan::Get();
    if (!control || !application)
        return;
    int32_t width = 0, height = 0;
    application->GetDisplaySize(width, height);
    // Positions below are divided by the display's size, which therefore must not be 0.
    if (width <= 0 || height <= 0)
        return;
    auto* sprite = new Qov::SpriteInstance();
    if (!sprite->SetSprite(overlay->GetDisplay(), "Interface/arrow.sprite", application->GetDatabase()))
    {
        delete sprite;
        return;
    }
    int32_t spriteWidth = 0, spriteHeight = 0;
    sprite->GetPixelSize(spriteWidth, spriteHeight);
    const Qov::Point at = control->GetScreenPosition();
    Qov::SpriteParameters& p = sprite->Parameters();
    // Centred over the control, its lower edge on the control's top edge. A control at the top of the display
    // has no room for that, so the arrow stands under it, turned over to point up at it. Either way it stays
    // whole on the display: a control at a side edge has the arrow pushed in, still over some of the control.
    const float halfWidth = float(spriteWidth) / 2.0f;
    float centreX = float(at.x) + float(control->GetWidth()) / 2.0f;
    // On a display 800 wide, an arrow 64 wide keeps its centre between 32 and 768, so over a
    // control whose centre is at 10 it moves to 32.
    centreX = std::max(centreX, halfWidth);
    centreX = std::min(centreX, float(width) - halfWidth);
    // With the control's top edge at 200 and an arrow 50 high, the centre is 175 and the arrow
    // covers 150 to 200.
    float centreY = float(at.y) - float(spriteHeight) / 2.0f;
    // It goes underneath only if it fits there. With the top at 20, a control 30 high, an arrow of
    // 50 and a display of 600, 20 is less than 50 and 20 + 30 + 50 = 100 fits, so the centre is 20
    // + 30 + 25 = 75. Swapping the texture's vertical limits turns the picture over.
    if (at.y < spriteHeight && at.y + control->GetHeight() + spriteHeight <= height)
    {
        centreY = float(at.y + control->GetHeight()) + float(spriteHeight) / 2.0f;
        std::swap(p.vMin, p.vMax);
    }
    // A control as tall as the display leaves room on neither side: the arrow then lies over its edge.
    const float halfHeight = float(spriteHeight) / 2.0f;
    // A control at 0 that fills the height gives a centre of -25 for an arrow 50 high, which
    // becomes 25. The max is applied last, so the top edge wins if the arrow is taller than the
    // display.
    centreY = std::max(std::min(centreY, float(height) - halfHeight), halfHeight);
    p.position.x = centreX / float(width);
    p.position.y = centreY / float(height);
    p.width = float(spriteWidth) / float(width);
    p.height = float(spriteHeight) / float(height);
    sprite->SetAnchor(Qov::kSpriteAnchorCentre);
    sprite->SetVisible(true);
    // This list owns the sprite; the overlay only draws it.
    arrowSprites.PushBack(sprite);
    overlay->Add(sprite);
}

void Tutorial::ClearArrowSprites()
{
    std::vector<Qov::SpriteInstance*>& drawn = overlay->Instances();
    for (Qov::SpriteInstance* sprite : arrowSprites)
    {
        // Taken out of the drawn list before it is deleted, so the overlay is not left with a
        // dangling pointer.
        std::erase(drawn, sprite);
        sprite->SetManager(nullptr);
        delete sprite;
    }
    arrowSprites.Clear();
}

int Tutorial::CountArrowSprites() const
{
    return int(arrowSprites.Size());
}

// Counts i down while walking the list. A negative index or one past the end gives null.
Qov::SpriteInstance* Tutorial::GetArrowSprite(int i) const
{
    for (Qov::SpriteInstance* sprite : arrowSprites)
        if (i-- == 0)
            return sprite;
    return nullptr;
}

void Tutorial::Log(const char* format, ...) const
{
    static Qov::LogSource* log = Qov::Log::GetSource("Tutorial");
    char text[512];
    va_list args;
    va_start(args, format);
    // A longer message is cut to 511 characters and still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log->SetLevel(Qov::kLogDiag);
    // The finished text goes through "%s", so a percent sign in a step's name is not read as a
    // format.
    Qov::Log::Print(log, "%s", text);
}

} // namespace Trellan
