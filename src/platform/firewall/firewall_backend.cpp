/*
 * Maps a direction to the name its block rule is stored under, and fills in the message texts that
 * both the netsh backend and the in-memory one hand out.
 */
#include "src/platform/firewall/firewall_backend.h"

namespace vv::platform {

const char* block_rule_name(FirewallDirection dir) { return dir == FirewallDirection::Out ? kBlockRuleOut : kBlockRuleIn; }

FirewallWording windows_firewall_wording() {
  // The texts are matched to the fields of FirewallWording by position, so a new field or a swap
  // must be made in both places. The {} marks are filled in later by fmt.
  return FirewallWording{
      "Windows Firewall",
      "Blocked {} relay IP(s) in Windows Firewall.",
      "Removed Veltrane server block rules from Windows Firewall.",
      "Click Block Selected Now / Sync Firewall Now to approve Windows UAC.",
      "Click Unblock Now to remove the firewall block (requires UAC).",
      "UAC prompt was cancelled \u2014 firewall rules unchanged.",
      "Windows Firewall rejected netsh rule update.",
      "Failed invoking netsh: {}",
      "Failed launching elevated PowerShell: {}",
      "Silent background schedule updates need Administrator privileges. Click Sync Firewall Now for a one-step UAC "
      "prompt.",
  };
}

}  // namespace vv::platform
