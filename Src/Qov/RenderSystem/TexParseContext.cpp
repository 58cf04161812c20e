/*
 * Chains parse records in the order they arrive and deletes them together; tail and count are
 * reset with head, so a cleared list takes new items.
 */
#include "Qov/RenderSystem/TexParseContext.h"

namespace Qov
{
    void ParseItemList::Append(ParseItem* item)
    {
        if (!item)
            return;
        item->next = nullptr;
        if (tail)
            tail->next = item;
        else
            head = item;
        tail = item;
        ++count;
    }

    void ParseItemList::Clear()
    {
        while (ParseItem* item = head)
        {
            head = item->next;
            delete item;
        }
        tail = nullptr;
        count = 0;
    }
}
