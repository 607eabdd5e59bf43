// The hooks that keep the shell alive and tidy: every window close becomes a hide, a second launch
// brings the window `main` forward, and leaving the application stops the services and frees
// their ports.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace velmora {

// On the exit request and on the final exit event: stops the services and frees ports 9501 and
// 9502. Every other run event is ignored; an exit is never vetoed.
void handle_run_event(platform::App app, platform::RunEvent& event);

// Vetoes every close request and hides the window instead.
void hide_on_close(platform::Window& window, platform::WindowEvent& event);

// Shows, unminimizes and focuses the window `main` when it exists; never creates it. The second
// launch's arguments and working directory are not used.
void on_second_instance(platform::App app, std::vector<std::string> args, std::string cwd);

}  // namespace velmora
