/*
 * Holds an exception's texts in fixed buffers inside the object, so building, copying and throwing
 * one needs no string allocation by this class. The constructors start with an empty reason and a
 * placeholder call stack, which SetReason and SetCallStack then replace, cutting what does not
 * fit. The source path is kept only as a pointer, and copies share it.
 */
#include "Qov/KernelStandard/Run/Exception.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Qov
{
    namespace
    {
        const char kNoCallStack[] = "No call stack available\r\n";

        // The result is terminated even when cut, and a null text becomes an empty one.
        void CopyCut(char* target, std::size_t size, const char* text)
        {
            std::snprintf(target, size, "%s", text ? text : "");
        }
    }

    Exception::Exception(const char* file, int line) : m_line(line), m_file(file)
    {
        CopyCut(m_callStack, sizeof m_callStack, kNoCallStack);
        m_reason[0] = '\0';
    }

    // Delegates first, so the reason is set after the other constructor has emptied it.
    Exception::Exception(const char* file, int line, const char* reason) : Exception(file, line)
    {
        CopyCut(m_reason, sizeof m_reason, reason);
    }

    Exception::Exception(const Exception& other)
        : m_flag(other.m_flag), m_line(other.m_line), m_file(other.m_file)
    {
        std::memcpy(m_callStack, other.m_callStack, sizeof m_callStack);
        std::memcpy(m_reason, other.m_reason, sizeof m_reason);
    }

    Exception& Exception::operator=(const Exception& other)
    {
        if (this != &other)
        {
            std::memcpy(m_callStack, other.m_callStack, sizeof m_callStack);
            std::memcpy(m_reason, other.m_reason, sizeof m_reason);
            m_flag = other.m_flag;
            m_line = other.m_line;
            m_file = other.m_file;
        }
        return *this;
    }

    Exception::~Exception() = default;

    const char* Exception::GetClass() const
    {
        return "Unknown";
    }

    bool Exception::GetFlag() const
    {
        return m_flag != 0;
    }

    const char* Exception::GetCallStack() const
    {
        return m_callStack;
    }

    const char* Exception::GetReason() const
    {
        return m_reason;
    }

    void Exception::SetReason(const char* format, ...)
    {
        if (!format)
        {
            m_reason[0] = '\0';
            return;
        }
        // The arguments must not point into m_reason, for instance through GetReason, since the
        // buffer is overwritten while they are read.
        va_list args;
        va_start(args, format);
        std::vsnprintf(m_reason, sizeof m_reason, format, args);
        va_end(args);
    }

    void Exception::SetCallStack(const char* text)
    {
        CopyCut(m_callStack, sizeof m_callStack, text);
    }

    const char* FileEx::GetClass() const
    {
        return "File";
    }
}
