// The game's objects with their real meshes: the definitions of the build tree's data folder, the meshes
// generated into its "Models", loaded through a kernel on the null display.
#include "Game/Objects/TrxDeck.h"
#include "Game/Objects/TrxHydraulic.h"
#include "Game/Objects/TrxHydraulicPart.h"
#include "Game/Objects/TrxHydraulicSet.h"
#include "Game/Objects/TrxLinkBase.h"
#include "Game/Objects/TrxPoint.h"
#include "Game/Objects/TrxSimHydrolic.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Render/LightingSystem.h"
#include "LevelTestSupport.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Files/File.h"

#include <string>
#include <vector>

namespace Trellan::Test {
namespace {

using GameMeshes = BuildDataTest<>;

std::vector<const Qov::IndexedMeshInstance*> MeshChildren(const Qov::Particle& object)
{
    std::vector<const Qov::IndexedMeshInstance*> found;
    for (int i = 0; i < object.ChildCount(); ++i)
        if (object.ChildAt(i)->GetType() == Qov::Particle::kIndexedMeshInstance)
            found.push_back(static_cast<const Qov::IndexedMeshInstance*>(object.ChildAt(i)));
    return found;
}

// Every definition of the data folder makes its object: each mesh it names is generated and loads.
TEST_F(GameMeshes, EveryDefinitionOfTheDataFolderMakesItsObject)
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    ASSERT_GT(registry.DefinitionCount(), 0);
    for (int i = 0; i < registry.DefinitionCount(); ++i)
    {
        const Qov::PooledString name = registry.DefinitionAt(i)->name;
        TrxObject* object = registry.CreateObject(name);
        EXPECT_NE(object, nullptr) << name.Text();
        if (object)
            object->Release();
    }
}

// Each object carries exactly one instance of its mesh as a child, a copy its own clone of the prototype's;
// the extent along x is the generated mesh's (every stretchable mesh is made one metre long).
TEST_F(GameMeshes, OwnersCarryOneInstanceAndCopiesCloneIt)
{
    const struct {
        const char* definition;
        const char* mesh;
    } cases[] = {{"steel", "beamsteel.im"},
                 {"cable", "cablesegmentplain.im"},
                 {"road_deck", "roaddeck.im"},
                 {"rail_deck", "raildeck.im"},
                 {"hydraulicbarrel", "hydraulicbarrel.im"},
                 {"hydraulicpiston", "hydraulicpiston.im"},
                 {"simiron", "beamiron.im"},
                 {"simroad", "roaddeck.im"}};
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.definition);
        TrxObject* first = registry.CreateObject(c.definition);
        TrxObject* second = registry.CreateObject(c.definition);
        TrxObject* prototype = registry.FindPrototype(c.definition);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(prototype, nullptr);
        const auto mine = MeshChildren(*first), theirs = MeshChildren(*second), original = MeshChildren(*prototype);
        ASSERT_EQ(mine.size(), 1u);
        ASSERT_EQ(theirs.size(), 1u);
        ASSERT_EQ(original.size(), 1u);
        EXPECT_NE(mine[0], theirs[0]);
        EXPECT_NE(mine[0], original[0]);
        // A copy is stretched to nothing until its owner places it; at the mesh's own length it draws the
        // prototype's triangles but the dropped far-end cap.
        EXPECT_EQ(mine[0]->GetTriangleCount(), 0u);
        ASSERT_NE(first->GetResizeMesh(), nullptr);
        first->GetResizeMesh()->ResizeTo(1.0f, c.definition);
        EXPECT_GT(mine[0]->GetTriangleCount(), 0u);
        EXPECT_LE(mine[0]->GetTriangleCount(), original[0]->GetTriangleCount());
        if (auto* deck = dynamic_cast<TrxDeck*>(first))
        {
            EXPECT_FLOAT_EQ(deck->GetNaturalLength(), 1.0f);
            EXPECT_EQ(deck->GetMesh().GetMeshName(), Qov::PooledString(c.mesh));
        }
        if (auto* part = dynamic_cast<TrxHydraulicPart*>(first))
        {
            EXPECT_FLOAT_EQ(part->GetLength(), 1.0f);
            EXPECT_EQ(part->GetMesh().GetMeshName(), Qov::PooledString(c.mesh));
        }
        if (auto* link = dynamic_cast<TrxLinkBase*>(first))
        {
            EXPECT_EQ(link->GetMeshName(), Qov::PooledString(c.mesh));
        }
        // A released copy takes only its own instance along.
        second->Release();
        EXPECT_EQ(MeshChildren(*prototype).size(), 1u);
        EXPECT_EQ(MeshChildren(*first).size(), 1u);
        first->Release();
        prototype->Release();
    }
}

