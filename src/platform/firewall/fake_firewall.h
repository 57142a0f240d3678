#pragma once
// A firewall in memory with administrator rights: the rules are kept here and nothing outside
// the process changes. Used by automated runs (VELTRANE_QA_FIREWALL=fake) and tests.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/firewall/firewall_backend.h"

namespace vv::platform {

class FakeFirewall final : public FirewallBackend {
 public:
  FakeFirewall();
  FirewallRuleState query() override;
  Result<FirewallRun> delete_rule(FirewallDirection dir) override;
  Result<FirewallRun> add_rule(FirewallDirection dir, std::span<const Ipv4Text> ips, uint16_t low,
                               uint16_t high) override;
  bool refused_for_rights(const FirewallRun&) const override { return false; }
  std::string failure_output(const FirewallRun& run) const override { return run.stdout_text; }
  Result<int> elevated_apply(std::span<const Ipv4Text> ips, uint16_t low, uint16_t high) override;
  const FirewallWording& wording() const override { return wording_; }

  struct Rule {
    std::vector<std::string> ips;  // as added
    uint16_t low = 0;
    uint16_t high = 0;
    bool operator==(const Rule&) const = default;
  };
  // The rules now (index 0 outbound, 1 inbound) and the number of operations run.
  std::optional<Rule> rule(FirewallDirection dir);
  size_t operations();

 private:
  FirewallWording wording_;
  std::mutex mutex_;
  std::optional<Rule> rules_[2];
  size_t operations_ = 0;
};

}  // namespace vv::platform
