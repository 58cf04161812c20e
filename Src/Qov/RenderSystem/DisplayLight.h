#pragma once
// DisplayLight: the light record the display copies into a hardware light and the multi-pass lighting reads.
// Scene lights derive from it and add their share to vertex colours on the CPU through BatchCalculateDiffuse.
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/RenderSystem/DisplayTypes.h"

#include <cstdint>

namespace Qov
{
    class Display;
    class Material;
    class Texture;

    struct DisplayLight
    {
        enum LightKind : int32_t
        {
            kAmbient = 0,
            kPoint = 1,
            kSpot = 2,
            kParallel = 3,
            kCubeMap = 4
        };

        explicit DisplayLight(int32_t lightKind = kParallel) : kind(lightKind) {}
        DisplayLight(const DisplayLight&) = default;
        DisplayLight& operator=(const DisplayLight&) = default;
        virtual ~DisplayLight() = default;

        // Adds this light's share to count packed colours (0xAABBGGRR); strides are in bytes. Nothing here.
        virtual void BatchCalculateDiffuse(Display* display, uint32_t count, uint32_t positionStride,
                                           const Vector3* positions, uint32_t normalStride, const Vector3* normals,
                                           uint32_t colourStride, uint32_t* colours, const Material* material);

        int32_t kind;
        Colour ambient{0, 0, 0, 0};
        Colour diffuse{0, 0, 0, 0};   // its alpha scales the multi-pass lighting terms
        Colour specular{0, 0, 0, 0};
        Vector3 position{0, 0, 0};    // world space
        Vector3 direction{0, 0, 0};   // the way the light travels
        float constantAttenuation = 1.0f;
        float linearAttenuation = 0.0f;
        float quadraticAttenuation = 0.0f;
        float spotExponent = 0.0f;
        float spotCutoff = 180.0f;    // degrees
        float range = 0.0f;           // the light's radius, world units
        // Cube-map lights only: the cube texture, three basis vectors and the list they are filed in.
        Texture* cubeTexture = nullptr;
        Vector3 basis[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        uint8_t secondCubeList = 0;
    };
}
