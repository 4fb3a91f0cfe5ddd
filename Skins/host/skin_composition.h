// How one capture uses the chosen skin: loaded before the sizes are
// computed, measured before painting, the page placed inside the frame, the
// frame drawn into the final picture, and unloaded on every way out (the
// destructor unloads what is still loaded).
#pragma once

#include <string>

#include "Skins/host/skin_loader.h"
#include "platform/com/dispatch.h"
#include "platform/gdi/gdi.h"
#include "settings/settings.h"

namespace ss {

// The host module's handle handed to skins (set by the module's entry).
void SetSkinHostInstance(std::uint32_t module);
std::uint32_t SkinHostInstance();

struct SkinPlacement {
  SIZE size{};      // the final picture
  POINT page{};     // where the page block's top-left corner goes
};

class SkinComposer {
 public:
  SkinComposer() = default;
  ~SkinComposer() { EndSkin(); }
  SkinComposer(const SkinComposer&) = delete;
  SkinComposer& operator=(const SkinComposer&) = delete;

  // Loads the skin `Skin` names from `SkinsFolderPath`; a skin that does not
  // load is silently not used. Clears the record and sets its size.
  void BeginSkin(const Settings& settings);
  // Lets the skin fill the insets (when it is loaded and can measure).
  void MeasureSkin();
  // The final picture's size for a page block of `page`, and where the block
  // goes in it.
  SkinPlacement PlacePage(SIZE page) const;
  // Has the skin paint its frame into `dc` (holding the final picture of
  // `size`). Title and URL go through the URL correction first; a failing
  // correction or a document without IDispatch is returned. 0 when there is
  // nothing to draw.
  HRESULT DrawSkin(const Settings& settings, HDC dc, SIZE size, std::string title, std::string url,
                   IUnknown* document);
  // Unloads the skin if it is loaded.
  void EndSkin();

  bool inUse() const { return loaded_; }
  bool draws() const { return loaded_ && draw_ != nullptr; }
  const SkinDrawRecord& record() const { return record_; }

 private:
  SkinInfo info_{};
  bool loaded_ = false;
  SkinCallbackProc measure_ = nullptr;
  SkinCallbackProc draw_ = nullptr;
  SkinDrawRecord record_{};
};

// Copies `text` into a fixed field of `size` bytes, cut at a character
// boundary and terminated.
void CopySkinText(char* field, std::size_t size, const std::string& text);

}  // namespace ss
