#pragma once
// The one generator the world's sounds draw from (delays, variations, intervals, random places): uniform in
// [0, 1), fixed-seeded so that a run sounds the same each time. Tests put a source of their own in its place.
namespace Trellan {

float SoundRandomUnit();
// Null puts the generator back.
void SetSoundRandomSource(float (*source)());

} // namespace Trellan
