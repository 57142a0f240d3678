/*
 * Picks one backend by testing the environment in a fixed order, the in-memory one first, and
 * hands it over as a shared pointer to the common interface.
 */
#include "src/platform/firewall/firewall_selection.h"

#include "src/platform/firewall/fake_firewall.h"
#include "src/platform/firewall/firewall_tool.h"
#include "src/platform/firewall/netsh_firewall.h"
#include "src/platform/firewall/nft_firewall.h"

namespace vv::platform {

std::shared_ptr<FirewallBackend> select_firewall_backend(const Environment& env) {
  if (env.get("VELTRANE_QA_FIREWALL") == std::optional<std::string>("fake")) return std::make_shared<FakeFirewall>();
  auto netsh = env.get("VELTRANE_QA_NETSH");
  // A relative path is ignored and falls through to nft. A PowerShell that is not found does not
  // stop the choice: NetshFirewall reports it when an elevated run is asked for.
  if (netsh && std::filesystem::path(*netsh).is_absolute())
    return std::make_shared<NetshFirewall>(std::filesystem::path(*netsh),
                                           locate_tool(env.get("VELTRANE_QA_POWERSHELL"), {}, "powershell"));
  return std::make_shared<NftFirewall>(locate_tool(std::nullopt, {"/usr/sbin/nft", "/sbin/nft"}, "nft"),
                                       locate_tool(std::nullopt, {"/usr/bin/pkexec"}, "pkexec"));
}

}  // namespace vv::platform
