/*
 * Lets tests run a real bridge material without a graphics device. Rig builds a display, the
 * vertex programs and combiners with fixed register bindings, a material over them, lights and an
 * application, and takes them down again. A draw call on the material then shows up in three
 * places: begins and ends in the shared Events() log, constants in each program's own register
 * table, and draws in the display's lists. The log and the material's application pointer are both
 * global, so two live Rigs affect each other.
 */
#pragma once
// Recording stand-ins for the bridge's programs: vertex programs and combiners that note what they were asked
// (begun, ended, registers written) in one shared log, and pieces whose alpha a test can set.
#include "Game/Level/ApplicationServices.h"
#include "Game/Render/BridgeChunks.h"
#include "Game/Render/BridgeMaterial.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RecordingDisplay.h"
#include "Qov/RenderSystem/VertexType.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace BridgeTest {

// A static inside an inline function gives one log to every source file that includes this header.
// It outlives each test, which is why Rig clears it.
inline std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

// Keeps two views of the constants: registers holds the last value of each index, order holds
// every write in sequence, repeats included. Neither is cleared by Enable or End, so values from
// an earlier draw stay readable.
class RecordingProgram : public Qov::VertexProgram {
public:
    // Over the rigid pieces' layout, as the bridge programs are.
    explicit RecordingProgram(std::string name = "vp") : VertexProgram(nullptr, nullptr), label(std::move(name))
    {
        // A null type is tolerated and leaves the program without one. Otherwise the reference
        // from the creating call is given back once the type has been handed over.
        if (Qov::VertexType* type = Qov::NewPredefinedVertexType(41)) {
            SetVertexType(type);
            type->Release();
        }
    }
    bool SetConstantRegister(int index, const float v[4]) override
    {
        registers[index] = {v[0], v[1], v[2], v[3]};
        order.push_back(index);
        return true;
    }
    // Splits a block into single writes of four floats each, so both entry points record alike:
    // index 10 with count 4 becomes registers 10 to 13, read from offsets 0, 4, 8 and 12.
    bool SetConstantRegisters(int index, const float* values, int count) override
    {
        for (int i = 0; i < count; ++i)
            SetConstantRegister(index + i, values + 4 * i);
        return true;
    }
    // The flag is ignored and success is always reported, so the material goes on to write
    // constants and draw.
    bool Enable(bool) override
    {
        Events().push_back("begin " + label);
        return true;
    }
    bool End() override
    {
        Events().push_back("end " + label);
        return true;
    }
    bool Has(int index) const { return registers.count(index) != 0; }
    // Throws std::out_of_range for a register that was never written; ask Has first where that is
    // a valid outcome.
    std::array<float, 4> At(int index) const { return registers.at(index); }

    std::string label;
    std::map<int, std::array<float, 4>> registers;
    std::vector<int> order;

protected:
    ~RecordingProgram() override = default;
};

class RecordingCombiner : public Qov::TextureCombiner {
public:
    explicit RecordingCombiner(std::string name) : TextureCombiner(nullptr), label(std::move(name))
    {
        // Every recording combiner declares the same two names, whichever role it plays, so the
        // material finds the same numbers in each.
        AddBinding(Qov::PooledString("diffuseCol"), 0, false, 1);
        AddBinding(Qov::PooledString("ambientCol"), 1, false, 1);
    }
    bool Begin() override
    {
        Events().push_back("begin " + label);
        return true;
    }
    bool End() override
    {
        Events().push_back("end " + label);
        return true;
    }
    bool SetRegister(int index, const float value[4]) override
    {
        // Only the last value per register is kept; unlike the vertex program, no order of writes
        // is recorded.
        registers[index] = {value[0], value[1], value[2], value[3]};
        return true;
    }
    std::string label;
    std::map<int, std::array<float, 4>> registers;

protected:
    ~RecordingCombiner() override = default;
};

