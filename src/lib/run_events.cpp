/*
 * Lifecycle hooks for the shell: the exit events stop the services, a close request becomes a
 * hide, and a second launch raises the main window.
 */
#include "lib/run_events.hpp"

#include "lib/windows.hpp"
#include "workspace/service_processes.hpp"

namespace velmora {

void handle_run_event(platform::App app, platform::RunEvent& event) {
  // Both the exit request and the final exit call the stop, so it can run more than once for one
  // exit.
  if (event.kind == platform::RunEventKind::ExitRequested ||
      event.kind == platform::RunEventKind::Exit) {
    stop_services_and_free_ports(app);
  }
}

void hide_on_close(platform::Window& window, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEventKind::CloseRequested) return;
  // The close is vetoed before hiding. The hide's result is ignored, so a failed hide leaves the
  // window open.
  event.prevent_close();
  (void)window.hide();
}

void on_second_instance(platform::App app, std::vector<std::string> /*args*/,
                        std::string /*cwd*/) {
  auto window = app.get_window(MAIN_WINDOW_LABEL);
  // Without a window labelled main, a second launch does nothing. Each later step's result is
  // ignored, so each one is tried regardless of the previous step.
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

}  // namespace velmora
