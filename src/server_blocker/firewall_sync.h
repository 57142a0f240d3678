#pragma once
// Keeping the two block rules in line with a list of target addresses, over any firewall
// backend: read the outbound rule, change nothing when it already holds the targets, else
// delete both rules and add them again, falling back to the elevated run when the firewall
// refuses for lack of rights and elevation is allowed. The targets are checked before any
// rule is touched, so a bad target never lifts a block.
#include <cstdint>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/platform/firewall/firewall_backend.h"

namespace vv {

using platform::FirewallRuleState;

enum class FirewallSyncKind : uint8_t { Unchanged, Applied, Removed, NeedsElevation, Cancelled };

struct FirewallSyncOutcome {
  FirewallSyncKind kind = FirewallSyncKind::Unchanged;
  FirewallRuleState state;  // the state carried (none for NeedsElevation)
  bool blocking = false;    // NeedsElevation: the targets were not empty
  bool operator==(const FirewallSyncOutcome&) const = default;
};

// Brings the rules to `targets` with the remote ports from the smaller to the larger of the
// two numbers; fails with the backend's texts.
Result<FirewallSyncOutcome> firewall_sync_job(platform::FirewallBackend& firewall,
                                              const std::vector<std::string>& targets, uint16_t port_low,
                                              uint16_t port_high, bool allow_elevation);

// The outbound rule's state now.
FirewallRuleState firewall_query_job(platform::FirewallBackend& firewall);

}  // namespace vv
