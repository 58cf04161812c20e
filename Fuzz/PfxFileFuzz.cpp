// Particle-effect files: the parse, the definition's load, and every look-up over every item of the tree, at the
// indices and rows around the ends of each list. A load that succeeds keeps its limits.
#include "FuzzInput.h"

#include "Qov/Render3DExtension/ParticleFXDefinition.h"

#include <cmath>
#include <string>

using namespace Qov;

namespace
{
    void LookUpAll(const PFxSection& section, int depth)
    {
        const PfxItemList* items = section.GetItems();
        if (!items || depth > 200)
            return;
        for (const PfxDataItem* item = items->first; item; item = item->next)
        {
            (void)item->GetNumber();
            const char* key = item->GetName() ? item->GetName() : "";
            for (int i = -1; i <= 5; ++i)
            {
                float f = 0;
                int32_t n = 0;
                bool b = false;
                PooledString s;
                PFxSection* sub = nullptr;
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
                if (const PfxKeyFrame* line = section.GetKeyFrame(key, i))
                    (void)line->Value(line->count);
            }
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
            if (item->GetType() == PfxDataItem::kSection)
                LookUpAll(*static_cast<const PfxSectionItem*>(item)->section, depth + 1);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::unique_ptr<PfxParseResult> result = ParsePfxText("fuzz.pfx.txt", data, size, nullptr, false);
    QovFuzz::Check(result != nullptr, "a parse yields no result");
    (void)DescribePfxParseResult(*result);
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
        QovFuzz::Check(std::isfinite(definition.GetUpdateDelay()) &&
                           definition.GetUpdateDelay() >= ParticleFXDefinition::kMinUpdateDelay,
                       "a loaded effect's update delay would never end its step loop");
        QovFuzz::Check(definition.GetEmitterDefn() != nullptr && definition.GetSystemSection() != nullptr,
                       "a loaded effect has no emitter or system");
        for (int i = 0; i <= definition.GetModifierCount(); ++i)
            (void)definition.GetModifierDefn(i);
    }
    else
        QovFuzz::Check(definition.GetEmitterDefn() == nullptr && !definition.GetFault().empty(),
                       "a failed load keeps its templates or gives no reason");
    return 0;
}
