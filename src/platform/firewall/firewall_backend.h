#pragma once
// The firewall behind the server blocker: two block rules owned by name (outbound and
// inbound UDP to or from the relay addresses and remote ports), one operation per step of the
// rule synchronisation, and the texts its messages use.
//
// Implementations: NetshFirewall (netsh and an elevated PowerShell), NftFirewall (nft, and
// pkexec for the elevated run) and FakeFirewall (in memory). Every outside program is started
// with an argument vector, an absolute path, LC_ALL=C, a time limit and capped output; a time-out
// counts as a start failure.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/platform/environment.h"
#include "src/platform/firewall/strict_ipv4.h"

namespace vv::platform {

inline constexpr const char* kBlockRuleOut = "Veltrane_Deadlock_ServerBlock_Out";
inline constexpr const char* kBlockRuleIn = "Veltrane_Deadlock_ServerBlock_In";

enum class FirewallDirection : uint8_t { Out, In };
const char* block_rule_name(FirewallDirection dir);

// What the outbound block rule holds now: its addresses (each once, in byte order) and
// whether it exists.
struct FirewallRuleState {
  std::vector<std::string> remote_ips;
  bool rules_present = false;
  bool operator==(const FirewallRuleState&) const = default;
};

// One finished run of the firewall tool.
struct FirewallRun {
  int exit_code = 0;
  std::string stdout_text;
  std::string stderr_text;
};

// The texts that name the firewall, its rights prompt and its tool.
struct FirewallWording {
  std::string firewall;                 // "Windows Firewall"
  std::string blocked;                  // "Blocked {} relay IP(s) in Windows Firewall."
  std::string removed;                  // "Removed Veltrane server block rules from Windows Firewall."
  std::string approve_block;            // NeedsElevation while blocking
  std::string approve_unblock;          // NeedsElevation while unblocking
  std::string cancelled;                // the declined prompt
  std::string rejected;                 // an add refused for another reason, with no output
  std::string invoke_failed;            // "Failed invoking netsh: {}"
  std::string elevate_failed;           // "Failed launching elevated PowerShell: {}"
  std::string background_hint;          // the settings page's hint about silent updates
  bool operator==(const FirewallWording&) const = default;
};

// The texts of Windows Firewall and its UAC prompt.
FirewallWording windows_firewall_wording();

class FirewallBackend {
 public:
  virtual ~FirewallBackend() = default;
  // The outbound rule's state; a tool that cannot be started counts as no rule.
  virtual FirewallRuleState query() = 0;
  // Deletes one rule; a missing rule is a run with a non-zero exit code, not a failure.
  virtual Result<FirewallRun> delete_rule(FirewallDirection dir) = 0;
  virtual Result<FirewallRun> add_rule(FirewallDirection dir, std::span<const Ipv4Text> ips, uint16_t low,
                                       uint16_t high) = 0;
  // The run failed for lack of rights.
  virtual bool refused_for_rights(const FirewallRun& run) const = 0;
  // The text a failed add is reported with (may be empty).
  virtual std::string failure_output(const FirewallRun& run) const = 0;
  // Deletes both rules and, with addresses, adds both, in one run that asks for rights.
  // Gives the run's exit code (non-zero when the prompt was declined).
  virtual Result<int> elevated_apply(std::span<const Ipv4Text> ips, uint16_t low, uint16_t high) = 0;
  virtual const FirewallWording& wording() const = 0;
};

}  // namespace vv::platform
