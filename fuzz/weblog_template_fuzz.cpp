// Weblog templates: a template without the tag sign comes out unchanged; any
// template expands to at most its own length plus the values it names, and
// a template whose tags are all unknown comes out unchanged as well.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "output/weblog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view templ(reinterpret_cast<const char*>(data), size);
  ss::TagSet none;
  std::string plain = ss::ExpandTags(templ, none);
  // Unknown tags and stray signs are kept; only "%%" shrinks to "%".
  if (plain.size() > templ.size()) std::abort();
  if (templ.find('%') == std::string_view::npos && plain != templ) std::abort();
  if (templ.find("%%") == std::string_view::npos && plain != templ) std::abort();

  ss::TagSet tags;
  const std::string value = "<v%url%>";
  for (const ss::TagRow& row : ss::TagTable) ss::SetTag(tags, row.name, value);
  std::string out = ss::ExpandTags(templ, tags);
  // Each tag is at least three bytes ("%x%") and becomes one value.
  if (out.size() > templ.size() + (templ.size() / 3 + 1) * value.size()) std::abort();
  return 0;
}
