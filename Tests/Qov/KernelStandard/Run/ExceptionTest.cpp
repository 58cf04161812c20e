/*
 * Checks what an exception carries from the point of the throw to the handler: class name, source,
 * line and a reason text of limited length. The tests first build exceptions directly, then throw
 * them, by hand and through the macros, and look at what the handler receives.
 */
#include "Qov/KernelStandard/Run/Exception.h"

#include <gtest/gtest.h>

#include <string>

using namespace Qov;

TEST(Exception, CarriesSourceLineClassAndReason)
{
    const FileEx file("Src/Qov/KernelStandard/File", 42, "Size() failed to get file length");
    const Exception plain(nullptr, 0);
    struct Case
    {
        // A reference keeps the dynamic type, so GetClass can answer "File" for a FileEx; a copy
        // by value would slice it.
        const Exception& exception;
        const char* className;
        const char* file;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {file, "File", "Src/Qov/KernelStandard/File", 42, "Size() failed to get file length"},
        {plain, "Unknown", nullptr, 0, ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(c.exception.GetClass(), c.className);
        EXPECT_EQ(c.exception.GetFile(), c.file);
        EXPECT_EQ(c.exception.GetLine(), c.line);
        EXPECT_STREQ(c.exception.GetReason(), c.reason);
        EXPECT_STREQ(c.exception.GetCallStack(), "No call stack available\r\n");
        EXPECT_FALSE(c.exception.GetFlag());
    }
}

TEST(Exception, ReasonIsFormattedAndCutAtItsField)
{
    Exception exception("Src/Test", 1);
    exception.SetReason("Seek failure handle=%d to %d", 7, 1024);
    EXPECT_STREQ(exception.GetReason(), "Seek failure handle=7 to 1024");

    // 400 characters overrun the field, which keeps kReasonSize - 1 of them and the terminator.
    const std::string longText(400, 'x');
    exception.SetReason("%s", longText.c_str());
    EXPECT_EQ(std::string(exception.GetReason()), longText.substr(0, Exception::kReasonSize - 1));

    const Exception constructed("Src/Test", 1, longText.c_str());
    EXPECT_EQ(std::string(constructed.GetReason()).size(), Exception::kReasonSize - 1);
}

TEST(Exception, CopyKeepsEveryFieldAndTheClass)
{
    FileEx original("Src/Qov/KernelStandard/FileFind", 9);
    original.SetReason("Open() Subst not found");
    try
    {
        // The throw copies the object, so the handler sees the copy. The cast to a reference below
        // throws std::bad_cast if the copy lost its class.
        throw original;
    }
    catch (const Exception& caught)
    {
        const FileEx& copy = dynamic_cast<const FileEx&>(caught);
        EXPECT_STREQ(copy.GetClass(), "File");
        EXPECT_STREQ(copy.GetReason(), "Open() Subst not found");
        EXPECT_STREQ(copy.GetFile(), "Src/Qov/KernelStandard/FileFind");
        EXPECT_EQ(copy.GetLine(), 9);
    }
}

TEST(Exception, MacrosThrowWithTheSourceAndLineOfTheThrow)
{
    int line = 0;
    try
    {
        // Names the line directly below, so the throw must stay there.
        line = __LINE__ + 1;
        QOV_THROW_FILE("Src/Qov/KernelStandard/File", "Seek failure handle=%d to %d", 3, 4);
    }
    catch (const Exception& exception)
    {
        EXPECT_STREQ(exception.GetClass(), "File");
        EXPECT_STREQ(exception.GetFile(), "Src/Qov/KernelStandard/File");
        EXPECT_EQ(exception.GetLine(), line);
        EXPECT_STREQ(exception.GetReason(), "Seek failure handle=3 to 4");
    }

    try
    {
        // The FileEx handler has to stand before the Exception one, which would otherwise take
        // file exceptions too.
        QOV_THROW("Src/Qov/KernelResources/BitmapBaseResource", "GetBitmap() not implimented");
    }
    catch (const FileEx&)
    {
        ADD_FAILURE() << "a plain throw is not a file exception";
    }
    catch (const Exception& exception)
    {
        EXPECT_STREQ(exception.GetClass(), "Unknown");
        EXPECT_STREQ(exception.GetReason(), "GetBitmap() not implimented");
    }

    EXPECT_NO_THROW(QOV_ASSERT(1 + 1 == 2));
    EXPECT_THROW(QOV_ASSERT(1 + 1 == 3), AssertEx);
}
