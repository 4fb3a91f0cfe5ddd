// An X display of a test's own: Xvfb on the first free display number, ready
// to take connections once the object is made, stopped with it.
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/test_home.h"

namespace ss::test {

class XDisplay {
 public:
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  // False when Xvfb is missing or did not come up within 20 seconds.
  bool ok() const { return pid_ > 0 && !name_.empty(); }
  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

 private:
  TempDir scratch_;
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace ss::test
