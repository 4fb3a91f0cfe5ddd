/*
 * Registering stores the raw pointer in an entry of one process-wide HandleTable and returns the
 * handle the table gives back. A zero handle or a null pointer returns at once, without touching
 * the table.
 */
#include "platform/com/interface_handle.h"

#include "platform/base/handle_table.h"

namespace ss {
namespace {

struct Entry {
  IDispatch* p;
};

HandleTable<Entry>& Table() {
  static HandleTable<Entry> table(0x7D000001u);
  return table;
}

}  // namespace

std::uint32_t RegisterDispatchHandle(IDispatch* p) {
  if (!p) return 0;
  return Table().Add(std::make_shared<Entry>(Entry{p}));
}

IDispatch* DispatchFromHandle(std::uint32_t handle) {
  if (!handle) return nullptr;
  auto e = Table().Get(handle);
  return e ? e->p : nullptr;
}

void RevokeDispatchHandle(std::uint32_t handle) {
  if (handle) Table().Remove(handle);
}

}  // namespace ss
