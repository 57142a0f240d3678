/*
 * Keeps one optional rule per direction in an array indexed by the direction's value. The mutex
 * guards the rules and the operation count, and is held for one call at a time. An elevated run is
 * built from the plain deletes and adds, so each of these counts as an operation.
 */
#include "src/platform/firewall/fake_firewall.h"

#include <set>

namespace vv::platform {

FakeFirewall::FakeFirewall() : wording_(windows_firewall_wording()) {}

FirewallRuleState FakeFirewall::query() {
  std::lock_guard lock(mutex_);
  ++operations_;
  const auto& out = rules_[0];
  if (!out) return {};
  // The set drops repeated addresses and sorts them, while rule() still shows the list as it was
  // added.
  std::set<std::string> set(out->ips.begin(), out->ips.end());
  return FirewallRuleState{{set.begin(), set.end()}, true};
}

Result<FirewallRun> FakeFirewall::delete_rule(FirewallDirection dir) {
  std::lock_guard lock(mutex_);
  ++operations_;
  auto& r = rules_[static_cast<int>(dir)];
  const bool had = r.has_value();
  r.reset();
  return FirewallRun{had ? 0 : 1, {}, {}};
}

Result<FirewallRun> FakeFirewall::add_rule(FirewallDirection dir, std::span<const Ipv4Text> ips, uint16_t low,
                                           uint16_t high) {
  std::lock_guard lock(mutex_);
  ++operations_;
  Rule r{{}, low, high};
  for (const auto& ip : ips) r.ips.push_back(ip.text());
  rules_[static_cast<int>(dir)] = std::move(r);
  return FirewallRun{};
}

Result<int> FakeFirewall::elevated_apply(std::span<const Ipv4Text> ips, uint16_t low, uint16_t high) {
  // No lock is taken here: delete_rule and add_rule lock the mutex themselves, and it is not
  // recursive. Another thread can therefore see the state between two steps.
  for (auto dir : {FirewallDirection::Out, FirewallDirection::In}) (void)delete_rule(dir);
  if (!ips.empty())
    for (auto dir : {FirewallDirection::Out, FirewallDirection::In}) (void)add_rule(dir, ips, low, high);
  return 0;
}

std::optional<FakeFirewall::Rule> FakeFirewall::rule(FirewallDirection dir) {
  std::lock_guard lock(mutex_);
  return rules_[static_cast<int>(dir)];
}

size_t FakeFirewall::operations() {
  std::lock_guard lock(mutex_);
  return operations_;
}

}  // namespace vv::platform
