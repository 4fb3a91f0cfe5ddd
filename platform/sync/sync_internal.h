// Between the mutexes and the events of the sync service.
#pragma once

#include "platform/sync/sync.h"

namespace ss::sync_internal {

// True when `h` is an event; `*result` is then the outcome of the wait.
bool WaitForEvent(HANDLE h, DWORD milliseconds, DWORD* result);
// True when `h` was an event (now closed).
bool CloseEvent(HANDLE h);

}  // namespace ss::sync_internal
