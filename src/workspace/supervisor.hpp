// The service supervisor: `ensure_services_running` decides on the caller's thread what a request
// for running services needs (show them, report a start under way, or begin a start), and
// `startup_worker` does one start on a detached thread of its own.
//
// Every start is tagged with the start generation of ServiceState, which a new start and every
// stop raise. A worker whose tag is no longer current has been overtaken: it records nothing,
// stops nothing and writes no file from then on, and ends at its next step; every status and
// window operation it sends carries its tag, and the main thread drops it once the tag is no
// longer current there. Workers hold the record's worker lock while they prepare, stop, spawn,
// record and report, so no two do these at once; the lock is free during the health wait, so a
// newer start never waits for an old wait.
#pragma once

#include "platform/platform.hpp"
#include "state/service_state.hpp"

namespace velmora {

// Shows the main window when healthy services run from a current workspace, restarts services
// that run from a stale one, reports a start under way (`init_in_progress`) or recorded services
// not yet ready (`waiting_ready`), and otherwise begins a start on a new detached worker. Returns
// the generation that its decision went with (the new start's, when it began one): a caller on a
// worker tags what it shows next with it.
StartTag ensure_services_running(platform::App app);

// stop_services followed by freeing both ports, for a worker: returns the generation that its
// stop set, with which the worker tags what it shows next.
StartTag stop_services_and_free_ports_tagged(const platform::App& app);

// One start, tagged `start`: prepare and build the workspace, replace whatever runs, spawn and
// record both services, wait for their health, and end with the main window or a failure status.
void startup_worker(platform::App app, StartTag start);

}  // namespace velmora
