// Windows: child processes through CreateProcessW, those of `spawn` each in a job object of its
// own. (POSIX: os/process.cpp.)
//
// The child inherits exactly its three standard handles (a handle list, so a pipe of one spawn
// never leaks into a child that another thread starts meanwhile): standard input from NUL, and
// standard output and standard error both on one handle (a pipe end, the open file of
// `output_fd`, or NUL).
#include "os/process.hpp"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <thread>

#include "os/windows/command_line.hpp"
#include "os/windows/handle.hpp"
#include "os/windows/text.hpp"

namespace velmora::os {

static_assert(DEFAULT_CREATION_FLAGS == CREATE_NO_WINDOW);

namespace {

using windows::Handle;

Result<Handle> open_null(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr));
  if (!null) return std::unexpected(windows::last_error_text());
  return null;
}

// An inheritable duplicate of the handle behind a C runtime descriptor.
Result<Handle> inheritable_copy(int fd) {
  const auto original = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (original == INVALID_HANDLE_VALUE) return fail("not an open file descriptor");
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), original, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(windows::last_error_text());
  }
  return Handle(copy);
}

// Our environment with `extra` added, replacing entries of the same name (names compare
// ignoring case, as Windows does), sorted by name as CreateProcessW expects.
std::wstring environment_block(const std::map<std::string, std::string>& extra) {
  std::vector<std::wstring> entries;
  std::vector<std::wstring> names;
  for (const auto& [name, value] : extra) {
    names.push_back(windows::to_wide(name));
    entries.push_back(names.back() + L"=" + windows::to_wide(value));
  }
  const auto same_name = [](std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
  };
  if (wchar_t* inherited = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = inherited; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view item(entry);
      // Names of the hidden per-drive entries begin with '=' ("=C:=C:\dir").
      const std::wstring_view name = item.substr(0, item.find(L'=', 1));
      const bool replaced = std::any_of(names.begin(), names.end(),
                                        [&](const std::wstring& n) { return same_name(n, name); });
      if (!replaced) entries.emplace_back(item);
    }
    ::FreeEnvironmentStringsW(inherited);
  }
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    const std::wstring_view na = std::wstring_view(a).substr(0, a.find(L'=', 1));
    const std::wstring_view nb = std::wstring_view(b).substr(0, b.find(L'=', 1));
    return ::CompareStringOrdinal(na.data(), static_cast<int>(na.size()), nb.data(),
                                  static_cast<int>(nb.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Lets a child that was created suspended run; on failure it is ended.
Result<void> resume(const PROCESS_INFORMATION& process) {
  if (::ResumeThread(process.hThread) != static_cast<DWORD>(-1)) return {};
  const Error error = windows::last_error_text();
  ::TerminateProcess(process.hProcess, 1);
  return std::unexpected(error);
}

// Starts the program with the given standard handles, which must be inheritable; with `own_job`
// in a job object of its own (see Child).
Result<Child> start(const SpawnOptions& options, HANDLE input, HANDLE output, HANDLE error,
                    bool own_job) {
  std::vector<HANDLE> inherited{input, output};
  if (error != output) inherited.push_back(error);

  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    return std::unexpected(windows::last_error_text());
  }
  struct ListCleanup {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListCleanup() { ::DeleteProcThreadAttributeList(list); }
  } cleanup{attributes};
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                   nullptr)) {
    return std::unexpected(windows::last_error_text());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error;
  startup.lpAttributeList = attributes;

  // A program given with a directory is started from exactly there; a bare name goes through
  // the system's program search (the command line's first token, ".exe" appended).
  const bool bare_name = !options.program.has_parent_path();
  std::wstring command = windows::command_line(options.program.native(), options.args);
  std::wstring environment;
  if (!options.env.empty()) environment = environment_block(options.env);
  // No limits and no kill-on-close: the job only groups the child with what it starts.
  Handle job;
  if (own_job) {
    job.reset(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return std::unexpected(windows::last_error_text());
  }
  const DWORD flags = options.creation_flags | CREATE_UNICODE_ENVIRONMENT |
                      EXTENDED_STARTUPINFO_PRESENT | (job ? CREATE_SUSPENDED : 0);

  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(bare_name ? nullptr : options.program.c_str(), command.data(), nullptr,
                        nullptr, TRUE, flags, environment.empty() ? nullptr : environment.data(),
                        options.cwd ? options.cwd->c_str() : nullptr, &startup.StartupInfo,
                        &process)) {
    return std::unexpected(windows::last_error_text());
  }
  const Handle thread(process.hThread);
  Handle started(process.hProcess);
  if (job) {
    // Refused (before Windows 8 when the client itself runs in a job): the child runs without one.
    if (!::AssignProcessToJobObject(job.get(), process.hProcess)) job.reset();
    if ((options.creation_flags & CREATE_SUSPENDED) == 0) {
      if (auto resumed = resume(process); !resumed) return std::unexpected(resumed.error());
    }
  }
  return Child(started.release(), job.release(), process.dwProcessId);
}

