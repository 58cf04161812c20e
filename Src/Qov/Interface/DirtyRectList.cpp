/*
 * Keeps a set of rectangles free of overlaps by cutting new ones against those already present.
 * Candidates wait in m_pending; Merge takes them one at a time, compares each with m_set, and
 * either links it there, drops it, or trims one of the two and queues the rest again. The list
 * owns the nodes of both lists and frees them in Clear. Rectangles queued with Queue do not show
 * in Bounds, First or GetCount until a merge has run.
 */
#include "Qov/Interface/DirtyRectList.h"

#include <algorithm>
#include <climits>

namespace Qov
{
    namespace
    {
        // Far edges must stay representable, so the cutting arithmetic below never overflows.
        bool DirtyRectAcceptable(const Rect& r)
        {
            // The sums are made in 64 bits because the 32-bit ones could overflow before the test.
            // For example, x = 2147483647 with width 1 gives 2147483648 and is refused.
            return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && int64_t(r.x) + r.width <= INT32_MAX &&
                   int64_t(r.y) + r.height <= INT32_MAX;
        }

        // How P lies against Q, one field per side: 1, 2, 4, 8 for a side of P that sticks out beyond Q's (left,
        // right, above, below); 16, 32, 64, 128 when P lies wholly on that side, so any value of 16 or more means
        // the two do not meet.
        uint32_t DirtyRectOverlapCode(const Rect& p, const Rect& q)
        {
            // These are inclusive last columns and rows, so rectangles that merely touch do not
            // meet. With P over columns 0 to 9 and Q starting at 10, pr = 9 is less than 10 and
            // the code gets 16.
            const int64_t pr = int64_t(p.x) + p.width - 1, qr = int64_t(q.x) + q.width - 1;
            const int64_t pb = int64_t(p.y) + p.height - 1, qb = int64_t(q.y) + q.height - 1;
            uint32_t code = 0;
            if (p.x < q.x)
                code |= pr < q.x ? 16 : 1;
            if (qr < pr)
                code |= qr < p.x ? 32 : 2;
            if (p.y < q.y)
                code |= pb < q.y ? 64 : 4;
            if (qb < pb)
                code |= qb < p.y ? 128 : 8;
            return code;
        }
    }

    DirtyRectList::~DirtyRectList() { Clear(); }

    void DirtyRectList::Link(List& list, DirtyRect* node)
    {
        node->next = nullptr;
        node->previous = list.last;
        if (list.last)
            list.last->next = node;
        else
            list.first = node;
        list.last = node;
        ++list.count;
    }

    // The node must belong to the list passed in: at either end its neighbour is the list's own
    // first or last pointer, and the count drops with it.
    void DirtyRectList::Unlink(List& list, DirtyRect* node)
    {
        (node->previous ? node->previous->next : list.first) = node->next;
        (node->next ? node->next->previous : list.last) = node->previous;
        node->next = node->previous = nullptr;
        --list.count;
    }

    void DirtyRectList::FreeAll(List& list)
    {
        for (DirtyRect* node = list.first; node;)
        {
            // The link is read before the node is freed, since it lives inside the node.
            DirtyRect* next = node->next;
            delete node;
            node = next;
        }
        list = List{};
    }

    void DirtyRectList::Clear()
    {
        FreeAll(m_set);
        FreeAll(m_pending);
    }

    // Takes ownership of the node and links it without any cutting, so the caller must make sure
    // that it overlaps nothing in the set.
    void DirtyRectList::Append(DirtyRect* node)
    {
        if (node)
            Link(m_set, node);
    }

    void DirtyRectList::Remove(DirtyRect* node)
    {
        if (!node)
            return;
        Unlink(m_set, node);
        delete node;
    }

    // Expects a rectangle that is already known to be acceptable; Merge calls it for cut pieces,
    // which lie inside such a rectangle.
    void DirtyRectList::Put(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        auto* node = new DirtyRect;
        node->rect = {x, y, width, height};
        Link(m_pending, node);
    }

    void DirtyRectList::Queue(const Rect& rect)
    {
        if (DirtyRectAcceptable(rect))
            Put(rect.x, rect.y, rect.width, rect.height);
    }

    void DirtyRectList::Add(const Rect& rect)
    {
        if (!DirtyRectAcceptable(rect))
            return;
        // With an empty set there is nothing to cut against, so the queue is bypassed and
        // rectangles already waiting there stay queued. In the other case Merge brings those in as
        // well.
        if (!m_set.first)
        {
            auto* node = new DirtyRect;
            node->rect = rect;
            Link(m_set, node);
            return;
        }
        Put(rect.x, rect.y, rect.width, rect.height);
        Merge();
    }

