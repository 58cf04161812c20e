#pragma once
// AttachmentPoint: a named place on a mesh (a hand, a coupling, a mount) where other nodes hang. It sits under
// the bone it follows and tells its listeners of every node attached to it or detached from it through the
// single-child operations. The bulk operations (detach all, flatten, delete all, detach a descendant) are quiet.
#include "Qov/Render3DCore/Particle.h"

#include <string>
#include <vector>

namespace Qov
{
    class AttachmentPoint;

    // What follows an attachment point. A listener is not owned by the point; one destroyed while registered
    // takes itself off its point first.
    class AttachmentListener
    {
    public:
        AttachmentListener() = default;
        AttachmentListener(const AttachmentListener&) = delete;
        AttachmentListener& operator=(const AttachmentListener&) = delete;
        virtual ~AttachmentListener();

        virtual void OnAttached(Particle* node) { (void)node; }
        virtual void OnDetached(Particle* node) { (void)node; }
        // No longer registered with its point (removed, or the point went away).
        virtual void OnUnregistered() {}

        AttachmentPoint* GetAttachmentPoint() const { return m_point; }

    private:
        friend class AttachmentPoint;
        AttachmentPoint* m_point = nullptr;
    };

    class AttachmentPoint : public Particle
    {
    public:
        explicit AttachmentPoint(const PooledString& boneName = PooledString());

        int32_t GetType() const override { return kAttachmentPoint; }
        const PooledString& GetBoneName() const { return m_boneName; }
        void SetBoneName(const PooledString& name) { m_boneName = name; }

        // Registers the listener (no duplicate test) and makes this its point.
        virtual void AddListener(AttachmentListener* listener);
        // True when it was registered: it is told, loses its point and leaves the list.
        virtual bool RemoveListener(AttachmentListener* listener);
        virtual void RemoveAllListeners();
        // Every listener in registration order.
        virtual void NotifyListeners(bool attached, Particle* node);
        size_t ListenerCount() const { return m_listeners.size(); }

        void AddChild(Particle* child) override;
        bool AddChildTo(const PooledString& name, Particle* child) override;
        void AddChildFront(Particle* child) override;
        int InsertChildBefore(int position, Particle* child) override;
        int InsertChildAfter(int position, Particle* child) override;
        int EraseChild(int position, Particle** erased = nullptr) override;
        bool RemoveChild(Particle* child) override;
        Particle* PopBackChild() override;
        Particle* PopFrontChild() override;
        std::vector<Particle*> DetachAllChildren() override;
        std::vector<Particle*> FlattenChildren() override;
        void DeleteAllChildren() override;
        Particle* DetachDescendant(const PooledString& name) override;

        // A copy with the bone name; listeners stay with the original.
        Particle* Clone() const override;

    protected:
        ~AttachmentPoint() override;

    private:
        // The base operations call one another; only the outermost one tells the listeners.
        struct Quiet
        {
            explicit Quiet(AttachmentPoint& p) : point(p) { ++point.m_quiet; }
            ~Quiet() { --point.m_quiet; }
            AttachmentPoint& point;
        };
        void Tell(bool attached, Particle* node)
        {
            if (m_quiet == 0)
                NotifyListeners(attached, node);
        }

        PooledString m_boneName;
        std::vector<AttachmentListener*> m_listeners;
        int m_quiet = 0;
    };

    // An attachment record's name as a point name and the name of the bone it hangs on: "a.hand" is the point
    // "a.hand" on the bone "b.hand"; "a.hand/grip" the point "grip" on "b.hand".
    void SplitAttachmentName(const char* name, std::string& pointName, std::string& boneName);
}