class Piece : public Trellan::BridgeStdChunk {
public:
    Piece() : Trellan::BridgeStdChunk(4, 2, 6, 0, 0) {}
    void SetPieceAlpha(float alpha) { m_alpha = alpha; }

protected:
    // Pieces are freed through Release, which Rig does for those it hands out.
    ~Piece() override = default;
};

struct Application : Trellan::ApplicationServices {
    bool reflection = false;
    float clip[4] = {0, 0, 0, 0};
    bool IsReflectionPass() const override { return reflection; }
    void GetUserClipPlane(float plane[4]) const override
    {
        for (int i = 0; i < 4; ++i)
            plane[i] = clip[i];
    }
};

// The bridge register layout of a display with 256 constants, as the material publishes it.
inline void UseLayout256()
{
    // Fills the global map directly, for code that needs the numbers without a material. With 14
    // pieces per batch the arrays follow one another: mvp takes 4 × 14 registers from 10, so
    // lightDir starts at 66, then 80, 94 and 108 in steps of 14; spotParams takes 3 × 14, so scale
    // starts at 150, model0 at 164 and model1 at 206.
    Trellan::BridgeRegisterMap& map = Trellan::BridgeRegisterMap::Current();
    // Resets the whole map first, so a field not named below cannot keep a number from an earlier
    // test.
    map = {};
    map.ambientCol = 0;
    map.diffuseCol = 1;
    map.invLightRadius = 2;
    map.clipPlane0 = 3;
    map.proj = 4;
    // Names that share a number, here and on the next line, belong to different programs in Rig's
    // bindings, so they never compete within one program.
    map.mvp = map.mv = 10;
    map.vcolor = map.lightDir = 66;
    map.lightPos = 80;
    map.cameraPos = 94;
    map.spotParams = 108;
    map.scale = 150;
    map.model0 = 164;
    map.model1 = 206;
    map.combinerDiffuseCol = 0;
    map.combinerAmbientCol = 1;
}

using namespace Trellan;

// A recording display whose capabilities a test sets, and that can refuse to prepare draws.
class BridgeDisplay : public Qov::RecordingDisplay {
public:
    bool PrepareDraw(Qov::VertexType* type, const Qov::VertexSource* sources, uint32_t sourceCount,
                     uint32_t vertexCount, Qov::StaticVertexBuffer* indexBuffer, const uint16_t* indexData,
                     uint32_t indexCount, uint32_t indexBufferFlags) override
    {
        // Refuses before the base class records anything, so a refused draw leaves preparedDraws
        // unchanged.
        if (refusePrepare)
            return false;
        return RecordingDisplay::PrepareDraw(type, sources, sourceCount, vertexCount, indexBuffer, indexData,
                                             indexCount, indexBufferFlags);
    }
    bool HasCapability(int capability) const override
    {
        // The bound keeps the shift inside the 32-bit mask; a capability numbered 32 or higher
        // counts as absent.
        return capability < 32 && (capabilities & (1u << capability)) != 0;
    }
    bool refusePrepare = false;
    uint32_t capabilities = 0;
};

// A bridge material over recording programs, on a recording display, for an application whose modes a test
// sets.
struct Rig {
    // The material made over the rig's programs: the plain bridge material unless a test makes another kind.
    using MakeMaterial = BridgeBaseMaterial* (*)(const BridgeProgramSet& programs);
    static BridgeBaseMaterial* PlainBridge(const BridgeProgramSet& programs)
    {
        return new BridgeBaseMaterial(nullptr, nullptr, nullptr, programs);
    }

