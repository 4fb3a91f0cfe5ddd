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

thread_local std::uint64_t tlsCredit = 0;

}  // namespace

void SetDeliverySink(DeliverySink sink, void* context) {
  Sink& s = TheSink();
  std::lock_guard<std::mutex> lock(s.mu);
  s.sink = sink;
  s.context = context;
}

void SetThreadDeliveryCredit(std::uint64_t credit) { tlsCredit = credit; }
std::uint64_t ThreadDeliveryCredit() { return tlsCredit; }

void ReportDelivery(const PictureDelivery& delivery) {
  // Held while the sink runs, so that one being replaced is never called
  // after SetDeliverySink has returned.
  Sink& s = TheSink();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.sink) return;
  if (delivery.credit != 0 || tlsCredit == 0) {
    s.sink(delivery, s.context);
    return;
  }
  PictureDelivery credited = delivery;
  credited.credit = tlsCredit;
  s.sink(credited, s.context);
}

}  // namespace ss
