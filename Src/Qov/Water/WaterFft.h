#pragma once
// The one place the water code reaches the FFT library: a forward two-dimensional complex transform of an N x N
// grid. Plans are made on the main thread.
#include <memory>

namespace Qov
{
    // Laid out as the library's single-precision complex: real, then imaginary.
    struct WaterComplex
    {
        float re = 0.0f;
        float im = 0.0f;
    };

    class WaterFft
    {
    public:
        explicit WaterFft(int n);
        ~WaterFft();
        WaterFft(const WaterFft&) = delete;
        WaterFft& operator=(const WaterFft&) = delete;

        bool IsReady() const { return m_plan != nullptr; }
        int Side() const { return m_n; }
        // out = the forward transform of in (n x n values each, row after row); in and out must differ.
        void Forward(const WaterComplex* in, WaterComplex* out) const;

    private:
        int m_n = 0;
        void* m_plan = nullptr;
    };
}
