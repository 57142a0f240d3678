#pragma once
// The backend thread: its body (the run time and the service on it), its start, and the
// process's end while that thread may still run.
#include "src/backend/backend_link.h"
#include "src/backend/backend_service.h"

namespace vv {

// The body of the backend thread: builds the run time, drives the service on this thread, then
// shuts the run time down. A service that ends by an exception (or a run time that cannot be
// built) writes the error to standard error and sends it as a BackendError before the thread
// stops.
void run_backend_thread(BackendInputs inputs);
void run_backend_thread(BackendInputs inputs, BackendServices services);

// Starts the backend thread (no name, 2 MiB stack, detached) running `run_backend_thread`. A
// refused thread ends the process: "failed to spawn thread" on standard error, exit 1.
void start_backend_thread(BackendInputs inputs);

// Ends the process without running static destructors, which the detached backend thread may
// still be using: the running tools' process groups are ended and the standard streams flushed
// first.
[[noreturn]] void end_process(int code);

}  // namespace vv
