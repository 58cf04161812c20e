#pragma once

namespace Qov
{
    // The intrusive link that chains an object into a circular ring with a sentinel head: linking and
    // unlinking allocate nothing.
    struct IListNode
    {
        IListNode* next = nullptr;
        IListNode* previous = nullptr;

        // Makes this node an empty ring's head.
        void MakeHead() { next = previous = this; }
        bool IsLinked() const { return next != nullptr; }

        void LinkBefore(IListNode* position)
        {
            next = position;
            previous = position->previous;
            position->previous->next = this;
            position->previous = this;
        }

        void Unlink()
        {
            if (!next)
                return;
            previous->next = next;
            next->previous = previous;
            next = previous = nullptr;
        }
    };
}
