// Registration scripts: a script that does not parse changes nothing; one
// that registers and unregisters cleanly leaves the store, once its lasting
// (NoRemove) keys exist, exactly as it was: a second register-unregister
// round ends where the first one did.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/registrar/registrar.h"
#include "platform/registry/registry.h"

namespace {

using ss::HKEY;

// Every key and value under the three roots, as one text, walked without
// recursion. Values in creation order, subkeys in name order.
std::string Dump() {
  std::string out;
  for (HKEY root : {ss::HKEY_CLASSES_ROOT, ss::HKEY_CURRENT_USER, ss::HKEY_LOCAL_MACHINE}) {
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
      std::string path = std::move(pending.back());
      pending.pop_back();
      HKEY key = 0;
      if (ss::RegOpenKeyExA(root, path.c_str(), 0, ss::KEY_READ, &key) != ss::ERROR_SUCCESS) std::abort();
      out += std::to_string(root) + ":" + path + "\n";
      for (ss::DWORD i = 0;; ++i) {
        char name[16384];
        ss::DWORD nameSize = sizeof name;
        ss::DWORD type = 0;
        std::vector<ss::BYTE> data(1 << 16);
        ss::DWORD dataSize = static_cast<ss::DWORD>(data.size());
        if (ss::RegEnumValueA(key, i, name, &nameSize, &type, data.data(), &dataSize) != ss::ERROR_SUCCESS)
          break;
        out += "  " + std::string(name, nameSize) + "=" + std::to_string(type) + ":" +
               std::string(reinterpret_cast<char*>(data.data()), dataSize) + "\n";
      }
      std::vector<std::string> children;
      for (ss::DWORD i = 0;; ++i) {
        char name[256];
        ss::DWORD nameSize = sizeof name;
        if (ss::RegEnumKeyExA(key, i, name, &nameSize) != ss::ERROR_SUCCESS) break;
        children.push_back(path.empty() ? std::string(name, nameSize) : path + "\\" + std::string(name, nameSize));
      }
      ss::RegCloseKey(key);
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(std::move(*it));
    }
  }
  return out;
}

// The store every input starts from: some entries of other programs.
void Reset() {
  for (HKEY root : {ss::HKEY_CLASSES_ROOT, ss::HKEY_CURRENT_USER, ss::HKEY_LOCAL_MACHINE}) {
    for (;;) {
      HKEY key = 0;
      if (ss::RegOpenKeyExA(root, "", 0, ss::KEY_READ, &key) != ss::ERROR_SUCCESS) std::abort();
      char name[256];
      ss::DWORD nameSize = sizeof name;
      bool any = ss::RegEnumKeyExA(key, 0, name, &nameSize) == ss::ERROR_SUCCESS;
      ss::RegCloseKey(key);
      if (!any) break;
      if (ss::SHDeleteKeyA(root, std::string(name, nameSize).c_str()) != ss::ERROR_SUCCESS) std::abort();
    }
  }
  const char* base = R"(
HKCR { NoRemove CLSID { Other = s 'someone else' { val Kept = s 'x' } } }
HKLM { NoRemove SOFTWARE { Vendor { val Setting = d 7 } } }
)";
  if (ss::RegistrarRun(base, true, {}) != ss::S_OK) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;  // long scripts add time, not new paths
  std::string script(reinterpret_cast<const char*>(data), size);
  const ss::RegistrarReplacements repl{{"MODULE", "/opt/x/module.so"}};
  Reset();
  const std::string before = Dump();

  ss::HRESULT hr = ss::RegistrarRun(script, true, repl);
  if (hr == ss::MakeHResult(0x80020009)) {
    if (Dump() != before) std::abort();  // a script that does not parse changed the store
    return 0;
  }
  if (hr != ss::S_OK || ss::RegistrarRun(script, false, repl) != ss::S_OK) return 0;
  const std::string afterFirstRound = Dump();
  if (ss::RegistrarRun(script, true, repl) != ss::S_OK) std::abort();
  if (ss::RegistrarRun(script, false, repl) != ss::S_OK) std::abort();
  if (Dump() != afterFirstRound) std::abort();
  return 0;
}
