/*
 * Turns configuration tokens into nodes by recursive descent, with one token of lookahead in
 * m_token. Parse checks the version line, then ParseNodeList calls ParseNode for each entry, which
 * goes on to ParseBlock for a nested block or to ParseDataNode for most values. The items of a
 * value gather in m_items, are stored in the node together, and are released before the next value
 * begins. A false from a parsing method stops the whole parse, and the first message stays in
 * m_error. Each token overwrites the scanner's text, so that text must be used before Advance.
 */
#include "Qov/KernelStandard/Config/ConfigParserCore.h"

#include "Qov/KernelStandard/Config/ConfigNumber.h"

#include <cmath>
#include <limits>

namespace Qov
{
    namespace
    {
        // A number beyond the float range keeps the largest float of its sign: infinity has no text form the
        // reader takes back, so a tree holding it would not survive a save.
        float ToConfigFloat(double value)
        {
            // Clamping comes before the cast because converting a double outside the float range
            // is undefined: 1.0e39 becomes about 3.4028235e38.
            constexpr double kMax = std::numeric_limits<float>::max();
            return static_cast<float>(value > kMax ? kMax : value < -kMax ? -kMax : value);
        }
    }

    ConfigParserCore::ConfigParserCore(const char* text, size_t length, const char* displayName)
        : m_scanner(text, length), m_name(displayName ? displayName : "")
    {
    }

    ConfigParserCore::~ConfigParserCore()
    {
        // Parse empties the list before it returns, so items are left here only when an exception
        // cut it short.
        ReleaseItems();
    }

    void ConfigParserCore::ReleaseItems()
    {
        // Tests the pointer and not the kind, because StoreArray also gives number items a string
        // reference.
        for (Item& item : m_items)
            if (item.s)
                StringPool::Release(item.s);
        m_items.clear();
    }

    // Records the message for the current token unless one is already set, so the earliest error
    // is the one reported. The constant false lets a caller write "return Fail()".
    bool ConfigParserCore::Fail()
    {
        if (m_error.empty())
        {
            std::string what = "Syntax error at ";
            // The end of the file and an empty quoted string have no text, so the token's name
            // stands in: "a { b = 1;" ends with "Syntax error at end of file."
            what += m_scanner.TextLength() ? m_scanner.Text() : ConfigTokenName(m_token);
            what += '.';
            const int line = m_scanner.Line();
            m_error = line ? m_name + "(" + std::to_string(line) + "): " + what : m_name + ": " + what;
        }
        return false;
    }

    // The constant true lets a successful rule end with "return Advance()".
    bool ConfigParserCore::Advance()
    {
        m_token = m_scanner.Next();
        return true;
    }

    // Consumes the token only on a match; on a mismatch it stays current, so Fail can name it.
    bool ConfigParserCore::Expect(ConfigToken token)
    {
        if (m_token != token)
            return Fail();
        return Advance();
    }

    bool ConfigParserCore::IsItem() const
    {
        return m_token == ConfigToken::Int || m_token == ConfigToken::Float || m_token == ConfigToken::String;
    }

    // Call only when IsItem holds, since the default case takes any other token for a string. The
    // caller gets the string reference and passes it to m_items, which releases it later.
    ConfigParserCore::Item ConfigParserCore::TakeItem()
    {
        Item item{ConfigValueKind::None, 0, 0.0f, nullptr};
        switch (m_token)
        {
        case ConfigToken::Int:
            item.kind = ConfigValueKind::Int;
            item.i = ParseConfigLong(m_scanner.Text(), 0);
            break;
        case ConfigToken::Float:
            item.kind = ConfigValueKind::Float;
            item.f = ToConfigFloat(ParseConfigDouble(m_scanner.Text()));
            break;
        default:
            item.kind = ConfigValueKind::String;
            item.s = StringPool::InternBytes(m_scanner.Text(), m_scanner.TextLength());
            break;
        }
        // Only now may the scanner move on: the conversions above read its text buffer.
        Advance();
        return item;
    }

