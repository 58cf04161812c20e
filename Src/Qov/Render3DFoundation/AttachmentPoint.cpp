/*
 * Hangs nodes below an attachment point and tells the registered listeners about it. Each
 * single-child operation runs the Particle version inside a Quiet scope, closes that scope and
 * then calls Tell, which goes on to NotifyListeners when no outer Quiet is alive; the bulk
 * operations hold the scope to their end and tell nobody. Point and listener refer to each other,
 * through m_listeners and m_point, and both links are cut before OnUnregistered is called.
 */
#include "Qov/Render3DFoundation/AttachmentPoint.h"

#include <algorithm>
#include <cstring>

namespace Qov
{
    AttachmentListener::~AttachmentListener()
    {
        // The derived part of the listener is already destroyed here, so the OnUnregistered that
        // RemoveListener calls is the empty base version. A point that went first has left m_point
        // null.
        if (m_point)
            m_point->RemoveListener(this);
    }

    AttachmentPoint::AttachmentPoint(const PooledString& boneName) : m_boneName(boneName) {}

    AttachmentPoint::~AttachmentPoint() { RemoveAllListeners(); }

    void AttachmentPoint::AddListener(AttachmentListener* listener)
    {
        if (!listener)
            return;
        listener->m_point = this;
        m_listeners.push_back(listener);
    }

    bool AttachmentPoint::RemoveListener(AttachmentListener* listener)
    {
        auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
        if (it == m_listeners.end())
            return false;
        m_listeners.erase(it);
        // Entry and back pointer go before the callback, so a listener that deletes itself in
        // OnUnregistered finds m_point null in its destructor and does not come back here.
        listener->m_point = nullptr;
        listener->OnUnregistered();
        return true;
    }

    void AttachmentPoint::RemoveAllListeners()
    {
        std::vector<AttachmentListener*> gone;
        // The member is emptied first: a listener registered from within a callback lands there
        // and does not disturb the loop.
        gone.swap(m_listeners);
        for (AttachmentListener* listener : gone)
        {
            listener->m_point = nullptr;
            listener->OnUnregistered();
        }
    }

    void AttachmentPoint::NotifyListeners(bool attached, Particle* node)
    {
        // A listener may unregister itself (or another) while it is told.
        const std::vector<AttachmentListener*> listeners = m_listeners;
        for (AttachmentListener* listener : listeners)
        {
            // The copy may hold a listener that an earlier callback removed and even destroyed;
            // comparing its pointer with the live list skips it without touching it.
            if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
                continue;
            if (attached)
                listener->OnAttached(node);
            else
                listener->OnDetached(node);
        }
    }

    void AttachmentPoint::AddChild(Particle* child)
    {
        {
            // The inner braces end the guard before Tell; were it still alive, m_quiet would be
            // above 0 and the listeners would hear nothing.
            Quiet quiet(*this);
            Particle::AddChild(child);
        }
        // Told again when the node already hung here.
        if (child && child->GetParent() == this)
            Tell(true, child);
    }

    bool AttachmentPoint::AddChildTo(const PooledString& name, Particle* child)
    {
        bool added;
        {
            Quiet quiet(*this);
            added = Particle::AddChildTo(name, child);
        }
        if (added && child)
            Tell(true, child);
        return added;
    }

    void AttachmentPoint::AddChildFront(Particle* child)
    {
        {
            Quiet quiet(*this);
            Particle::AddChildFront(child);
        }
        if (child && child->GetParent() == this)
            Tell(true, child);
    }

    int AttachmentPoint::InsertChildBefore(int position, Particle* child)
    {
        int at;
        {
            Quiet quiet(*this);
            at = Particle::InsertChildBefore(position, child);
        }
        if (at >= 0)
            Tell(true, child);
        return at;
    }

    int AttachmentPoint::InsertChildAfter(int position, Particle* child)
    {
        int at;
        {
            Quiet quiet(*this);
            at = Particle::InsertChildAfter(position, child);
        }
        if (at >= 0)
            Tell(true, child);
        return at;
    }

    int AttachmentPoint::EraseChild(int position, Particle** erased)
    {
        // ChildAt needs a position in range; any other position gets the base's answer and no
        // notice.
        if (position < 0 || position >= ChildCount())
            return Particle::EraseChild(position, erased);
        // Held across the call: without an out pointer the base lets go of the node before listeners hear of it.
        Particle* child = ChildAt(position);
        child->AddRef();
        int next;
        {
            Quiet quiet(*this);
            next = Particle::EraseChild(position, erased);
        }
        Tell(false, child);
        // Comes after Tell, since this may be the last reference and the listeners were handed the
        // node.
        child->Release();
        return next;
    }

    bool AttachmentPoint::RemoveChild(Particle* child)
    {
        if (!child || child->GetParent() != this)
            return Particle::RemoveChild(child);
        child->AddRef();
        bool removed;
        {
            Quiet quiet(*this);
            removed = Particle::RemoveChild(child);
        }
        if (removed)
            Tell(false, child);
        child->Release();
        return removed;
    }

    Particle* AttachmentPoint::PopBackChild()
    {
        Particle* child;
        {
            Quiet quiet(*this);
            child = Particle::PopBackChild();
        }
        if (child)
            Tell(false, child);
        return child;
    }

    Particle* AttachmentPoint::PopFrontChild()
    {
        Particle* child;
        {
            Quiet quiet(*this);
            child = Particle::PopFrontChild();
        }
        if (child)
            Tell(false, child);
        return child;
    }

    std::vector<Particle*> AttachmentPoint::DetachAllChildren()
    {
        Quiet quiet(*this);
        return Particle::DetachAllChildren();
    }

    std::vector<Particle*> AttachmentPoint::FlattenChildren()
    {
        Quiet quiet(*this);
        return Particle::FlattenChildren();
    }

    void AttachmentPoint::DeleteAllChildren()
    {
        Quiet quiet(*this);
        Particle::DeleteAllChildren();
    }

    Particle* AttachmentPoint::DetachDescendant(const PooledString& name)
    {
        Quiet quiet(*this);
        return Particle::DetachDescendant(name);
    }

    Particle* AttachmentPoint::Clone() const
    {
        auto* copy = new AttachmentPoint(m_boneName);
        CopyPropertiesTo(*copy);
        return copy;
    }

    void SplitAttachmentName(const char* name, std::string& pointName, std::string& boneName)
    {
        pointName.clear();
        boneName.clear();
        if (!name || !*name)
            return;
        if (const char* slash = std::strchr(name, '/'))
        {
            pointName = slash + 1;
            // For "a.hand/grip" this takes ".hand" and makes "b.hand". The max covers a name that
            // begins with the slash: "/grip" would otherwise give a range whose start lies past
            // its end, and now gives the bone "b".
            boneName = "b" + std::string(name + 1, std::max(name + 1, slash));
            return;
        }
        pointName = name;
        boneName = "b" + std::string(name + 1);
    }
}
