/*
 * Keeps modifiers in lists ordered by priority and updates them each frame. A modifier attaches
 * through SetHost or AttachToKernel, which call the host's AddModifier, and the code its Update
 * returns decides whether it stays, leaves or is deleted. Lists own no modifiers, so the back
 * pointer m_host and the list entry have to be undone together. A modifier that leaves through its
 * own update keeps m_host and is noted in m_departed, which lets the modifier or the list be
 * destroyed first.
 */
#include "Qov/RenderSystem/Modifier.h"

#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/RenderObjectSet.h"

#include <algorithm>

namespace Qov
{
    namespace
    {
        // Indexed by code - 1, like the messages below, so both must follow the order of
        // ModifierResult: code 4 reads entry 3. Code 0 has no entry and gives null.
        const char* const kModifierNames[] = {"RES_UNKNOWN", "RES_REMOVE", "RES_REMOVE_DESTROY", "RES_NO_HOST_SET",
                                      "RES_FAIL_ADD_HOST", "RES_FAIL_NO_DEFAULT"};
        const char* const kModifierMessages[] = {"Unknown modifier error",
                                         "Remove modifier from host",
                                         "Remove modifier from host and destroy it",
                                         "No host has been set",
                                         "Unable to add modifier to host",
                                         "Unable to add modifier to host"};

        bool Erase(std::vector<Modifier*>& list, Modifier* modifier)
        {
            auto it = std::find(list.begin(), list.end(), modifier);
            if (it == list.end())
                return false;
            list.erase(it);
            return true;
        }
    }

    const char* ModifierResultName(int code) { return code >= 1 && code <= 6 ? kModifierNames[code - 1] : nullptr; }
    const char* ModifierResultMessage(int code) { return code >= 1 && code <= 6 ? kModifierMessages[code - 1] : nullptr; }

    Modifier::Modifier(const PooledString& name, float priority) : m_name(name), m_priority(priority) {}

    Modifier::Modifier(const PooledString& name, float priority, ModifierHost* host) : Modifier(name, priority)
    {
        // During construction virtual calls reach Modifier's own versions, so the host sorts by
        // m_priority even if a derived class overrides GetPriority. The result code is not kept;
        // GetHost tells whether attaching worked.
        SetHost(host);
    }

    Modifier::Modifier(const PooledString& name, float priority, RenderKernel* kernel) : Modifier(name, priority)
    {
        AttachToKernel(kernel);
    }

    Modifier::~Modifier()
    {
        // Works for a departed modifier too, because RemoveModifier also clears the note in
        // m_departed. A list destroyed earlier has already set m_host to null for those it knew as
        // its own.
        if (m_host)
            m_host->RemoveModifier(this);
    }

    PooledString Modifier::GetName() const { return m_name; }
    void Modifier::SetName(const PooledString& name) { m_name = name; }
    float Modifier::GetPriority() const { return m_priority; }
    void Modifier::SetPriority(float priority) { m_priority = priority; }
    ModifierHost* Modifier::GetHost() const { return m_host; }
    // Only sets a flag. ModifierList::Update acts on the code a modifier returns, so a derived
    // Update has to check IsMarkedForRemoval itself.
    void Modifier::MarkForRemoval() { m_flags |= kMarked; }

    // With null this detaches and returns kModifierNoHostSet, which here describes the new state
    // rather than a failure. To move a modifier that is still listed, detach it with null first,
    // as CopyTo does.
    int Modifier::SetHost(ModifierHost* host)
    {
        if (host)
        {
            // A modifier its old host still keeps a note of leaves that note before it moves.
            if (m_host && (m_flags & kDeparted))
                m_host->RemoveModifier(this);
            // Set before the call so that the host already sees itself as the owner while adding;
            // undone if it refuses.
            m_host = host;
            if (host->AddModifier(this) != kModifierOk)
            {
                m_host = nullptr;
                return kModifierFailAddHost;
            }
            return kModifierOk;
        }
        if (m_host)
            m_host->RemoveModifier(this);
        m_host = nullptr;
        return kModifierNoHostSet;
    }

