#pragma once
// The one set-up and the one verdict of a load test, shared by the game's load-test page and qovtool's headless
// run, so that a run replayed by the tool is the run the player saw, step for step.
#include <cstdint>

namespace Trellan {

class Level;

// The solver's set-up time, in milliseconds, that one step adds.
constexpr int32_t kLoadTestStepMs = 20;
// The frame time of one step at the normal speed.
constexpr float kLoadTestStepSeconds = 0.02f;

// The level joins the solver as its game link, shows its simulation scene and has the solver's model built
// from its design (mirrors made, the run unpaused and not started).
void SetUpLoadTest(Level& level);

enum class LoadTestOutcome {
    kRunning, // not started, or its phases still run
    kPassed,  // the phases ran out and at least one vehicle crossed
    kFailed,  // the phases ran out and nothing crossed: nothing was tested
};

// The verdict of the run the solver holds now.
LoadTestOutcome GetLoadTestOutcome();
// The phases ran out, whatever crossed.
bool IsLoadTestOver();

} // namespace Trellan
