// The contract between the host and a browser skin: the one exported entry
// point, the 800-byte record it returns and the 584-byte record both callbacks
// take. Skins include this header and the drawing service, nothing else of
// the host.
//
// The records keep their byte layout on every platform: handles (module,
// device context, document) are 32-bit handle values, and the two callback
// fields hold 32-bit offsets of the callbacks from the skin's exported
// `QuerySkinInfo`, which the host turns back into calls (0: no callback).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ss {

constexpr std::uint32_t kSkinInfoSize = 800;
constexpr std::uint32_t kSkinInfoVersion = 6;
constexpr std::uint32_t kSkinDrawRecordSize = 584;
constexpr std::size_t kSkinTextSize = 256;      // name, os, browser, title, url (with the NUL)
constexpr std::size_t kSkinFontFaceSize = 32;   // at most 31 bytes and the NUL

struct SkinInfo {
  std::uint32_t size;             // 800
  std::uint32_t version;          // 6
  char name[kSkinTextSize];       // the skin's internal name
  char os[kSkinTextSize];         // the system whose look the frame imitates
  char browser[kSkinTextSize];    // the browser whose look the frame imitates
  std::uint32_t module;           // the skin library's module handle
  std::uint32_t reserved[3];      // 0
  std::uint32_t measure;          // offset of the measure callback from QuerySkinInfo, or 0
  std::uint32_t draw;             // offset of the draw callback from QuerySkinInfo, or 0
};

struct SkinDrawRecord {
  std::uint32_t size;                   // 584
  std::uint32_t hostInstance;           // the host module's handle (before draw)
  std::uint32_t dc;                     // device context holding the final picture (before draw)
  char fontFace[kSkinFontFaceSize];     // font face for the skin's texts (before draw)
  std::int32_t insetLeft;               // set by measure
  std::int32_t insetTop;
  std::int32_t insetRight;
  std::int32_t insetBottom;
  std::int32_t width;                   // the whole picture, frame included (before draw)
  std::int32_t height;
  char title[kSkinTextSize];            // the page title (before draw)
  char url[kSkinTextSize];              // the page URL (before draw)
  std::uint32_t document;               // handle of the document's IDispatch, during draw only
};

static_assert(sizeof(SkinInfo) == 800);
static_assert(offsetof(SkinInfo, size) == 0);
static_assert(offsetof(SkinInfo, version) == 4);
static_assert(offsetof(SkinInfo, name) == 8);
static_assert(offsetof(SkinInfo, os) == 264);
static_assert(offsetof(SkinInfo, browser) == 520);
static_assert(offsetof(SkinInfo, module) == 776);
static_assert(offsetof(SkinInfo, reserved) == 780);
static_assert(offsetof(SkinInfo, measure) == 792);
static_assert(offsetof(SkinInfo, draw) == 796);

static_assert(sizeof(SkinDrawRecord) == 584);
static_assert(offsetof(SkinDrawRecord, size) == 0);
static_assert(offsetof(SkinDrawRecord, hostInstance) == 4);
static_assert(offsetof(SkinDrawRecord, dc) == 8);
static_assert(offsetof(SkinDrawRecord, fontFace) == 12);
static_assert(offsetof(SkinDrawRecord, insetLeft) == 44);
static_assert(offsetof(SkinDrawRecord, insetTop) == 48);
static_assert(offsetof(SkinDrawRecord, insetRight) == 52);
static_assert(offsetof(SkinDrawRecord, insetBottom) == 56);
static_assert(offsetof(SkinDrawRecord, width) == 60);
static_assert(offsetof(SkinDrawRecord, height) == 64);
static_assert(offsetof(SkinDrawRecord, title) == 68);
static_assert(offsetof(SkinDrawRecord, url) == 324);
static_assert(offsetof(SkinDrawRecord, document) == 580);

// The exported entry point, and the two callbacks (C calling convention).
//
// A skin exports its entry points and nothing else: built with every other
// symbol hidden, it shares no symbol with the host or another skin that could
// bind it to them, and so it is unloaded when the host frees it (a skin file
// replaced between captures is then the one the next capture loads). Mark the
// entry points with SS_SKIN_EXPORT.
#define SS_SKIN_EXPORT extern "C" __attribute__((visibility("default")))
using QuerySkinInfoProc = SkinInfo* (*)();
using SkinCallbackProc = int (*)(SkinDrawRecord* record);

constexpr const char kQuerySkinInfoName[] = "QuerySkinInfo";

// The value a skin stores in `measure` or `draw`: the callback's distance
// from its own QuerySkinInfo, as a 32-bit two's-complement number.
inline std::uint32_t SkinCallbackOffset(SkinCallbackProc callback, QuerySkinInfoProc entry) {
  if (!callback) return 0;
  auto c = reinterpret_cast<std::intptr_t>(callback);
  auto e = reinterpret_cast<std::intptr_t>(entry);
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(c - e));
}

// The callback a stored value names, given the entry point the host looked
// up; null for 0.
inline SkinCallbackProc SkinCallbackAt(void* entry, std::uint32_t offset) {
  if (!entry || offset == 0) return nullptr;
  auto e = reinterpret_cast<std::intptr_t>(entry);
  return reinterpret_cast<SkinCallbackProc>(e + static_cast<std::int32_t>(offset));
}

}  // namespace ss
