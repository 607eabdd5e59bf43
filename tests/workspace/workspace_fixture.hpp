// A resource directory with a NAVO template and an application data directory, both real and
// temporary, with an application handle on them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fake_app.hpp"
#include "temp_tree.hpp"
#include "workspace/locale.hpp"
#include "workspace/provision.hpp"

namespace velmora::testing {

inline constexpr std::string_view GOOD_PACKAGE_JSON =
    R"({"name":"navo","scripts":{"build":"vite build","start":"tsx start.ts","start:apps":"tsx apps.ts"}})";

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write(template_ / "package.json", GOOD_PACKAGE_JSON);
    write(template_ / "server/index.ts", "template server");
    write(template_ / ".navo/settings.json", "template settings");
    write(template_ / "apps/builtin/app.js", "template app");
    write(template_ / "gui/src/main.ts", "template gui");
  }
  void TearDown() override { set_refresh_fault_hook({}); }

  std::filesystem::path data() const { return data_.path(); }
  std::filesystem::path workspace() const { return data_ / "workspace"; }
  std::string log() const { return read(data_ / "logs/tray.log"); }
  // Names beside the workspace that a refresh uses for a while.
  std::set<std::string> transient() const { return names_with_prefix(data_.path(), ".workspace-"); }
  Result<std::filesystem::path> ensure() { return ensure_workspace(app_); }

  TempDir data_;
  TempDir res_;
  std::filesystem::path template_ = res_ / "resources/navo";
  platform::App app_ = make_app(data_.path(), res_.path());
};

}  // namespace velmora::testing
