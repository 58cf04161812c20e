/*
 * Turns one text line, or a set of ready arguments, into the record of a single texture-combine
 * step. Parse upper-cases a private copy of the line, cuts it into tokens in place and looks them
 * up in the keyword tables, whose numbers are the values stored. Both ways in take the argument
 * count from kArgCounts, so that table decides how many arguments an operation reads.
 */
#include "Qov/RenderSystem/TexCombineOp.h"

#include "Qov/KernelStandard/Text/CharTables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Qov
{
    namespace
    {
        constexpr int32_t kArgCounts[9] = {1, 2, 2, 2, 3, 4, 3, 2, 2};

        struct CombineKeyword
        {
            const char* text;
            int32_t value;
        };
        constexpr CombineKeyword kSelectors[] = {{"COLOR", 0}, {"ALPHA", 1}, {"STAGE", 2}};
        constexpr CombineKeyword kOperations[] = {{"REPLACE", 0},      {"MODULATE", 1},  {"ADD", 2},
                                           {"ADD_SIGNED", 3},   {"MULTIPLY_ADD", 4}, {"COMBINE_4", 5},
                                           {"INTERPOLATE", 6},  {"DOT3_RGB", 7},  {"DOT3_RGBA", 8}};
        constexpr CombineKeyword kSources[] = {{"TEX", 2}, {"CONST", 3}, {"PRIM", 1}, {"PREV", 0}};
        constexpr CombineKeyword kOperands[] = {{"COLOR", 0}, {"ALPHA", 1}};

        // An exact, case-sensitive match; out keeps its old value when the token is unknown.
        template <size_t N>
        bool Lookup(const CombineKeyword (&table)[N], const char* token, int32_t& out)
        {
            for (const CombineKeyword& k : table)
                if (std::strcmp(k.text, token) == 0)
                {
                    out = k.value;
                    return true;
                }
            return false;
        }

        // Splits the line in place; returns the next token or null.
        char* NextToken(char*& cursor, const char* separators)
        {
            cursor += std::strspn(cursor, separators);
            if (!*cursor)
                return nullptr;
            char* start = cursor;
            cursor += std::strcspn(cursor, separators);
            // Steps past the separator it overwrites but stays on the line's own terminator, so
            // the following call finds an empty string and returns null.
            if (*cursor)
                *cursor++ = 0;
            return start;
        }
    }

    int32_t TexCombineOp::ArgumentCount(int32_t operation)
    {
        return operation >= 0 && operation < 9 ? kArgCounts[operation] : 0;
    }

    TexCombineOp::TexCombineOp(int32_t stageNumber, int32_t resultTarget, int32_t op,
                               const TexCombineArg arguments[kMaxArgs])
        : result(resultTarget), operation(op), argCount(ArgumentCount(op)), stage(stageNumber)
    {
        args[0] = arguments[0];
        int32_t needed = argCount;
        if (needed < 1)
            return;
        // A last argument without an operand voids the whole step: only args[0] has been copied by
        // now, while operation and argCount keep the values given.
        if (arguments[needed - 1].operand == 3)
        {
            result = kNone;
            return;
        }
        for (int32_t i = 1; i < needed; ++i)
            args[i] = arguments[i];
    }

    bool TexCombineOp::Parse(const char* line)
    {
        *this = TexCombineOp();
        if (!line)
            return false;
        char buffer[260];
        std::snprintf(buffer, sizeof buffer, "%s", line);
        ToUpper1252(buffer);
        char* cursor = buffer;
        // The underscore separates only the first word, so COLOR_MODULATE splits in two while
        // ADD_SIGNED, MULTIPLY_ADD and COMBINE_4 stay whole later on.
        const char* firstSeparators = " _\r\n\t";
        const char* separators = " \r\n\t";
        char* token = NextToken(cursor, firstSeparators);
        int32_t selector = 0;
        if (!token || !Lookup(kSelectors, token, selector))
            return false;
        result = selector;
        if (selector == kStage)
        {
            char* number = NextToken(cursor, separators);
            if (!number)
                return false;
            char* end = nullptr;
            long value = std::strtol(number, &end, 10);
            if (end == number || *end || value < 0 || value > 255)
                return false;
            stage = static_cast<int32_t>(value);
            return true;
        }
        char* tokens[16];
        int count = 0;
        while (char* t = NextToken(cursor, separators))
        {
            // The longest valid line needs 13 tokens here, COMBINE_4 with four arguments each
            // followed by MINUS, so 16 leaves room.
            if (count == 16)
                return false;
            tokens[count++] = t;
        }
        int at = 0;
        if (at >= count || !Lookup(kOperations, tokens[at++], operation))
            return false;
        argCount = ArgumentCount(operation);
        for (int32_t i = 0; i < argCount; ++i)
        {
            // For MODULATE TEX COLOR PREV COLOR MINUS, at goes 1, 3, 5 and then 6 past the MINUS,
            // giving args[0] source 2 and args[1] source 0 with modifier 1.
            if (at + 2 > count || !Lookup(kSources, tokens[at], args[i].source) ||
                !Lookup(kOperands, tokens[at + 1], args[i].operand))
                return false;
            at += 2;
            args[i].modifier = 0;
            if (at < count && std::strcmp(tokens[at], "MINUS") == 0)
            {
                args[i].modifier = 1;
                ++at;
            }
        }
        // Leftover tokens make the line invalid.
        return at == count;
    }
}
