#pragma once
// The primary display adapter's identity. The machine's adapter is not asked: the option "DisplayAdapter"
// ("VVVV:DDDD" in hexadecimal, or "none") names it, and the id string is made in the desktop's layout
// "PCI\VEN_vvvv&DEV_dddd&SUBSYS_00000000&REV_00", from which callers read the vendor and device ids.
#include <string>

namespace Qov::Platform
{
    struct DisplayAdapter
    {
        bool present = false;    // false for "none": no primary adapter
        std::string deviceId;    // the id string
    };

    // The adapter named by the option value (null when absent). A malformed value gives the default adapter
    // and sets warned.
    DisplayAdapter AdapterFromOption(const char* value, bool& warned);
    constexpr const char* kDefaultAdapter = "10DE:0322";

    // The vendor id (characters 8 to 11 of the id string) and device id (17 to 20); a shorter string gives
    // fewer characters, none when it has 8 (or 17) characters or fewer.
    void ExtractAdapterIds(const std::string& deviceId, std::string& vendor, std::string& device);

    // The vendors whose adapters the game accepts.
    bool IsAcceptedAdapterVendor(const std::string& vendor);
}
