// A skin for the composition tests. Its measure reports the insets 10, 30,
// 10, 20; its draw writes the record it receives to the file named by
// $SCROLLSNAP_TEST_SKIN_RECORD, adds a line to the file named by
// $SCROLLSNAP_TEST_SKIN_DRAWS and paints each strip in a colour. With
// $SCROLLSNAP_TEST_SKIN_MODE "nodraw" it has no draw callback, with "none"
// neither callback; with "paintspage" its draw also paints one pixel inside
// the page area.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Skins/host/skin_contract.h"
#include "platform/gdi/gdi.h"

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
  const char* mode = std::getenv("SCROLLSNAP_TEST_SKIN_MODE");
  if (mode && std::strcmp(mode, "paintspage") == 0) ss::SetPixel(r->dc, r->insetLeft + 5, r->insetTop + 5, ss::RGB(9, 9, 9));
  // The frame: each strip in a colour of its own.
  ss::RECT top{0, 0, r->width, r->insetTop}, bottom{0, r->height - r->insetBottom, r->width, r->height};
  ss::RECT left{0, 0, r->insetLeft, r->height}, right{r->width - r->insetRight, 0, r->width, r->height};
  ss::FillRectColor(r->dc, &left, ss::RGB(200, 0, 0));
  ss::FillRectColor(r->dc, &right, ss::RGB(0, 200, 0));
  ss::FillRectColor(r->dc, &top, ss::RGB(0, 0, 200));
  ss::FillRectColor(r->dc, &bottom, ss::RGB(200, 200, 0));
  if (const char* path = std::getenv("SCROLLSNAP_TEST_SKIN_DRAWS")) {
    if (FILE* f = std::fopen(path, "ab")) {
      std::fputs("draw\n", f);
      std::fclose(f);
    }
  }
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
