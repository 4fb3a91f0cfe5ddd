// Where a finished picture went. The output that delivers it reports; the
// program that asked for the capture decides what to tell (a line on the
// terminal, a JSON record, a word in its window) or nothing at all.
#pragma once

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
};

// Called on the thread that delivered the picture (a capture's, or an
// upload's), with the context given to SetDeliverySink.
using DeliverySink = void (*)(const PictureDelivery& delivery, void* context);

// Null tells nobody (the default).
void SetDeliverySink(DeliverySink sink, void* context);
void ReportDelivery(const PictureDelivery& delivery);

}  // namespace ss