    // Attaches to the kernel's modifier task. A null kernel, object set or task gives
    // kModifierFailNoDefault and leaves the modifier without a host.
    int Modifier::AttachToKernel(RenderKernel* kernel)
    {
        if (m_host && (m_flags & kDeparted))
            m_host->RemoveModifier(this);
        m_host = nullptr;
        RenderObjectSet* objects = kernel ? kernel->GetObjects() : nullptr;
        ModifierUpdateTask* task = objects ? objects->modifierTask : nullptr;
        if (!task)
            return kModifierFailNoDefault;
        if (task->AddModifier(this) != kModifierOk)
            return kModifierFailAddHost;
        m_host = task;
        return kModifierOk;
    }

    void Modifier::CopyTo(Modifier& other) const
    {
        // Copies only the kMarked bit, since kDeparted records the target's own standing with its
        // host. Target flags 2 and source flags 1 give (2 & ~1) | 1 = 3.
        other.m_flags = static_cast<uint8_t>((other.m_flags & ~kMarked) | (m_flags & kMarked));
        other.m_name = m_name;
        // Priority is copied before the host so that insertion sorts by the new value. If both
        // already share a host, the target keeps its place in the list.
        other.m_priority = m_priority;
        if (other.m_host != m_host)
        {
            other.SetHost(nullptr);
            if (m_host)
                other.SetHost(m_host);
        }
    }

    // These defaults insert nothing and return a code other than kModifierOk; a host that keeps an
    // order overrides them, as ModifierList does.
    int ModifierHost::InsertBefore(Modifier*, Modifier*) { return kModifierRemove; }
    int ModifierHost::InsertByPriority(Modifier*) { return kModifierRemove; }
    int ModifierHost::InsertAfter(Modifier*, Modifier*) { return kModifierRemove; }
    int ModifierHost::InsertByPriorityLast(Modifier*) { return kModifierRemove; }

    ModifierList::~ModifierList()
    {
        // Last to first; a modifier put in the list directly may not name it, so each is taken out first.
        while (!m_modifiers.empty())
        {
            Modifier* modifier = m_modifiers.back();
            m_modifiers.pop_back();
            // The entry is already popped, so the RemoveModifier call made by SetHost finds
            // nothing more to erase for a modifier listed once.
            if (modifier->m_host == this)
                modifier->SetHost(nullptr);
        }
        // Departed modifiers still name this list; clearing the field stops their destructors from
        // calling into it later.
        for (Modifier* departed : m_departed)
        {
            departed->m_host = nullptr;
            departed->m_flags &= static_cast<uint8_t>(~Modifier::kDeparted);
        }
    }

    Modifier* ModifierList::FindModifier(const PooledString& name)
    {
        for (Modifier* m : m_modifiers)
            if (m->GetName() == name)
                return m;
        return nullptr;
    }

    int ModifierList::AddModifier(Modifier* modifier) { return InsertByPriority(modifier); }

    // Places the modifier before others of equal priority: adding 2 to 1, 2, 2, 3 puts it at index
    // 1, while InsertByPriorityLast puts it at index 3. Neither checks for duplicates or sets
    // m_host.
    int ModifierList::InsertByPriority(Modifier* modifier)
    {
        auto it = std::find_if(m_modifiers.begin(), m_modifiers.end(),
                               [&](Modifier* m) { return m->GetPriority() >= modifier->GetPriority(); });
        m_modifiers.insert(it, modifier);
        return kModifierOk;
    }

    int ModifierList::InsertByPriorityLast(Modifier* modifier)
    {
        auto it = std::find_if(m_modifiers.begin(), m_modifiers.end(),
                               [&](Modifier* m) { return m->GetPriority() > modifier->GetPriority(); });
        m_modifiers.insert(it, modifier);
        return kModifierOk;
    }

