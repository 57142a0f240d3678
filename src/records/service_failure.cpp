/*
 * Sorts service failures by what they say about the connection or the host, and works out how long
 * to wait before asking again.
 */
#include "src/records/service_failure.h"

#include <algorithm>

namespace vv {

// Zero failures count as one. The first gives step 0, 15 s; the seventh gives min(6, 5) = 5, the
// last entry, 300 s.
std::chrono::seconds re_ask_delay(uint32_t failures) {
  const size_t step = failures == 0 ? 0 : std::min<size_t>(failures - 1, kReAskDelays.size() - 1);
  return kReAskDelays[step];
}

bool is_not_found(const ServiceFailure& f) { return f.kind == FailureKind::Status && f.status == 404; }

void keep_longest_wait(std::optional<std::chrono::seconds>& longest, const std::optional<std::chrono::seconds>& wait) {
  if (wait && (!longest || *wait > *longest)) longest = wait;
}

bool line_failed(const ServiceFailure& f) {
  return f.kind == FailureKind::Unreachable || f.kind == FailureKind::Tls || f.kind == FailureKind::SignIn;
}

// Whatever line_failed accepts is accepted here too; keep both lists in step.
bool host_failed(const ServiceFailure& f) {
  switch (f.kind) {
    case FailureKind::Unreachable:
    case FailureKind::Tls:
    case FailureKind::SignIn: return true;
    case FailureKind::TimedOut:
    case FailureKind::Cut: return !f.answered;  // one that began and broke is this answer's
    case FailureKind::Status: return f.status >= 500 || f.status == 429;
    case FailureKind::Malformed:
    case FailureKind::Unreadable:
    case FailureKind::TooLarge:
    case FailureKind::Empty:
    case FailureKind::Other: break;
  }
  return false;
}

}  // namespace vv
