// What the design costs, whether it stays within the level's stock, whether it changed since the last load or
// save, and what a passed load test scores.
#include "Game/Level/Level.h"

#include "Game/Objects/TrxLinkBase.h"
#include "Game/Sim/Sim.h"

#include <cmath>

namespace Trellan {

namespace {

const TrxLinkBase* AsLink(const TrxObject* object)
{
    return dynamic_cast<const TrxLinkBase*>(object);
}

void CountLink(const TrxObject* object, int32_t counts[kMaterialCount])
{
    int index = MaterialIndexOf(object->GetSimType());
    // Links of other materials come only from hand-made level files; they have no stock to count against.
    if (index >= 0 && index < kMaterialCount)
        ++counts[index];
}

float Clamp01(float value)
{
    if (!(value > 0.0f))  // also not a number
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

} // namespace

int MaterialIndexOf(int32_t simType)
{
    return simType % 10 - 2;
}

float Level::SumLinkCost() const
{
    float sum = 0.0f;
    for (const TrxObject* object : links)
        if (const TrxLinkBase* link = AsLink(object))
            sum = sum + link->GetCost();
    return sum;
}

float Level::SumNewLinkCost() const
{
    float sum = 0.0f;
    for (const TrxObject* object : pendingLinks)
        if (const TrxLinkBase* link = AsLink(object); link && link->IsVisible())
            sum = sum + link->GetCost();
    return sum;
}

void Level::CountLinksByMaterial(int32_t counts[kMaterialCount]) const
{
    for (const TrxObject* object : links)
        CountLink(object, counts);
    for (const TrxObject* object : pendingLinks)
        if (object->IsVisible())
            CountLink(object, counts);
}

bool Level::IsWithinMaterialLimits() const
{
    int32_t counts[kMaterialCount] = {};
    CountLinksByMaterial(counts);
    for (int i = 0; i < kMaterialCount; ++i)
        if (MaxMaterials[i] < counts[i])
            return false;
    return true;
}

void Level::GetMaterialLimits(int32_t limits[kMaterialCount]) const
{
    for (int i = 0; i < kMaterialCount; ++i)
        limits[i] = MaxMaterials[i];
}

uint32_t Level::ComputeChecksum() const
{
    Qov::ConfigNode root;
    WriteTree(root, false);
    Qov::PooledString architectKey("Architect"), scoreKey("Score");
    root.AddChild(architectKey.Handle())->SetString(Architect.Handle());
    root.AddChild(scoreKey.Handle())->SetInt(Score);
    return root.ComputeChecksum(0, nullptr);
}

bool Level::IsUnchangedSinceSave() const
{
    return ComputeChecksum() == savedChecksum;
}

int32_t Level::ScoreFor(float averageMaxStress, float linkCost, int32_t budget)
{
    const float stress = Clamp01(averageMaxStress);
    const float cost = budget != 0 ? Clamp01(linkCost / float(budget)) : 0.0f;
    const float v = ((1.0f - cost) + (1.0f - stress)) * 0.5f * 10000.0f - 0.5f;
    // Round half to even, the processor's default mode.
    return int32_t(std::nearbyint(v));
}

void Level::ComputeScore()
{
    Score = ScoreFor(Sim_GetAverageMaxStress(), SumLinkCost(), Budget);
}

} // namespace Trellan
