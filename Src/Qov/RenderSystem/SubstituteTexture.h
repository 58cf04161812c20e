#pragma once
// The one chequered texture shown in place of textures that cannot be had.
#include "Qov/RenderSystem/Texture.h"

namespace Qov
{
    class Display;

    class SubstituteTexture : public Texture
    {
    public:
        static constexpr int kSide = 16;
        static constexpr int kLevels = 5;

        // The single instance with a new reference, made on first request under the name "substituteTexture".
        static SubstituteTexture* Acquire(TextureManager* manager, Display* display = nullptr);
        static SubstituteTexture* Current();

        Texture* Clone() override;
        bool IsReady() override { return true; }
        int GetAlphaHint() override { return 0; }
        bool MarkUsed() override;
        void Bind(int stage) override;
        bool UpdateRegion(int x, int y, const PixelBuffer& pixels, int flag) override;

        // Creates the image when it is missing (after a failure, again); false when it cannot be made.
        bool MakeImage();
        // The 16 x 16 quadrants: light red where exactly one of row < 8 and column < 8 holds, else green.
        static void FillChequer(PixelBuffer& image);

    protected:
        ~SubstituteTexture() override;

    private:
        SubstituteTexture(TextureManager* manager, Display* display);

        Display* m_display;
    };
}
