#pragma once
// The road or rail surface of the design: one stretched mesh lying on a Deck link, set off 5 m across the
// bridge from the link's points, or standing free where the level file puts it. The load test does not
// read decks; it builds its deck quads from the Deck links.
#include "Game/Objects/StretchMesh.h"
#include "Game/Objects/TrxObject.h"
#include "Qov/KernelStandard/Math/Quaternion.h"

namespace Trellan {

class TrxLinkBase;

class TrxDeck : public TrxObject {
public:
    // How far across the bridge (along +y) the deck lies from its link.
    static constexpr float kOffset = 5.0f;

    TrxObject* NewInstance() const override { return new TrxDeck; }
    ResizeMeshObject* GetResizeMesh() override { return &mesh; }
    // "Mesh" is required; "ShadowMesh" and "Group" are optional.
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;
    // "Link" names the link by the 1-based indices of its two points; a free deck has "Position" and
    // "Orientation" (a quaternion x, y, z, w) instead.
    bool Load(const Qov::ConfigNode& node) override;
    void Save(Qov::ConfigNode& node) const override;
    void Update(float dt) override;

    // Used when the editor lays a deck on a link.
    void Init(Level* owner, Qov::Particle* parent, TrxLinkBase* onLink);

    TrxLinkBase* GetLink() const { return link; }
    void SetValid(bool flag) { valid = flag; }
    bool IsValid() const { return valid; }
    float GetNaturalLength() const { return naturalLength; }
    const StretchMesh& GetMesh() const { return mesh; }
    const Qov::Vector3& GetEndA() const { return endA; }
    const Qov::Vector3& GetEndB() const { return endB; }

protected:
    ~TrxDeck() override = default;

private:
    StretchMesh mesh;
    float naturalLength = 0.0f;
    TrxLinkBase* link = nullptr;  // not counted: the level's link list owns it
    bool valid = true;
    Qov::Vector3 endA, endB;
    // A free deck's "Orientation" as read, and the orientation it gave.
    Qov::Quaternion loadedOrientation;
    Qov::Matrix3 loadedMatrix;
};

} // namespace Trellan
