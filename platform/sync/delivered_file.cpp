/*
 * Holds one process-wide sink. NoteDeliveredFile copies the sink under the lock and calls it
 * outside, so a sink may itself call SetDeliveredFileSink without deadlocking.
 */
#include "platform/sync/delivered_file.h"

#include <mutex>
#include <utility>

namespace ss {
namespace {

std::mutex sinkMu;
DeliveredFileSink& Sink() {
  static DeliveredFileSink sink;
  return sink;
}

}  // namespace

void SetDeliveredFileSink(DeliveredFileSink sink) {
  std::lock_guard<std::mutex> lock(sinkMu);
  Sink() = std::move(sink);
}

void NoteDeliveredFile(const std::string& path) {
  DeliveredFileSink sink;
  {
    std::lock_guard<std::mutex> lock(sinkMu);
    sink = Sink();
  }
  if (sink) sink(path);
}

}  // namespace ss
