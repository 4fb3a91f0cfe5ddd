// The file a capture delivered, told to whoever in the process asks: the
// module notes each picture file once it has its final name, and a host that
// runs captures for others (the queue's worker) records it.
#pragma once

#include <functional>
#include <string>

namespace ss {

// Called with the path of each picture file delivered in this process, on
// the thread that delivered it. One sink for the process; null removes it.
using DeliveredFileSink = std::function<void(const std::string& path)>;
void SetDeliveredFileSink(DeliveredFileSink sink);

// Tells the sink (if any) that `path` now holds a delivered picture.
void NoteDeliveredFile(const std::string& path);

}  // namespace ss
