#pragma once
// A headless host and a registry loaded from text, for the level tests.
#include "Game/Level/ApplicationServices.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Qov/KernelStandard/ConfigParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Trellan::Test {

class TestHost : public ApplicationServices {
public:
    const char* GetPlayerName() const override { return player.c_str(); }
    const char* GetProfileName() const override { return profile.c_str(); }
    bool SaveLevelsAsText() const override { return asText; }
    std::string player;
    std::string profile;
    bool asText = true;
};

// Parses configuration text into a fresh parser; the test fails on a syntax error.
inline void ParseText(Qov::ConfigParser& parser, const char* text)
{
    ASSERT_EQ(parser.LoadFromMemory(text, std::strlen(text), "test"), Qov::ConfigParser::kLoaded)
        << parser.GetErrorText();
}

// The registry emptied and filled from one definition text.
inline void LoadDefinitions(const char* text)
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    registry.Unload();
    Qov::ConfigParser parser;
    ParseText(parser, text);
    registry.AddDefinitions(*parser.GetRoot());
}

} // namespace Trellan::Test
