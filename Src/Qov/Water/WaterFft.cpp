/*
 * Wraps one FFTW 2 plan, made in the constructor, used by each Forward call and destroyed with the
 * object.
 */
#include "Qov/Water/WaterFft.h"

#include <sfftw.h>

static_assert(sizeof(Qov::WaterComplex) == sizeof(fftw_complex), "the transform reads our complex numbers");

namespace Qov
{
    WaterFft::WaterFft(int n) : m_n(n)
    {
        // A side of 0 or less gets no plan; Forward does not check, so IsReady must be true before
        // it is called.
        if (n > 0)
            m_plan = fftw2d_create_plan(n, n, FFTW_FORWARD, FFTW_ESTIMATE);
    }

    WaterFft::~WaterFft()
    {
        if (m_plan)
            fftwnd_destroy_plan(static_cast<fftwnd_plan>(m_plan));
    }

    void WaterFft::Forward(const WaterComplex* in, WaterComplex* out) const
    {
        // The library's out-of-place transform takes a non-const input but leaves it alone.
        fftwnd_one(static_cast<fftwnd_plan>(m_plan),
                   reinterpret_cast<fftw_complex*>(const_cast<WaterComplex*>(in)),
                   reinterpret_cast<fftw_complex*>(out));
    }
}
