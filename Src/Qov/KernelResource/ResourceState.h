#pragma once
// The states of a resource and the result codes of its lock and load operations.

#include <cstdint>

namespace Qov
{
    enum class ResourceState : std::int32_t
    {
        None = 0,      // created for a database, not registered yet
        Ready = 1,     // registered, nothing loaded
        Cached = 2,    // waiting in the background loader's queue
        Loading = 3,   // being loaded by the background loader
        Loaded = 4,    // loaded; completion has not run yet
        Locking = 5,   // taken out of the queue; about to be loaded here or made Ready again
        Available = 6, // loaded and completed
        Inactive = 7,  // in the cache bin, data still loaded
        Invalid = 8,   // the load failed, or the placeholder of a name that was not found
        Delete = 9,    // evicted from the cache bin
    };

    // The state's name ("None" ... "Delete"); "?" for a value outside the table.
    const char* ResourceStateName(ResourceState state);

    // 0 is success; code n is entry n (from 1) of the result table.
    enum ResourceResult : int
    {
        RES_OK = 0,
        RES_FAILED_TO_LOAD = 1,
        RES_NOT_AVAILABLE = 2,
        RES_LOCK_TIMEOUT = 3,
        RES_LOCK_FAILED = 4,
        RES_PARTIAL_LOAD = 5,
        RES_NO_LOAD_METHOD = 6,
        RES_INVALID = 7,
    };

    // The symbolic name and the message of a result code; null for 0 and for codes outside the table.
    const char* ResourceResultName(int code);
    const char* ResourceResultMessage(int code);
}
