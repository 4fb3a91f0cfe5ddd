// A capture session ready to hand a small picture to the FTP destination of a
// test server (header only: for tests that link the module's code).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/session.h"
#include "tests/support/ftp_server.h"

namespace ss::test {

// The page at `url` (with `title`) painted as a `width` × `height` picture,
// PNG to the server's folder "p", passive mode, no size question.
inline std::unique_ptr<CaptureSession> FtpSession(const FtpServer& server, const std::string& url,
                                                  const std::string& title = "A page", int width = 37,
                                                  int height = 21) {
  auto s = std::make_unique<CaptureSession>();
  if (AllocatePageImage(width, height, &s->pageImage) != S_OK) return nullptr;
  for (int i = 0; i < s->pageImage.stride * height; ++i) s->pageImage.pixels[i] = static_cast<std::uint8_t>(i * 7);
  PageFacts facts;
  facts.locationUrl = url;
  facts.title = title;
  facts.pathname = url.substr(url.find('/', url.find("://") + 3));
  s->paintedPage = facts;
  Settings& st = s->settings;
  st.Destination = "FTPBlog";
  st.FTPBlog.FTPServer = "127.0.0.1";
  st.FTPBlog.FTPPort = server.port();
  st.FTPBlog.FTPUser = server.user();
  st.FTPBlog.FTPPassword = server.password();
  st.FTPBlog.FTPPassiveMode = 1;
  st.FTPBlog.FTPBasePath = "p";
  st.FTPBlog.FTPAlertByUploadSize = 0;
  st.ImageFileFormat.FormatName = "PNG";
  return s;
}

}  // namespace ss::test
