#pragma once
// What one run of the texture-program reader collects: the program's version and name, its header items, the
// register aliases and the API sections. The context owns every record it lists and lets them go with itself.
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Qov
{
    class TextureCombiner;
    class TextureProgramParser;

    // Base of the reader's records; the link chains them in a list.
    struct ParseItem
    {
        ParseItem() = default;
        ParseItem(const ParseItem&) = delete;
        ParseItem& operator=(const ParseItem&) = delete;
        virtual ~ParseItem() = default;

        ParseItem* next = nullptr;
    };

    // A singly linked list that owns its items.
    struct ParseItemList
    {
        ParseItemList() = default;
        ParseItemList(const ParseItemList&) = delete;
        ParseItemList& operator=(const ParseItemList&) = delete;
        ~ParseItemList() { Clear(); }

        // Links the item behind the tail and takes it over.
        void Append(ParseItem* item);
        // Deletes every item.
        void Clear();

        ParseItem* head = nullptr;
        ParseItem* tail = nullptr;
        int32_t count = 0;
    };

    // A register's name given in the header, for "^name" references in instructions.
    struct TexAlias
    {
        int32_t index = 0;
        PooledString name;
    };

    struct TexParseContext
    {
        TexParseContext() = default;
        TexParseContext(const TexParseContext&) = delete;
        TexParseContext& operator=(const TexParseContext&) = delete;

        float version = 0.0f;
        PooledString name;
        ParseItemList headerItems;
        std::vector<TexAlias> aliases;
        ParseItemList sections;
        TextureProgramParser* parser = nullptr; // not owned
        int32_t apiId = 0;
        TextureCombiner* combiner = nullptr; // not owned
        std::string sourceName;
        bool failed = false;
    };
}
