// The headless Builder: records every registration in order and builds a HeadlessApplication.
#include <utility>

#include "platform/headless/headless.hpp"

namespace velmora::platform::headless {

namespace {

// Every registration appends its name even when it replaces an earlier handler, so calling setup
// twice records "setup" twice and keeps only the second handler.
class HeadlessBuilder : public Builder {
 public:
  explicit HeadlessBuilder(HeadlessOptions options) : options_(std::move(options)) {}

  Builder& single_instance(SecondInstanceHandler on_second_instance) override {
    hooks_.registrations.emplace_back("single_instance");
    hooks_.second_instance = std::move(on_second_instance);
    return *this;
  }
  Builder& url_opener(bool link_handling) override {
    hooks_.registrations.emplace_back("url_opener");
    hooks_.link_handling = link_handling;
    return *this;
  }
  Builder& on_window_event(WindowEventHandler handler) override {
    hooks_.registrations.emplace_back("on_window_event");
    hooks_.window_event = std::move(handler);
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler) override {
    hooks_.registrations.emplace_back("invoke_handler");
    hooks_.invoke = std::move(handler);
    return *this;
  }
  Builder& setup(SetupHandler handler) override {
    hooks_.registrations.emplace_back("setup");
    hooks_.setup = std::move(handler);
    return *this;
  }

  // Options and hooks are copied into the core here, so registrations made after build do not
  // reach the built application.
  Result<std::unique_ptr<Application>> build(AppContext context) override {
    // A failing build creates no core and does not call on_built.
    if (options_.fail_build) return fail("failed to build the application");
    auto on_built = options_.on_built;
    auto core = std::make_shared<HeadlessCore>(options_, std::move(context), states_, hooks_);
    auto application = std::make_unique<HeadlessApplication>(std::move(core));
    if (on_built) on_built(*application);
    return application;
  }

 protected:
  StateRegistry& states() override {
    // Records "manage" on every call.
    hooks_.registrations.emplace_back("manage");
    return *states_;
  }

 private:
  HeadlessOptions options_;
  Hooks hooks_;
  // Shared with each core built, so state managed through states() is seen by the application.
  std::shared_ptr<StateRegistry> states_ = std::make_shared<StateRegistry>();
};

}  // namespace

std::unique_ptr<platform::Builder> make_headless_builder(HeadlessOptions options) {
  return std::make_unique<HeadlessBuilder>(std::move(options));
}

std::unique_ptr<HeadlessApplication> make_headless_application(HeadlessOptions options) {
  // Copied before options is moved into the core, so the context is not read from a moved-from
  // object.
  auto context = options.context;
  auto core = std::make_shared<HeadlessCore>(std::move(options), std::move(context),
                                             std::make_shared<StateRegistry>(), Hooks{});
  return std::make_unique<HeadlessApplication>(std::move(core));
}

}  // namespace velmora::platform::headless
