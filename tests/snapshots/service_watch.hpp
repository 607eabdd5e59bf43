// For the tests that stop and start the services: a recorded stand-in service process and the
// status messages shown on the main window.
#pragma once

#include <string>
#include <string_view>

#include "os/process.hpp"
#include "sandbox.hpp"

namespace velmora::testing {

// A sleeping child recorded as the main service of the sandbox's application.
class RecordedService {
 public:
  explicit RecordedService(Sandbox& box);
  ~RecordedService();
  // Whether the process has been ended (waits up to a few seconds for it).
  bool ended();
  // Whether the process still runs (no waiting).
  bool running();
  // Whether the service record still holds this process.
  bool recorded(Sandbox& box);
  // Whether the service record holds any process or a start.
  static bool anything_recorded(Sandbox& box);

 private:
  os::Child child_;
};

// Whether the main window has shown this title with this message.
bool status_shown(Sandbox& box, std::string_view title, std::string_view message);
// Where the first status with this title is in the order of shown statuses, or -1.
int status_position(Sandbox& box, std::string_view title);

}  // namespace velmora::testing