    void DirtyRectList::MergePending() { Merge(); }

    // One overlap is resolved per pass. What is left of P goes back to the end of the queue,
    // because it may still meet other members; it enters the set only after a full scan finds
    // none. The loop ends because each overlap removes area from P or from Q.
    void DirtyRectList::Merge()
    {
        while (DirtyRect* node = m_pending.first)
        {
            Unlink(m_pending, node);
            Rect& p = node->rect;
            DirtyRect* met = nullptr;
            uint32_t code = 0;
            for (DirtyRect* q = m_set.first; q; q = q->next)
            {
                code = DirtyRectOverlapCode(p, q->rect);
                if (code < 16)
                {
                    met = q;
                    break;
                }
            }
            if (!met)
            {
                Link(m_set, node);
                continue;
            }
            // qr, qb, pr and pb below are inclusive last columns and rows, so qr + 1 is the first
            // column to the right of Q.
            Rect& q = met->rect;
            // Columns and rows just past Q, and P's last ones.
            const int32_t qr = q.x + q.width - 1, qb = q.y + q.height - 1;
            const int32_t pr = p.x + p.width - 1, pb = p.y + p.height - 1;
            bool keep = true;
            // Q is trimmed only where P spans one of its sides completely, as Q then stays a
            // single rectangle; otherwise P is cut, into two pieces at corners and when it sticks
            // out on opposite sides.
            switch (code)
            {
            case 0: // inside Q
                keep = false;
                break;
            case 1:
                p.width = q.x - p.x;
                break;
            case 2:
                p.x = qr + 1;
                p.width = pr - qr;
                break;
            case 3:
                Put(qr + 1, p.y, pr - qr, p.height);
                p.width = q.x - p.x;
                break;
            case 4:
                p.height = q.y - p.y;
                break;
            // Example: Q = {10, 10, 10, 10} and P = {5, 5, 10, 10} queue {5, 10, 5, 5} for the
            // part left of Q, and P keeps {5, 5, 10, 5} above it. That is 25 + 50 = 75 pixels, P's
            // 100 less the 25 shared ones.
            case 5:
                Put(p.x, q.y, q.x - p.x, pb - q.y + 1);
                p.height = q.y - p.y;
                break;
            case 6:
                Put(qr + 1, q.y, pr - qr, pb - q.y + 1);
                p.height = q.y - p.y;
                break;
            case 7: // P covers Q's top rows across its whole width
                q.height -= pb + 1 - q.y;
                q.y = pb + 1;
                break;
            case 8:
                p.y = qb + 1;
                p.height = pb - qb;
                break;
            case 9:
                Put(p.x, p.y, q.x - p.x, qb - p.y + 1);
                p.y = qb + 1;
                p.height = pb - qb;
                break;
            case 10:
                Put(qr + 1, p.y, pr - qr, qb - p.y + 1);
                p.y = qb + 1;
                p.height = pb - qb;
                break;
            case 11: // P covers Q's bottom rows
                q.height = p.y - q.y;
                break;
            case 12:
                Put(p.x, qb + 1, p.width, pb - qb);
                p.height = q.y - p.y;
                break;
            case 13: // P covers Q's left columns
                q.width -= pr + 1 - q.x;
                q.x = pr + 1;
                break;
            case 14: // P covers Q's right columns
                q.width = p.x - q.x;
                break;
            default: // 15: P covers Q
                q.width = 0;
                break;
            }
            // A trim can use Q up entirely, for example in case 7 when both end on the same row. Q
            // is a reference into the node, so it must not be used after Remove.
            if (q.width < 1 || q.height < 1)
                Remove(met);
            if (keep)
                Link(m_pending, node);
            else
                delete node;
        }
    }

    Rect DirtyRectList::Bounds() const
    {
        int64_t left = 0, top = 0, right = 0, bottom = 0;
        bool any = false;
        for (const DirtyRect* node = m_set.first; node; node = node->next)
        {
            const Rect& r = node->rect;
            // Append does not check its rectangles, so empty ones can be present; they must not
            // stretch the result.
            if (r.IsEmpty())
                continue;
            const int64_t rr = int64_t(r.x) + r.width, rb = int64_t(r.y) + r.height;
            if (!any)
            {
                left = r.x, top = r.y, right = rr, bottom = rb;
                any = true;
                continue;
            }
            left = std::min<int64_t>(left, r.x);
            top = std::min<int64_t>(top, r.y);
            right = std::max(right, rr);
            bottom = std::max(bottom, rb);
        }
        return {int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
    }
}
