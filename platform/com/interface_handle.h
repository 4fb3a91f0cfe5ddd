// 32-bit handles for interface pointers that must cross a fixed-layout record
// (the document a skin receives while it draws). The handle holds no
// reference of its own: whoever registers the pointer keeps it alive and
// revokes the handle before releasing it.
#pragma once

#include <cstdint>

#include "platform/com/dispatch.h"

namespace ss {

// A new handle naming `p` (0 for null or when the table is full).
std::uint32_t RegisterDispatchHandle(IDispatch* p);
// The pointer a live handle names, null for 0 or a revoked handle.
IDispatch* DispatchFromHandle(std::uint32_t handle);
void RevokeDispatchHandle(std::uint32_t handle);

}  // namespace ss
