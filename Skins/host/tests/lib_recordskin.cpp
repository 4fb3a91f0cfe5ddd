// A skin for the composition tests. Its measure reports the insets 10, 30,
// 10, 20; its draw writes the record it receives to the file named by
// $SCROLLSNAP_TEST_SKIN_RECORD and paints nothing. With
// $SCROLLSNAP_TEST_SKIN_MODE "nodraw" it has no draw callback, with "none"
// neither callback.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Skins/host/skin_contract.h"

namespace {

ss::SkinInfo g_info{};

int Measure(ss::SkinDrawRecord* r) {
  r->insetLeft = 10;
  r->insetTop = 30;
  r->insetRight = 10;
  r->insetBottom = 20;
  return 0;
}

int Draw(ss::SkinDrawRecord* r) {
  if (const char* path = std::getenv("SCROLLSNAP_TEST_SKIN_RECORD")) {
    if (FILE* f = std::fopen(path, "wb")) {
      std::fwrite(r, sizeof *r, 1, f);
      std::fclose(f);
    }
  }
  return 0;
}

}  // namespace

extern "C" ss::SkinInfo* QuerySkinInfo() {
  const char* mode = std::getenv("SCROLLSNAP_TEST_SKIN_MODE");
  const bool none = mode && std::strcmp(mode, "none") == 0;
  const bool nodraw = none || (mode && std::strcmp(mode, "nodraw") == 0);
  g_info.size = ss::kSkinInfoSize;
  g_info.version = ss::kSkinInfoVersion;
  std::strcpy(g_info.name, "record");
  g_info.measure = none ? 0 : ss::SkinCallbackOffset(&Measure, &QuerySkinInfo);
  g_info.draw = nodraw ? 0 : ss::SkinCallbackOffset(&Draw, &QuerySkinInfo);
  return &g_info;
}
