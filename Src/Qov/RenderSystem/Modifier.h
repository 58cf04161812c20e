#pragma once
// Modifier: a named, prioritised object updated once per frame while attached to a host. ModifierHost is the
// host interface; ModifierList the list host used everywhere; ModifierUpdateTask the list the render kernel
// updates at the start of each frame.
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class ModifierHost;
    class RenderKernel;

    enum ModifierResult : int
    {
        kModifierOk = 0,
        kModifierUnknown = 1,
        kModifierRemove = 2,
        kModifierRemoveDestroy = 3,
        kModifierNoHostSet = 4,
        kModifierFailAddHost = 5,
        kModifierFailNoDefault = 6
    };
    const char* ModifierResultName(int code);
    const char* ModifierResultMessage(int code);

    class Modifier
    {
    public:
        Modifier(const PooledString& name, float priority);
        Modifier(const PooledString& name, float priority, ModifierHost* host);
        Modifier(const PooledString& name, float priority, RenderKernel* kernel);
        virtual ~Modifier();
        Modifier(const Modifier&) = delete;
        Modifier& operator=(const Modifier&) = delete;

        virtual PooledString GetName() const;
        virtual void SetName(const PooledString& name);
        virtual float GetPriority() const;
        virtual void SetPriority(float priority);
        virtual ModifierHost* GetHost() const;
        virtual int AttachToKernel(RenderKernel* kernel);
        virtual int SetHost(ModifierHost* host);
        virtual void MarkForRemoval();
        virtual int Update(float dt) = 0;

        void CopyTo(Modifier& other) const;
        bool IsMarkedForRemoval() const { return (m_flags & kMarked) != 0; }

    private:
        friend class ModifierList;
        enum : uint8_t
        {
            kMarked = 1,
            // Removed from its host's list by its own update's answer: the host field still names the host,
            // which keeps a note of it so that either side may go first.
            kDeparted = 2
        };

        ModifierHost* m_host = nullptr;
        PooledString m_name;
        float m_priority;
        uint8_t m_flags = 0;
    };

    class ModifierHost
    {
    public:
        virtual ~ModifierHost() = default;
        virtual Modifier* FindModifier(const PooledString& name) = 0;
        virtual int AddModifier(Modifier* modifier) = 0;
        virtual int InsertBefore(Modifier* modifier, Modifier* reference);
        virtual int InsertByPriority(Modifier* modifier);
        virtual int InsertAfter(Modifier* modifier, Modifier* reference);
        virtual int InsertByPriorityLast(Modifier* modifier);
        virtual int RemoveModifierByName(const PooledString& name) = 0;
        virtual int RemoveModifier(Modifier* modifier) = 0;
        virtual void RemoveAll() = 0;
        virtual int Update(float dt) = 0;
    };

    class ModifierList : public ModifierHost
    {
    public:
        ModifierList() = default;
        // Detaches every attached modifier, last to first; deletes none.
        ~ModifierList() override;
        ModifierList(const ModifierList&) = delete;
        ModifierList& operator=(const ModifierList&) = delete;

        Modifier* FindModifier(const PooledString& name) override;
        int AddModifier(Modifier* modifier) override;
        int InsertBefore(Modifier* modifier, Modifier* reference) override;
        int InsertByPriority(Modifier* modifier) override;
        int InsertAfter(Modifier* modifier, Modifier* reference) override;
        int InsertByPriorityLast(Modifier* modifier) override;
        int RemoveModifierByName(const PooledString& name) override;
        int RemoveModifier(Modifier* modifier) override;
        void RemoveAll() override;
        int Update(float dt) override;

        const std::vector<Modifier*>& Modifiers() const { return m_modifiers; }

    private:
        std::vector<Modifier*> m_modifiers;
        std::vector<Modifier*> m_departed;
    };

    class ModifierUpdateTask : public ModifierList
    {
    public:
        virtual void Tick(float dt);
    };
}