    // The scanner is not rewound, so one core serves for one parse.
    int ConfigParserCore::Parse(ConfigNode& root)
    {
        m_error.clear();
        Advance();
        bool ok = true;
        // Before the version word the scanner skips everything it meets, so the first token is
        // either Version or EndOfFile.
        if (m_token == ConfigToken::Version)
        {
            Advance();
            // A version beyond the float range would be saved as a word the reader refuses: the file would
            // not load again after a save.
            const double version = m_token == ConfigToken::Float ? ParseConfigDouble(m_scanner.Text()) : 0.0;
            // Only a Float token will do: "version 1.0" passes, while "version 1" is an Int and
            // fails. The negated comparison refuses NaN as well.
            if (m_token != ConfigToken::Float || !(std::fabs(version) <= std::numeric_limits<float>::max()))
                ok = Fail();
            else
            {
                m_version = static_cast<float>(version);
                Advance();
                ok = ParseNodeList(root, 0, true);
            }
        }
        else
        {
            // Without its version word the text is not a configuration (another kind of file, a damaged or cut
            // one, an empty one): read as an empty tree it would pass for a file that holds no values, and a
            // damaged settings file would silently lose what it held.
            m_error = m_name + "(" + std::to_string(m_scanner.Line() > 0 ? m_scanner.Line() : 1) +
                      "): no \"version\" line before the end of the text: not a configuration text.";
            ok = false;
        }
        // After an error the list may still hold the items of the unfinished value, with their
        // string references.
        ReleaseItems();
        return ok ? kAccepted : kSyntaxError;
    }

    bool ConfigParserCore::ParseNodeList(ConfigNode& parent, int depth, bool topLevel)
    {
        for (;;)
        {
            // The end of the text closes the top level only; inside a block it means a missing
            // "}". A stray "}" at the top level falls through to ParseNode, which refuses it.
            if (m_token == ConfigToken::EndOfFile)
                return topLevel ? true : Fail();
            if (m_token == ConfigToken::End && !topLevel)
                return Advance();
            if (!ParseNode(parent, depth))
                return false;
        }
    }

    bool ConfigParserCore::ParseBlock(ConfigNode& node, int depth)
    {
        // At "{"; the block's children would lie depth + 2 levels below the root.
        if (depth + 2 > ConfigNode::kMaxDepth)
        {
            m_error = m_name + "(" + std::to_string(m_scanner.Line()) + "): nesting deeper than " +
                      std::to_string(ConfigNode::kMaxDepth) + " levels.";
            return false;
        }
        Advance();
        return ParseNodeList(node, depth + 1, false);
    }

