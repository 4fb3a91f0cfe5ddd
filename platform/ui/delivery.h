// Where a finished picture went. The output that delivers it reports; the
// program that asked for the capture decides what to tell (a line on the
// terminal, a JSON record, a word in its window) or nothing at all.
#pragma once

#include <cstdint>
#include <string>

namespace ss {

struct PictureDelivery {
  // "Clipboard", "File" or "FTPBlog", as the Destination setting names them.
  std::string destination;
  // The file written (process code page), or the picture's path on the FTP
  // server; empty for the clipboard.
  std::string path;
  // The picture's address on the server (ftp://...), for an upload.
  std::string url;
  int width = 0;
  int height = 0;
  // 0 when the picture went where it was to go; 1 cancelled, 2 failed (an
  // upload credited to a capture tells so too when it ends without
  // delivering; without a credit only deliveries are told).
  int outcome = 0;
  // Why it was not delivered, for the person (process code page): the cause
  // and the path; empty when unknown.
  std::string error{};
  // The capture the picture belongs to: the number its thread set with
  // SetThreadDeliveryCredit when the capture ran (an upload carries it to
  // its own thread); 0 for none.
  std::uint64_t credit = 0;
};

// The number the deliveries of the calling thread's captures are credited
// to from now on (0: none).
void SetThreadDeliveryCredit(std::uint64_t credit);
std::uint64_t ThreadDeliveryCredit();

// Called on the thread that delivered the picture (a capture's, or an
// upload's), with the context given to SetDeliverySink.
using DeliverySink = void (*)(const PictureDelivery& delivery, void* context);

// Null tells nobody (the default).
void SetDeliverySink(DeliverySink sink, void* context);
// A delivery without a credit of its own gets the calling thread's.
void ReportDelivery(const PictureDelivery& delivery);

}  // namespace ss
