#pragma once
// A level without display built from level-file text, with a few object definitions of our own: plain, joint
// and cable points, and links of several materials.
#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace Trellan::Test {

inline const char* const kDefinitions = R"(version 1.0
Type(point) { RTType = point; }
Type(joint) { RTType = joint; }
Type(scpoint) { RTType = point; }
Type(iron) { RTType = link; SimType = 2; Link { Normal { Cost = 80.0; MaxLength = 10.0; } Cross = Normal; Quad = Normal; } }
Type(steel) { RTType = link; SimType = 3; Link { Normal { Cost = 100.0; MaxLength = 14.0; } Cross = Normal; Quad = Normal; } }
Type(suspension) { RTType = link; SimType = 5; Link { Normal { Cost = 10.0; MaxLength = 100.0; } Cross = Normal; Quad = Normal; } }
Type(cablegrade) { RTType = link; SimType = 14; }
Type(cable) { RTType = link; SimType = 4; }
Type(oddity) { RTType = link; SimType = 9; }
Type(hintlink) { RTType = tlink; }
)";

struct DesignFixture : ::testing::Test {
    ApplicationServices host;
    std::unique_ptr<Level> level;

    DesignFixture()
    {
        Qov::ConfigParser parser;
        EXPECT_EQ(parser.LoadFromMemory(kDefinitions, std::strlen(kDefinitions), "defs"), 0);
        GetObjectPrototypeRegistry().AddDefinitions(*parser.GetRoot());
        level = std::make_unique<Level>(&host);
    }
    ~DesignFixture() override
    {
        level.reset();
        GetObjectPrototypeRegistry().Unload();
    }

    // Points: "x y z kind" per entry; links: "a b material [elementId]" with 1-based point indices.
    // `tutorial` holds hint nodes of the "Tutorial" section.
    void Load(const std::string& points, const std::string& links, const std::string& tutorial = "")
    {
        std::string text = "version 1.0\nPoints\n{\n" + points + "}\nLinks\n{\n" + links + "}\nDecks\n{\n}\n" +
                           "Tutorial\n{\n" + tutorial + "}\n";
        Qov::ConfigParser parser;
        ASSERT_EQ(parser.LoadFromMemory(text.data(), text.size(), "level"), 0) << text;
        ASSERT_TRUE(level->LoadSections(*parser.GetRoot(), false)) << text;
    }
    static std::string P(float x, float y, float z, const char* kind = nullptr)
    {
        // Joints are objects of their own class.
        std::string node = kind && !std::strcmp(kind, "Joint") ? "joint" : "point";
        std::string s = "Node(" + node + ") { Position = " + std::to_string(x) + ", " + std::to_string(y) + ", " +
                        std::to_string(z) + ";";
        if (kind)
            s += std::string(" Point = ") + kind + ";";
        return s + " }\n";
    }
    static std::string L(int a, int b, const char* material = "steel", int element = 0)
    {
        std::string s = std::string("Node(") + material + ") { Part1 = " + std::to_string(a) +
                        "; Part2 = " + std::to_string(b) + ";";
        if (element)
            s += " ElementId = " + std::to_string(element) + ";";
        return s + " }\n";
    }

    TrxPoint* Point(int index) const { return level->PointAt(index); }
    TrxLinkBase* Link(int i) const { return static_cast<TrxLinkBase*>(level->links.At(i)); }
    // The 1-based point indices of every committed link, as "a-b" words.
    std::string LinkEnds() const
    {
        std::string out;
        for (TrxObject* object : level->links)
        {
            auto* link = static_cast<TrxLinkBase*>(object);
            out += (out.empty() ? "" : " ") + std::to_string(level->GetPointIndex(link->GetPointA())) + "-" +
                   std::to_string(level->GetPointIndex(link->GetPointB()));
        }
        return out;
    }
    // A pending link of a material between two new or reused pending points.
    TrxLinkBase* Drag(int material, Qov::Vector3 a, Qov::Vector3 b)
    {
        TrxPoint* pa = level->FindPointNear(a, 2.2f);
        TrxPoint* pb = level->FindPointNear(b, 2.2f);
        // The editor starts a drag from the committed point's own place.
        return level->CreateLinkObject(material, TrxLinkBase::kNormal,
                                       level->FindOrCreatePoint(pa ? pa->GetPosition() : a, TrxPoint::kPlain),
                                       level->FindOrCreatePoint(pb ? pb->GetPosition() : b, TrxPoint::kPlain));
    }
};

} // namespace Trellan::Test
