/*
 * Turns fault signals into FaultRecords, hands them to one process-wide callback and jumps back to
 * the innermost CallWithFaultGuard of the faulting thread. The guards form a thread-local list of
 * frames that live on the stack; OnFault unlinks the top one before it jumps, and a thread with no
 * guard gets the system's default action. InstallFaultHandlers comes first, and every further
 * thread has to call EnsureSignalStack itself if its stack overflows are to be reported.
 * CaptureStack and DescribeAddress stand beside that path and turn a stack into addresses and an
 * address into a module, segment and offset.
 */
#include "Qov/Platform/FaultSignals.h"

#include <atomic>
#include <climits>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <link.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace Qov::Platform
{
    namespace
    {
        // Lives in the stack frame of CallWithFaultGuard, so it may stay linked only while that
        // call runs.
        struct GuardFrame
        {
            sigjmp_buf jump;
            GuardFrame* outer;
            bool report;
        };

        thread_local GuardFrame* t_innermost = nullptr;

        // The alternate stack of a thread, released when the thread ends.
        struct SignalStack
        {
            void* memory = nullptr;
            size_t size = 0;
            ~SignalStack()
            {
                if (!memory)
                    return;
                // The kernel has to let go of the stack before its memory is unmapped, or a later
                // signal on this thread would be delivered onto missing pages.
                stack_t off{};
                off.ss_flags = SS_DISABLE;
                sigaltstack(&off, nullptr);
                munmap(memory, size);
            }
        };
        thread_local SignalStack t_signalStack;

        std::atomic<FaultCallback> g_callback{nullptr};
        std::atomic<bool> g_installed{false};
        char g_executable[PATH_MAX];

        constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGFPE};

        void FillRecord(FaultRecord& r, const ucontext_t* uc)
        {
#if defined(__x86_64__)
            const greg_t* g = uc->uc_mcontext.gregs;
            r.rax = static_cast<uint64_t>(g[REG_RAX]);
            r.rbx = static_cast<uint64_t>(g[REG_RBX]);
            r.rcx = static_cast<uint64_t>(g[REG_RCX]);
            r.rdx = static_cast<uint64_t>(g[REG_RDX]);
            r.rsp = static_cast<uint64_t>(g[REG_RSP]);
            r.rbp = static_cast<uint64_t>(g[REG_RBP]);
            r.rsi = static_cast<uint64_t>(g[REG_RSI]);
            r.rdi = static_cast<uint64_t>(g[REG_RDI]);
            r.r8 = static_cast<uint64_t>(g[REG_R8]);
            r.r9 = static_cast<uint64_t>(g[REG_R9]);
            r.r10 = static_cast<uint64_t>(g[REG_R10]);
            r.r11 = static_cast<uint64_t>(g[REG_R11]);
            r.r12 = static_cast<uint64_t>(g[REG_R12]);
            r.r13 = static_cast<uint64_t>(g[REG_R13]);
            r.r14 = static_cast<uint64_t>(g[REG_R14]);
            r.r15 = static_cast<uint64_t>(g[REG_R15]);
            r.rip = static_cast<uint64_t>(g[REG_RIP]);
            r.flags = static_cast<uint64_t>(g[REG_EFL]);
            // One 64-bit slot packs four 16-bit selectors, cs lowest, then gs, fs and ss; each
            // cast drops what lies above its 16 bits.
            uint64_t segs = static_cast<uint64_t>(g[REG_CSGSFS]);
            r.cs = static_cast<uint16_t>(segs);
            r.gs = static_cast<uint16_t>(segs >> 16);
            r.fs = static_cast<uint16_t>(segs >> 32);
            r.ss = static_cast<uint16_t>(segs >> 48);
            r.address = r.rip;
#else
            (void)uc;
#endif
        }

        // A memory fault close below or at the stack pointer is a stack running into its guard area.
        bool InStackGuard(uint64_t data, uint64_t sp)
        {
            constexpr uint64_t kReach = 64 * 1024;
            // The reach runs both ways: with sp at 0x70000000, data from 0x6FFF0000 to 0x70010000
            // counts as the guard area. Address 0 is left out so that a null access stays an
            // access violation.
            return data != 0 && data + kReach >= sp && data <= sp + kReach;
        }

        void OnFault(int signal, siginfo_t* info, void* context)
        {
            FaultRecord record;
            record.signal = signal;
            FillRecord(record, static_cast<const ucontext_t*>(context));
            record.dataAddress = reinterpret_cast<uint64_t>(info->si_addr);
            // FillRecord leaves the address at 0 on processors other than x86-64, and the accessed
            // address is then the best there is.
            if (record.address == 0)
                record.address = record.dataAddress;
            bool guard = signal == SIGSEGV && InStackGuard(record.dataAddress, record.rsp);
            record.code = FaultCodeFromSignal(signal, info->si_code, guard);

            GuardFrame* frame = t_innermost;
            FaultCallback callback = g_callback.load();
            if (frame)
            {
                // The frame is still linked during the callback, so a fault in there comes back to
                // this same frame unless the callback opens a guard of its own.
                if (callback && frame->report)
                    callback(record);
                // Unlinked here because the sigsetjmp branch returns before its Unlink object
                // exists; otherwise t_innermost would point into a stack frame that is gone.
                t_innermost = frame->outer;
                siglongjmp(frame->jump, 1);
            }
            // No guard on this thread: let the system end the process as it would have.
            struct sigaction dfl{};
            dfl.sa_handler = SIG_DFL;
            sigemptyset(&dfl.sa_mask);
            sigaction(signal, &dfl, nullptr);
            // A bad memory access runs again once the handler returns and then meets the default
            // action. A signal sent by kill or raise has an si_code of 0 or less and no
            // instruction to repeat, so it is raised again.
            if (info->si_code <= 0)
                raise(signal);
        }

        void ReadExecutableName()
        {
            if (g_executable[0])
                return;
            // readlink writes no terminator, hence the byte held back. A failure returns -1 and
            // leaves the name empty, so the next call tries again.
            ssize_t n = readlink("/proc/self/exe", g_executable, sizeof g_executable - 1);
            g_executable[n > 0 ? n : 0] = 0;
        }

        int PrimeFrames(dl_phdr_info*, size_t, void*) { return 0; }
    }

    uint32_t FaultCodeFromSignal(int signal, int code, bool inStackGuard)
    {
        switch (signal)
        {
        case SIGSEGV: return inStackGuard ? kFaultStackOverflow : kFaultAccessViolation;
        case SIGBUS: return kFaultInPageError;
        case SIGILL: return code == ILL_PRVOPC ? kFaultPrivilegedInstruction : kFaultIllegalInstruction;
        case SIGTRAP: return kFaultBreakpoint;
        case SIGFPE:
            switch (code)
            {
            case FPE_INTDIV: return kFaultIntegerDivideByZero;
            case FPE_INTOVF: return kFaultIntegerOverflow;
            case FPE_FLTDIV: return kFaultFloatDivideByZero;
            case FPE_FLTOVF: return kFaultFloatOverflow;
            case FPE_FLTUND: return kFaultFloatUnderflow;
            case FPE_FLTRES: return kFaultFloatInexact;
            case FPE_FLTINV: return kFaultFloatInvalid;
            case FPE_FLTSUB: return 0xC000008C;   // subscript out of range: array bounds exceeded
            default: return kFaultFloatInvalid;
            }
        // Other signals keep their number in the low bits: signal 6 gives 0xE0000006.
        default: return 0xE0000000u | static_cast<uint32_t>(signal);
        }
    }

    void EnsureSignalStack()
    {
        if (t_signalStack.memory)
            return;
        size_t size = 256 * 1024;
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t st{};
        st.ss_sp = memory;
        st.ss_size = size;
        if (sigaltstack(&st, nullptr) != 0)
        {
            munmap(memory, size);
            return;
        }
        // Recorded only once the kernel has accepted the stack: after a failure memory stays null,
        // the destructor has nothing to release and a later call tries afresh.
        t_signalStack.memory = memory;
        t_signalStack.size = size;
    }

    void InstallFaultHandlers(FaultCallback callback)
    {
        // Stored ahead of the installed check, so that later calls still replace the callback and
        // the first handler never runs before it is set.
        g_callback.store(callback);
        if (g_installed.exchange(true))
            return;
        ReadExecutableName();
        // The stack walker loads its unwinder on first use, which allocates: do that now, not in a fault.
        void* prime[4];
        backtrace(prime, 4);
        dl_iterate_phdr(PrimeFrames, nullptr);
        // Handlers are shared by the whole process but the alternate stack is not: this one serves
        // the calling thread only.
        EnsureSignalStack();
        for (int signal : kFaultSignals)
        {
            struct sigaction sa{};
            sa.sa_sigaction = OnFault;
            // NODEFER lets a fault inside the report reach the guard that the report itself sets up.
            sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
            sigemptyset(&sa.sa_mask);
            sigaction(signal, &sa, nullptr);
        }
    }

    bool CallWithFaultGuard(int (*fn)(void*), void* data, int& result, bool report)
    {
        GuardFrame frame;
        frame.outer = t_innermost;
        frame.report = report;
        // The 1 saves the signal mask, which siglongjmp puts back on leaving the handler. Control
        // arrives here a second time, with a nonzero value, when OnFault jumps.
        if (sigsetjmp(frame.jump, 1) != 0)
            return false;   // the fault handler has already unlinked this frame
        // Linked only after the jump buffer is filled; until then a fault goes to the outer guard.
        t_innermost = &frame;
        // A destructor does the unlinking so that the frame also comes off when fn leaves by a C++
        // exception.
        struct Unlink
        {
            GuardFrame* frame;
            ~Unlink() { t_innermost = frame->outer; }
        } unlink{&frame};
        result = fn(data);
        return true;
    }

    bool InsideFaultGuard() { return t_innermost != nullptr; }

    int CaptureStack(uint64_t* frames, int capacity)
    {
        // A fixed array needs no allocation, and it caps the result at 64 frames: a capacity of
        // 100 still gives at most 64.
        void* raw[64];
        int n = backtrace(raw, capacity < 64 ? capacity : 64);
        for (int i = 0; i < n; ++i)
            frames[i] = reinterpret_cast<uint64_t>(raw[i]);
        return n;
    }

    namespace
    {
        // Carries the address into the module walk and the answer out; module points at the
        // loader's string or g_executable and is not a copy.
        struct AddressQuery
        {
            uint64_t address;
            const char* module;
            uint32_t segment;
            uint64_t offset;
            bool found;
        };

        int FindSegment(dl_phdr_info* info, size_t, void* data)
        {
            AddressQuery& q = *static_cast<AddressQuery*>(data);
            uint32_t loadIndex = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD)
                    continue;
                ++loadIndex;
                uint64_t start = info->dlpi_addr + ph.p_vaddr;
                // Zero-initialised data takes memory but no file bytes, so the file size alone
                // would miss addresses in it.
                uint64_t size = ph.p_memsz > ph.p_filesz ? ph.p_memsz : ph.p_filesz;
                // With a module loaded at 0x1000000 and a segment at p_vaddr 0x2000, address
                // 0x1002010 gives offset 0x10.
                if (q.address >= start && q.address < start + size)
                {
                    // The loader lists the main program under an empty name, so the path read from
                    // /proc stands in for it.
                    q.module = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : g_executable;
                    q.segment = loadIndex;
                    q.offset = q.address - start;
                    q.found = true;
                    return 1;
                }
            }
            return 0;
        }
    }

    bool DescribeAddress(uint64_t address, char* module, size_t moduleCapacity, uint32_t& segment, uint64_t& offset)
    {
        ReadExecutableName();
        AddressQuery q{address, nullptr, 0, 0, false};
        dl_iterate_phdr(FindSegment, &q);
        if (!q.found)
            return false;
        // A capacity of 0 leaves module untouched; a capacity of 8 keeps 7 characters and the
        // terminator.
        if (moduleCapacity)
        {
            size_t len = std::strlen(q.module);
            if (len >= moduleCapacity)
                len = moduleCapacity - 1;
            std::memcpy(module, q.module, len);
            module[len] = 0;
        }
        segment = q.segment;
        offset = q.offset;
        return true;
    }
}
