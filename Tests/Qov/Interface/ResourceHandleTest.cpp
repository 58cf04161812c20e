// The handle controls draw their pictures through: binding by name, copying, and the pixel test of masks.
#include "RegionTestSupport.h"
#include "ResourceTestData.h"

#include "Qov/KernelResources/ResourceHandle.h"

#include <gtest/gtest.h>

using namespace Qov;
using namespace InterfaceTest;

TEST(ResourceHandle, BindsOnceByNameCopiesWithoutTheLockAndReadsPixels)
{
    QovTest::UI::InterfacePlugins(); // the program's plugin system with the interface test classes, as elsewhere
    Data data;
    data.WriteImage("mask.tga", *Image(4, 3, 0xFF112233u));
    {
        ResourceHandle handle;
        handle.Bind(&data.Db(), "mask.tga");
        ASSERT_NE(handle.resource, nullptr);
        Resource* first = handle.resource;
        handle.Bind(&data.Db(), "mask.tga"); // the same name: kept
        EXPECT_EQ(handle.resource, first);
        EXPECT_EQ(handle.GetPixel({3, 2}) & 0xFFFFFFu, 0x112233u);
        EXPECT_EQ(handle.GetPixel({4, 0}), 0u);
        EXPECT_EQ(handle.GetPixel({-1, 0}), 0u);
        EXPECT_EQ(handle.flags & ResourceHandle::kHoldsLock, 0);

        ResourceHandle copy;
        copy.context = 7;
        copy.Assign(handle);
        EXPECT_EQ(copy.resource, first);
        EXPECT_EQ(copy.context, handle.context);
        copy.Assign(copy);
        EXPECT_EQ(copy.resource, first);
        handle.Bind(&data.Db(), ""); // an empty name holds nothing
        EXPECT_EQ(handle.resource, nullptr);
        EXPECT_EQ(copy.GetPixel({0, 0}) & 0xFFFFFFu, 0x112233u);
        ResourceHandle none;
        EXPECT_EQ(none.GetPixel({0, 0}), 0u);
        none.Bind(&data.Db(), "missing.tga");
        EXPECT_EQ(none.GetPixel({0, 0}), 0u);
    }
}
