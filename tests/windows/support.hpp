// Helpers of the Windows tests: a fresh temporary directory, whole-file reads and writes, the
// probe program beside the test executable, waiting for a file to hold a text, and a stand-in
// for a program that holds a file open for a while.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "os/file_io.hpp"
#include "os/process.hpp"
#include "os/windows/handle.hpp"
#include "os/windows/text.hpp"

namespace velmora::testing {

// The directory that holds the test executable (and the probe and fixtures beside it).
inline std::filesystem::path executable_dir() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  return std::filesystem::path(std::wstring(buffer, length)).parent_path();
}

inline std::filesystem::path probe_program() { return executable_dir() / L"velmora_probe.exe"; }

inline std::filesystem::path fixture(std::string_view name) {
  return executable_dir() / L"fixtures" / os::windows::utf8_path(name);
}

// Options that start the probe in `mode` with further arguments.
inline os::SpawnOptions probe(std::string mode, std::vector<std::string> args = {}) {
  os::SpawnOptions options;
  options.program = probe_program();
  options.args.push_back(std::move(mode));
  options.args.insert(options.args.end(), args.begin(), args.end());
  return options;
}

// Runs the options to their end with both output streams appended to the file at `log`.
inline Result<os::ExitStatus> run_into(const std::filesystem::path& log, os::SpawnOptions options) {
  auto file = os::open_append(log);
  if (!file) return std::unexpected(file.error());
  options.output_fd = file->get();
  auto child = os::spawn(options);
  if (!child) return std::unexpected(child.error());
  return child->wait();
}

// Deletes a tree, trying again for up to five seconds while a file in it is still open. (Under
// Wine the console host of a child that has ended may hold an inherited handle a little longer.)
inline bool remove_soon(const std::filesystem::path& path) {
  for (int i = 0; i < 100; ++i) {
    if (os::remove_tree(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A fresh directory under the user's temporary directory, deleted with everything in it.
class TempDir {
 public:
  TempDir() {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    static int counter = 0;
    path_ = std::filesystem::path(std::wstring(base, length)) /
            (L"velmora-win-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             std::to_wstring(++counter));
    (void)os::remove_tree(path_);
    (void)os::create_dirs(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { (void)remove_soon(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const {
    return path_ / os::windows::utf8_path(rel);
  }

 private:
  std::filesystem::path path_;
};

inline void write(const std::filesystem::path& path, std::string_view bytes) {
  (void)os::create_dirs(path.parent_path());
  (void)os::write_file(path, bytes);
}

inline std::string read(const std::filesystem::path& path) {
  auto bytes = os::read_file(path);
  return bytes ? *bytes : std::string("<unreadable>");
}

// Waits up to ten seconds for the file to contain `text`; returns the content read last.
inline std::string wait_for_text(const std::filesystem::path& path, std::string_view text) {
  std::string content;
  for (int i = 0; i < 200; ++i) {
    content = read(path);
    if (content.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return content;
}

// Opens the file as a virus scanner does (sharing neither writes nor deletes), or with the
// sharing given, and closes it again after `hold` on a thread of its own.
class Holder {
 public:
  Holder(const std::filesystem::path& file, std::chrono::milliseconds hold,
         DWORD share = FILE_SHARE_READ)
      : handle_(
            ::CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)),
        closer_([this, hold] {
          std::this_thread::sleep_for(hold);
          handle_.reset();
        }) {}
  ~Holder() { closer_.join(); }
  bool holds() const { return static_cast<bool>(handle_); }

 private:
  os::windows::Handle handle_;
  std::thread closer_;
};

}  // namespace velmora::testing
