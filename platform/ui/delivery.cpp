#include "platform/ui/delivery.h"

#include <mutex>

namespace ss {
namespace {

struct Sink {
  std::mutex mu;
  DeliverySink sink = nullptr;
  void* context = nullptr;
};

Sink& TheSink() {
  static Sink s;
  return s;
}

}  // namespace

void SetDeliverySink(DeliverySink sink, void* context) {
  Sink& s = TheSink();
  std::lock_guard<std::mutex> lock(s.mu);
  s.sink = sink;
  s.context = context;
}

void ReportDelivery(const PictureDelivery& delivery) {
  // Held while the sink runs, so that one being replaced is never called
  // after SetDeliverySink has returned.
  Sink& s = TheSink();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.sink) s.sink(delivery, s.context);
}

}  // namespace ss
