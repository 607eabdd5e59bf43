/*
 * Implements the in-memory window. Each operation first checks the failing and closed flags under
 * the mutex, then logs itself and runs its effect on the loop's main thread: inline when called
 * there, posted otherwise, so posted effects run in call order with other queued tasks. One mutex
 * guards the address, the visibility, minimized, focus and closed flags, and the operation log; it
 * is released before the navigation handler, the activity callback or an effect runs. url() reads
 * the address through the loop so that it sees every operation queued before it.
 */
#include "platform/headless/headless_window.hpp"

#include <future>
#include <string_view>
#include <utility>

namespace velmora::platform::headless {

namespace {

// What a browser does with `window.location.replace('<address>')`: it navigates there.
constexpr std::string_view REPLACE_PREFIX = "window.location.replace('";

}  // namespace

HeadlessWindow::HeadlessWindow(WindowConfig config, std::string initial_url,
                               std::shared_ptr<MainLoop> loop, Activity on_activity)
    : config_(std::move(config)),
      loop_(std::move(loop)),
      on_activity_(std::move(on_activity)),
      url_(std::move(initial_url)),
      visible_(config_.visible) {}

std::string HeadlessWindow::label() const { return config_.label; }

// Refusals happen at call time and log nothing. Success is returned as soon as the effect is
// queued, before it has run.
Result<void> HeadlessWindow::apply(std::string operation, std::function<void()> effect) {
  {
    std::lock_guard hold(mutex_);
    if (failing_) return fail("window " + config_.label + ": " + operation + " failed");
    if (closed_) return fail("window " + config_.label + " is closed");
  }
  // The task captures `this`, so the window has to stay alive until the loop runs it; the effect
  // takes the mutex itself, so it is called with the lock released.
  auto task = [this, operation = std::move(operation), effect = std::move(effect)] {
    {
      std::lock_guard hold(mutex_);
      // Checked again because mark_closed can run between the call and the task; an operation
      // queued before the close is then dropped without being logged or reported.
      if (closed_) return;
      operations_.push_back(operation);
    }
    // Called outside the lock, so a callback may read the window, for example operations(),
    // without blocking on the same mutex.
    if (on_activity_) on_activity_(config_.label + ": " + operation);
    effect();
  };
  if (loop_->on_main_thread()) {
    task();
  } else {
    loop_->post(std::move(task));
  }
  return {};
}

Result<void> HeadlessWindow::show() {
  return apply("show", [this] {
    std::lock_guard hold(mutex_);
    visible_ = true;
  });
}

Result<void> HeadlessWindow::unminimize() {
  return apply("unminimize", [this] {
    std::lock_guard hold(mutex_);
    minimized_ = false;
  });
}

Result<void> HeadlessWindow::set_focus() {
  return apply("focus", [this] {
    std::lock_guard hold(mutex_);
    focused_ = true;
  });
}

// Hiding also drops focus, so focused() is false after hide() until set_focus() runs again.
Result<void> HeadlessWindow::hide() {
  return apply("hide", [this] {
    std::lock_guard hold(mutex_);
    visible_ = false;
    focused_ = false;
  });
}

// Only a failing window refuses; a closed window still answers with its last address.
Result<std::string> HeadlessWindow::url() {
  {
    std::lock_guard hold(mutex_);
    if (failing_) return fail("window " + config_.label + ": url failed");
  }
  if (loop_->on_main_thread()) return current_url();
  // Held in a shared_ptr because std::function needs a copyable callable and packaged_task can
  // only be moved; the caller blocks on the future until the main thread runs it.
  auto task = std::make_shared<std::packaged_task<std::string()>>([this] { return current_url(); });
  auto answer = task->get_future();
  loop_->post([task] { (*task)(); });
  return answer.get();
}

void HeadlessWindow::follow(const Url& url) {
  // Without a handler every address is allowed; a refusal keeps the old address and reports no
  // error, while "navigate ..." has already been logged.
  bool allowed = !config_.on_navigation || config_.on_navigation(url);
  if (!allowed) return;
  std::lock_guard hold(mutex_);
  url_ = url.text;
}

Result<void> HeadlessWindow::navigate(const Url& url) {
  return apply("navigate " + url.text, [this, url] { follow(url); });
}

Result<void> HeadlessWindow::eval(const std::string& script) {
  return apply("eval " + script, [this, script] {
    if (!script.starts_with(REPLACE_PREFIX)) return;
    auto start = REPLACE_PREFIX.size();
    auto end = script.find('\'', start);
    // Without a closing quote the script changes nothing.
    if (end == std::string::npos) return;
    if (auto target = parse_url(std::string_view(script).substr(start, end - start))) {
      follow(*target);
    }
  });
}

std::vector<std::string> HeadlessWindow::operations() const {
  std::lock_guard hold(mutex_);
  return operations_;
}

void HeadlessWindow::clear_operations() {
  std::lock_guard hold(mutex_);
  operations_.clear();
}

// Reads under the lock only, so it can miss operations still queued for the main thread.
std::string HeadlessWindow::current_url() const {
  std::lock_guard hold(mutex_);
  return url_;
}

// Bypasses the navigation handler and is not logged.
void HeadlessWindow::set_url(std::string url) {
  std::lock_guard hold(mutex_);
  url_ = std::move(url);
}

bool HeadlessWindow::visible() const {
  std::lock_guard hold(mutex_);
  return visible_;
}

bool HeadlessWindow::minimized() const {
  std::lock_guard hold(mutex_);
  return minimized_;
}

bool HeadlessWindow::focused() const {
  std::lock_guard hold(mutex_);
  return focused_;
}

bool HeadlessWindow::closed() const {
  std::lock_guard hold(mutex_);
  return closed_;
}

void HeadlessWindow::set_minimized(bool minimized) {
  std::lock_guard hold(mutex_);
  minimized_ = minimized;
}

void HeadlessWindow::set_failing(bool failing) {
  std::lock_guard hold(mutex_);
  failing_ = failing;
}

// Logs "close" directly rather than through apply, so it does not reach on_activity. Later
// operations fail with "is closed".
void HeadlessWindow::mark_closed() {
  std::lock_guard hold(mutex_);
  operations_.push_back("close");
  closed_ = true;
  visible_ = false;
  focused_ = false;
}

}  // namespace velmora::platform::headless
