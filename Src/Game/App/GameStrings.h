#pragma once
// The game's named constants: the keys, names and texts it compares by handle, interned once. The game
// module's initialiser makes them after the string pool and its shutdown releases them in reverse order (not
// at all once the pool is gone); between the two, Strings() answers them.
#include "Qov/KernelStandard/Text/PooledString.h"

namespace Trellan {

struct GameStrings {
#define GAME_STRING(member, text) Qov::PooledString member{text};
#include "Game/App/GameStrings.inc"
#undef GAME_STRING

    // How many there are, and each in the order they were made.
    static int Count();
    const Qov::PooledString& At(int index) const;

    // Makes the table (once; later calls do nothing).
    static void Create();
    // Releases the handles in reverse order when the pool still exists, else lets them go unreleased.
    static void Destroy();
    static bool Exists();

    // The game module's initialiser: Create now, Destroy among the module shutdowns.
    static void ModuleInit();
};

// The table; valid between GameStrings::Create and GameStrings::Destroy.
const GameStrings& Strings();

} // namespace Trellan
