#pragma once
// A level's lesson: a script of named steps read from the level file's "Tutorial" section. Each step shows an
// instruction and a note on the page that drives it, speaks a voice line, points with arrows in the scene and
// over the interface, and waits for conditions on what the player has built, clicked or pressed before it
// moves on. The level owns one, updates it every frame and passes on what the pages tell it.
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Qov {
class SpriteInstance;
class SpriteManager;
} // namespace Qov

namespace Trellan {

class Level;
class TutorialScreen;
class TrxSoundCallback;

// Where the lesson's voice lines go: the world sound unless a check puts its own in.
class TutorialVoice {
public:
    virtual ~TutorialVoice() = default;
    // Plays once, without a position; 0 when the sound does not start. The callback hears when it ends.
    virtual std::uint32_t Play2D(const char* name, int fadeInMs, std::shared_ptr<TrxSoundCallback> whenEnded) = 0;
    virtual void Stop(std::uint32_t handle, int fadeOutMs) = 0;
};

// One condition of a step. Positions are those of the script, a missing or unreadable number read as 0.
struct TutorialCondition {
    enum Kind : int32_t {
        kUnknown = -1, // a kind the script names that we do not know: it never holds
        kMaterial = 0,
        kPoint = 1,
        kJoint = 2,
        kLink = 3,
        kDeck = 4,
        kControl = 5,
        kClick = 6,
        kBend = 7,
        kSet = 8,
    };

    Qov::PooledString next;
    Qov::PooledString control;
    Qov::Vector3 first;
    Qov::Vector3 second;
    int32_t material = -1;
    std::vector<TutorialCondition> conditions;
    int32_t kind = kUnknown;
};

class Tutorial {
public:
    // A script whose steps keep holding (a cycle) may not hold the frame forever: after this many steps entered
    // in one update the chain goes on in the next frame.
    static constexpr int kMaxStepsPerFrame = 64;
    // Sets within sets deeper than this are cut off; the sets cut off never hold.
    static constexpr int kMaxSetDepth = 16;
    static constexpr int32_t kOverlayOrder = 1051;
    // Design parts count as being at a script position when nearer than this.
    static constexpr float kNearSquared = 0.0625f;
    static constexpr float kDefaultVoiceDelay = 1.5f;
    static constexpr int kVoiceFadeInMs = 100;
    static constexpr int kVoiceFadeOutMs = 1000;

    // owner: the level the tutorial belongs to, whose arrows ClearStep takes away even when it has no lesson.
    explicit Tutorial(Level* owner = nullptr);
    ~Tutorial();
    Tutorial(const Tutorial&) = delete;
    Tutorial& operator=(const Tutorial&) = delete;

    // Takes the root's "Tutorial" section; a section with anything in it makes the lesson live on that level.
    // A second load starts over.
    void Load(const Qov::ConfigNode& root, Level* lessonLevel);
    void Update(float seconds);
    // The page that shows the texts from now on (null: none). The old page's texts are cleared; the new page
    // shows texts from the next step on.
    void SetScreen(TutorialScreen* screen);
    // Stops the voice, drops the step's conditions and takes its arrows away; the texts stay.
    void ClearStep();

    void SetState(const char* name);
    void SetClick(const Qov::Vector3& position) { clickPosition = position; }
    void SetBend(const Qov::Vector3& first, const Qov::Vector3& second)
    {
        bendPositions[0] = first;
        bendPositions[1] = second;
    }
    // A check's own voice output (not owned); null goes back to the world sound.
    void SetVoice(TutorialVoice* voice) { voiceOutput = voice; }

    bool IsLive() const { return level != nullptr; }
    // Live, started and not finished: the lesson runs.
    bool IsRunning() const { return level && started && !finished; }
    bool IsFinished() const { return finished; }
    const Qov::PooledString& GetState() const { return stateName; }
    const Qov::Vector3& GetClick() const { return clickPosition; }
    const Qov::Vector3& GetBend(int i) const { return bendPositions[i & 1]; }
    const Qov::PooledString& GetStepName() const { return stepName; }
    const std::vector<TutorialCondition>& GetConditions() const { return conditions; }
    std::int64_t GetVoiceHandle() const { return voiceHandle; }
    const Qov::PooledString& GetPendingVoice() const { return pendingVoice; }
    float GetVoiceDelay() const { return voiceDelay; }
    Qov::SpriteManager* GetOverlay() const { return overlay; }
    int CountArrowSprites() const;
    Qov::SpriteInstance* GetArrowSprite(int i) const;

    // "iron" 0 to "joint" 6; -1 for any other name.
    static int32_t MaterialIndex(const char* name);
    // Reads one condition node (a "ConditionSet" when isSet) with its sub-conditions; depth counts the sets
    // around it. truncated is set when a set was cut off at kMaxSetDepth.
    static TutorialCondition ReadCondition(const Qov::ConfigNode& node, bool isSet, int depth, bool& truncated);
    bool Holds(const TutorialCondition& condition) const;

private:
    class VoiceEnded;

    // False when the script has no such step (the lesson is then finished).
    bool EnterStep(const Qov::PooledString& name);
    void UpdateVoice(float seconds);
    void PlayVoice();
    void StopVoice(int fadeOutMs);
    void AddArrowSprite(const Qov::ConfigNode& arrow);
    void ClearArrowSprites();
    void ShowTexts(const Qov::PooledString& text, const Qov::PooledString& note);
    const Qov::PooledString* FirstHolding() const;
    bool AnyPointNear(const Qov::Vector3& position, bool jointsOnly) const;
    bool AnyLinkBetween(const TutorialCondition& condition) const;
    bool AnyDeckBetween(const TutorialCondition& condition) const;
    void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    std::vector<TutorialCondition> conditions;
    Qov::ConfigNode tutorialNode;
    bool finished = false;
    bool started = false;
    // Set once the per-frame bound was hit: from then on steps are no longer logged.
    bool boundHit = false;
    // A too deep nesting is reported once per level, however often its step comes round.
    bool depthWarned = false;
    Qov::PooledString stateName;
    Qov::Vector3 clickPosition;
    Qov::Vector3 bendPositions[2];
    Level* level = nullptr;
    Level* owner = nullptr;
    std::int64_t voiceHandle = -1;
    std::shared_ptr<VoiceEnded> voiceEnded;
    Qov::PooledString pendingVoice;
    float voiceDelay = 0.0f;
    TutorialScreen* screen = nullptr;
    Qov::SpriteManager* overlay = nullptr;
    Qov::SegmentedList<Qov::SpriteInstance*, 13> arrowSprites;
    Qov::PooledString stepName;
    TutorialVoice* voiceOutput = nullptr;
};

} // namespace Trellan
