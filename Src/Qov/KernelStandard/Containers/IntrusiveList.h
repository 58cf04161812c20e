#pragma once
// A doubly linked list threaded through its nodes: each node carries its own 'next' and 'previous' links, so
// linking and unlinking allocate nothing. The list owns its nodes: Clear frees them.

#include <cstdint>

namespace Qov
{
    template <class Node>
    class IntrusiveList
    {
    public:
        IntrusiveList() noexcept = default;
        IntrusiveList(const IntrusiveList&) = delete;
        IntrusiveList& operator=(const IntrusiveList&) = delete;
        ~IntrusiveList() { Clear(); }

        Node* First() const noexcept { return m_first; }
        Node* Last() const noexcept { return m_last; }
        uint32_t Count() const noexcept { return m_count; }

        void PushBack(Node* node) noexcept
        {
            node->next = nullptr;
            node->previous = m_last;
            if (m_last)
                m_last->next = node;
            else
                m_first = node;
            m_last = node;
            ++m_count;
        }

        // Unlinks one node of this list (it is not freed).
        void Remove(Node* node) noexcept
        {
            if (node->previous)
                node->previous->next = node->next;
            else
                m_first = node->next;
            if (node->next)
                node->next->previous = node->previous;
            else
                m_last = node->previous;
            node->next = node->previous = nullptr;
            --m_count;
        }

        // Unlinks and frees every node.
        void Clear()
        {
            while (Node* node = m_first)
            {
                Remove(node);
                delete node;
            }
        }

    private:
        Node* m_first = nullptr;
        Node* m_last = nullptr;
        uint32_t m_count = 0;
    };
}
