/*
 * Turns a processor fault record into an exception whose reason names the fault and whose call
 * stack text lists the registers and stack frames. FromFault rebuilds one static object; its
 * constructor fills the inherited buffers through FormatFaultReason and FormatFaultDiagnostics.
 * The diagnostics write the register block first and then append frame lines under a fault guard,
 * so a broken stack costs only the remaining frames. Append keeps the text terminated and within
 * its buffer throughout.
 */
#include "Qov/KernelStandard/Run/HardwareException.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Qov
{
    namespace
    {
        struct FaultNameRow
        {
            uint32_t code;
            const char* name;
        };

        // Searched from the top by FaultName; a code without a row is reported by its number
        // instead.
        const FaultNameRow kFaultNames[] = {
            {0xC0000005, "Access Violation"},
            {0xC000008C, "Array Bounds Exceeded"},
            {0x80000003, "Breakpoint"},
            {0x80000002, "Data Type Misalignment"},
            {0xC000008D, "Floating Point Denormal Operation"},
            {0xC000008E, "Floating Point Divide By Zero"},
            {0xC000008F, "Floating Point Inexact Result"},
            {0xC0000090, "Floating Point Invalid Operaton"},
            {0xC0000091, "Floating Point Overflow"},
            {0xC0000092, "Floating Point Stack Check"},
            {0xC0000093, "Floating Point Underflow"},
            {0xC000001D, "Illegal Instruction"},
            {0xC0000006, "In Page Error"},
            {0xC0000094, "Integer Divide By Zero"},
            {0xC0000095, "Integer Overflow"},
            {0xC0000026, "Invalid Disposition"},
            {0xC0000025, "Non-continuable Exception"},
            {0xC0000096, "Privileged Instruction"},
            {0x80000004, "Single Step"},
            {0xC00000FD, "Stack Overflow"},
            {0xE06D7363, "C++ Exception"},
        };

        // Caps the frame lines, counted from the faulting instruction and not from the start of
        // the capture.
        constexpr size_t kMaxStackLines = 51;

        // Raw bytes rather than an object, so nothing is constructed until FromFault places an
        // exception here. The alignment is needed for that placement.
        alignas(HardwareException) unsigned char g_storage[sizeof(HardwareException)];

        // Appends a formatted piece when it fits whole; false when it does not.
        bool Append(char* out, size_t capacity, size_t& length, const char* piece, int n)
        {
            // The comparison is >= to keep a byte for the terminator. With capacity 10 and length
            // 4, a piece of 5 fits and one of 6 is refused. A negative n is a formatting error
            // from snprintf.
            if (n < 0 || length + static_cast<size_t>(n) >= capacity)
                return false;
            std::memcpy(out + length, piece, static_cast<size_t>(n));
            length += static_cast<size_t>(n);
            out[length] = 0;
            return true;
        }

        // The length is a pointer to the caller's counter, so lines appended before a fault in the
        // walk still count afterwards.
        struct StackWalk
        {
            const Platform::FaultRecord* record;
            char* out;
            size_t capacity;
            size_t* length;
        };

        int WalkStack(void* data)
        {
            StackWalk& w = *static_cast<StackWalk*>(data);
            uint64_t frames[64];
            int n = Platform::CaptureStack(frames, 64);
            // The walk starts inside the signal handler: begin at the faulting instruction.
            int first = -1;
            // Frames above the match belong to the signal handling and are skipped. With 64 frames
            // and the match at index 20, 44 lines remain; with the match at index 5, 59 remain and
            // the cap cuts them to 51.
            for (int i = 0; i < n; ++i)
                if (frames[i] == w.record->rip)
                {
                    first = i;
                    break;
                }
            uint64_t lines[kMaxStackLines];
            size_t count = 0;
            // When the instruction is not among the captured frames, it becomes the only line:
            // setting first to n keeps the copy loop below from running.
            if (first < 0)
            {
                lines[count++] = w.record->rip;
                first = n;
            }
            for (int i = first; i < n && count < kMaxStackLines; ++i)
                lines[count++] = frames[i];
            for (size_t i = 0; i < count; ++i)
            {
                char module[256];
                uint32_t segment = 0;
                uint64_t offset = 0;
                char line[400];
                int len;
                if (Platform::DescribeAddress(lines[i], module, sizeof module, segment, offset))
                    len = std::snprintf(line, sizeof line, " %016llX - %08X(+%llX) %s\r\n",
                                        static_cast<unsigned long long>(lines[i]), segment,
                                        static_cast<unsigned long long>(offset), module);
                else
                    len = std::snprintf(line, sizeof line, " %016llX - %016llX(+%X) %s\r\n",
                                        static_cast<unsigned long long>(lines[i]),
                                        static_cast<unsigned long long>(lines[i]), 0u, "Unknown");
                // snprintf returns the length the full text would have had, so a cut line must be
                // brought back to the characters really in the buffer.
                if (len >= static_cast<int>(sizeof line))
                    len = static_cast<int>(sizeof line) - 1;
                // Stops at the first line that does not fit, so the listing has no gaps in the
                // middle.
                if (!Append(w.out, w.capacity, *w.length, line, len))
                    break;
            }
            return 0;
        }
    }

    // The base constructor has already set an empty reason and the placeholder call stack, which
    // stay when the record is null. The record is not copied, so it must outlive any use of
    // GetRecord.
    HardwareException::HardwareException(const Platform::FaultRecord* record)
        : Exception(nullptr, 0), m_record(record)
    {
        if (!record)
            return;
        FormatFaultReason(record->code, m_reason, sizeof m_reason);
        FormatFaultDiagnostics(*record, m_callStack, sizeof m_callStack);
    }

    const char* HardwareException::GetClass() const { return "Hardware"; }

    HardwareException& HardwareException::FromFault(const Platform::FaultRecord& record)
    {
        // The earlier object is overwritten without its destructor, which is harmless as it holds
        // only arrays, numbers and borrowed pointers. References from an earlier call now show the
        // new fault, so calls must not overlap; OnFault makes them under the runner's lock.
        return *new (g_storage) HardwareException(&record);
    }

    const char* FaultName(uint32_t code)
    {
        for (const FaultNameRow& row : kFaultNames)
            if (row.code == code)
                return row.name;
        return nullptr;
    }

    void FormatFaultReason(uint32_t code, char* out, size_t capacity)
    {
        // Code 42 has no row, for example, and gives "Unknown Exception - 0000002ah".
        if (const char* name = FaultName(code))
            std::snprintf(out, capacity, "%s", name);
        else
            std::snprintf(out, capacity, "Unknown Exception - %08xh", code);
    }

    size_t FormatFaultDiagnostics(const Platform::FaultRecord& r, char* out, size_t capacity)
    {
        if (capacity == 0)
            return 0;
        // Terminated at once, so the text is valid even if the first Append is refused.
        out[0] = 0;
        char module[256] = "Unknown";
        uint32_t segment = 0;
        uint64_t offset = 0;
        // Writes the name again, since a failed lookup may have changed the buffer.
        if (!Platform::DescribeAddress(r.address, module, sizeof module, segment, offset))
            std::snprintf(module, sizeof module, "%s", "Unknown");
        using ull = unsigned long long;
        // Formatted here first because Append takes a piece whole or not at all. DS and ES are
        // printed as zero, and CF, ZF and SF are bits 0, 6 and 7 of the flags: 0x41 shows CF:1
        // ZF:1 SF:0.
        char head[1600];
        // A fault cannot be continued here (the instruction would run again): never recoverable.
        int n = std::snprintf(
            head, sizeof head,
            " \r\nException @ %016llX in %s\r\n \r\nRecoverable exception: %s\r\n \r\n"
            "  RAX: %016llX     RBX: %016llX     RCX: %016llX     RDX: %016llX\r\n"
            "  RSP: %016llX     RBP: %016llX     RSI: %016llX     RDI: %016llX\r\n"
            "   R8: %016llX      R9: %016llX     R10: %016llX     R11: %016llX\r\n"
            "  R12: %016llX     R13: %016llX     R14: %016llX     R15: %016llX\r\n \r\n"
            "   DS: %08X      FS: %08X\r\n   ES: %08X      GS: %08X\r\n   SS: %08X  CS:RIP: %04X:%016llX\r\n \r\n"
            "Flags: %08X (CF:%d ZF:%d SF:%d)\r\n \r\nCall Stack:\r\n \r\n",
            static_cast<ull>(r.address), module, "No", static_cast<ull>(r.rax), static_cast<ull>(r.rbx),
            static_cast<ull>(r.rcx), static_cast<ull>(r.rdx), static_cast<ull>(r.rsp), static_cast<ull>(r.rbp),
            static_cast<ull>(r.rsi), static_cast<ull>(r.rdi), static_cast<ull>(r.r8), static_cast<ull>(r.r9),
            static_cast<ull>(r.r10), static_cast<ull>(r.r11), static_cast<ull>(r.r12), static_cast<ull>(r.r13),
            static_cast<ull>(r.r14), static_cast<ull>(r.r15), 0u, static_cast<unsigned>(r.fs), 0u,
            static_cast<unsigned>(r.gs), static_cast<unsigned>(r.ss), static_cast<unsigned>(r.cs),
            static_cast<ull>(r.rip), static_cast<unsigned>(r.flags), static_cast<int>(r.flags & 1),
            static_cast<int>((r.flags >> 6) & 1), static_cast<int>((r.flags >> 7) & 1));
        if (n >= static_cast<int>(sizeof head))
            n = static_cast<int>(sizeof head) - 1;
        size_t length = 0;
        Append(out, capacity, length, head, n);
        // A stack overflow gets the registers but no frames, so its text ends after the "Call
        // Stack:" heading.
        if (r.code == Platform::kFaultStackOverflow)
            return length;
        // A fault while walking the stack leaves what was gathered and says so.
        StackWalk walk{&r, out, capacity, &length};
        // Only receives the walk's return value; the guard's own result tells whether the walk
        // finished.
        int unused = 0;
        if (!Platform::CallWithFaultGuard(&WalkStack, &walk, unused, false))
        {
            static const char kPartial[] = "\r\nUnable to gather full diagnostics\r\n";
            Append(out, capacity, length, kPartial, static_cast<int>(sizeof kPartial - 1));
        }
        return length;
    }
}
