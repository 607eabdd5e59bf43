// An owned Windows handle, closed when dropped. Both null and INVALID_HANDLE_VALUE mean none.
#pragma once

#include <windows.h>

#include <utility>

namespace velmora::os::windows {

// Move-only owner of one HANDLE; a move leaves the source null, so only one object closes it.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  // Hands ownership to the caller; this object no longer closes the handle.
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset(HANDLE handle = nullptr) {
    // Null and INVALID_HANDLE_VALUE are never passed to CloseHandle.
    if (*this) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace velmora::os::windows
