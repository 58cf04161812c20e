/*
 * Fills two offset curves, replaces them with a file's where it has any, and plays one against a
 * clock. Load parses the file and hands its tree to Read, which overwrites what it finds; Start
 * picks a curve and a clock position; Advance returns the offset and moves the clock. Reading
 * leaves clock and selection alone, so a shake already running goes on with the new values.
 */
#include "Game/App/CameraShake.h"

#include "Game/Objects/ConfigKeys.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Math/RandomGenerator.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Trellan {

namespace {

// The time is a fraction of the shake's duration, not seconds: with the default 0.4 s, the key at
// 0.6 is reached after 0.24 s.
struct BuiltInKey {
    float time;
    float x, y, z;
};
constexpr BuiltInKey kCurveA[] = {
    {0.0f, 0, 0, 0.2f}, {0.4f, 0, 0, -0.1f}, {0.6f, 0, 0, 0.05f}, {0.8f, 0, 0, -0.002f}, {1.0f, 0, 0, 0}};
constexpr BuiltInKey kCurveB[] = {
    {0.0f, 0.3f, 0, 0}, {0.4f, -0.15f, 0, 0}, {0.6f, 0.07f, 0, 0}, {0.8f, -0.003f, 0, 0}, {1.0f, 0, 0, 0}};

template <size_t N>
void Fill(CameraShake::Curve& curve, const BuiltInKey (&keys)[N])
{
    curve.Clear();
    for (const BuiltInKey& k : keys)
        curve.AddKey(k.time, Qov::Vector3(k.x, k.y, k.z));
}

bool IsFloatArray(const Qov::ConfigNode& node)
{
    return node.GetKind() == Qov::ConfigValueKind::FloatArray || node.GetKind() == Qov::ConfigValueKind::IntArray;
}

// The offset a key's value gives; false when it is not made of finite numbers.
bool ReadOffset(const Qov::ConfigNode& value, Qov::Vector3& out)
{
    float f[3] = {0.0f, 0.0f, 0.0f};
    ReadFloats(value, f, 3);
    if (!std::isfinite(f[0]) || !std::isfinite(f[1]) || !std::isfinite(f[2]))
        return false;
    out = Qov::Vector3(f[0], f[1], f[2]);
    return true;
}

void ReadCurve(const Qov::ConfigNode& block, CameraShake::Curve& curve, int& skipped)
{
    const bool array = IsFloatArray(block);
    // A block of neither form returns before Clear, so the curve keeps its earlier keys.
    if (!array && !block.HasChildren())
        return;
    curve.Clear();
    Qov::Vector3 offset;
    if (array)
    {
        if (ReadOffset(block, offset))
            curve.AddKey(0.0f, offset);
        else
            ++skipped;
        return;
    }
    for (const Qov::ConfigNode* key : block.Children())
    {
        const char* name = key->GetNameText();
        float time = 0.0f;
        // from_chars takes a leading number and ignores what follows, so "0.4 s" counts as 0.4. It
        // also accepts "nan" and "inf", hence the separate finite test.
        if (!name || std::from_chars(name, name + std::strlen(name), time).ec != std::errc() ||
            !std::isfinite(time) || !ReadOffset(*key, offset))
        {
            ++skipped;
            continue;
        }
        curve.AddKey(time, offset);
    }
}

// One generator with the fixed seed 1 serves the shakes started without a source, so its sequence
// repeats from run to run.
uint32_t OwnRandom()
{
    static Qov::RandomGenerator* generator = [] {
        auto* g = new Qov::RandomGenerator;
        g->Seed(1);
        return g;
    }();
    return generator->Next();
}

} // namespace

CameraShake::CameraShake() { SetBuiltIn(); }

void CameraShake::SetBuiltIn()
{
    Fill(curves[0], kCurveA);
    Fill(curves[1], kCurveB);
    duration = kDefaultDuration;
    clock = 0.0f;
    selected = nullptr;
}

void CameraShake::Read(const Qov::ConfigNode& root, int* skipped)
{
    int bad = 0;
    const Qov::ConfigNode* settings = root.FindChild(Qov::PooledString("CameraShake").Handle());
    if (settings && !settings->IsEmpty())
    {
        float value = duration;
        if (ReadFloat(*settings, "Duration", value))
        {
            // The clock would never reach an infinite duration. Zero and negative ones pass;
            // IsRunning then stays false after Start, so Advance does not divide by zero.
            if (std::isfinite(value))
                duration = value;
            else
                ++bad;
        }
        const Qov::PooledString shake("Shake");
        for (int i = 0; i < 2; ++i)
            if (const Qov::ConfigNode* block = settings->FindNthChild(shake.Handle(), i); block && !block->IsEmpty())
                ReadCurve(*block, curves[i], bad);
    }
    if (skipped)
        *skipped = bad;
}

bool CameraShake::Load(const char* database, std::string& error)
{
    Qov::ConfigParser parser;
    const int result = parser.LoadFromSubst(database, kFileName);
    if (result == Qov::ConfigParser::kUnreadable)
        return true;
    if (result != Qov::ConfigParser::kLoaded || !parser.GetRoot())
    {
        error = parser.GetErrorText();
        if (error.empty())
            error = std::string(database) + ":" + kFileName + " does not parse";
        return false;
    }
    int skipped = 0;
    Read(*parser.GetRoot(), &skipped);
    // Left-out keys do not fail the load: the result is true although error holds text.
    if (skipped)
        error = std::string(database) + ":" + kFileName + ": " + std::to_string(skipped) +
                " keys that are not finite numbers were left out";
    return true;
}

void CameraShake::Start(bool random, uint32_t (*source)())
{
    if (!source)
        source = &OwnRandom;
    if (random)
    {
        // Dividing by 2 to the 32nd gives a fraction of the duration: a draw of 0x40000000 is
        // 0.25, or 0.1 s into 0.4 s. A second draw picks the curve, odd giving A and even B.
        clock = float(double(source()) / 4294967296.0) * duration;
        selected = (source() & 1) ? &curves[0] : &curves[1];
    }
    else
    {
        clock = 0.0f;
        selected = &curves[0];
    }
}

bool CameraShake::Advance(float seconds, Qov::Vector3& offset)
{
    offset = Qov::Vector3(0.0f, 0.0f, 0.0f);
    if (!IsRunning())
        return false;
    // The curve folds clock / duration into its period.
    offset = selected->Evaluate(clock / duration);
    // Moving the clock after the evaluation lets the first frame show the starting point. With 0.4
    // s and frames of 0.25 s, the calls at 0 and 0.25 give offsets and the third returns false.
    clock += seconds;
    return true;
}

} // namespace Trellan
