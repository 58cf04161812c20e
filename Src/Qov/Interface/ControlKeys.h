#pragma once
// Reading and writing the description keys of controls. Descriptions are outside data: a key of the wrong kind
// leaves the field as it was and logs one line naming the description and the key.
#include "Qov/Interface/Controls.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"

namespace Qov::UI::ControlKeys
{
    // Each reads the key when the item has it; false when absent or rejected (the field keeps its value).
    bool ReadBool(const ConfigNode& item, Words::Word key, bool& out);
    bool ReadInt(const ConfigNode& item, Words::Word key, int32_t& out);
    // An integer within [low, high]; anything else is rejected with a log line.
    bool ReadIntIn(const ConfigNode& item, Words::Word key, int32_t& out, int32_t low, int32_t high);
    bool ReadText(const ConfigNode& item, Words::Word key, PooledString& out);
    bool ReadSize(const ConfigNode& item, Words::Word key, Size& out);
    // A graphics name: a text, rejected when it names a state word no control knows.
    bool ReadGraphic(const ConfigNode& item, Words::Word key, GraphicRef& out);
    // A flag bit read as a boolean key.
    void ReadFlag(const ConfigNode& item, Words::Word key, uint32_t& flags, uint32_t bit);

    void WriteBool(ConfigNode& item, Words::Word key, bool value);
    void WriteInt(ConfigNode& item, Words::Word key, int32_t value);
    // Written when not empty, always when complete is false.
    void WriteText(ConfigNode& item, Words::Word key, const PooledString& text, bool complete);

    // One log line about a description key.
    void Reject(Words::Word key, const char* why);
}
