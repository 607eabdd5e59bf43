/*
 * Builds a disposable environment for the snapshot tests. Each Sandbox gets its own temporary root
 * holding a small resource tree (a NAVO template, a link to the test's git, a marked template
 * directory) and a headless application whose data directory lies under that root. Environment
 * variables are redirected once per process to one shared home, so git and the application read no
 * settings of the real user. The git helpers run the test's git binary directly in the workspace,
 * turn any failure into a test failure and still return whatever output there was. The destructor
 * deletes the root.
 */
#include "sandbox.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "os/process.hpp"
#include "state/service_state.hpp"

namespace velmora::testing {
namespace fs = std::filesystem;
namespace {

// The stream is binary and truncating, so the text is written byte for byte and replaces any
// earlier content. Parent directories are created first, so callers can name deep paths such as
// .git/hooks/pre-commit.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Keeps the tests off the real home directory and the machine's git configuration.
void isolate_environment(const fs::path& home) {
  // setenv changes state for the whole process, so this runs once, and every Sandbox shares the
  // one home while root_ differs per Sandbox. Unsetting GIT_DIR, GIT_WORK_TREE and
  // GIT_TEMPLATE_DIR stops inherited values from pointing git at another repository or template
  // directory.
  static std::once_flag once;
  std::call_once(once, [&] {
    fs::create_directories(home / "data");
    fs::create_directories(home / "config");
    fs::create_directories(home / "runtime");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_WORK_TREE");
    ::unsetenv("GIT_TEMPLATE_DIR");
  });
}

// mkdtemp replaces the six X characters in place with a unique suffix and creates the directory.
// If it fails, the test is marked failed but the unchanged pattern is still returned.
fs::path make_root() {
  std::string pattern = (fs::path(::testing::TempDir()) / "velmora-snapshots-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
}

}  // namespace

// The application's resource directory is root/resources, and the template and vendor files sit
// one level deeper, under resources/resources. The template's description file gets
// TEMPLATE_MARKER, so a test can tell that a repository was created from this template.
Sandbox::Sandbox() : root_(make_root()) {
  isolate_environment(fs::path(::testing::TempDir()) / "velmora-snapshots-home");
  const fs::path resources = root_ / "resources" / "resources";
  write_file(resources / "navo" / "package.json",
             R"({"name":"navo","scripts":{"build":"b","start":"s","start:apps":"a"}})");
  write_file(resources / "navo" / "README.md", "NAVO template\n");
  fs::create_directories(git_path().parent_path());
  fs::create_symlink(VELMORA_TEST_GIT, git_path());
  write_file(templates_dir() / "description", TEMPLATE_MARKER);
  fs::create_directories(data_dir());

  platform::headless::HeadlessOptions options;
  options.app_data_dir = data_dir();
  options.resource_dir = root_ / "resources";
  options.end_process = false;
  auto builder = platform::headless::make_headless_builder(std::move(options));
  // A ServiceStateLock is registered before build, so the built application carries the service
  // record that RecordedService and the commands lock and read.
  builder->manage(std::make_shared<ServiceStateLock>());
  auto built = builder->build(platform::AppContext{});
  // On a failed build the constructor returns early and application_ stays empty.
  if (!built) {
    ADD_FAILURE() << "headless build failed: " << built.error().text;
    return;
  }
  // application_ takes the headless object behind the built handle, and release() gives up the
  // builder result's ownership, so only application_ deletes it.
  application_.reset(&platform::headless::as_headless(**built));
  built->release();
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
Sandbox::~Sandbox() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path Sandbox::git_path() const {
  return root_ / "resources" / "resources" / "vendor" / "git" / "bin" / "git";
}

fs::path Sandbox::templates_dir() const {
  return root_ / "resources" / "resources" / "vendor" / "git" / "share" / "git-core" / "templates";
}

std::string Sandbox::tray_log() const { return read_file(data_dir() / "logs" / "tray.log"); }

// Standard output is returned even when git exits non-zero, after the failure has been recorded.
std::string Sandbox::git(const std::vector<std::string>& args) const {
  os::SpawnOptions options;
  options.program = VELMORA_TEST_GIT;
  options.args = args;
  options.cwd = workspace();
  auto run = os::run_captured(options);
  if (!run) {
    ADD_FAILURE() << "git could not run: " << run.error().text;
    return {};
  }
  if (!run->status.success()) ADD_FAILURE() << "git failed: " << run->err;
  return run->out;
}

void Sandbox::write(const fs::path& relative, std::string_view text) const {
  write_file(workspace() / relative, text);
}

// --allow-empty and --allow-empty-message let tests commit with no changes or with an empty
// message. The trailing newline of the log output is removed, so the result reads "<short hash>
// <message>".
std::string Sandbox::commit(const std::string& message) const {
  git({"add", "-A"});
  git({"commit", "-q", "--allow-empty", "--allow-empty-message", "-m", message});
  std::string line = git({"log", "--oneline", "-1"});
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// Builds one fast-import stream. Each commit block names the current branch ref, a committer time
// of a fixed base plus i, and a data block whose byte count is the message length, so "change 1"
// gives "data 8". Only the first block has "from <ref>^0", which starts from HEAD, and each later
// block follows on the branch. The blocks carry no file commands, so every commit keeps its
// parent's tree.
void Sandbox::add_commits(int count, const std::string& prefix) const {
  std::string ref = git({"symbolic-ref", "HEAD"});
  // Drops the newline that symbolic-ref prints after the ref name.
  ref.pop_back();
  std::string stream;
  for (int i = 1; i <= count; ++i) {
    const std::string message = prefix + " " + std::to_string(i);
    stream += "commit " + ref + "\ncommitter Test <test@velmora.invalid> " +
              std::to_string(1700000000 + i) + " +0000\ndata " + std::to_string(message.size()) +
              "\n" + message + "\n";
    if (i == 1) stream += "from " + ref + "^0\n";
    stream += "\n";
  }
  const fs::path input = root_ / "fast-import.txt";
  write_file(input, stream);
  os::SpawnOptions options;
  options.program = "sh";
  // sh is used only for the input redirection. The git path arrives as "$0" and the stream file as
  // "$1", separate arguments that the shell does not parse again.
  options.args = {"-c", "exec \"$0\" fast-import --quiet < \"$1\"", VELMORA_TEST_GIT,
                  input.string()};
  options.cwd = workspace();
  auto run = os::run_captured(options);
  if (!run || !run->status.success())
    ADD_FAILURE() << "fast-import failed: " << (run ? run->err : "");
}

std::size_t Sandbox::commit_count() const {
  // Counts the commits reachable from every ref, not only from HEAD.
  return std::stoul(git({"rev-list", "--count", "--all"}));
}

std::vector<std::string> Sandbox::shown_statuses() {
  std::vector<std::string> scripts;
  // Only the main window's "eval " operations count, in the order they were recorded. The result
  // is empty when no main window exists.
  application_->core().sync();  // window operations asked for elsewhere run on the main thread
  auto main = application_->core().window("main");
  if (!main) return scripts;
  for (const auto& operation : main->operations()) {
    if (operation.starts_with("eval ")) scripts.push_back(operation);
  }
  return scripts;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// After the deadline the condition is checked once more, so one that became true during the last
// sleep still counts.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace velmora::testing
