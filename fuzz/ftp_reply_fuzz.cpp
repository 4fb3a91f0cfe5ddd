// FTP replies: any byte stream, fed in pieces of any size, is read as a run
// of replies whose text stays bounded and whose codes are three digits from
// 100 to 599 or mark a bad reply; the reader never takes more bytes than it
// is given and always moves on.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "output/ftp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the size of the pieces the stream arrives in.
  std::size_t piece = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  ss::FtpReplyReader reader;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::string_view chunk = bytes.substr(pos, piece);
    std::size_t used = reader.Feed(chunk);
    if (used > chunk.size()) std::abort();
    if (used == 0 && !reader.Complete()) std::abort();
    pos += used;
    if (reader.Text().size() > ss::FtpReplyReader::kMaxText) std::abort();
    if (reader.Complete()) {
      int code = reader.Code();
      if (!(reader.Bad() || (code >= 100 && code <= 599))) std::abort();
      reader.Reset();
    }
  }
  return 0;
}
