/*
 * Checks, adds and removes the helper object's entry under the machine-wide helper-object list key
 * in HKEY_LOCAL_MACHINE. Each function opens the list key itself through a Key holder. The holder
 * closes whatever handle it got when it leaves scope, so the early returns leave no key open.
 */
#include "settings/helper_object_list.h"

#include <string>

#include "com/guids.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"

namespace ss {
namespace {

// The helper object's class id in braces, upper case.
std::string EntryName() { return GuidToString(CLSID_BrowserHelperObject); }

class Key {
 public:
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = 0;
};

}  // namespace

HRESULT IsHelperObjectListed(bool* listed) {
  *listed = false;
  Key list;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kHelperObjectsKey, 0, KEY_READ, list.Out()) != ERROR_SUCCESS)
    return kErrHelperListOpen;
  Key entry;
  *listed = RegOpenKeyExA(list.Get(), EntryName().c_str(), 0, KEY_READ, entry.Out()) == ERROR_SUCCESS;
  return S_OK;
}

bool CanWriteHelperObjectList() {
  Key list;
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, kHelperObjectsKey, 0, KEY_WRITE, list.Out()) == ERROR_SUCCESS;
}

HRESULT SetHelperObjectListed(bool listed) {
  Key list;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kHelperObjectsKey, 0, KEY_WRITE, list.Out()) != ERROR_SUCCESS)
    return kErrHelperListOpen;
  if (listed) {
    Key entry;
    if (RegCreateKeyExA(list.Get(), EntryName().c_str(), KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY,
                        entry.Out(), nullptr) != ERROR_SUCCESS)
      return kErrHelperEntryCreate;
    return S_OK;
  }
  const LONG r = SHDeleteKeyA(list.Get(), EntryName().c_str());
  // An entry that is already gone counts as success, so unlisting twice gives S_OK both times.
  return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND ? S_OK : HResultFromWin32(r);
}

}  // namespace ss
