#pragma once
// Windows Firewall through netsh's advfirewall context, and its elevated run: one hidden
// PowerShell that starts another with RunAs (the UAC prompt), the script given as
// -EncodedCommand so that nothing is written to disk. The builders are pure and tested; the
// class runs them.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/firewall/firewall_backend.h"

namespace vv::platform {

std::vector<std::string> netsh_show_args();
std::vector<std::string> netsh_delete_args(FirewallDirection dir);
std::vector<std::string> netsh_add_args(FirewallDirection dir, std::string_view remoteip_list, uint16_t low,
                                        uint16_t high);
// "LOW-HIGH", the smaller number first.
std::string port_range_text(uint16_t a, uint16_t b);

// The outbound rule's state from `netsh ... show rule` output ("Rule Name:" and "RemoteIP:"
// lines, /32 masks dropped, anything not strict IPv4 skipped).
FirewallRuleState parse_netsh_rule_state(std::string_view stdout_bytes);
// The output says the operation needs administrator rights.
bool netsh_needs_elevation(const FirewallRun& run);

std::string join_remoteip_list(std::span<const Ipv4Text> ips);
// The validated targets joined with commas, in order.
Result<std::string> build_remoteip_list(const std::vector<std::string>& targets);

// The elevated script: two deletes and, with addresses, two adds; CRLF between lines, none
// after the last.
std::string firewall_script_text(std::span<const Ipv4Text> ips, uint16_t low, uint16_t high);
// Base64 of the script's UTF-16LE form, as -EncodedCommand takes it.
std::string encode_powershell_command(std::string_view script);
// The outer PowerShell's arguments.
std::vector<std::string> elevated_powershell_args(std::string_view script);

class NetshFirewall final : public FirewallBackend {
 public:
  NetshFirewall(std::filesystem::path netsh, std::optional<std::filesystem::path> powershell);
  FirewallRuleState query() override;
  Result<FirewallRun> delete_rule(FirewallDirection dir) override;
  Result<FirewallRun> add_rule(FirewallDirection dir, std::span<const Ipv4Text> ips, uint16_t low,
                               uint16_t high) override;
  bool refused_for_rights(const FirewallRun& run) const override;
  std::string failure_output(const FirewallRun& run) const override;
  Result<int> elevated_apply(std::span<const Ipv4Text> ips, uint16_t low, uint16_t high) override;
  const FirewallWording& wording() const override { return wording_; }

 private:
  Result<FirewallRun> run_netsh(const std::vector<std::string>& args);

  std::filesystem::path netsh_;
  std::optional<std::filesystem::path> powershell_;
  FirewallWording wording_;
};

}  // namespace vv::platform