ExitStatus exit_status(HANDLE process) {
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  return ExitStatus{.code = static_cast<int>(code), .signal = std::nullopt};
}

// Reads a pipe to its end (the last writer closed it).
void drain(HANDLE pipe, std::string& sink) {
  char buffer[65536];
  DWORD read = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    sink.append(buffer, read);
  }
}

}  // namespace

Child::Child(void* process_handle, void* job_handle, Id id)
    : process_(process_handle, [](void* handle) { ::CloseHandle(handle); }), pid_(id) {
  if (job_handle != nullptr) job_.reset(job_handle, [](void* handle) { ::CloseHandle(handle); });
}

std::optional<ProcessGroup> Child::group() const {
  if (!process_) return std::nullopt;
  return ProcessGroup(process_, job_, pid_);
}

Result<void> Child::await_exit() {
  if (!process_) return fail("no process");
  if (::WaitForSingleObject(process_.get(), INFINITE) == WAIT_FAILED) {
    return std::unexpected(windows::last_error_text());
  }
  return {};
}

Result<ExitStatus> Child::wait() {
  if (!process_) return fail("no process");
  if (::WaitForSingleObject(process_.get(), INFINITE) == WAIT_FAILED) {
    return std::unexpected(windows::last_error_text());
  }
  return exit_status(process_.get());
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (!process_) return fail("no process");
  switch (::WaitForSingleObject(process_.get(), 0)) {
    case WAIT_OBJECT_0:
      return exit_status(process_.get());
    case WAIT_TIMEOUT:
      return std::optional<ExitStatus>{};
    default:
      return std::unexpected(windows::last_error_text());
  }
}

Result<void> Child::kill() {
  if (!process_) return fail("no process");
  if (::TerminateProcess(process_.get(), 1)) return {};
  const Error error = windows::last_error_text();
  // Terminating a process that has already ended is refused; that is no error here.
  if (::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return {};
  return std::unexpected(error);
}

Result<void> Child::kill_tree() {
  if (!process_) return fail("no process");
  if (job_ && ::TerminateJobObject(job_.get(), 1)) return {};
  return kill();
}

ProcessGroup::ProcessGroup(std::shared_ptr<void> process, std::shared_ptr<void> job, Id leader)
    : process_(std::move(process)), job_(std::move(job)), leader_(leader) {}

void ProcessGroup::end() const {
  if (job_ && ::TerminateJobObject(job_.get(), 1)) return;
  ::TerminateProcess(process_.get(), 1);
}

bool ProcessGroup::gone() const {
  if (job_) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (::QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &accounting,
                                    sizeof accounting, nullptr)) {
      return accounting.ActiveProcesses == 0;
    }
  }
  return ::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0;
}

Result<Child> spawn(const SpawnOptions& options) {
  auto input = open_null(GENERIC_READ);
  if (!input) return std::unexpected(input.error());
  auto output =
      options.output_fd >= 0 ? inheritable_copy(options.output_fd) : open_null(GENERIC_WRITE);
  if (!output) return std::unexpected(output.error());
  return start(options, input->get(), output->get(), output->get(), true);
}

Result<CapturedOutput> run_captured(const SpawnOptions& options) {
  auto input = open_null(GENERIC_READ);
  if (!input) return std::unexpected(input.error());
  // Two pipes whose write ends only the child inherits.
  Handle out_read, out_write, err_read, err_write;
  for (auto [read, write] : {std::pair{&out_read, &out_write}, std::pair{&err_read, &err_write}}) {
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!::CreatePipe(&r, &w, nullptr, 0)) return std::unexpected(windows::last_error_text());
    read->reset(r);
    write->reset(w);
    if (!::SetHandleInformation(w, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      return std::unexpected(windows::last_error_text());
    }
  }
  auto child = start(options, input->get(), out_write.get(), err_write.get(), false);
  if (!child) return std::unexpected(child.error());
  // Our copies of the write ends go, so each read ends when the child's last writer is gone.
  out_write.reset();
  err_write.reset();

  CapturedOutput captured;
  std::thread errors([&] { drain(err_read.get(), captured.err); });
  drain(out_read.get(), captured.out);
  errors.join();
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  captured.status = *status;
  return captured;
}

}  // namespace velmora::os