    bool ConfigParserCore::ParseNode(ConfigNode& parent, int depth)
    {
        // "= 5;" reads like "5;", a nameless value. The child is added before its value is read,
        // so a failure leaves it in the partial tree.
        if (m_token == ConfigToken::Assign)
        {
            Advance();
            return ParseDataNode(*parent.AddChild(nullptr));
        }
        if (m_token != ConfigToken::String)
        {
            if (m_token != ConfigToken::Int && m_token != ConfigToken::Float && m_token != ConfigToken::Open)
                return Fail();
            return ParseDataNode(*parent.AddChild(nullptr));
        }

        // A word: a name when "=", "{" or "(" follows, else the first item of a nameless value.
        StringPool::Entry* word = StringPool::InternBytes(m_scanner.Text(), m_scanner.TextLength());
        Advance();
        // From here word holds one reference, and each case must release it or hand it on.
        switch (m_token)
        {
        case ConfigToken::Assign:
        {
            ConfigNode* node = parent.AddChild(word);
            StringPool::Release(word);
            Advance();
            // "a = ;" adds a node and sets no value. The nameless "= ;" has no such form and fails
            // in ParseDataNode.
            if (m_token == ConfigToken::Semicolon)
                return Advance();
            return ParseDataNode(*node);
        }
        case ConfigToken::Start:
        {
            ConfigNode* node = parent.AddChild(word);
            StringPool::Release(word);
            return ParseBlock(*node, depth);
        }
        // "name (value) { ... }" is a block whose node also carries a string. The value must be a
        // String token: a (5) { fails, a ("5") { is accepted. A name directly before "(" therefore
        // never starts an array.
        case ConfigToken::Open:
        {
            ConfigNode* node = parent.AddChild(word);
            StringPool::Release(word);
            Advance();
            if (m_token != ConfigToken::String)
                return Fail();
            StringPool::Entry* value = StringPool::InternBytes(m_scanner.Text(), m_scanner.TextLength());
            node->SetString(value);
            StringPool::Release(value);
            Advance();
            if (!Expect(ConfigToken::Close))
                return false;
            if (m_token != ConfigToken::Start)
                return Fail();
            return ParseBlock(*node, depth);
        }
        case ConfigToken::Semicolon:
        {
            ConfigNode* node = parent.AddChild(nullptr);
            node->m_kind = ConfigValueKind::String;
            node->m_value.s = word;  // the reference passes to the node
            return Advance();
        }
        case ConfigToken::Comma:
        {
            ConfigNode* node = parent.AddChild(nullptr);
            // The word becomes the first item and its reference moves to m_items, so it is not
            // released here, even when a later step fails.
            m_items.push_back({ConfigValueKind::String, 0, 0.0f, word});
            Advance();
            if (!IsItem())
                return Fail();
            m_items.push_back(TakeItem());
            return ParseMoreItems() && Expect(ConfigToken::Semicolon) && StoreArray(*node);
        }
        default:
            // Two words side by side, as in "a b;", end here with the error at b; such text needs
            // quotes.
            StringPool::Release(word);
            return Fail();
        }
    }

    // Reads any number of further ", item" pairs, possibly none. A comma must be followed by an
    // item, so "1, 2, ;" fails at the semicolon.
    bool ConfigParserCore::ParseMoreItems()
    {
        while (m_token == ConfigToken::Comma)
        {
            Advance();
            if (!IsItem())
                return Fail();
            m_items.push_back(TakeItem());
        }
        return true;
    }

    // Expects the first token of the value to be current and m_items to be empty. The forms differ
    // in kind: "5;" is a scalar, while "(5);" and "5, 6;" are arrays.
    bool ConfigParserCore::ParseDataNode(ConfigNode& node)
    {
        if (IsItem())
        {
            m_items.push_back(TakeItem());
            if (m_token == ConfigToken::Semicolon)
            {
                // Store before releasing: the item holds the string reference that StoreScalar
                // passes on.
                StoreScalar(node, m_items.back());
                ReleaseItems();
                return Advance();
            }
            if (m_token != ConfigToken::Comma)
                return Fail();
            Advance();
            if (!IsItem())
                return Fail();
            m_items.push_back(TakeItem());
            return ParseMoreItems() && Expect(ConfigToken::Semicolon) && StoreArray(node);
        }
        if (m_token != ConfigToken::Open)
            return Fail();
        Advance();
        if (m_token == ConfigToken::Close)
        {
            // "()": what the writer prints for an array without elements.
            Advance();
            if (!Expect(ConfigToken::Semicolon))
                return false;
            node.SetIntArray(nullptr, 0);
            return true;
        }
        if (m_token == ConfigToken::Open)
        {
            // "((item)...)": the inner parentheses make a one-item array that the list continues.
            Advance();
            if (!IsItem())
                return Fail();
            m_items.push_back(TakeItem());
            // For "((1), 2, 3);" this consumes the inner ")", then ", 2" and ", 3", then the outer
            // ")" and the semicolon. The && chain stops at the first failure, so nothing is stored
            // from a broken list.
            return Expect(ConfigToken::Close) && ParseMoreItems() && Expect(ConfigToken::Close) &&
                   Expect(ConfigToken::Semicolon) && StoreArray(node);
        }
        if (!IsItem())
            return Fail();
        m_items.push_back(TakeItem());
        if (m_token == ConfigToken::Close)
        {
            // "(item)" is itself an array, which may go on after the parenthesis.
            Advance();
            return ParseMoreItems() && Expect(ConfigToken::Semicolon) && StoreArray(node);
        }
        if (m_token != ConfigToken::Comma)
            return Fail();
        Advance();
        if (!IsItem())
            return Fail();
        m_items.push_back(TakeItem());
        // The closing parenthesis ends this form: "(1, 2), 3;" fails at the second comma, although
        // "(1), 2, 3;" is accepted above.
        return ParseMoreItems() && Expect(ConfigToken::Close) && Expect(ConfigToken::Semicolon) && StoreArray(node);
    }

