/*
 * Starts the program. run registers the hooks and managed records on the builder, then has the
 * context built on its own 8 MiB-stack thread while the calling thread waits. With that context it
 * builds the application and hands the calling thread to the event loop, which ends the process.
 * The context thread is joined before anything reads its result, so the job it writes into can
 * live on the caller's stack.
 */
#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "context/app_context.hpp"
#include "lib/dispatcher.hpp"
#include "platform/fatal.hpp"
#include "state/service_state.hpp"
#include "state/tray_state.hpp"

namespace velmora {

namespace {

struct ContextJob {
  const std::function<platform::AppContext()>* body;
  // Starts as a failure, so a thread that ends without assigning a context still yields an error.
  Result<platform::AppContext> context = fail("the context thread returned nothing");
};

void* context_thread_main(void* argument) {
  auto* job = static_cast<ContextJob*>(argument);
  pthread_setname_np(pthread_self(), CONTEXT_THREAD_NAME);
  // An exception thrown by the body is caught on the context thread and carried back as failure
  // text instead of crossing the thread boundary.
  try {
    job->context = (*job->body)();
  } catch (const std::exception& error) {
    job->context = fail(error.what());
  }
  return nullptr;
}

[[noreturn]] void thread_start_failed(int code) {
  fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(code));
}

}  // namespace

Result<platform::AppContext> run_on_context_thread(
    const std::function<platform::AppContext()>& body) {
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes); code != 0) thread_start_failed(code);
  // A failed stack-size setting carries its code forward: the thread is not created, the
  // attributes are still destroyed, and then the error is fatal.
  int code = pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK_SIZE);
  ContextJob job{&body};
  pthread_t thread;
  if (code == 0) code = pthread_create(&thread, &attributes, context_thread_main, &job);
  pthread_attr_destroy(&attributes);
  if (code != 0) thread_start_failed(code);
  // Blocks until the body has finished, so `job` is complete before it is read and before it
  // leaves scope.
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

platform::AppContext build_context_on_thread(const std::function<platform::AppContext()>& body) {
  auto context = run_on_context_thread(
      body ? body : [] { return context_creation_thread(page_table_descriptor()); });
  if (!context) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                 context.error().text.c_str());
    std::fflush(stderr);
    // Ends the process with code 101 after the single stderr line.
    std::exit(CONTEXT_FAILURE_EXIT_CODE);
  }
  return std::move(*context);
}

void run(std::unique_ptr<platform::Builder> builder) {
  // Turns a second launch into on_second_instance, enables the URL opener, registers the tray and
  // service lock records, and installs the window, invoke and setup hooks.
  builder->single_instance(on_second_instance)
      .url_opener(true)
      .manage(std::make_shared<TrayStateLock>())
      .manage(std::make_shared<ServiceStateLock>())
      .on_window_event(hide_on_close)
      .invoke_handler(handle_invoke)
      .setup(setup_app);
  // The context is complete before build starts, because build_context_on_thread joins its thread
  // or exits.
  auto application = builder->build(build_context_on_thread());
  if (!application) fatal("error while building Velmora: " + application.error().text);
  (*application)->run(handle_run_event);
  std::abort();  // the event loop ends the process
}

}  // namespace velmora
