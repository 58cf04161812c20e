#pragma once
// The engine's version and build stamp, written at the head of the log.

namespace Qov
{
    extern const char kEngineVersion[];   // "1.0"
    extern const char kBuildMajor[];      // build number, major part
    extern const char kBuildMinor[];      // build number, minor part
    extern const char kBuildDate[];       // compile date, as the compiler gives it
    extern const char kBuildTime[];       // compile time

    // The version texts written into the log's first line.
    const char* GetEngineVersion();  // "2.0a"
    const char* GetBuildNumber();    // "74.1"
    const char* GetBuildRevision();  // "39091"
}
