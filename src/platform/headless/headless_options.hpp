// How a headless application is set up: its directories, languages, origin and failure switches.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/context.hpp"

namespace velmora::platform::headless {

class HeadlessApplication;

struct HeadlessOptions {
  std::filesystem::path app_data_dir;  // empty: app_data_dir() fails
  std::filesystem::path resource_dir;  // empty: resource_dir() fails
  std::vector<std::string> preferred_languages{"en-US"};
  std::string asset_origin = "velmora://localhost";
  // The context of make_headless_application(); Builder::build() uses its argument instead.
  AppContext context;

  // Failure switches (they can also be changed later on the application).
  bool fail_build = false;          // Builder::build() fails
  bool fail_build_window = false;   // every build_window() fails
  std::vector<std::string> fail_window_labels;  // build_window() fails for these labels
  bool fail_build_tray = false;     // build_tray() fails
  bool fail_open_url = false;       // open_url() fails

  // true: Application::run() ends the process with the exit code, as the real backend does.
  // false: run() throws HeadlessExit with the code once the loop has ended, and a fatal error of
  // the main thread leaves it as a FatalError instead of ending the process. Tests may also call
  // HeadlessApplication::run_until_exit(), which returns the code.
  bool end_process = true;

  // Told of every desktop operation as it happens, on the thread that carries it out:
  // "build_window <label>", "build_tray", "<label>: <operation>" (as the window records it),
  // "open_url <url>", "exit <code>". Lets a test put the desktop's side on one timeline with
  // its own records.
  std::function<void(const std::string&)> on_activity;

  // Called by Builder::build() with the new application, before build() returns.
  std::function<void(HeadlessApplication&)> on_built;
};

// Thrown by Application::run() when `end_process` is false.
struct HeadlessExit {
  int code = 0;
};

}  // namespace velmora::platform::headless
