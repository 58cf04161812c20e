#pragma once
#include "Qov/KernelStandard/Run/Task.h"

namespace Qov
{
    class HostWindow;
}

namespace Trellan
{
    // Until the display exists, this task keeps the program's host window: it opens it at start (full screen
    // unless "Windowed", at the resolution the options name) and pumps it every frame; closing the window ends
    // the run. With "NullRender" there is no window. It draws nothing.
    class WindowTask : public Qov::Task
    {
    public:
        WindowTask();
        ~WindowTask() override;
        bool Start(Qov::AppCore* core) override;
        void Stop() override;
        int Update(float dt) override;

    private:
        Qov::HostWindow* m_window = nullptr;
    };
}
