/*
 * Sets up and tears down the services tests' client: a fresh temporary directory with data and
 * resource directories, a headless application built over it, and optionally a loop thread. It
 * also holds the file, process and polling helpers the tests share. The destructor stops the loop
 * before it deletes the directory.
 */
#include "client.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "state/service_state.hpp"

namespace velmora::testing {
namespace fs = std::filesystem;

Client::Client(ClientOptions options) {
  // mkdtemp rewrites the X's in the buffer in place, which is why root_ is taken from pattern
  // afterwards.
  std::string pattern = (fs::path(::testing::TempDir()) / "velmora-services-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  root_ = pattern;
  fs::create_directories(data_dir());
  fs::create_directories(root_ / "resource-dir");

  platform::headless::HeadlessOptions headless;
  headless.app_data_dir = data_dir();
  headless.resource_dir = options.resource_dir.value_or(root_ / "resource-dir");
  headless.end_process = false;
  auto builder = platform::headless::make_headless_builder(std::move(headless));
  builder->manage(std::make_shared<ServiceStateLock>());
  platform::AppContext context;
  context.identity.version = {0, 1, 150};
  auto built = builder->build(std::move(context));
  if (!built) {
    ADD_FAILURE() << "headless build failed: " << built.error().text;
    return;
  }
  // application_ takes the object through its headless type, and the builder's pointer then gives
  // it up, so only one owner deletes it; on a failed build application_ stays empty.
  application_.reset(&platform::headless::as_headless(**built));
  built->release();
  if (options.with_loop) {
    loop_ = std::make_unique<platform::headless::LoopThread>(*application_);
    // The constructor returns only once the loop is running.
    application_->core().wait_until_running();
  }
}

Client::~Client() {
  loop_.reset();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::vector<std::string> Client::tray_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(logs() / "tray.log"));
  for (std::string line; std::getline(in, line);) {
    // Only a line that starts with "[" and holds "] " loses its prefix: "[1.5] started" gives
    // "started", and any other line is kept whole.
    const auto prefix_end = line.find("] ");
    lines.push_back(line.starts_with('[') && prefix_end != std::string::npos
                        ? line.substr(prefix_end + 2)
                        : line);
  }
  return lines;
}

std::vector<std::string> Client::main_window_scripts() {
  std::vector<std::string> scripts;
  application_->core().sync();
  auto main = application_->core().window("main");
  if (!main) return scripts;
  for (const auto& operation : main->operations()) {
    if (operation.starts_with("eval ")) scripts.push_back(operation.substr(5));
  }
  return scripts;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool process_ended(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  // The state letter follows the last ")", since the command name in parentheses may itself hold
  // spaces or ")". In "42 (sh) Z ..." it sits two characters past that ")".
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // Past the deadline, done is asked once more, so a condition met during the last sleep still
    // counts.
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace velmora::testing
