#include "src/backend/backend_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include <fmt/format.h>

#include "src/backend/default_services.h"
#include "src/backend/service_loop.h"
#include "src/platform/spawn.h"

namespace vv {

void run_backend_thread(BackendInputs inputs) { run_backend_thread(std::move(inputs), default_backend_services()); }

void run_backend_thread(BackendInputs inputs, BackendServices services) {
  // Kept outside the service, so that an end by error still reaches the window.
  const Sender<BackendEvent> events = inputs.event_sender;
  const std::shared_ptr<platform::GuiContext> gui = inputs.gui_context;
  auto report = [&](std::string message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    send_and_repaint(events, backend_events::BackendError{std::move(message)}, gui.get());
  };
  std::unique_ptr<BackendRuntime> runtime;
  try {
    runtime = std::make_unique<BackendRuntime>();
  } catch (const std::exception& e) {
    report(fmt::format("Failed building the async runtime: {}", e.what()));
    return;
  }
  try {
    BackendRuntime::block_on(run_backend_service(std::move(inputs), *runtime, std::move(services)));
  } catch (const std::exception& e) {
    report(fmt::format("backend service failed: {}", e.what()));
  } catch (...) {
    report("backend service failed");
  }
  runtime->shutdown();
}

namespace {

constexpr size_t kBackendStackBytes = 2 * 1024 * 1024;

void* backend_thread_main(void* arg) {
  std::unique_ptr<BackendInputs> inputs(static_cast<BackendInputs*>(arg));
  run_backend_thread(std::move(*inputs));
  return nullptr;
}

// Fails when the system refuses the thread.
Status spawn_backend_thread(BackendInputs inputs) {
  pthread_attr_t attr;
  if (int e = pthread_attr_init(&attr); e != 0) return fail(std::strerror(e));
  int e = pthread_attr_setstacksize(&attr, kBackendStackBytes);
  auto* boxed = new BackendInputs(std::move(inputs));
  pthread_t thread{};
  if (e == 0) e = pthread_create(&thread, &attr, &backend_thread_main, boxed);
  pthread_attr_destroy(&attr);
  if (e != 0) {
    delete boxed;
    return fail(std::strerror(e));
  }
  pthread_detach(thread);
  return {};
}

}  // namespace

void start_backend_thread(BackendInputs inputs) {
  if (!spawn_backend_thread(std::move(inputs))) {
    std::fputs("failed to spawn thread\n", stderr);
    end_process(1);
  }
}

void end_process(int code) {
  // The tools still running go first, with what they started.
  platform::end_running_children();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::quick_exit(code);
}

}  // namespace vv
