#pragma once
// OSDConsole: an OSD that shows a text console (a grid of columns x rows kept as a ring of lines) every frame,
// oldest line at the top, from its origin down one line height a row.
#include "Qov/Interface/OSD.h"
#include "Qov/KernelStandard/Run/TextConsole.h"

namespace Qov
{
    class OSDConsole : public OSD, public TextConsole
    {
    public:
        OSDConsole(const PooledString& name, int32_t order, int columns, int rows);

        void Draw() override;
        Size GetGrid() const { return {GetWidth(), GetHeight()}; }
    };
}
