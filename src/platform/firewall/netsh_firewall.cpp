/*
 * Builds netsh argument vectors and reads netsh's output for the backend class at the end. Plain
 * queries, deletes and adds run netsh directly. An elevated run takes another path: the same
 * deletes and adds become a script, the script becomes base64, and that text is placed in the
 * command of an outer PowerShell which starts the elevated one. The class keeps no rule state of
 * its own, so each query asks netsh again.
 */
#include "src/platform/firewall/netsh_firewall.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <set>

#include "src/core/text.h"
#include "src/platform/firewall/firewall_tool.h"

namespace vv::platform {

std::vector<std::string> netsh_show_args() {
  return {"advfirewall", "firewall", "show", "rule", fmt::format("name={}", kBlockRuleOut)};
}

std::vector<std::string> netsh_delete_args(FirewallDirection dir) {
  return {"advfirewall", "firewall", "delete", "rule", fmt::format("name={}", block_rule_name(dir))};
}

// The ends may come in either order: 27060 and 27015 give "27015-27060".
std::string port_range_text(uint16_t a, uint16_t b) { return fmt::format("{}-{}", std::min(a, b), std::max(a, b)); }

std::vector<std::string> netsh_add_args(FirewallDirection dir, std::string_view remoteip_list, uint16_t low,
                                        uint16_t high) {
  return {"advfirewall",
          "firewall",
          "add",
          "rule",
          fmt::format("name={}", block_rule_name(dir)),
          dir == FirewallDirection::Out ? "dir=out" : "dir=in",
          "action=block",
          "protocol=UDP",
          fmt::format("remoteip={}", remoteip_list),
          fmt::format("remoteport={}", port_range_text(low, high)),
          "enable=yes",
          "profile=any"};
}

FirewallRuleState parse_netsh_rule_state(std::string_view stdout_bytes) {
  const std::string text = utf8_lossy(stdout_bytes);
  if (ascii_lower(text).find("no rules match") != std::string::npos) return {};
  if (is_blank(text)) return {};
  FirewallRuleState state;
  // Addresses from all RemoteIP lines gather in one set, so several rules under the same name give
  // one sorted list without repeats.
  std::set<std::string> ips;
  size_t pos = 0;
  // With pos equal to the size, the loop sees one last empty line, which matches nothing. After a
  // last line without a newline, pos becomes size + 1 and the loop ends.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = trim_white_space(line);
    const std::string lower = ascii_lower(trimmed);
    if (lower.size() >= 10 && lower.starts_with("rule name:")) {
      state.rules_present = true;
    } else if (lower.size() >= 9 && lower.starts_with("remoteip:")) {
      // Cuts after the first colon, which is the label's own because the prefix was just matched.
      std::string_view rest = trimmed.substr(trimmed.find(':') + 1);
      while (true) {
        const size_t comma = rest.find(',');
        std::string_view piece = trim_white_space(rest.substr(0, comma));
        if (piece.ends_with("/32")) piece.remove_suffix(3);
        if (auto ip = parse_strict_ipv4(piece)) ips.insert(ip->text());
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
    pos = end + 1;
  }
  state.remote_ips.assign(ips.begin(), ips.end());
  return state;
}

bool netsh_needs_elevation(const FirewallRun& run) {
  // Both streams are searched, since the message may be on either. The newline between them keeps
  // a phrase from forming across the join.
  const std::string text = ascii_lower(utf8_lossy(run.stdout_text) + "\n" + utf8_lossy(run.stderr_text));
  return text.find("requires elevation") != std::string::npos || text.find("access is denied") != std::string::npos;
}

std::string join_remoteip_list(std::span<const Ipv4Text> ips) {
  std::string out;
  for (const auto& ip : ips) {
    if (!out.empty()) out += ',';
    out += ip.text();
  }
  return out;
}

Result<std::string> build_remoteip_list(const std::vector<std::string>& targets) {
  auto ips = validate_relay_targets(targets);
  if (!ips) return fail(ips.error());
  return join_remoteip_list(*ips);
}

std::string firewall_script_text(std::span<const Ipv4Text> ips, uint16_t low, uint16_t high) {
  std::vector<std::string> lines;
  // The deletes come first because netsh accepts several rules with one name: an add alone would
  // leave the old addresses blocked beside the new ones. With no addresses the script stops after
  // the deletes, which is how unblocking is done.
  for (auto dir : {FirewallDirection::Out, FirewallDirection::In})
    lines.push_back(fmt::format("netsh advfirewall firewall delete rule name=\"{}\" | Out-Null", block_rule_name(dir)));
  if (!ips.empty()) {
    const std::string list = join_remoteip_list(ips);
    const std::string ports = port_range_text(low, high);
    for (auto dir : {FirewallDirection::Out, FirewallDirection::In})
      lines.push_back(fmt::format(
          "netsh advfirewall firewall add rule name=\"{}\" dir={} action=block protocol=UDP remoteip=\"{}\" "
          "remoteport=\"{}\" enable=yes profile=any | Out-Null",
          block_rule_name(dir), dir == FirewallDirection::Out ? "out" : "in", list, ports));
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

std::string encode_powershell_command(std::string_view script) {
  std::string utf16;
  // Appends one UTF-16 unit, low byte first: 'n' (0x6E) becomes the bytes 6E 00.
  auto unit = [&](uint32_t u) {
    utf16 += static_cast<char>(u & 0xFF);
    utf16 += static_cast<char>((u >> 8) & 0xFF);
  };
  for (size_t pos = 0; pos < script.size();) {
    const char32_t c = next_code_point(script, pos);
    if (c >= 0x10000) {
      // Code points above 0xFFFF need a surrogate pair. U+1F600 leaves v = 0xF600, whose upper
      // bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
      const uint32_t v = static_cast<uint32_t>(c) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<uint32_t>(c));
    }
  }
  // Four characters for each started group of three bytes, plus the terminating NUL that
  // EVP_EncodeBlock writes. Four input bytes need 4 * 2 + 1 = 9; the call returns 8, and the
  // resize below drops the NUL.
  std::string out(4 * ((utf16.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(utf16.data()), static_cast<int>(utf16.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Base64 has no quotes or spaces, so the encoded script cannot end the single-quoted argument it
// sits in, whatever quotes the script itself holds. -Wait keeps the outer PowerShell running until
// the elevated one ends.
std::vector<std::string> elevated_powershell_args(std::string_view script) {
  return {"-NoProfile", "-WindowStyle", "Hidden", "-Command",
          fmt::format("Start-Process -FilePath 'powershell.exe' -Verb RunAs -WindowStyle Hidden -Wait -ArgumentList "
                      "@('-NoProfile','-EncodedCommand','{}')",
                      encode_powershell_command(script))};
}

NetshFirewall::NetshFirewall(std::filesystem::path netsh, std::optional<std::filesystem::path> powershell)
    : netsh_(std::move(netsh)), powershell_(std::move(powershell)), wording_(windows_firewall_wording()) {}

Result<FirewallRun> NetshFirewall::run_netsh(const std::vector<std::string>& args) {
  auto run = run_firewall_tool(netsh_, args);
  // fmt::runtime is needed because the format text is a field, not a constant that fmt can check
  // at compile time. Only a failed start or a time-out ends here; a non-zero exit code is passed
  // on as a run.
  if (!run) return fail(fmt::format(fmt::runtime(wording_.invoke_failed), run.error()));
  return run;
}

FirewallRuleState NetshFirewall::query() {
  // Calls the tool directly instead of through run_netsh, as the error text would be thrown away:
  // a failed start reads as no rule.
  auto run = run_firewall_tool(netsh_, netsh_show_args());
  if (!run) return {};
  return parse_netsh_rule_state(run->stdout_text);
}

Result<FirewallRun> NetshFirewall::delete_rule(FirewallDirection dir) { return run_netsh(netsh_delete_args(dir)); }

Result<FirewallRun> NetshFirewall::add_rule(FirewallDirection dir, std::span<const Ipv4Text> ips, uint16_t low,
                                            uint16_t high) {
  return run_netsh(netsh_add_args(dir, join_remoteip_list(ips), low, high));
}

bool NetshFirewall::refused_for_rights(const FirewallRun& run) const {
  // The text alone is not enough: a run that exited with 0 is not a refusal, whatever it printed.
  return run.exit_code != 0 && netsh_needs_elevation(run);
}

std::string NetshFirewall::failure_output(const FirewallRun& run) const {
  return std::string(trim_white_space(utf8_lossy(run.stdout_text)));
}

Result<int> NetshFirewall::elevated_apply(std::span<const Ipv4Text> ips, uint16_t low, uint16_t high) {
  if (!powershell_) return fail(fmt::format(fmt::runtime(wording_.elevate_failed), "not found"));
  // The longer limit leaves time to answer the prompt, because this call blocks until the outer
  // PowerShell returns.
  auto run = run_firewall_tool(*powershell_, elevated_powershell_args(firewall_script_text(ips, low, high)),
                               std::nullopt, std::chrono::duration_cast<std::chrono::seconds>(kElevatedToolLimit));
  if (!run) return fail(fmt::format(fmt::runtime(wording_.elevate_failed), run.error()));
  return run->exit_code;
}

}  // namespace vv::platform
