// Window activation as the display sees it: kMsgActivate from focus and minimise events, and the primary
// display adapter named by an option.
#include "Qov/Platform/DisplayDevices.h"
#include "Qov/Platform/SdlEventTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qov::Platform;

// One SDL event may translate to several messages, so the activations are picked out and there
// must be exactly one for each event.
TEST(ActivateMessage, FromFocusAndMinimiseEvents)
{
    struct Row
    {
        uint8_t event;
        // The minimised flag sits above the low 16 bits and the active flag is bit 0: a minimised,
        // inactive window gives 0x10000, and both flags together give 0x10001, as PackActivate
        // shows below.
        uint64_t activate;   // the first parameter of kMsgActivate
    } rows[] = {
        {SDL_WINDOWEVENT_FOCUS_GAINED, 1},
        {SDL_WINDOWEVENT_FOCUS_LOST, 0},
        {SDL_WINDOWEVENT_MINIMIZED, 0x10000},
        {SDL_WINDOWEVENT_RESTORED, 1},
    };
    for (const Row& r : rows)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = 7;
        e.window.event = r.event;
        WindowMessage out[16];
        size_t n = TranslateSdlEvent(e, 7, out, 16);
        std::vector<WindowMessage> activations;
        for (size_t i = 0; i < n; ++i)
            if (out[i].message == kMsgActivate)
                activations.push_back(out[i]);
        ASSERT_EQ(activations.size(), 1u) << int(r.event);
        EXPECT_EQ(activations[0].first, r.activate) << int(r.event);
        // The event belongs to window 7, so translating it for window 8 must yield nothing.
        EXPECT_EQ(TranslateSdlEvent(e, 8, out, 16), 0u);
    }
    EXPECT_EQ(kMsgActivate, 0x0006u);
    EXPECT_EQ(PackActivate(true, true), 0x10001u);
}

// An absent option gives the default adapter 10DE:0322 silently, and a malformed one gives the
// same adapter with a warning. "none", in either case, means no adapter and no warning. A
// well-formed vendor that is not accepted, such as 1002, is still reported as present: acceptance
// is a separate question, asked of the vendor id.
TEST(DisplayAdapter, FromTheOption)
{
    struct Row
    {
        const char* option;   // null: absent
        bool present, warned;
        const char* vendor;
        const char* device;
        bool accepted;
    } rows[] = {
        {nullptr, true, false, "10DE", "0322", true},
        {"10de:0322", true, false, "10DE", "0322", true},
        {"12D2:0020", true, false, "12D2", "0020", true},
        {"1002:6798", true, false, "1002", "6798", false},
        {"none", false, false, "", "", false},
        {"NONE", false, false, "", "", false},
        {"10DE-0322", true, true, "10DE", "0322", true},
        {"10DE:032", true, true, "10DE", "0322", true},
        {"10DE:0322x", true, true, "10DE", "0322", true},
        {"GGGG:0322", true, true, "10DE", "0322", true},
        {"", true, true, "10DE", "0322", true},
    };
    for (const Row& r : rows)
    {
        bool warned = false;
        DisplayAdapter adapter = AdapterFromOption(r.option, warned);
        EXPECT_EQ(adapter.present, r.present) << (r.option ? r.option : "absent");
        EXPECT_EQ(warned, r.warned) << (r.option ? r.option : "absent");
        // These stay empty when there is no adapter, which is what the "none" rows expect.
        std::string vendor, device;
        if (adapter.present)
        {
            EXPECT_EQ(adapter.deviceId.compare(0, 8, "PCI\\VEN_"), 0);
            ExtractAdapterIds(adapter.deviceId, vendor, device);
        }
        EXPECT_EQ(vendor, r.vendor);
        EXPECT_EQ(device, r.device);
        EXPECT_EQ(IsAcceptedAdapterVendor(vendor), r.accepted);
    }
}

// The vendor starts at character 8 and the device at character 17, each up to four characters
// long. A string that ends early gives what is there: "PCI\VEN_10DE&DEV_03" has 19 characters, so
// the device is "03".
TEST(DisplayAdapter, IdsFromShortStrings)
{
    struct Row
    {
        const char* id;
        const char* vendor;
        const char* device;
    } rows[] = {
        {"PCI\\VEN_10DE&DEV_0322&SUBSYS", "10DE", "0322"},
        {"PCI\\VEN_10DE&DEV_03", "10DE", "03"},
        {"PCI\\VEN_10DE&DEV_", "10DE", ""},   // 17 characters: no device
        {"PCI\\VEN_1", "1", ""},
        {"PCI\\VEN_", "", ""},                // 8 characters: no vendor
        {"", "", ""},
    };
    for (const Row& r : rows)
    {
        std::string vendor, device;
        ExtractAdapterIds(r.id, vendor, device);
        EXPECT_EQ(vendor, r.vendor) << r.id;
        EXPECT_EQ(device, r.device) << r.id;
    }
}
