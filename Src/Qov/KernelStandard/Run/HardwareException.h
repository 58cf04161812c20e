#pragma once
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/Platform/FaultSignals.h"

#include <cstddef>
#include <cstdint>

namespace Qov
{
    // A processor fault turned into an engine exception: the reason names the fault, the call stack holds the
    // registers and the stack at the fault. One instance lives in static storage and is rebuilt for each fault,
    // so reporting a fault allocates nothing here.
    class HardwareException : public Exception
    {
    public:
        explicit HardwareException(const Platform::FaultRecord* record);
        const char* GetClass() const override;
        const Platform::FaultRecord* GetRecord() const { return m_record; }

        // Rebuilds the static instance from a fault and returns it.
        static HardwareException& FromFault(const Platform::FaultRecord& record);

    private:
        const Platform::FaultRecord* m_record;
    };

    // The report's name of a fault code, or null when the code has none.
    const char* FaultName(uint32_t code);

    // The reason text of a fault: its name, or "Unknown Exception - %08xh" with the code.
    void FormatFaultReason(uint32_t code, char* out, size_t capacity);

    // The register and call-stack text of a fault, at most capacity - 1 characters; returns its length.
    size_t FormatFaultDiagnostics(const Platform::FaultRecord& record, char* out, size_t capacity);
}
