#include "Qov/Platform/DisplayDevices.h"

#include <cstring>

namespace Qov::Platform
{
    namespace
    {
        bool IsHexDigit(char c)
        {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        }

        char UpperHex(char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; }

        // "VVVV:DDDD": four hex digits, a colon, four hex digits.
        bool ParseAdapter(const char* value, std::string& vendor, std::string& device)
        {
            if (!value || std::strlen(value) != 9 || value[4] != ':')
                return false;
            vendor.clear();
            device.clear();
            for (int i = 0; i < 9; ++i)
            {
                if (i == 4)
                    continue;
                if (!IsHexDigit(value[i]))
                    return false;
                (i < 4 ? vendor : device) += UpperHex(value[i]);
            }
            return true;
        }

        bool IsNone(const char* value)
        {
            const char* none = "none";
            for (int i = 0; i < 5; ++i)
            {
                char c = value[i];
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
                if (c != none[i])
                    return false;
            }
            return true;
        }
    }

    DisplayAdapter AdapterFromOption(const char* value, bool& warned)
    {
        warned = false;
        DisplayAdapter adapter;
        if (value && IsNone(value))
            return adapter;
        std::string vendor, device;
        if (!value || !ParseAdapter(value, vendor, device))
        {
            warned = value != nullptr;
            ParseAdapter(kDefaultAdapter, vendor, device);
        }
        adapter.present = true;
        adapter.deviceId = "PCI\\VEN_" + vendor + "&DEV_" + device + "&SUBSYS_00000000&REV_00";
        return adapter;
    }

    void ExtractAdapterIds(const std::string& deviceId, std::string& vendor, std::string& device)
    {
        vendor = deviceId.size() > 8 ? deviceId.substr(8, 4) : std::string();
        device = deviceId.size() > 17 ? deviceId.substr(17, 4) : std::string();
    }

    bool IsAcceptedAdapterVendor(const std::string& vendor) { return vendor == "10DE" || vendor == "12D2"; }
}