    // The order matters: the programs get their bindings before the material is made over them,
    // and the log is cleared last so that a test starts with no events from setup or from an
    // earlier Rig.
    explicit Rig(MakeMaterial make = &PlainBridge)
    {
        display = new BridgeDisplay();
        display->Open(nullptr);
        // These numbers match UseLayout256 and the expectations in the register test; keep all
        // three in step.
        programs.bump = Program("bump", {{"mvp", 10}, {"lightDir", 66}, {"cameraPos", 94}});
        programs.spot = Program("spot", {{"mvp", 10}, {"lightPos", 80}, {"spotParams", 108}, {"invLightRadius", 2}});
        programs.simple = Program("simple", {{"mv", 10}, {"lightDir", 66}, {"ambientCol", 0}, {"diffuseCol", 1},
                                             {"proj", 4}, {"clipPlane0", 3}});
        programs.posOnly = Program("posOnly", {{"mvp", 10}, {"vcolor", 66}});
        programs.lit = new RecordingCombiner("lit");
        programs.spotLight = new RecordingCombiner("spotLight");
        programs.stress = new RecordingCombiner("stress");
        programs.selection = new RecordingCombiner("selection");
        programs.modulate = new RecordingCombiner("modulate");
        material = make(programs);
        material->GetDisplayMaterial().ambient = {1, 1, 1, 1};
        material->GetDisplayMaterial().diffuse = {0.5f, 0.5f, 0.5f, 1};
        // The material keeps this pointer statically, and it refers to a member of this Rig, so
        // the destructor has to reset it.
        BridgeBaseMaterial::SetApplication(&application);
        sun.direction = {0, 0, -1};
        sun.diffuse = {1, 0.5f, 0.25f, 1};
        for (int i = 0; i < 3; ++i) {
            spots[i].kind = Qov::DisplayLight::kSpot;
            // A range of 10 makes the inverse radius register read 0.1.
            spots[i].range = 10.0f;
            spots[i].spotCutoff = 30.0f;
            spots[i].direction = {0, 0, -1};
        }
        Events().clear();
    }
    // Takes down in order: the application pointer first, then the material before the programs it
    // was built over, then the pieces, and the display last.
    ~Rig()
    {
        BridgeBaseMaterial::SetApplication(nullptr);
        material->Release();
        programs.ReleaseAll();
        for (Piece* p : pieces)
            p->Release();
        display->Release();
    }
    // A copy would release the same objects twice.
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    static RecordingProgram* Program(const char* name, std::vector<std::pair<const char*, int>> bindings)
    {
        auto* p = new RecordingProgram(name);
        for (const auto& [binding, reg] : bindings)
            p->AddBinding(Qov::PooledString(binding), reg, false, 1);
        return p;
    }
    // The Rig keeps the piece and releases it in its destructor; callers must not release it
    // themselves.
    Piece* NewPiece(bool selected = false, float alpha = 1.0f)
    {
        auto* p = new Piece();
        p->selected = selected ? 1 : 0;
        p->SetPieceAlpha(alpha);
        pieces.push_back(p);
        return p;
    }
    // The cast is unchecked, as is the one below: pass only programs that this Rig created.
    RecordingCombiner* Combiner(Qov::TextureCombiner* c) { return static_cast<RecordingCombiner*>(c); }
    RecordingProgram* Vertex(Qov::VertexProgram* p) { return static_cast<RecordingProgram*>(p); }
    // Adds both lists, so a test counts draws without knowing which way the display was asked to
    // draw.
    size_t Draws() const { return display->indexedDraws.size() + display->preparedDraws.size(); }

    BridgeDisplay* display;
    BridgeTest::Application application;
    BridgeProgramSet programs;
    BridgeBaseMaterial* material;
    Qov::DisplayLight sun{Qov::DisplayLight::kParallel};
    Qov::DisplayLight spots[3];
    std::vector<Piece*> pieces;
};

// The separator goes only between entries, so an empty log gives an empty string and two entries
// give "begin lit, end lit".
inline std::string Joined(const std::vector<std::string>& events)
{
    std::string out;
    for (const std::string& e : events)
        out += (out.empty() ? "" : ", ") + e;
    return out;
}


} // namespace BridgeTest
