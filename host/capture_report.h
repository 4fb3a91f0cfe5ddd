// What became of one capture, as the command tells it: one line for a
// person, or one JSON object for a program. A run that captures several
// targets prints one such record per target.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/delivery.h"

namespace ss::host {

struct CaptureReport {
  std::string target;     // as given on the command line (UTF-8)
  bool delivered = false; // the picture reached its destination
  PictureDelivery delivery;  // where, when delivered (path in the process code page)
  double seconds = 0;     // from the start of the capture to its end
  std::uint32_t result = 0;  // the capture's result code (0 done, 1 cancelled, else the failure)
  std::string finalUrl;   // the page's address once loaded (redirects followed; UTF-8), "" when unknown
  bool skipped = false;   // not captured: its file was there already (delivery.path names it)
  std::string error;      // why it failed: the cause, and the path it concerns (UTF-8); "" when done
  int httpStatus = 0;     // the HTTP status of the page's response, 0 when it came from none
};

// The line that says where the picture went ("saved 1280 x 800 to
// /home/me/Page.png"), in the user's language and the process code page;
// empty when nothing was delivered.
std::string DeliveryLine(const CaptureReport& report);

// One JSON object on one line (UTF-8, no line end):
//   {"target": "...", "destination": "File"|"Clipboard"|"FTPBlog"|null,
//    "path": "..."|null, "url": "..."|null, "width": N, "height": N,
//    "seconds": S, "result": "0x00000000", "final_url": "..."|null,
//    "skipped": false, "error": "..."|null, "status": N|null}
// "path" is the file or the server path, "url" the picture's ftp:// address,
// "error" why a capture that failed failed (its cause and the path it
// concerns), "status" the HTTP status of the page's response; what does not
// apply is null.
std::string CaptureReportJson(const CaptureReport& report);

}  // namespace ss::host
