#pragma once
// Recording stand-ins for the bridge's programs: vertex programs and combiners that note what they were asked
// (begun, ended, registers written) in one shared log, and pieces whose alpha a test can set.
#include "Game/Level/ApplicationServices.h"
#include "Game/Render/BridgeChunks.h"
#include "Game/Render/BridgeMaterial.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/VertexType.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace BridgeTest {

inline std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

class RecordingProgram : public Qov::VertexProgram {
public:
    // Over the rigid pieces' layout, as the bridge programs are.
    explicit RecordingProgram(std::string name = "vp") : VertexProgram(nullptr, nullptr), label(std::move(name))
    {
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
    bool SetConstantRegisters(int index, const float* values, int count) override
    {
        for (int i = 0; i < count; ++i)
            SetConstantRegister(index + i, values + 4 * i);
        return true;
    }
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
    Trellan::BridgeRegisterMap& map = Trellan::BridgeRegisterMap::Current();
    map = {};
    map.ambientCol = 0;
    map.diffuseCol = 1;
    map.invLightRadius = 2;
    map.clipPlane0 = 3;
    map.proj = 4;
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

} // namespace BridgeTest
