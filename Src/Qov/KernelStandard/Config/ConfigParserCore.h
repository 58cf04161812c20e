#pragma once
// Reads the configuration text form into a tree: a recursive-descent parser over ConfigScanner's tokens. The
// grammar (after any text before the version word):
//   main      ::= version nodeList?              version ::= VERSION FLOAT
//   node      ::= dataNode | "=" dataNode | STRING "=" dataNode | STRING "=" ";"
//               | STRING block | STRING "(" STRING ")" block
//   block     ::= "{" nodeList? "}"
//   dataNode  ::= INT ";" | FLOAT ";" | STRING ";" | "(" ")" ";" | "(" dataArray ")" ";" | dataArray ";"
//   dataArray ::= item "," item | "(" item ")" | dataArray "," item        item ::= INT | FLOAT | STRING
// A version line alone is an empty tree, and "()" an Int array of no elements, because the writer produces both.
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigScanner.h"

#include <string>
#include <vector>

namespace Qov
{
    class ConfigParserCore
    {
    public:
        static constexpr int kAccepted = 0;
        static constexpr int kSyntaxError = 3;

        // The text must stay alive until Parse returns; the name is used in the diagnostic.
        ConfigParserCore(const char* text, size_t length, const char* displayName);
        ~ConfigParserCore();

        // Attaches the top-level nodes to the root. 0 when accepted, 3 after a syntax error (the tree then holds
        // what was read before the error and must not be used).
        int Parse(ConfigNode& root);

        // The number after the version word; 1.0 when the text had none.
        float GetVersion() const { return m_version; }
        // "name(line): Syntax error at X." after a failed parse; empty otherwise.
        const std::string& GetError() const { return m_error; }

    private:
        struct Item
        {
            ConfigValueKind kind;
            int32_t i;
            float f;
            StringPool::Entry* s;  // one reference while the item lives
        };

        bool Fail();
        bool Advance();
        bool Expect(ConfigToken token);
        bool IsItem() const;
        Item TakeItem();
        bool ParseNodeList(ConfigNode& parent, int depth, bool topLevel);
        bool ParseNode(ConfigNode& parent, int depth);
        bool ParseBlock(ConfigNode& node, int depth);
        bool ParseDataNode(ConfigNode& node);
        bool ParseMoreItems();
        bool StoreArray(ConfigNode& node);
        void StoreScalar(ConfigNode& node, const Item& item);
        void ReleaseItems();

        ConfigScanner m_scanner;
        std::string m_name;
        ConfigToken m_token = ConfigToken::EndOfFile;
        float m_version = 1.0f;
        std::string m_error;
        std::vector<Item> m_items;
        // Scratch for converting items, kept across arrays.
        std::vector<int32_t> m_ints;
        std::vector<float> m_floats;
        std::vector<StringPool::Entry*> m_strings;
    };
}
