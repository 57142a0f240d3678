/*
 * Turns relay addresses and a UDP port range into nft rulesets, runs them through nft or pkexec,
 * and reads the outbound rule back from nft's JSON listing. Each direction has a table of its own,
 * so lifting a block means deleting that table, and rules in other tables stay as they are. Direct
 * calls go through run_nft, while elevated_apply sends both directions in one pkexec run. After a
 * successful elevated run the new state is kept in last_elevated_ under mutex_, and query falls
 * back to it when nft refuses to list the table for lack of rights.
 */
#include "src/platform/firewall/nft_firewall.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "src/core/text.h"
#include "src/platform/firewall/firewall_tool.h"

namespace vv::platform {
namespace {

// Searched for in nft's error output, because the exit code alone does not tell missing rights
// from other failures such as an absent table.
constexpr std::string_view kNotPermitted = "Operation not permitted";

// The bounds may come in either order: 27200 and 27015 give "27015-27200", while two equal ports
// give the single number.
std::string port_text(uint16_t a, uint16_t b) {
  const uint16_t lo = std::min(a, b), hi = std::max(a, b);
  return lo == hi ? fmt::format("{}", lo) : fmt::format("{}-{}", lo, hi);
}

// The right side of a match is a bare string for one address and an object with a "set" array for
// several. Elements that are not strict IPv4 strings, such as prefix or range objects, are
// skipped.
void collect_addresses(const nlohmann::json& right, std::set<std::string>& out) {
  auto take = [&](const nlohmann::json& v) {
    if (!v.is_string()) return;
    if (auto ip = parse_strict_ipv4(v.get_ref<const std::string&>())) out.insert(ip->text());
  };
  if (right.is_object() && right.contains("set") && right["set"].is_array()) {
    for (const auto& e : right["set"]) take(e);
  } else {
    take(right);
  }
}

}  // namespace

const char* nft_table_name(FirewallDirection dir) {
  return dir == FirewallDirection::Out ? "veltrane_serverblock_out" : "veltrane_serverblock_in";
}

std::string nft_add_ruleset(FirewallDirection dir, std::span<const Ipv4Text> ips, uint16_t low, uint16_t high) {
  const bool out = dir == FirewallDirection::Out;
  std::string list;
  for (const auto& ip : ips) {
    if (!list.empty()) list += ", ";
    list += ip.text();
  }
  // Doubled braces are fmt's escape for literal ones. Outbound packets are matched by destination
  // address and port, inbound ones by source, so both rules name the relay's end of the traffic.
  return fmt::format(
      "table inet {} {{\n"
      "\tchain {} {{\n"
      "\t\ttype filter hook {} priority 0; policy accept;\n"
      "\t\tip {} {{ {} }} udp {} {} drop comment \"{}\"\n"
      "\t}}\n"
      "}}\n",
      nft_table_name(dir), out ? "output" : "input", out ? "output" : "input", out ? "daddr" : "saddr", list,
      out ? "dport" : "sport", port_text(low, high), block_rule_name(dir));
}

std::string nft_elevated_transaction(std::span<const Ipv4Text> ips, uint16_t low, uint16_t high) {
  std::string text;
  // Declaring a table that exists changes nothing, and one that is missing gets created, so the
  // delete after it finds a table either way. Without the declaration, a first run would fail on
  // the delete.
  for (auto dir : {FirewallDirection::Out, FirewallDirection::In})
    text += fmt::format("table inet {0}\ndelete table inet {0}\n", nft_table_name(dir));
  // With no addresses the text ends after the deletes, which makes an empty list the way to
  // unblock.
  if (!ips.empty())
    for (auto dir : {FirewallDirection::Out, FirewallDirection::In}) text += nft_add_ruleset(dir, ips, low, high);
  return text;
}

FirewallRuleState parse_nft_rule_state(std::string_view json_text) {
  // With exceptions turned off, malformed JSON gives a discarded value, which fails the object
  // test below and yields the empty state.
  auto doc = nlohmann::json::parse(json_text, nullptr, false);
  FirewallRuleState state;
  if (!doc.is_object() || !doc.contains("nftables") || !doc["nftables"].is_array()) return state;
  std::set<std::string> ips;
  for (const auto& item : doc["nftables"]) {
    if (!item.is_object() || !item.contains("rule")) continue;
    const auto& rule = item["rule"];
    if (!rule.is_object() || rule.value("comment", std::string()) != kBlockRuleOut) continue;
    // Set before the expressions are read, so a rule whose addresses cannot be parsed still counts
    // as present.
    state.rules_present = true;
    if (!rule.contains("expr") || !rule["expr"].is_array()) continue;
    for (const auto& e : rule["expr"]) {
      if (!e.is_object() || !e.contains("match")) continue;
      const auto& m = e["match"];
      if (!m.is_object() || !m.contains("left") || !m.contains("right")) continue;
      const auto& left = m["left"];
      if (left.is_object() && left.contains("payload") && left["payload"].is_object() &&
          left["payload"].value("field", std::string()) == "daddr")
        collect_addresses(m["right"], ips);
    }
  }
  state.remote_ips.assign(ips.begin(), ips.end());
  return state;
}

FirewallWording nft_firewall_wording() {
  return FirewallWording{
      "the system firewall",
      "Blocked {} relay IP(s) in the system firewall.",
      "Removed Veltrane server block rules from the system firewall.",
      "Click Block Selected Now / Sync Firewall Now to approve the administrator prompt.",
      "Click Unblock Now to remove the firewall block (requires administrator approval).",
      "The administrator prompt was cancelled \u2014 firewall rules unchanged.",
      "nft rejected the rule update.",
      "Failed invoking nft: {}",
      "Failed launching pkexec: {}",
      "Silent background schedule updates need administrator rights. Click Sync Firewall Now for a one-step "
      "administrator prompt.",
  };
}

NftFirewall::NftFirewall(std::optional<std::filesystem::path> nft, std::optional<std::filesystem::path> pkexec)
    : nft_(std::move(nft)), pkexec_(std::move(pkexec)), wording_(nft_firewall_wording()) {}

// An error result means nft is absent or could not be run; a run that ended with a nonzero exit
// code is returned as a success for the caller to judge.
Result<FirewallRun> NftFirewall::run_nft(const std::vector<std::string>& args, std::optional<std::string> input) {
  if (!nft_) return fail(fmt::format(fmt::runtime(wording_.invoke_failed), "not found"));
  auto run = run_firewall_tool(*nft_, args, std::move(input));
  if (!run) return fail(fmt::format(fmt::runtime(wording_.invoke_failed), run.error()));
  return run;
}

FirewallRuleState NftFirewall::query() {
  auto run = run_nft({"-j", "list", "table", "inet", nft_table_name(FirewallDirection::Out)});
  if (!run) return {};
  if (run->exit_code != 0) {
    // Other failures, a missing table among them, read as no rule present.
    if (run->stderr_text.find(kNotPermitted) == std::string::npos) return {};
    std::lock_guard lock(mutex_);
    return last_elevated_.value_or(FirewallRuleState{});
  }
  return parse_nft_rule_state(run->stdout_text);
}

Result<FirewallRun> NftFirewall::delete_rule(FirewallDirection dir) {
  return run_nft({"delete", "table", "inet", nft_table_name(dir)});
}

Result<FirewallRun> NftFirewall::add_rule(FirewallDirection dir, std::span<const Ipv4Text> ips, uint16_t low,
                                          uint16_t high) {
  return run_nft({"-f", "-"}, nft_add_ruleset(dir, ips, low, high));
}

bool NftFirewall::refused_for_rights(const FirewallRun& run) const {
  return run.exit_code != 0 && run.stderr_text.find(kNotPermitted) != std::string::npos;
}

std::string NftFirewall::failure_output(const FirewallRun& run) const {
  return std::string(trim_white_space(utf8_lossy(run.stderr_text)));
}

Result<int> NftFirewall::elevated_apply(std::span<const Ipv4Text> ips, uint16_t low, uint16_t high) {
  if (!pkexec_) return fail(fmt::format(fmt::runtime(wording_.elevate_failed), "not found"));
  if (!nft_) return fail(fmt::format(fmt::runtime(wording_.invoke_failed), "not found"));
  // nft reads the whole text from standard input as one transaction: if any part is rejected,
  // nothing changes and the old rules stay.
  auto run = run_firewall_tool(*pkexec_, {nft_->string(), "-f", "-"}, nft_elevated_transaction(ips, low, high),
                               std::chrono::duration_cast<std::chrono::seconds>(kElevatedToolLimit));
  if (!run) return fail(fmt::format(fmt::runtime(wording_.elevate_failed), run.error()));
  // A nonzero exit leaves the remembered state alone, and the code goes back to the caller.
  if (run->exit_code == 0) {
    // Sorted and without repetitions, as parse_nft_rule_state gives them, so both sources of
    // query's answer list addresses alike.
    std::set<std::string> set;
    for (const auto& ip : ips) set.insert(ip.text());
    std::lock_guard lock(mutex_);
    last_elevated_ = FirewallRuleState{{set.begin(), set.end()}, !ips.empty()};
  }
  return run->exit_code;
}

}  // namespace vv::platform