    void ConfigParserCore::StoreScalar(ConfigNode& node, const Item& item)
    {
        switch (item.kind)
        {
        case ConfigValueKind::Int: node.SetInt(item.i); break;
        case ConfigValueKind::Float: node.SetFloat(item.f); break;
        default: node.SetString(item.s); break;
        }
    }

    // Needs at least one item, since it reads the front of the list. The node receives a single
    // element kind, so items of another kind are converted to it.
    bool ConfigParserCore::StoreArray(ConfigNode& node)
    {
        // The first item's kind, changed once by the first item that differs: a String always wins, a Float
        // wins over an Int.
        ConfigValueKind kind = m_items.front().kind;
        for (const Item& item : m_items)
        {
            if (item.kind == kind)
                continue;
            if (item.kind == ConfigValueKind::String ||
                (item.kind == ConfigValueKind::Float && kind != ConfigValueKind::String))
                kind = item.kind;
            // Later items have no say. "1, x, 2.5" becomes strings because x is the first to
            // differ; "1, 2.5, x" becomes floats, and x is then read as a number. In "2.5, 1, x"
            // the 1 differs but does not outrank Float, so the array stays Float.
            break;
        }
        const int n = static_cast<int>(m_items.size());
        if (kind == ConfigValueKind::Int)
        {
            std::vector<int32_t>& values = m_ints;
            values.resize(m_items.size());
            for (int k = 0; k < n; ++k)
            {
                const Item& item = m_items[k];
                values[k] = item.kind == ConfigValueKind::Int     ? item.i
                            : item.kind == ConfigValueKind::Float ? TruncateConfigFloat(item.f)
                                                                  : ParseConfigLong(StringPool::Text(item.s), 0);
            }
            node.SetIntArray(values.data(), n);
        }
        else if (kind == ConfigValueKind::Float)
        {
            std::vector<float>& values = m_floats;
            values.resize(m_items.size());
            for (int k = 0; k < n; ++k)
            {
                const Item& item = m_items[k];
                // An integer beyond 24 bits may be rounded here: 16777217 becomes 16777216.
                values[k] = item.kind == ConfigValueKind::Float ? item.f
                            : item.kind == ConfigValueKind::Int
                                ? static_cast<float>(item.i)
                                : ToConfigFloat(ParseConfigDouble(StringPool::Text(item.s)));
            }
            node.SetFloatArray(values.data(), n);
        }
        else
        {
            std::vector<StringPool::Entry*>& values = m_strings;
            values.resize(m_items.size());
            for (int k = 0; k < n; ++k)
            {
                Item& item = m_items[k];
                if (item.kind == ConfigValueKind::String)
                    continue;
                ConfigFloatText t = item.kind == ConfigValueKind::Int ? FormatConfigInt(item.i)
                                                                      : FormatConfigFloatFixed(item.f);
                // The text comes from the parsed value, not from the spelling in the file. Keeping
                // the new reference in the item, whose kind stays numeric, lets ReleaseItems drop
                // it with the others.
                item.s = StringPool::InternBytes(t.text, static_cast<size_t>(t.length));
            }
            for (int k = 0; k < n; ++k)
                values[k] = m_items[k].s;
            node.SetStringArray(values.data(), n);
        }
        // Must follow the store, as the values passed to the node are borrowed from the items. The
        // pointers left in m_strings are stale afterwards; the next string array overwrites every
        // slot it uses before reading it.
        ReleaseItems();
        return true;
    }
}
