#pragma once
// What the tests of the composite controls share: controls made ready as the desktop makes them, callbacks that
// record what they were told, and description texts.
#include "RegionTestSupport.h"

#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/Interface/Controls.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"

#include <string>

namespace QovTest::UI
{
    // A callback that writes "text" or "text argument" into Events().
    class Recorded : public CallBackBase
    {
    public:
        explicit Recorded(std::string text) : m_text(std::move(text)) {}
        bool Invoke() override
        {
            Events().push_back(m_text);
            return true;
        }
        bool Invoke(int32_t argument) override
        {
            Events().push_back(m_text + " " + std::to_string(argument));
            return true;
        }

    private:
        std::string m_text;
    };

    // Records the region's named event as "name event" (and the argument when there is one).
    inline void Record(Region* region, const char* event)
    {
        auto note = SharedRef<CallBackBase>::Adopt(new Recorded(std::string(region->GetName().Text()) + " " + event));
        region->SetCallback(PooledString(event), note.Get());
    }

    // The press of a key by its name.
    inline EventId KeyDown(const char* name)
    {
        return MakeEventId(EventBits::kDown, InputControlNames::Get().FindKey(PooledString(name)));
    }

    // A description item parsed from text.
    struct Description
    {
        explicit Description(const std::string& text)
        {
            const std::string whole = "version 1.00\n" + text;
            EXPECT_EQ(parser.LoadFromMemory(whole.data(), whole.size(), "test.dialog"), 0) << parser.GetErrorText();
        }
        // The item of a key (an empty item when absent).
        const ConfigNode& Find(const char* key) { return *parser.GetRoot()->FindChild(PooledString(key).Handle()); }
        ConfigParser parser;
    };

    class ControlFixture : public RegionFixture
    {
    protected:
        // A control as the desktop creates one (defaults, look, parts bound, laid out), at a place and size.
        template <class T>
        T* Create(const char* name, Rect rect)
        {
            T* control = MakeRoot<T>(name);
            control->SetDefaults();
            control->SetDefaultLook();
            control->ApplyDefaultGraphics();
            control->BindPartsRecursive();
            control->SetRect(rect);
            control->OnResized();
            control->FitToContent();
            return control;
        }
        static FocusChain ChainOf(Region* region)
        {
            FocusChain chain;
            chain.Build(region);
            return chain;
        }
        static void Press(Region* region)
        {
            FocusChain chain = ChainOf(region);
            region->OnLeftDown(chain, 0);
        }
        static void Drag(Region* region, Point motion)
        {
            FocusChain chain = ChainOf(region);
            region->OnDragMotion(chain, 0, motion);
        }
        static void Command(Region* region, const char* name)
        {
            CallBackBase* command = region->GetCallback(PooledString(name));
            ASSERT_NE(command, nullptr) << name;
            command->Invoke();
        }
    };
}
