#include "Game/App/GameStrings.h"

#include "Qov/KernelStandard/Run/ModuleTable.h"

#include <cstddef>

namespace Trellan {

namespace {
GameStrings* g_strings = nullptr;

constexpr int kCount = 0
#define GAME_STRING(member, text) +1
#include "Game/App/GameStrings.inc"
#undef GAME_STRING
    ;

// The members in the order they are declared, and so made.
constexpr Qov::PooledString GameStrings::* kMembers[kCount] = {
#define GAME_STRING(member, text) &GameStrings::member,
#include "Game/App/GameStrings.inc"
#undef GAME_STRING
};
} // namespace

int GameStrings::Count() { return kCount; }

const Qov::PooledString& GameStrings::At(int index) const { return this->*kMembers[index]; }

void GameStrings::Create()
{
    if (!g_strings)
        g_strings = new GameStrings();
}

void GameStrings::Destroy()
{
    if (!g_strings)
        return;
    // Members are destroyed last first, which releases in reverse order of creation. After the pool has gone
    // its handles are no longer the pool's to take back.
    if (!Qov::StringPool::Exists())
        for (int i = kCount - 1; i >= 0; --i)
            (g_strings->*kMembers[i]).Detach();
    delete g_strings;
    g_strings = nullptr;
}

bool GameStrings::Exists() { return g_strings != nullptr; }

void GameStrings::ModuleInit()
{
    Create();
    Qov::RegisterModuleShutdown(&GameStrings::Destroy);
}

const GameStrings& Strings() { return *g_strings; }

} // namespace Trellan
