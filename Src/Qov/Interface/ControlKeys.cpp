/*
 * Reads and writes single keys of a control's description, so that a bad key costs only that key.
 * The readers look the key up with Find, check its kind with IsKind and assign to the caller's
 * variable only once every check has passed. An absent key is silent, while a present but unusable
 * one goes through Reject, which logs it. The writers add a child under the same word, so saved
 * values read back through the matching reader.
 */
#include "Qov/Interface/ControlKeys.h"

#include "Qov/Interface/RegionList.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <algorithm>
#include <cstring>

namespace Qov::UI::ControlKeys
{
    namespace
    {
        const ConfigNode* Find(const ConfigNode& item, Words::Word key)
        {
            // FindChild's result is dereferenced unchecked: a missing key is expected as an empty
            // node, which becomes null here for the callers to test.
            const ConfigNode* node = item.FindChild(W(key).Handle());
            return node->IsEmpty() ? nullptr : node;
        }

        bool IsKind(const ConfigNode* node, ConfigValueKind kind, Words::Word key)
        {
            if (node->GetKind() == kind)
                return true;
            Reject(key, "has a value of the wrong kind");
            return false;
        }

        // State words of the graphics names: "Base,off,focus.icon" and the like. A name given whole may spell the
        // disabled state out ("StaticL,disabled"), so a control can be bound straight to its disabled look.
        bool KnownStateWord(const char* word, size_t length)
        {
            static const char* const kWords[] = {"focus", "disable", "disabled", "press", "off", "select", "bar"};
            // The lengths must match as well as the letters, otherwise "dis" would pass as a
            // prefix of "disable". The comparison is case-sensitive.
            for (const char* known : kWords)
                if (std::strlen(known) == length && !std::strncmp(known, word, length))
                    return true;
            return false;
        }

        bool KnownStates(const char* name)
        {
            const char* comma = std::strchr(name, ',');
            if (!comma)
                return true;
            // Only a dot after the first comma starts the extension; in "a.b,off" the dot belongs
            // to the base name and the states run to the end of the text.
            const char* dot = std::strrchr(name, '.');
            const char* end = dot && dot > comma ? dot : name + std::strlen(name);
            // For "Base,off,focus.icon" this checks "off", then "focus", and stops once word is
            // past end. The test is <= so that a trailing comma, as in "Base,", still yields an
            // empty word, which is rejected.
            for (const char* word = comma + 1; word <= end;)
            {
                const char* next = std::find(word, end, ',');
                if (!KnownStateWord(word, size_t(next - word)))
                    return false;
                word = next + 1;
            }
            return true;
        }
    }

    void Reject(Words::Word key, const char* why)
    {
        Log::Print(Log::GetSource("Interface"), "Dialog description %s: key %s %s\n", LoadingDescriptionName(),
                   W(key).Text(), why);
    }

    bool ReadBool(const ConfigNode& item, Words::Word key, bool& out)
    {
        // Booleans are stored as integers, so the kind asked for is Int, as in ReadInt.
        const ConfigNode* node = Find(item, key);
        if (!node || !IsKind(node, ConfigValueKind::Int, key))
            return false;
        node->GetBool(out);
        return true;
    }

    bool ReadInt(const ConfigNode& item, Words::Word key, int32_t& out)
    {
        const ConfigNode* node = Find(item, key);
        if (!node || !IsKind(node, ConfigValueKind::Int, key))
            return false;
        node->GetInt(out);
        return true;
    }

    bool ReadIntIn(const ConfigNode& item, Words::Word key, int32_t& out, int32_t low, int32_t high)
    {
        // The number is read into a copy, so a value outside the range never reaches the caller's
        // field.
        int32_t value = out;
        if (!ReadInt(item, key, value))
            return false;
        if (value < low || value > high)
        {
            Reject(key, "is out of range");
            return false;
        }
        out = value;
        return true;
    }

    bool ReadText(const ConfigNode& item, Words::Word key, PooledString& out)
    {
        const ConfigNode* node = Find(item, key);
        if (!node || !IsKind(node, ConfigValueKind::String, key))
            return false;
        node->GetString(out);
        return true;
    }

    bool ReadSize(const ConfigNode& item, Words::Word key, Size& out)
    {
        const ConfigNode* node = Find(item, key);
        if (!node || !IsKind(node, ConfigValueKind::IntArray, key))
            return false;
        // GetInt2 takes a pair, so the count is checked before it is called.
        if (node->GetArrayCount() != 2)
        {
            Reject(key, "does not hold two numbers");
            return false;
        }
        node->GetInt2(out);
        return true;
    }

    bool ReadGraphic(const ConfigNode& item, Words::Word key, GraphicRef& out)
    {
        PooledString name;
        if (!ReadText(item, key, name))
            return false;
        // An empty name is accepted and clears the stored one. Only the name is set below; the
        // picture follows when the reference is next resolved.
        if (!name.IsEmpty() && !KnownStates(name.Text()))
        {
            Reject(key, "names an unknown state");
            return false;
        }
        out.name = name;
        return true;
    }

    void ReadFlag(const ConfigNode& item, Words::Word key, uint32_t& flags, uint32_t bit)
    {
        // Starting from the present bit means an absent or rejected key leaves the flags as they
        // were.
        bool on = (flags & bit) != 0;
        if (ReadBool(item, key, on))
            flags = on ? (flags | bit) : (flags & ~bit);
    }

    void WriteBool(ConfigNode& item, Words::Word key, bool value) { item.AddChild(W(key).Handle())->SetBool(value ? 1 : 0); }

    void WriteInt(ConfigNode& item, Words::Word key, int32_t value) { item.AddChild(W(key).Handle())->SetInt(value); }

    void WriteText(ConfigNode& item, Words::Word key, const PooledString& text, bool complete)
    {
        if (!complete || !text.IsEmpty())
            item.AddChild(W(key).Handle())->SetString(text.Handle());
    }
}
