/*
 * Compares the firewall's present rule with the wanted addresses and replaces the outbound and
 * inbound rules when they differ. A job runs in a fixed order: query, validate, delete both, add
 * both, and query again for the state it reports. A refusal for lack of rights at the delete or
 * add stage hands the whole change to the elevated run, which judges success by what the firewall
 * then holds. An empty target list means removal throughout.
 */
#include "src/server_blocker/firewall_sync.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/server_blocker/block_schedule.h"

namespace vv {

using platform::FirewallDirection;

namespace {

// Takes the checked addresses for the backend and the original target texts for the comparison
// afterwards. Empty ips asks for removal.
Result<FirewallSyncOutcome> elevated_run(platform::FirewallBackend& fw, const std::vector<platform::Ipv4Text>& ips,
                                         uint16_t low, uint16_t high, bool allow_elevation,
                                         const std::vector<std::string>& targets) {
  if (!allow_elevation) return FirewallSyncOutcome{FirewallSyncKind::NeedsElevation, {}, !ips.empty()};
  auto code = fw.elevated_apply(ips, low, high);
  if (!code) return fail(code.error());
  FirewallRuleState after = fw.query();
  if (*code != 0) return FirewallSyncOutcome{FirewallSyncKind::Cancelled, std::move(after), false};
  // Exit code 0 is not enough: if two addresses were wanted and the rule now lists one, the
  // outcome is Cancelled.
  bool done = ips.empty() ? !after.rules_present : after.rules_present && same_pop_sets(after.remote_ips, targets);
  FirewallSyncKind kind = done ? (ips.empty() ? FirewallSyncKind::Removed : FirewallSyncKind::Applied)
                               : FirewallSyncKind::Cancelled;
  return FirewallSyncOutcome{kind, std::move(after), false};
}

}  // namespace

Result<FirewallSyncOutcome> firewall_sync_job(platform::FirewallBackend& fw, const std::vector<std::string>& targets,
                                              uint16_t port_low, uint16_t port_high, bool allow_elevation) {
  // The ports may come in either order; 27060 and 27015 become 27015 to 27060.
  const uint16_t low = std::min(port_low, port_high), high = std::max(port_low, port_high);
  FirewallRuleState state = fw.query();
  if (targets.empty() && !state.rules_present) return FirewallSyncOutcome{FirewallSyncKind::Unchanged, state, false};
  if (!targets.empty() && state.rules_present && same_pop_sets(state.remote_ips, targets))
    return FirewallSyncOutcome{FirewallSyncKind::Unchanged, state, false};

  // Stays empty for a removal, which the later steps and elevated_run recognise by that.
  std::vector<platform::Ipv4Text> ips;
  if (!targets.empty()) {
    auto checked = platform::validate_relay_targets(targets);
    if (!checked) return fail(checked.error());
    ips = std::move(*checked);
  }

  auto del_out = fw.delete_rule(FirewallDirection::Out);
  if (!del_out) return fail(del_out.error());
  auto del_in = fw.delete_rule(FirewallDirection::In);
  if (!del_in) return fail(del_in.error());
  // One refused direction is enough to redo both, since the elevated run receives the full address
  // list and port range.
  if (fw.refused_for_rights(*del_out) || fw.refused_for_rights(*del_in))
    return elevated_run(fw, ips, low, high, allow_elevation, targets);

  if (ips.empty()) return FirewallSyncOutcome{FirewallSyncKind::Removed, fw.query(), false};

  auto add_out = fw.add_rule(FirewallDirection::Out, ips, low, high);
  if (!add_out) return fail(add_out.error());
  auto add_in = fw.add_rule(FirewallDirection::In, ips, low, high);
  if (!add_in) return fail(add_in.error());
  if (add_out->exit_code == 0 && add_in->exit_code == 0)
    return FirewallSyncOutcome{FirewallSyncKind::Applied, fw.query(), false};
  // The output is examined for a refusal only when that command failed.
  if ((add_out->exit_code != 0 && fw.refused_for_rights(*add_out)) ||
      (add_in->exit_code != 0 && fw.refused_for_rights(*add_in)))
    return elevated_run(fw, ips, low, high, allow_elevation, targets);
  // When both directions failed, the outbound one supplies the message.
  const platform::FirewallRun& failed = add_out->exit_code != 0 ? *add_out : *add_in;
  std::string text = fw.failure_output(failed);
  return fail(text.empty() ? fw.wording().rejected : std::move(text));
}

FirewallRuleState firewall_query_job(platform::FirewallBackend& fw) { return fw.query(); }

}  // namespace vv
