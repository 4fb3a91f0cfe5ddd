/*
 * Turns one capture's report into the command's two outputs: a line for a person, built from the
 * delivery's destination, or a single-line JSON object, with nulls for what does not apply.
 */
#include "host/capture_report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/codepage/codepage.h"
#include "resources/command_texts.h"

namespace ss::host {

std::string DeliveryLine(const CaptureReport& report) {
  if (!report.delivered) return {};
  const PictureDelivery& d = report.delivery;
  if (d.destination == "Clipboard") return FormatCommandText(kCmdCopiedToClipboard, d.width, d.height);
  // The url is UTF-8 and is converted to the process code page to match the path and the line.
  if (d.destination == "FTPBlog")
    return FormatCommandText(kCmdUploadedTo, d.width, d.height, d.path.c_str(), Utf8ToAnsi(d.url).c_str());
  return FormatCommandText(kCmdSavedTo, d.width, d.height, d.path.c_str());
}

std::string CaptureReportJson(const CaptureReport& report) {
  using nlohmann::json;
  const PictureDelivery& d = report.delivery;
  // A skipped target counts as delivered here, so its existing file's path and size are reported.
  const bool delivered = report.delivered || report.skipped;
  json o = json::object();
  o["target"] = report.target;
  o["destination"] = delivered ? json(d.destination) : json(nullptr);
  // The path is in the process code page, but JSON text must be UTF-8.
  o["path"] = delivered && !d.path.empty() ? json(AnsiToUtf8(d.path)) : json(nullptr);
  o["url"] = delivered && !d.url.empty() ? json(d.url) : json(nullptr);
  o["width"] = delivered ? d.width : 0;
  o["height"] = delivered ? d.height : 0;
  // Rounds to milliseconds: 1.23456 seconds becomes 1.235.
  o["seconds"] = std::round(report.seconds * 1000) / 1000;
  char code[16];
  // A result of 1 (cancelled) prints as "0x00000001", ten characters, which fits the buffer.
  std::snprintf(code, sizeof code, "0x%08x", report.result);
  o["result"] = code;
  o["final_url"] = report.finalUrl.empty() ? json(nullptr) : json(report.finalUrl);
  o["skipped"] = report.skipped;
  o["error"] = report.error.empty() ? json(nullptr) : json(report.error);
  o["status"] = report.httpStatus > 0 ? json(report.httpStatus) : json(nullptr);
  // Text that is not UTF-8 (a file name of other bytes) is replaced, never refused.
  return o.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace ss::host
