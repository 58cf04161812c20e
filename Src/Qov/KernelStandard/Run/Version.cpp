/*
 * Supplies the engine's version and build texts; the date and time are those of this source file's
 * own last compilation.
 */
#include "Qov/KernelStandard/Run/Version.h"

namespace Qov
{
    const char kEngineVersion[] = "1.0";
    const char kBuildMajor[] = "1";
    const char kBuildMinor[] = "0";
    const char kBuildDate[] = __DATE__;
    const char kBuildTime[] = __TIME__;

    const char* GetEngineVersion() { return "2.0a"; }
    const char* GetBuildNumber() { return "74.1"; }
    const char* GetBuildRevision() { return "39091"; }
}
