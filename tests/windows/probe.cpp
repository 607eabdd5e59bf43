// A child program for the Windows tests. It reports what it received (arguments, standard input,
// environment, working directory, console) or behaves as asked (writes both streams, exits with a
// code, sleeps, listens on a free port, starts a sleeping child of its own). Copied under the
// names netstat.exe and taskkill.exe it stands in for those tools: it prints a recorded output and
// notes its arguments in a file. Copied as node.exe it prints its arguments and working directory
// as a Node step would print its output, and exits with the code in VELMORA_FAKE_NODE_EXIT; as
// git.exe it prints what a git run receives.
#include <windows.h>
#include <winsock2.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_io.hpp"
#include "os/windows/text.hpp"

namespace {

using velmora::os::windows::to_utf8;

// Raw bytes to a standard stream, unbuffered, without line-end translation.
void put(DWORD stream, std::string_view bytes) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(stream), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
}

std::string environment(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
  if (length == 0) return {};
  return to_utf8(std::wstring_view(buffer, length));
}

std::string read_whole(const std::string& path) {
  auto bytes = velmora::os::read_file(velmora::os::windows::utf8_path(path));
  return bytes ? *bytes : std::string();
}

// Appends one line to the file named by VELMORA_FAKE_TOOL_LOG.
void note(const std::string& line) {
  const std::wstring path = [] {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = ::GetEnvironmentVariableW(L"VELMORA_FAKE_TOOL_LOG", buffer, MAX_PATH * 4);
    return std::wstring(buffer, length);
  }();
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) out += (out.empty() ? "" : " ") + arg;
  return out;
}

// netstat -ano -p tcp: prints the recorded table (VELMORA_FAKE_NETSTAT names the file).
int fake_netstat(const std::vector<std::string>& args) {
  note("netstat " + joined(args));
  put(STD_OUTPUT_HANDLE, read_whole(environment(L"VELMORA_FAKE_NETSTAT")));
  return 0;
}

// taskkill /PID <pid> /T /F: fails like the real tool for the ids listed in
// VELMORA_FAKE_TASKKILL_FAIL (blank-separated), succeeds for every other id.
int fake_taskkill(const std::vector<std::string>& args) {
  note("taskkill " + joined(args));
  const std::string pid = args.size() > 1 ? args[1] : "";
  const std::string failing = " " + environment(L"VELMORA_FAKE_TASKKILL_FAIL") + " ";
  const std::string fixtures = environment(L"VELMORA_FAKE_FIXTURES");
  if (failing.find(" " + pid + " ") != std::string::npos) {
    put(STD_ERROR_HANDLE, read_whole(fixtures + "\\taskkill-not-found.txt"));
    return 128;
  }
  put(STD_OUTPUT_HANDLE, read_whole(fixtures + "\\taskkill-success.txt"));
  return 0;
}

// Listens on a free port of 127.0.0.1 and prints "listening <port>".
int listen_on() {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 3;
  SOCKET server = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server, 4) != 0) {
    put(STD_OUTPUT_HANDLE, "bind failed\n");
    return 4;
  }
  int size = sizeof address;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &size);
  put(STD_OUTPUT_HANDLE, "listening " + std::to_string(::ntohs(address.sin_port)) + "\n");
  ::Sleep(INFINITE);
  return 0;
}

std::string current_directory() {
  wchar_t buffer[MAX_PATH * 4];
  return to_utf8(std::wstring_view(buffer, ::GetCurrentDirectoryW(MAX_PATH * 4, buffer)));
}

// node <script> <args...>: one JSON line with the arguments and the working directory.
int fake_node(const std::vector<std::string>& args) {
  put(STD_OUTPUT_HANDLE,
      nlohmann::json{{"args", args}, {"cwd", current_directory()}}.dump() + "\n");
  put(STD_ERROR_HANDLE, "node stderr\n");
  const std::string code = environment(L"VELMORA_FAKE_NODE_EXIT");
  return code.empty() ? 0 : std::stoi(code);
}

// git <args...>: its arguments, working directory and template directory as JSON, and a blank
// line on standard error.
int fake_git(const std::vector<std::string>& args) {
  put(STD_OUTPUT_HANDLE, nlohmann::json{{"args", args},
                                        {"cwd", current_directory()},
                                        {"templates", environment(L"GIT_TEMPLATE_DIR")}}
                             .dump());
  put(STD_ERROR_HANDLE, " \r\n");
  return 0;
}

// Starts this program again in mode "sleep" (as a service's runner starts the server), prints
// "child <pid>" and sleeps.
int start_tree(const std::wstring& self) {
  std::wstring command = L"\"" + self + L"\" sleep";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
    put(STD_OUTPUT_HANDLE, "start failed\n");
    return 5;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  put(STD_OUTPUT_HANDLE, "child " + std::to_string(process.dwProcessId) + "\n");
  ::Sleep(INFINITE);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(to_utf8(argv[i]));

  wchar_t self[MAX_PATH];
  const std::wstring path(self, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
  const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  if (::CompareStringOrdinal(name.c_str(), -1, L"netstat.exe", -1, TRUE) == CSTR_EQUAL) {
    return fake_netstat(args);
  }
  if (::CompareStringOrdinal(name.c_str(), -1, L"taskkill.exe", -1, TRUE) == CSTR_EQUAL) {
    return fake_taskkill(args);
  }
  if (::CompareStringOrdinal(name.c_str(), -1, L"node.exe", -1, TRUE) == CSTR_EQUAL) {
    return fake_node(args);
  }
  if (::CompareStringOrdinal(name.c_str(), -1, L"git.exe", -1, TRUE) == CSTR_EQUAL) {
    return fake_git(args);
  }

  const std::string mode = args.empty() ? "" : args[0];
  if (mode == "args") {
    put(STD_OUTPUT_HANDLE,
        nlohmann::json(std::vector<std::string>(args.begin() + 1, args.end())).dump());
  } else if (mode == "stdin") {
    std::string input;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {
      input.append(buffer, read);
    }
    put(STD_OUTPUT_HANDLE, "stdin bytes: " + std::to_string(input.size()));
  } else if (mode == "streams") {
    for (int i = 1; i <= 3; ++i) {
      put(STD_OUTPUT_HANDLE, "out " + std::to_string(i) + "\n");
      put(STD_ERROR_HANDLE, "err " + std::to_string(i) + "\n");
    }
  } else if (mode == "exit" && args.size() > 1) {
    ::ExitProcess(static_cast<UINT>(std::stoul(args[1], nullptr, 0)));
  } else if (mode == "console") {
    put(STD_OUTPUT_HANDLE,
        ::GetConsoleWindow() != nullptr ? "console window" : "no console window");
  } else if (mode == "env" && args.size() > 1) {
    const std::wstring variable(argv[2]);
    put(STD_OUTPUT_HANDLE, environment(variable.c_str()));
  } else if (mode == "cwd") {
    put(STD_OUTPUT_HANDLE, current_directory());
  } else if (mode == "sleep") {
    ::Sleep(INFINITE);
  } else if (mode == "listen") {
    return listen_on();
  } else if (mode == "tree") {
    return start_tree(path);
  } else {
    put(STD_ERROR_HANDLE, "unknown mode\n");
    return 2;
  }
  return 0;
}
