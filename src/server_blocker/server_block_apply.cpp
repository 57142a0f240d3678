/*
 * Turns selected relay codes into firewall targets, and the outcome of a firewall job into a
 * status to show. Resolving gathers addresses and ports in one accumulator, first from the given
 * list, then from the built-in one for the codes left over. Reporting starts from the run's
 * context, adds the rule state from the outcome or from a fresh query, and picks message, kind and
 * elevation flag by case.
 */
#include "src/server_blocker/server_block_apply.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "src/core/text.h"
#include "src/platform/firewall/strict_ipv4.h"
#include "src/server_blocker/sdr_pops.h"

namespace vv {
namespace {

// The range starts inverted, so the first pair sets both ends; 27015-27060 followed by 27000-27030
// gives 27000-27060.
struct Accumulator {
  std::set<std::string> ips;
  uint16_t low = 65535;
  uint16_t high = 0;

  void take(const SdrPopInfo& pop) {
    // An address that fails the strict parse is dropped without an error. The set holds the parsed
    // address's text, so one shared by several POPs appears once.
    for (const auto& ip : pop.ips)
      if (auto v = platform::parse_strict_ipv4(trim_white_space(ip))) ips.insert(v->text());
    if (pop.port_range) {
      const auto [a, b] = *pop.port_range;
      // Both ends enter both comparisons, so a pair stored high end first gives the same range.
      low = std::min({low, a, b});
      high = std::max({high, a, b});
    }
  }
};

// Takes the first POP of `pops` for each code still in `codes`.
void take_listed(const std::vector<SdrPopInfo>& pops, std::set<std::string>& codes, Accumulator& acc) {
  for (const auto& pop : pops) {
    if (codes.empty()) return;
    auto it = codes.find(pop.code);
    if (it == codes.end()) continue;
    // Erasing the code makes a later POP with the same code pass unused, and leaves in `codes`
    // just what the next list has to supply.
    codes.erase(it);
    acc.take(pop);
  }
}

}  // namespace

RelayTargets resolve_blocked_relay_targets(const std::vector<std::string>& blocked, const std::vector<SdrPopInfo>& pops) {
  std::set<std::string> codes;
  for (const auto& c : blocked) {
    std::string code = ascii_lower(trim_white_space(c));
    if (!code.empty()) codes.insert(std::move(code));
  }
  Accumulator acc;
  if (!codes.empty()) {
    take_listed(pops, codes, acc);
    if (!codes.empty()) take_listed(builtin_sdr_pops(), codes, acc);
  }
  RelayTargets out;
  out.target_ips = ordered_address_list(acc.ips);
  // When no POP gave a range, high is still 0 and the defaults of RelayTargets stay.
  if (acc.high != 0 && acc.low <= acc.high) {
    out.port_low = acc.low;
    out.port_high = acc.high;
  }
  return out;
}

std::optional<ServerBlockStatus> server_block_status_of(const ServerBlockRunContext& run, const FirewallJobResult& job,
                                                        const FirewallQuery& query,
                                                        const platform::FirewallWording& w) {
  ServerBlockStatus s;
  s.source_label = run.source_label;
  s.block_due = run.block_due;
  auto carry = [&](const FirewallRuleState& state) {
    s.remote_ips = state.remote_ips;
    s.rules_present = state.rules_present;
  };
  auto query_now = [&] {
    if (auto state = query()) carry(*state);
  };
  // No query is made on this path, so the address list stays empty and rules_present false.
  if (!job) {
    s.message = fmt::format("Firewall task failed: {}", job.error());
    s.message_kind = 0;
    return s;
  }
  // A failed sync carries no rule state, so the query supplies it; if that gives none, the fields
  // keep their defaults.
  if (!*job) {
    query_now();
    s.message = job->error();
    s.message_kind = 0;
    return s;
  }
  const FirewallSyncOutcome& outcome = **job;
  switch (outcome.kind) {
    case FirewallSyncKind::Unchanged:
      if (run.silent_if_unchanged) return std::nullopt;
      carry(outcome.state);
      if (run.interactive) {
        const size_t n = s.remote_ips.size();
        s.message = s.rules_present ? fmt::format("Firewall block active ({} relay IP{}).", n, n == 1 ? "" : "s")
                                    : std::string("No server block rules active.");
        s.message_kind = 1;
      } else {
        s.message_kind = 2;
      }
      return s;
    case FirewallSyncKind::Applied:
      carry(outcome.state);
      // The wording is known only at run time, hence fmt::runtime; a text that is no valid format
      // for one count makes fmt throw.
      s.message = fmt::format(fmt::runtime(w.blocked), s.remote_ips.size());
      s.message_kind = 1;
      return s;
    case FirewallSyncKind::Removed:
      carry(outcome.state);
      s.message = w.removed;
      s.message_kind = 1;
      return s;
    case FirewallSyncKind::NeedsElevation:
      query_now();
      s.message = outcome.blocking ? w.approve_block : w.approve_unblock;
      s.message_kind = 2;
      s.needs_elevation = true;
      return s;
    case FirewallSyncKind::Cancelled:
      carry(outcome.state);
      s.message = w.cancelled;
      s.message_kind = 0;
      s.needs_elevation = true;
      return s;
  }
  return s;
}

}  // namespace vv
