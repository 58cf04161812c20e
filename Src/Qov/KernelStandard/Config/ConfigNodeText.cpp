/*
 * Writes a tree as indented text with CR LF line ends. The two File overloads set up a
 * ConfigWriter and return what its Finish reports, while the ConfigWriter overloads do the work
 * and call each other: WriteText opens a block and hands its children to WriteChildrenText, which
 * calls WriteText for each. WriteText does not end its last line; WriteChildrenText does that, so
 * a caller of WriteText alone gets no final line break.
 */
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include "Qov/KernelStandard/Config/ConfigWriter.h"

#include <string>

// The text layout of a tree: blocks with braces, leaves as "name = value;", arrays wrapped near column 100.

namespace Qov
{

    bool ConfigNode::WriteChildrenText(File& file, int depth) const
    {
        ConfigWriter writer(&file);
        WriteChildrenText(writer, depth);
        return writer.Finish();
    }

    bool ConfigNode::WriteText(File& file, int depth) const
    {
        ConfigWriter writer(&file);
        WriteText(writer, depth);
        return writer.Finish();
    }

    void ConfigNode::WriteChildrenText(ConfigWriter& writer, int depth) const
    {
        const ConfigNode* previous = nullptr;
        for (const ConfigNode* child : m_children)
        {
            // Puts an empty line around blocks but not between leaves: for leaves a and b, block c
            // and leaf d, one comes before c and one before d.
            if (previous && (child->HasChildren() || previous->HasChildren()))
                writer.Put("\r\n", 2);
            child->WriteText(writer, depth);
            writer.Put("\r\n", 2);
            previous = child;
        }
    }

    namespace
    {
        // One element of an array as text (strings not yet prepared).
        ConfigFloatText NumberText(ConfigValueKind kind, const void* elements, int k)
        {
            // Any kind other than IntArray is read as floats, so string arrays must not come here.
            if (kind == ConfigValueKind::IntArray)
                return FormatConfigInt(static_cast<const int32_t*>(elements)[k]);
            return FormatConfigFloat(static_cast<const float*>(elements)[k]);
        }

        // Starts a continuation line when the next piece would run past column 100 and more than 50 past the
        // continuation indent.
        void WrapBefore(ConfigWriter& writer, int& column, size_t pieceLength, int indent)
        {
            // With column 95, a piece of 10 and indent 20 the end is 105, which is 85 past the
            // indent, so the line breaks. With indent 60 it is only 45 past, and the piece runs
            // over column 100 instead.
            const int end = column + static_cast<int>(pieceLength);
            if (end > 100 && end - indent > 50)
            {
                writer.Put("\r\n", 2);
                writer.PutBlanks(indent);
                // The indent is -1 for the comma of an unnamed array at depth 0, hence the clamp.
                column = indent > 0 ? indent : 0;
            }
        }
    }

    void ConfigNode::WriteText(ConfigWriter& writer, int depth) const
    {
        const int indent = 2 * depth;
        if (HasChildren())
        {
            writer.PutBlanks(indent);
            writer.PutPrepared(StringPool::Text(m_name), StringPool::Length(m_name));
            // A node with children can have a value as well; it goes in parentheses behind the
            // name, and is left out when its text is empty.
            PooledString value = ToString();
            if (value.Length() != 0)
            {
                writer.PutChar('(');
                writer.PutPrepared(value.Text(), value.Length());
                writer.PutChar(')');
            }
            writer.Put("\r\n", 2);
            writer.PutBlanks(indent);
            writer.Put("{\r\n", 3);
            WriteChildrenText(writer, depth + 1);
            writer.PutBlanks(indent);
            writer.PutChar('}');
            return;
        }
        const bool isArray = m_kind == ConfigValueKind::IntArray || m_kind == ConfigValueKind::FloatArray ||
                             m_kind == ConfigValueKind::StringArray;
        // Such a node writes nothing at all, not even the semicolon.
        if (!m_name && m_kind == ConfigValueKind::None)
            return;

        int column = indent;
        writer.PutBlanks(indent);
        // The column advances by what PutPrepared reports as written, since the prepared text may
        // differ in length from the name.
        if (m_name)
            column += static_cast<int>(writer.PutPrepared(StringPool::Text(m_name), StringPool::Length(m_name)));
        // An unnamed array starts directly with its elements, while an unnamed single value keeps
        // the " = " in front.
        if (m_name || !isArray)
        {
            writer.Put(" = ", 3);
            column += 3;
        }
        switch (m_kind)
        {
        case ConfigValueKind::None:
            break;
        case ConfigValueKind::Int:
        {
            ConfigFloatText t = FormatConfigInt(m_value.i);
            writer.Put(t.text, static_cast<size_t>(t.length));
            break;
        }
        case ConfigValueKind::Float:
        {
            ConfigFloatText t = FormatConfigFloat(m_value.f);
            writer.Put(t.text, static_cast<size_t>(t.length));
            break;
        }
        case ConfigValueKind::String:
            writer.PutPrepared(StringPool::Text(m_value.s), StringPool::Length(m_value.s));
            break;
        default:
        {
            const int count = m_value.a->count;
            // The elements lie directly behind the block's header.
            const void* elements = m_value.a + 1;
            const bool strings = m_kind == ConfigValueKind::StringArray;
            auto stringAt = [&](int k) { return static_cast<const Handle*>(elements)[k]; };
            // The parentheses keep short arrays apart from single values: one element 5 gives
            // "(5)" where an Int gives "5", and an empty array gives "()".
            if (count < 2)
            {
                writer.PutChar('(');
                if (count == 1 && strings)
                    writer.PutPrepared(StringPool::Text(stringAt(0)), StringPool::Length(stringAt(0)));
                else if (count == 1)
                {
                    ConfigFloatText t = NumberText(m_kind, elements, 0);
                    writer.Put(t.text, static_cast<size_t>(t.length));
                }
                writer.PutChar(')');
                break;
            }
            // Continuation lines align with the first element. A comma that starts a line is put
            // one column further left, so that the element behind it lands on firstColumn.
            const int firstColumn = column;
            for (int k = 0; k < count; ++k)
            {
                if (strings)
                {
                    // Quoted before anything is written, because the wrapping needs the final
                    // length. Comma and string are tested separately, so a line may end with the
                    // comma.
                    std::string piece = QuoteConfigText(StringPool::Text(stringAt(k)), StringPool::Length(stringAt(k)));
                    if (k > 0)
                    {
                        WrapBefore(writer, column, 1, firstColumn - 1);
                        writer.PutChar(',');
                        ++column;
                        WrapBefore(writer, column, piece.size(), firstColumn);
                    }
                    writer.Put(piece.data(), piece.size());
                    column += static_cast<int>(piece.size());
                }
                else
                {
                    ConfigFloatText t = NumberText(m_kind, elements, k);
                    if (k > 0)
                    {
                        // Comma and number move together. With firstColumn 10, column 98 and a
                        // 4-digit number the end is 103, so the comma goes to column 9 and the
                        // digits start at 10.
                        WrapBefore(writer, column, static_cast<size_t>(t.length) + 1, firstColumn - 1);
                        writer.PutChar(',');
                        ++column;
                    }
                    writer.Put(t.text, static_cast<size_t>(t.length));
                    column += t.length;
                }
            }
            break;
        }
        }
        writer.PutChar(';');
    }
}
