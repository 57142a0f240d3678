#include "src/platform/firewall/firewall_backend.h"

#include <fmt/format.h>
#include <unistd.h>

#include "src/platform/firewall/fake_firewall.h"
#include "src/platform/firewall/firewall_tool.h"
#include "src/platform/firewall/netsh_firewall.h"
#include "src/platform/firewall/nft_firewall.h"
#include "src/platform/spawn.h"

namespace vv::platform {

const char* block_rule_name(FirewallDirection dir) { return dir == FirewallDirection::Out ? kBlockRuleOut : kBlockRuleIn; }

FirewallWording windows_firewall_wording() {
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

Result<FirewallRun> run_firewall_tool(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      std::optional<std::string> stdin_data, std::chrono::seconds limit) {
  SpawnOptions options;
  options.env_overrides = {"LC_ALL=C"};
  options.stdin_data = std::move(stdin_data);
  options.time_limit = limit;
  options.max_output_bytes = 1u << 20;
  auto run = run_process(program, args, options);
  if (!run) return fail(run.error());
  if (run->timed_out) return fail(fmt::format("timed out after {} s", limit.count()));
  FirewallRun out;
  out.exit_code = run->exit_code ? *run->exit_code : 128 + run->signal;
  out.stdout_text = std::move(run->stdout_text);
  out.stderr_text = std::move(run->stderr_text);
  return out;
}

std::optional<std::filesystem::path> locate_tool(const std::optional<std::string>& configured,
                                                 std::initializer_list<const char*> candidates, const char* name) {
  if (configured) return std::filesystem::path(*configured);
  for (const char* c : candidates)
    if (::access(c, X_OK) == 0) return std::filesystem::path(c);
  return find_program(name);
}

std::shared_ptr<FirewallBackend> select_firewall_backend(const Environment& env) {
  if (env.get("VELTRANE_QA_FIREWALL") == std::optional<std::string>("fake")) return std::make_shared<FakeFirewall>();
  auto netsh = env.get("VELTRANE_QA_NETSH");
  if (netsh && std::filesystem::path(*netsh).is_absolute())
    return std::make_shared<NetshFirewall>(std::filesystem::path(*netsh),
                                           locate_tool(env.get("VELTRANE_QA_POWERSHELL"), {}, "powershell"));
  return std::make_shared<NftFirewall>(locate_tool(std::nullopt, {"/usr/sbin/nft", "/sbin/nft"}, "nft"),
                                       locate_tool(std::nullopt, {"/usr/bin/pkexec"}, "pkexec"));
}

}  // namespace vv::platform
