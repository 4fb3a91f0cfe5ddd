#include "settings/url_correction.h"

#include "output/text_helpers.h"

namespace ss {

HRESULT CorrectUrlAndTitle(const Settings& settings, std::string& url, std::string& title) {
  (void)settings;
  (void)title;
  static constexpr std::string_view kFileScheme = "file://";
  if (url.compare(0, kFileScheme.size(), kFileScheme) == 0) url = DecodeUrlText(std::string_view(url).substr(kFileScheme.size()));
  return S_OK;
}

}  // namespace ss
