#pragma once
// Small region classes for the interface tests, registered in the interface class group beside the program's own
// plugins, and helpers that check a tree's links and counts.
#include "Qov/Interface/Region.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/Interface/RegionList.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace QovTest::UI
{
    using namespace Qov;
    using namespace Qov::UI;

    // What the recording classes saw, in order.
    inline std::vector<std::string>& Events()
    {
        static std::vector<std::string> events;
        return events;
    }

    // A plain region.
    class TestPanel : public Region
    {
    };

    // Counts its invalidations.
    class TestRecorder : public Region
    {
    public:
        void Invalidate() override { ++invalidations; }
        void OnMoved() override
        {
            ++moves;
            Region::OnMoved();
        }
        void OnResized() override
        {
            ++resizes;
            Region::OnResized();
        }
        int invalidations = 0;
        int moves = 0;
        int resizes = 0;
    };

    // Creates an internal part "Knob" (Id 1) of its own, as controls do.
    class TestKnobbed : public Region
    {
    public:
        TestKnobbed()
        {
            auto* knob = new TestPanel();
            knob->SetName(PooledString("Knob"));
            knob->SetFlag(RegionFlag::kInternalPart, true);
            knob->SetRect(Rect{1, 1, 8, 8});
            AddChild(knob);
        }
    };

    // Records its binding and answers as its Name says ("no" answers false).
    class TestBinder : public Region
    {
    public:
        bool BindParts() override
        {
            Events().push_back("bind " + std::string(GetName().Text()));
            return GetName() != PooledString("no");
        }
        bool BindPartsRecursive() override
        {
            Events().push_back("recurse " + std::string(GetName().Text()));
            return Region::BindPartsRecursive();
        }
    };

    // A class whose unqualified name starts with 'U'.
    class UTestWidget : public Region
    {
    };

    // Declares the class as a plugin of the test program and registers its factory.
    template <class Class>
    void RegisterTestClass(const char* name, uint8_t number)
    {
        const Guid id{0x7E570001, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, number};
        char entry[160];
        std::snprintf(entry, sizeof entry, "TestInterface.exe:%s:%s:%s", name, id.Format().Text(),
                      PluginGroupId::UIControlsFactory.Format().Text());
        PluginSystem::Instance()->Declare(entry);
        RegisterRegionClass<Class>({"TestInterface.exe", name, id, PluginGroupId::UIControlsFactory});
    }

    inline void RegisterInterfaceTestPlugins()
    {
        Qov::RegisterProgramPlugins();
        RegisterTestClass<TestPanel>("TestPanel", 1);
        RegisterTestClass<TestRecorder>("TestRecorder", 2);
        RegisterTestClass<TestKnobbed>("TestKnobbed", 3);
        RegisterTestClass<TestBinder>("TestBinder", 4);
        RegisterTestClass<UTestWidget>("TestWidget", 5);
    }

    // One plugin system for the whole program, with the test classes: the factories register once.
    inline PluginSystem* InterfacePlugins()
    {
        static PluginSystem* shared = [] {
            PluginSystem::SetRegistrationList(&RegisterInterfaceTestPlugins);
            return PluginSystem::Acquire();
        }();
        return shared;
    }

    class RegionFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            InterfacePlugins();
            Events().clear();
        }
        void TearDown() override
        {
            for (Region* r : owned)
            {
                r->Unlink();
                ReleaseTree(r);
            }
        }
        // A new region of a test class, released with its tree at the end of the test.
        template <class T = TestPanel>
        T* Make(const char* name = nullptr, Rect rect = Rect{})
        {
            auto* r = new T();
            if (name)
                r->SetName(PooledString(name));
            r->SetRect(rect);
            return r;
        }
        template <class T = TestPanel>
        T* MakeRoot(const char* name = nullptr, Rect rect = Rect{})
        {
            T* r = Make<T>(name, rect);
            owned.push_back(r);
            return r;
        }
        template <class T = TestPanel>
        T* MakeChild(Region* parent, const char* name = nullptr, Rect rect = Rect{})
        {
            T* r = Make<T>(name, rect);
            EXPECT_TRUE(parent->AddChild(r));
            return r;
        }
        std::vector<Region*> owned;
    };

    // The descendants of a region counted by walking; -1 when a link is inconsistent.
    inline int32_t CountedDescendants(const Region* r)
    {
        int32_t n = 0;
        const Region* previous = nullptr;
        for (const Region* c = r->GetFirstChild(); c; c = c->GetNext())
        {
            if (c->GetParent() != r || c->GetPrevious() != previous)
                return -1;
            const int32_t below = CountedDescendants(c);
            if (below < 0)
                return -1;
            n += below + 1;
            previous = c;
        }
        if (r->GetLastChild() != previous)
            return -1;
        return n;
    }

    // Every stored count of a tree equals the walked count.
    inline bool CountsHold(const Region* r)
    {
        if (r->GetDescendantCount() != CountedDescendants(r))
            return false;
        for (const Region* c = r->GetFirstChild(); c; c = c->GetNext())
            if (!CountsHold(c))
                return false;
        return true;
    }

    // The list's total equals its regions and their descendants.
    inline int32_t WalkedTotal(const RegionList& list)
    {
        int32_t n = 0;
        for (const Region* r = list.first; r; r = r->GetNext())
            n += CountedDescendants(r) + 1;
        return n;
    }

    inline std::vector<uint32_t> ChildIds(const Region* r)
    {
        std::vector<uint32_t> ids;
        for (const Region* c = r->GetFirstChild(); c; c = c->GetNext())
            ids.push_back(c->GetId());
        return ids;
    }
}