// A load-test link mirror scales its mesh along its length as the element strains.
TEST_F(GameMeshes, LinkMirrorScalesItsMeshWithTheStrain)
{
    auto* mirror = dynamic_cast<TrxSimLink*>(GetObjectPrototypeRegistry().CreateObject("simsteel"));
    ASSERT_NE(mirror, nullptr);
    const auto meshes = MeshChildren(*mirror);
    ASSERT_EQ(meshes.size(), 1u);
    mirror->restLength = 4.0f;
    mirror->Place(Qov::Vector3(0.0f, 0.0f, 0.0f), Qov::Vector3(0.0f, 6.0f, 0.0f), Qov::Vector3());
    EXPECT_FLOAT_EQ(meshes[0]->GetScale().x, 1.5f);
    EXPECT_FLOAT_EQ(meshes[0]->GetScale().y, 1.0f);
    EXPECT_FLOAT_EQ(meshes[0]->GetScale().z, 1.0f);
    mirror->Release();
}

// Hydraulics and their mirrors draw through a set whose three pieces each carry a mesh; the
// hydraulic itself has none.
TEST_F(GameMeshes, HydraulicsDrawThroughTheirSetsPieces)
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    TrxObject* design = registry.CreateObject("hydraulics");
    TrxObject* mirror = registry.CreateObject("simhydraulics");
    ASSERT_NE(dynamic_cast<TrxHydraulic*>(design), nullptr);
    ASSERT_NE(dynamic_cast<TrxSimHydrolic*>(mirror), nullptr);
    const TrxHydraulicSet* sets[2] = {static_cast<TrxHydraulic*>(design)->GetSet(),
                                      static_cast<TrxSimHydrolic*>(mirror)->GetSet()};
    EXPECT_TRUE(MeshChildren(*design).empty());
    EXPECT_TRUE(MeshChildren(*mirror).empty());
    for (const TrxHydraulicSet* set : sets)
    {
        ASSERT_NE(set, nullptr);
        EXPECT_TRUE(MeshChildren(*set).empty());
        for (int i = 0; i < TrxHydraulicSet::kPartCount; ++i)
            EXPECT_EQ(MeshChildren(*set->GetPart(i)).size(), 1u) << "piece " << i;
    }
    EXPECT_NE(sets[0]->GetPart(0), sets[1]->GetPart(0));
    // The design hydraulic lays its pieces out evenly once connected: thirds of the distance.
    auto* hydraulic = static_cast<TrxHydraulic*>(design);
    TrxPoint* a = dynamic_cast<TrxPoint*>(registry.CreateObject("point"));
    TrxPoint* b = dynamic_cast<TrxPoint*>(registry.CreateObject("point"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    b->SetPosition(Qov::Vector3(9.0f, 0.0f, 0.0f));
    hydraulic->Connect(TrxLinkBase::kNormal, a, b);
    for (int i = 0; i < TrxHydraulicSet::kPartCount; ++i)
        EXPECT_FLOAT_EQ(sets[0]->GetPart(i)->GetLength(), 3.0f);
    hydraulic->Connect(TrxLinkBase::kNormal, nullptr, nullptr);
    a->Release();
    b->Release();
    design->Release();
    mirror->Release();
}

// A mesh that is not there refuses its definition; the object does not exist half made.
TEST_F(GameMeshes, MissingMeshRefusesTheDefinition)
{
    LoadDefinitions("version 1.0\n"
                    "Type(ghostdeck) { RTType = deck; Mesh = \"nosuchmesh.im\"; }\n"
                    "Type(ghostlink) { RTType = link; SimType = 3; Mesh = \"nosuchmesh.im\"; }\n"
                    "Type(ghostpiece) { RTType = hydraulicpart; Mesh = \"nosuchmesh.im\"; }\n"
                    "Type(plainlink) { RTType = link; SimType = 3; }\n");
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    for (const char* refused : {"ghostdeck", "ghostlink", "ghostpiece"})
        EXPECT_EQ(registry.CreateObject(refused), nullptr) << refused;
    TrxObject* plain = registry.CreateObject("plainlink");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(MeshChildren(*plain).empty());
    plain->Release();
}

// Placed bridge pieces are lit like the scenery: their stretched mesh joins the lighting system while the piece
// hangs in a scene and leaves it when taken out (unlit, a member shows only the ambient: dark on the landscape).
TEST_F(GameMeshes, PlacedBridgePiecesJoinTheLighting)
{
    LightingSystem lighting(0.05f);
    LightingSystem* before = MeshObject::GetLightingSystem();
    MeshObject::SetLightingSystem(&lighting);
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    Qov::Particle* root = new Qov::Particle;
    for (const char* definition : {"iron", "cable", "road_deck", "hydraulicbarrel", "simsteel", "simroad"})
    {
        SCOPED_TRACE(definition);
        TrxObject* piece = registry.CreateObject(definition);
        ASSERT_NE(piece, nullptr);
        ASSERT_NE(piece->GetResizeMesh(), nullptr);
        EXPECT_FALSE(lighting.HasMesh(piece->GetResizeMesh()));
        piece->AttachToParent(root);
        EXPECT_TRUE(lighting.HasMesh(piece->GetResizeMesh()));
        piece->DetachFromParent(root);
        EXPECT_FALSE(lighting.HasMesh(piece->GetResizeMesh()));
        piece->Release();
    }
    root->Release();
    MeshObject::SetLightingSystem(before);
}

} // namespace
} // namespace Trellan::Test
