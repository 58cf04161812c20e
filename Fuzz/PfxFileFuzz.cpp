// Particle-effect files: the parse, the definition's load, and every look-up over every item of the tree, at the
// indices and rows around the ends of each list. A load that succeeds keeps its limits. The game's effect resource
// then loads the same file with its texture-frame animation: every frame it picks lies in its list.
#include "FuzzInput.h"

#include "Game/Effects/ParticleEffectsEx.h"
#include "Qov/Render3DExtension/ParticleFXDefinition.h"

#include <cmath>
#include <string>

using namespace Qov;

namespace
{
    // The game's resource over the input as a file: frames read at and between their keys, and the frame choice of
    // looped and random animations, all inside the list.
    void LoadAnimated(const std::uint8_t* data, size_t size)
    {
        std::string path = QovFuzz::WriteInput(data, size, "effect");
        Trellan::ParticleFXResourceEx resource(PooledString(path.c_str()), nullptr);
        // A fixed seed makes the frame choices repeat, so an input that fails once fails again
        // when replayed.
        resource.SeedFrameChoice(1);
        if (resource.LoadText(0, path.data()) != 0)
        {
            QovFuzz::Check(resource.GetFrameCount() == 0 && !resource.IsAnimated(),
                           "an effect that does not load keeps animation frames");
            return;
        }
        const int count = resource.GetFrameCount();
        const int type = resource.GetAnimationType();
        QovFuzz::Check(type >= 0 && type <= 2, "an animation type outside 0 to 2");
        // The values reach below 0 and above 1, so the choice must also hold for a lifetime
        // outside its normal span.
        for (float f : {-1.5f, 0.0f, 0.25f, 0.5f, 0.999f, 1.0f, 7.3f})
        {
            const int index = resource.FrameAtLifetime(f);
            // Only type 1 picks its frame by lifetime. With 4 frames it must answer 0 to 3; the
            // other types, or an empty list, must answer -1.
            const bool inList = type == 1 && count > 0 ? index >= 0 && index < count : index == -1;
            QovFuzz::Check(inList, "a frame over the lifetime outside the list");
        }
        // What remains below is types 0 and 2 with at least one frame, the ones AdvanceFrame is
        // checked for.
        if (type == 1 || count == 0)
            return;
        // One particle is kept through all 40 steps, so each choice starts from the frame the last
        // one left. Its age runs from 0 to 9.75 in quarters.
        Trellan::ParticleRecordEx particle{};
        for (int i = 0; i < 40; ++i)
        {
            particle.age = float(i) * 0.25f;
            resource.AdvanceFrame(particle);
            QovFuzz::Check(particle.frameIndex >= 0 && particle.frameIndex < count, "a chosen frame outside the list");
        }
    }

    // Asks for every item's name through every getter, whatever type the item has, so the
    // mismatched look-ups run too. Results are ignored: a look-up may fail, but it must not crash.
    // The walk goes down into nested sections and stops below depth 200, which bounds the
    // recursion on deeply nested input.
    void LookUpAll(const PFxSection& section, int depth)
    {
        const PfxItemList* items = section.GetItems();
        if (!items || depth > 200)
            return;
        for (const PfxDataItem* item = items->first; item; item = item->next)
        {
            (void)item->GetNumber();
            // An item without a name is looked up under an empty key, so the getters are never
            // handed a null one.
            const char* key = item->GetName() ? item->GetName() : "";
            // Index -1 lies before any list, and 5 lies past the end of a list of up to five
            // entries.
            for (int i = -1; i <= 5; ++i)
            {
                float f = 0;
                int32_t n = 0;
                bool b = false;
                PooledString s;
                PFxSection* sub = nullptr;
                // Four floats are room for the largest request, GetVector4 and GetFloats with 4;
                // the smaller vector getters share the array.
                float v[4];
                Vector4 c;
                section.GetFloat(key, f, i);
                section.GetInt(key, n, i);
                section.GetBool(key, b, i);
                section.GetString(key, s, i);
                section.GetSection(key, sub, i);
                section.GetVector4(key, v, i);
                section.GetVector3(key, v, i);
                section.GetVector2(key, v, i);
                section.GetColor(key, c, i);
                section.GetFloats(key, v, 4, i);
                // The count used as an index is one past the last value, so this probes the end of
                // the line.
                if (const PfxKeyFrame* line = section.GetKeyFrame(key, i))
                    (void)line->Value(line->count);
            }
            // The tracks are evaluated without asking whether the key gave any frames, so an
            // evaluation must also cope with a track that was not filled.
            KeyTrack<float> f;
            KeyTrack<Vector2> v2;
            KeyTrack<Vector3> v3;
            KeyTrack<Vector4> v4;
            section.GetFloatTrack(key, f, 0.0f);
            section.GetVector2Track(key, v2, Vector2());
            section.GetVector3Track(key, v3, Vector3());
            section.GetColorTrack(key, v4, Vector4());
            (void)f.Evaluate(0.3f);
            (void)v4.Evaluate(0.7f);
            // The cast holds only for items of the section type, so the type test has to come
            // first.
            if (item->GetType() == PfxDataItem::kSection)
                LookUpAll(*static_cast<const PfxSectionItem*>(item)->section, depth + 1);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // The result owns the sections walked below, so it has to outlive the LookUpAll calls.
    std::unique_ptr<PfxParseResult> result = ParsePfxText("fuzz.pfx.txt", data, size, nullptr, false);
    QovFuzz::Check(result != nullptr, "a parse yields no result");
    (void)DescribePfxParseResult(*result);
    // Each of these four may be missing from a file, hence the null test. The two lists after them
    // are dereferenced directly, so they must not hold null entries.
    for (const PFxSection* s : {result->system.get(), result->material.get(), result->particle.get(), result->emitter.get()})
        if (s)
            LookUpAll(*s, 0);
    for (const auto& s : result->modifiers)
        LookUpAll(*s, 0);
    for (const auto& s : result->others)
        LookUpAll(*s, 0);

    ParticleFXDefinition definition;
    definition.SetLogging(false);
    if (definition.LoadText("fx/fuzz.pfx.txt", data, size))
    {
        QovFuzz::Check(definition.GetMaxParticles() >= 0 &&
                           definition.GetMaxParticles() <= ParticleFXDefinition::kMaxParticlesLimit,
                       "a loaded effect's capacity is out of its limits");
        // The finite test is needed beside the minimum: infinity would pass the comparison, while
        // NaN fails it anyway.
        QovFuzz::Check(std::isfinite(definition.GetUpdateDelay()) &&
                           definition.GetUpdateDelay() >= ParticleFXDefinition::kMinUpdateDelay,
                       "a loaded effect's update delay would never end its step loop");
        QovFuzz::Check(definition.GetEmitterDefn() != nullptr && definition.GetSystemSection() != nullptr,
                       "a loaded effect has no emitter or system");
        // The loop runs to the count itself, so the last call asks for one modifier past the end.
        for (int i = 0; i <= definition.GetModifierCount(); ++i)
            (void)definition.GetModifierDefn(i);
    }
    else
        QovFuzz::Check(definition.GetEmitterDefn() == nullptr && !definition.GetFault().empty(),
                       "a failed load keeps its templates or gives no reason");
    // This runs whether or not the definition loaded, since the resource reads the input again
    // from its own file.
    LoadAnimated(data, size);
    return 0;
}
