// An in-memory window: records every operation in call order ("show", "unminimize", "focus",
// "hide", "navigate <url>", "eval <script>", "close"), holds a current address and asks the
// navigation handler before it changes it. Operations called off the main thread run there in
// call order.
#pragma once

#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/headless/main_loop.hpp"
#include "platform/platform.hpp"

namespace velmora::platform::headless {

class HeadlessWindow : public Window {
 public:
  using Activity = std::function<void(const std::string&)>;
  HeadlessWindow(WindowConfig config, std::string initial_url, std::shared_ptr<MainLoop> loop,
                 Activity on_activity = {});

  std::string label() const override;
  Result<void> show() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<void> hide() override;
  Result<std::string> url() override;
  Result<void> navigate(const Url& url) override;
  Result<void> eval(const std::string& script) override;

  // For tests; all of these may be called from any thread.
  const WindowConfig& config() const { return config_; }
  std::vector<std::string> operations() const;
  void clear_operations();
  std::string current_url() const;  // without waiting for the main thread
  void set_url(std::string url);
  bool visible() const;
  bool minimized() const;
  bool focused() const;
  bool closed() const;
  void set_minimized(bool minimized);
  // A failing window refuses every operation with an error and records nothing.
  void set_failing(bool failing);

  // Called by the application on the main thread when a close request was not vetoed.
  void mark_closed();

 private:
  Result<void> apply(std::string operation, std::function<void()> effect);
  // Asks the navigation handler (main thread) and moves to `url` when it allows it.
  void follow(const Url& url);

  const WindowConfig config_;
  const std::shared_ptr<MainLoop> loop_;
  const Activity on_activity_;
  mutable std::mutex mutex_;
  std::vector<std::string> operations_;
  std::string url_;
  bool visible_;
  bool minimized_ = false;
  bool focused_ = false;
  bool closed_ = false;
  bool failing_ = false;
};

}  // namespace velmora::platform::headless