    // Needs a reference of exactly equal priority, otherwise nothing is inserted. If the reference
    // is not in this list, the modifier goes where InsertByPriority would put it.
    int ModifierList::InsertBefore(Modifier* modifier, Modifier* reference)
    {
        if (!reference || !(modifier->GetPriority() == reference->GetPriority()))
            return kModifierNoHostSet;
        auto it = std::find(m_modifiers.begin(), m_modifiers.end(), reference);
        if (it == m_modifiers.end())
            it = std::find_if(m_modifiers.begin(), m_modifiers.end(),
                              [&](Modifier* m) { return m->GetPriority() >= modifier->GetPriority(); });
        m_modifiers.insert(it, modifier);
        return kModifierOk;
    }

    int ModifierList::InsertAfter(Modifier* modifier, Modifier* reference)
    {
        if (!reference || !(modifier->GetPriority() == reference->GetPriority()))
            return kModifierNoHostSet;
        // A reference that is not listed leaves the iterator at the end, so the modifier is
        // appended.
        auto it = std::find(m_modifiers.begin(), m_modifiers.end(), reference);
        if (it != m_modifiers.end())
            ++it;
        m_modifiers.insert(it, modifier);
        return kModifierOk;
    }

    int ModifierList::RemoveModifierByName(const PooledString& name)
    {
        for (auto it = m_modifiers.begin(); it != m_modifiers.end(); ++it)
            if ((*it)->GetName() == name)
            {
                m_modifiers.erase(it);
                return kModifierOk;
            }
        return kModifierFailAddHost;
    }

    // Returns kModifierOk only when the modifier was in the active list; clearing a departed note
    // still gives kModifierFailAddHost. The host field is left for the caller to reset.
    int ModifierList::RemoveModifier(Modifier* modifier)
    {
        if (Erase(m_modifiers, modifier))
            return kModifierOk;
        if (Erase(m_departed, modifier))
            modifier->m_flags &= static_cast<uint8_t>(~Modifier::kDeparted);
        return kModifierFailAddHost;
    }

    void ModifierList::RemoveAll() { m_modifiers.clear(); }

    int ModifierList::Update(float dt)
    {
        bool removed = false;
        // An index is used because an update may insert or erase, which would invalidate
        // iterators.
        size_t i = 0;
        while (i < m_modifiers.size())
        {
            Modifier* modifier = m_modifiers[i];
            int result = modifier->Update(dt);
            // The update may have changed the list; find the modifier again from where it was.
            if (i >= m_modifiers.size() || m_modifiers[i] != modifier)
            {
                // With A, B, C and i = 1, B inserting X at the front gives X, A, B, C; the search
                // moves i to 2, so C comes next. If B took itself out, i already points at its
                // successor and the returned code is ignored.
                auto it = std::find(m_modifiers.begin(), m_modifiers.end(), modifier);
                if (it == m_modifiers.end())
                    continue;
                i = static_cast<size_t>(it - m_modifiers.begin());
            }
            if (result == kModifierRemoveDestroy || result == kModifierRemove)
            {
                m_modifiers.erase(m_modifiers.begin() + static_cast<std::ptrdiff_t>(i));
                // Clears an older departed note, if there is one, so that the push below cannot
                // record the modifier twice.
                RemoveModifier(modifier);
                removed = true;
                // The entry is gone before the delete, so the destructor's own RemoveModifier call
                // does not shift the list under i.
                if (result == kModifierRemoveDestroy)
                    delete modifier;
                else if (modifier->m_host == this)
                {
                    m_departed.push_back(modifier);
                    modifier->m_flags |= Modifier::kDeparted;
                }
                continue;
            }
            ++i;
        }
        // Reports kModifierRemoveDestroy for either kind of removal, even if nothing was deleted.
        return removed ? kModifierRemoveDestroy : kModifierOk;
    }

    void ModifierUpdateTask::Tick(float dt) { Update(dt); }
}
