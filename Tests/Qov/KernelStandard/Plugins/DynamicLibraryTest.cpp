/*
 * Loads a small test library from beside the program, looks up a function in it and calls it, then
 * checks what remains after a free or a failed load. A library object holds at most one module, so
 * looking up a name depends on the last load having succeeded.
 */
#include "Qov/KernelStandard/Plugins/DynamicLibrary.h"
#include "Qov/KernelStandard/BuildPaths.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qov;

TEST(DynamicLibrary, LoadsALibraryAndFindsItsProcedures)
{
    std::unique_ptr<DynamicLibrary> library(NewDynamicLibrary());
    EXPECT_FALSE(library->IsLoaded());
    ASSERT_TRUE(library->Load(QovTest::BesideProgram(QOV_TEST_LIBRARY).c_str()));

    int (*answer)() = nullptr;
    ASSERT_TRUE(library->GetProc(&answer, "QovTestAnswer"));
    EXPECT_EQ(answer(), 42);

    // Starts as a non-null value to show that a failed lookup clears the output.
    void* missing = reinterpret_cast<void*>(1);
    EXPECT_FALSE(library->GetProc(&missing, "QovNoSuchProcedure"));
    EXPECT_EQ(missing, nullptr);

    // Loading again replaces the module; freeing leaves nothing to look up.
    EXPECT_TRUE(library->Load(QovTest::BesideProgram(QOV_TEST_LIBRARY).c_str()));
    library->Free();
    EXPECT_FALSE(library->IsLoaded());
    EXPECT_FALSE(library->GetProc(&answer, "QovTestAnswer"));
    // Freeing again with nothing loaded must be allowed.
    library->Free();
}

TEST(DynamicLibrary, MissingOrBrokenFilesFailCleanly)
{
    DynamicLibrary library;
    ASSERT_TRUE(library.Load(QovTest::BesideProgram(QOV_TEST_LIBRARY).c_str()));
    // Two names that lead to no file, an empty and a null name, and a file that exists but is not
    // a library.
    const char* const bad[] = {"/nonexistent/folder/qov_missing_s.so", "qov_missing_s.so", "", nullptr,
                               "/proc/self/status"};
    for (const char* name : bad)
    {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_FALSE(library.Load(name));
        EXPECT_FALSE(library.IsLoaded()) << "the earlier library was freed first";
        void* procedure = nullptr;
        EXPECT_FALSE(library.GetProc(&procedure, "QovTestAnswer"));
    }
}
