#pragma once

namespace Qov::Platform
{
    // SIGINT and SIGTERM only raise a flag; the frame loop reads it and ends the run in the normal way.
    void InstallStopSignals();
    bool StopRequested();
    void ClearStopRequest();
}
