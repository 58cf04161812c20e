#pragma once
// One of the three stretched pieces of a hydraulic's telescope, with the sounds of its motion: "Start" and
// "Run" when it begins to move, "Finish" when it stops.
#include "Game/Objects/StretchMesh.h"
#include "Game/Objects/TrxObject.h"

namespace Trellan {

class TrxHydraulicPart : public TrxObject {
public:
    TrxObject* NewInstance() const override { return new TrxHydraulicPart; }
    ResizeMeshObject* GetResizeMesh() override { return &mesh; }
    // "Mesh" is required; the piece's length starts as the mesh's extent along x.
    bool LoadDefinition(const Qov::ConfigNode& definition) override;
    bool CopyTo(TrxObject* copy) const override;

    virtual float GetLength() const { return length; }
    virtual void SetLength(float value) { length = value; }
    // Stretches the piece from `from` to `to`; with `setLength` that distance becomes its own length.
    virtual void Place(const Qov::Vector3& from, const Qov::Vector3& to, bool setLength);
    virtual void Start();
    virtual void Finish();
    // Only a running piece has sounds to pause or resume.
    virtual void SetPaused(bool paused);

    bool IsRunning() const { return running; }
    StretchMesh& GetMesh() { return mesh; }
    const StretchMesh& GetMesh() const { return mesh; }

protected:
    ~TrxHydraulicPart() override = default;

private:
    StretchMesh mesh;
    float length = 0.0f;
    bool running = false;
};

} // namespace Trellan
