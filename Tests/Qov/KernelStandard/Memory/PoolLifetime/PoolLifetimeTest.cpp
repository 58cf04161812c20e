#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Text/StringPool.h"

#include <gtest/gtest.h>

using Qov::PooledString;
using Qov::StringPool;

namespace
{
    // Made by a static initialiser, before anything created the pool.
    const PooledString g_early("made-during-static-initialisation");
}

TEST(PoolLifetime, UsableFromStaticInitialisation)
{
    EXPECT_TRUE(StringPool::Exists());
    EXPECT_STREQ(g_early.Text(), "made-during-static-initialisation");
    EXPECT_EQ(PooledString("made-during-static-initialisation"), g_early);
    StringPool::Create(); // the module initialiser's call finds the pool made on first use
    EXPECT_EQ(PooledString("made-during-static-initialisation"), g_early);
}

TEST(PoolLifetime, HandlesOutlivingThePoolAreIgnored)
{
    auto* survivor = new PooledString("outlives-the-pool");
    PooledString copy(*survivor);
    StringPool::Destroy();
    EXPECT_FALSE(StringPool::Exists());
    StringPool::Destroy(); // a second destruction does nothing

    // Releasing handles of the destroyed pool does nothing; interning gives the null handle.
    delete survivor;
    copy.Clear();
    EXPECT_TRUE(PooledString("after").IsNull());
    EXPECT_EQ(StringPool::Intern("after"), nullptr);
    EXPECT_EQ(StringPool::MakeFill('x', 3), nullptr);

    // A new pool starts empty and works as before.
    StringPool::Create();
    const PooledString a("again");
    EXPECT_EQ(PooledString("again"), a);
    EXPECT_STREQ(a.Text(), "again");
    // g_early belongs to the destroyed pool: its destructor at exit must do nothing. Forget it while the new
    // pool exists, as the module shutdown would destroy this pool last.
    const_cast<PooledString&>(g_early).Detach();
}
