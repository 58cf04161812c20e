// Calls nothing but the probe, so this object asks the linker for no allocation operator of its own.
#include <cstdio>

bool ProbeNewCarriesHeader();

int main()
{
    if (ProbeNewCarriesHeader())
        return 0;
    std::fputs("operator new does not reach the engine allocator\n", stderr);
    return 1;
}
