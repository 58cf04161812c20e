#pragma once
// One operation of a fixed-function texture environment: which result it writes (colour or alpha), the
// operation, and up to four arguments {source, operand, modifier}. Read from text lines such as
// "COLOR MODULATE TEX COLOR PREV COLOR" or "STAGE 2".
#include <cstdint>

namespace Qov
{
    struct TexCombineArg
    {
        int32_t source = 0;   // 0 previous, 1 primary colour, 2 texture, 3 constant
        int32_t operand = 3;  // 0 colour, 1 alpha, 3 none
        int32_t modifier = 3; // 1 one-minus, 0 plain, 3 none
    };

    struct TexCombineOp
    {
        enum Result : int32_t
        {
            kColour = 0,
            kAlpha = 1,
            kStage = 2,
            kNone = 3
        };
        static constexpr int kMaxArgs = 4;

        int32_t result = kNone;
        int32_t operation = 0;
        int32_t argCount = 1;
        TexCombineArg args[kMaxArgs];
        int32_t stage = 0;

        TexCombineOp() = default;
        // Takes the first argument always, then the arguments the operation needs unless the last of them has
        // no operand (3), in which case the result becomes "none".
        TexCombineOp(int32_t stage, int32_t result, int32_t operation, const TexCombineArg arguments[kMaxArgs]);

        // Arguments the operation takes: 1, 2, 2, 2, 3, 4, 3, 2, 2 for operations 0 to 8; 0 for others.
        static int32_t ArgumentCount(int32_t operation);
        // Reads one line; false when it is not a valid operation or stage line (the record is then undefined).
        bool Parse(const char* line);

        int32_t GetStage() const { return stage; }
        int32_t GetArgCount() const { return argCount; }
        bool IsOneMinus(int i) const { return args[i].modifier == 1; }
        int32_t GetOperand(int i) const { return args[i].operand; }
        int32_t GetSource(int i) const { return args[i].source; }
    };
}
