#pragma once
// Engine exceptions: misuse and input/output faults are thrown as Exception (FileEx from the file layer), carrying
// the source of the throwing code, its line and a reason, and end in the guarded runner's fatal-error report.
// AssertEx ends the run through the critical shutdown without a report.

#include <cstddef>
#include <cstdint>

namespace Qov
{
    class Exception
    {
    public:
        static constexpr std::size_t kCallStackSize = 4096;
        static constexpr std::size_t kReasonSize = 256;

        // file is kept as a pointer: pass a string literal (the source's path, "Src/Qov/KernelStandard/File").
        Exception(const char* file, int line);
        Exception(const char* file, int line, const char* reason);
        Exception(const Exception& other);
        Exception& operator=(const Exception& other);
        virtual ~Exception();

        virtual const char* GetClass() const;
        virtual bool GetFlag() const;
        virtual const char* GetCallStack() const;
        virtual const char* GetReason() const;

        // printf-style into the reason; texts longer than 255 characters are cut there.
        void SetReason(const char* format, ...) __attribute__((format(printf, 2, 3)));

        const char* GetFile() const { return m_file; }
        int GetLine() const { return m_line; }

    protected:
        // Cut to the field's size.
        void SetCallStack(const char* text);

        char m_callStack[kCallStackSize];
        char m_reason[kReasonSize];
        uint8_t m_flag = 0;
        int32_t m_line;
        const char* m_file;
    };

    class FileEx : public Exception
    {
    public:
        using Exception::Exception;
        const char* GetClass() const override;
    };

    class AssertEx
    {
    };
}

// Throws an Exception (QOV_THROW) or a FileEx (QOV_THROW_FILE) from the given source with a printf-style reason:
//     QOV_THROW_FILE("Src/Qov/KernelStandard/File", "Seek failure handle=%d to %d", handle, offset);
#define QOV_THROW_AS_(ExceptionClass, source, ...)     \
    do                                                  \
    {                                                   \
        ExceptionClass qovThrown_((source), __LINE__);  \
        qovThrown_.SetReason(__VA_ARGS__);              \
        throw qovThrown_;                               \
    } while (0)
#define QOV_THROW(source, ...) QOV_THROW_AS_(::Qov::Exception, source, __VA_ARGS__)
#define QOV_THROW_FILE(source, ...) QOV_THROW_AS_(::Qov::FileEx, source, __VA_ARGS__)

// Ends the run through the critical shutdown when the condition does not hold.
#define QOV_ASSERT(condition)          \
    do                                 \
    {                                  \
        if (!(condition))              \
            throw ::Qov::AssertEx();   \
    } while (0)
