#pragma once
#include <cstddef>
#include <cstdint>

// Processor faults (bad memory access, illegal instruction, arithmetic traps) arrive as signals. They are
// caught on an alternate stack, described with the fault codes the engine reports, handed to one report
// callback, and the thread then resumes at the innermost fault guard (CallWithFaultGuard). A fault cannot be
// continued: the faulting instruction would only run again.
namespace Qov::Platform
{
    // Fault codes as the report shows them.
    enum : uint32_t
    {
        kFaultAccessViolation = 0xC0000005,
        kFaultInPageError = 0xC0000006,
        kFaultIllegalInstruction = 0xC000001D,
        kFaultFloatDivideByZero = 0xC000008E,
        kFaultFloatInexact = 0xC000008F,
        kFaultFloatInvalid = 0xC0000090,
        kFaultFloatOverflow = 0xC0000091,
        kFaultFloatUnderflow = 0xC0000093,
        kFaultIntegerDivideByZero = 0xC0000094,
        kFaultIntegerOverflow = 0xC0000095,
        kFaultPrivilegedInstruction = 0xC0000096,
        kFaultStackOverflow = 0xC00000FD,
        kFaultBreakpoint = 0x80000003,
    };

    // The processor state at the fault, 64-bit registers.
    struct FaultRecord
    {
        uint32_t code = 0;
        int signal = 0;
        uint64_t address = 0;       // instruction address
        uint64_t dataAddress = 0;   // the address that was accessed, for memory faults
        uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsp = 0, rbp = 0, rsi = 0, rdi = 0;
        uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
        uint64_t rip = 0, flags = 0;
        uint16_t cs = 0, gs = 0, fs = 0, ss = 0;
    };

    // The fault code for a signal and its si_code; inStackGuard marks a memory fault in a stack's guard area.
    uint32_t FaultCodeFromSignal(int signal, int code, bool inStackGuard);

    // Called on the alternate stack of the faulting thread. It must not allocate.
    using FaultCallback = void (*)(const FaultRecord& record);

    // Installs the fault signal handlers (once per process) and primes the stack walker, which may allocate
    // the first time it runs. Later calls only replace the callback.
    void InstallFaultHandlers(FaultCallback callback);

    // Gives the calling thread an alternate signal stack (once per thread), so that a stack overflow can be
    // reported.
    void EnsureSignalStack();

    // Calls fn(data). When a fault happens while it runs on this thread, the callback reports it (unless `report`
    // is false: a guard around work that may fault, such as the report itself) and execution resumes here: the
    // result is false and `result` is left alone. Guards nest; the innermost one resumes.
    bool CallWithFaultGuard(int (*fn)(void*), void* data, int& result, bool report = true);

    // True while the calling thread runs inside CallWithFaultGuard.
    bool InsideFaultGuard();

    // Return addresses of the calling thread's stack, innermost first; at most `capacity`. Safe in the
    // fault callback once InstallFaultHandlers has run.
    int CaptureStack(uint64_t* frames, int capacity);

    // Names the loaded module that holds an address: its file name, the number of its loadable segment
    // (counted from 1) and the offset inside that segment. False when no module holds it.
    bool DescribeAddress(uint64_t address, char* module, size_t moduleCapacity, uint32_t& segment, uint64_t& offset);
}
