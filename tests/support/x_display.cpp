#include "tests/support/x_display.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace ss::test {

XDisplay::XDisplay() {
  // Xvfb writes the display number it took to the given descriptor once it
  // accepts connections: no guessing at free numbers, no race with start-up.
  const std::string file = scratch_.File("display");
  CommandResult r = RunCommand("Xvfb -displayfd 3 -screen 0 1600x1400x24 -nolisten tcp 3>'" + file +
                               "' >/dev/null 2>&1 </dev/null & echo $!");
  pid_ = std::atoi(r.out.c_str());
  if (pid_ <= 0) return;
  for (int i = 0; i < 400; ++i) {
    const std::string number = ReadFile(file);
    if (!number.empty() && number.back() == '\n') {
      name_ = ":" + number.substr(0, number.size() - 1);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

XDisplay::~XDisplay() {
  if (pid_ > 0) kill(pid_, SIGTERM);
}

}  // namespace ss::test
