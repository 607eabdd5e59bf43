// The velmora executable: the desktop client on the GTK backend.
#include "lib/run.hpp"
#include "platform/fatal.hpp"
#include "platform/gtk/gtk_backend.hpp"

namespace velmora {

// Hands the process to run(); a fatal error of the main thread ends it with a message.
[[noreturn]] void program_entry() {
  run_main_body([] { run(platform::make_gtk_builder()); });
  std::abort();  // run() never returns
}

}  // namespace velmora

int main() { velmora::program_entry(); }
