// An in-memory tray icon: keeps the configuration it was built with; a test "chooses" a menu item,
// which reaches the menu handler on the main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/headless/main_loop.hpp"
#include "platform/platform.hpp"

namespace velmora::platform::headless {

class HeadlessTray : public TrayIcon {
 public:
  HeadlessTray(TrayConfig config, std::weak_ptr<AppCore> core, std::shared_ptr<MainLoop> loop)
      : config_(std::move(config)), core_(std::move(core)), loop_(std::move(loop)) {}

  const TrayConfig& config() const { return config_; }

  // Delivers a click on the item `id`: inline on the main thread, queued for it elsewhere.
  void choose(const std::string& id) {
    auto deliver = [config = &config_, core = core_, id] {
      auto alive = core.lock();
      if (alive && config->on_menu) config->on_menu(App(alive), id);
    };
    if (loop_->on_main_thread()) {
      deliver();
    } else {
      loop_->post(std::move(deliver));
    }
  }

 private:
  const TrayConfig config_;
  const std::weak_ptr<AppCore> core_;
  const std::shared_ptr<MainLoop> loop_;
};

}  // namespace velmora::platform::headless
