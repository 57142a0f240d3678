#pragma once
// The Linux firewall through nftables: one table per rule (inet veltrane_serverblock_out and
// _in), each with a base chain (hook output or input, priority 0, policy accept) holding one
// drop rule named by its comment. Changes go as rulesets on nft's standard input; the elevated
// run is `pkexec <nft> -f -` with one transaction. An unprivileged query cannot list the
// tables, so it gives the state this run's last elevated transaction left (none before).
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/platform/firewall/firewall_backend.h"

namespace vv::platform {

const char* nft_table_name(FirewallDirection dir);
// The ruleset that creates one direction's table, chain and rule.
std::string nft_add_ruleset(FirewallDirection dir, std::span<const Ipv4Text> ips, uint16_t low, uint16_t high);
// Declares and deletes both tables, then adds both rules when there are addresses.
std::string nft_elevated_transaction(std::span<const Ipv4Text> ips, uint16_t low, uint16_t high);
// The outbound rule's state from `nft -j list table inet veltrane_serverblock_out`.
FirewallRuleState parse_nft_rule_state(std::string_view json_text);

// The texts of the system firewall and its administrator prompt.
FirewallWording nft_firewall_wording();

class NftFirewall final : public FirewallBackend {
 public:
  NftFirewall(std::optional<std::filesystem::path> nft, std::optional<std::filesystem::path> pkexec);
  FirewallRuleState query() override;
  Result<FirewallRun> delete_rule(FirewallDirection dir) override;
  Result<FirewallRun> add_rule(FirewallDirection dir, std::span<const Ipv4Text> ips, uint16_t low,
                               uint16_t high) override;
  bool refused_for_rights(const FirewallRun& run) const override;
  std::string failure_output(const FirewallRun& run) const override;
  Result<int> elevated_apply(std::span<const Ipv4Text> ips, uint16_t low, uint16_t high) override;
  const FirewallWording& wording() const override { return wording_; }

 private:
  Result<FirewallRun> run_nft(const std::vector<std::string>& args, std::optional<std::string> input = std::nullopt);

  std::optional<std::filesystem::path> nft_;
  std::optional<std::filesystem::path> pkexec_;
  FirewallWording wording_;
  std::mutex mutex_;
  std::optional<FirewallRuleState> last_elevated_;
};

}  // namespace vv::platform
