#pragma once
// Failures as the request layer makes them, for tests that stand in for it.
#include <cstdint>
#include <string>
#include <utility>

#include "src/records/service_failure.h"
#include "tests/support/service_failure_print.h"

namespace vv::testkit {

// An answer of `status` to a request for `route`.
inline ServiceFailure status_failure(uint16_t status, std::string route = {}, std::string technical = {}) {
  ServiceFailure f;
  f.kind = FailureKind::Status;
  f.status = status;
  f.request_sent = f.answered = true;
  f.route = std::move(route);
  f.technical = std::move(technical);
  return f;
}

// No answer at all: `kind` says why (Unreachable, TimedOut, Cut, Tls).
inline ServiceFailure connection_failure(FailureKind kind, std::string technical = {}) {
  ServiceFailure f;
  f.kind = kind;
  f.request_sent = kind != FailureKind::Unreachable && kind != FailureKind::Tls;
  f.technical = std::move(technical);
  return f;
}

}  // namespace vv::testkit
