/*
 * Drives the job that brings the firewall rules in line with a list of relay addresses, and checks
 * its result together with the order of its operations. A scripted back end with an in-memory rule
 * store covers the decisions; after that, small shell scripts play netsh and powershell so that
 * the netsh back end runs with real processes. A full change goes query, delete out, delete in,
 * add out, add in, query. When the deletes are refused for lack of rights, one elevated step may
 * take the place of the adds.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <set>

#include "src/core/text.h"
#include "src/platform/firewall/netsh_firewall.h"
#include "src/server_blocker/firewall_sync.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

using platform::FirewallDirection;
using platform::FirewallRun;
using platform::Ipv4Text;
using Log = std::vector<std::string>;

// NotStarted means the prompt could not be launched at all. AcceptWithoutEffect reports success
// but changes nothing, so only reading the rules back can reveal it.
enum class Prompt { Accept, Decline, NotStarted, AcceptWithoutEffect };

// A firewall with a rule store, a rights flag and a prompt outcome; logs every operation.
class ScriptedFirewall final : public platform::FirewallBackend {
 public:
  // nullopt means that there is no rule, which is not the same as a rule with an empty address
  // list.
  std::optional<std::vector<std::string>> out_rule, in_rule;
  // When false, deletes and adds report a refusal and leave the store untouched. elevated_apply
  // ignores it, as the prompt outcome decides there.
  bool admin = true;
  Prompt prompt = Prompt::Accept;
  // An empty string is still a rejection, one that gives no reason; the job must then supply its
  // own text.
  std::optional<std::string> add_in_rejects;  // output of a rejected inbound add
  // Models a tool that fails to launch, as opposed to one that runs and returns a non-zero code.
  bool delete_cannot_start = false;
  Log log;

  // Passing through a std::set returns the addresses sorted and unique, as the parsed netsh
  // listing would. Only the outbound rule is looked at, so an inbound rule alone reads as absent.
  platform::FirewallRuleState query() override {
    log.push_back("query");
    if (!out_rule) return {};
    std::set<std::string> set(out_rule->begin(), out_rule->end());
    return {{set.begin(), set.end()}, true};
  }
  Result<FirewallRun> delete_rule(FirewallDirection dir) override {
    log.push_back(dir == FirewallDirection::Out ? "delete out" : "delete in");
    if (delete_cannot_start) return fail("Failed invoking netsh: gone");
    // The stderr text is the mark that refused_for_rights() looks for.
    if (!admin) return FirewallRun{1, "", "refused"};
    (dir == FirewallDirection::Out ? out_rule : in_rule).reset();
    return FirewallRun{0, "", ""};
  }
  Result<FirewallRun> add_rule(FirewallDirection dir, std::span<const Ipv4Text> ips, uint16_t low,
                               uint16_t high) override {
    log.push_back(fmt::format("add {} {} {}-{}", dir == FirewallDirection::Out ? "out" : "in", text(ips), low, high));
    if (!admin) return FirewallRun{1, "", "refused"};
    // Rejects after the outbound add has already succeeded, which shows whether the job checks the
    // second add as well. The text goes to stdout, so it counts as a plain failure and not as
    // missing rights.
    if (dir == FirewallDirection::In && add_in_rejects) return FirewallRun{1, *add_in_rejects, ""};
    (dir == FirewallDirection::Out ? out_rule : in_rule) = list(ips);
    return FirewallRun{0, "", ""};
  }
  bool refused_for_rights(const FirewallRun& run) const override { return run.stderr_text == "refused"; }
  std::string failure_output(const FirewallRun& run) const override { return run.stdout_text; }
  // Gives the exit code of the elevated process: 0 after an accepted prompt, 1 after a declined
  // one. A process that never started is a failed result instead.
  Result<int> elevated_apply(std::span<const Ipv4Text> ips, uint16_t low, uint16_t high) override {
    log.push_back(fmt::format("elevated {} {}-{}", text(ips), low, high));
    switch (prompt) {
      case Prompt::NotStarted:
        return fail("Failed launching elevated PowerShell: not found");
      case Prompt::Decline:
        return 1;
      case Prompt::AcceptWithoutEffect:
        return 0;
      case Prompt::Accept:
        // Follows the elevated script: both rules are dropped first, and they return only if there
        // are addresses to block.
        out_rule = in_rule = std::nullopt;
        if (!ips.empty()) out_rule = in_rule = list(ips);
        return 0;
    }
    return 1;
  }
  const platform::FirewallWording& wording() const override { return wording_; }

 private:
  static std::vector<std::string> list(std::span<const Ipv4Text> ips) {
    std::vector<std::string> out;
    for (const auto& ip : ips) out.push_back(ip.text());
    return out;
  }
  static std::string text(std::span<const Ipv4Text> ips) { return fmt::format("{}", fmt::join(list(ips), ",")); }
  platform::FirewallWording wording_ = platform::windows_firewall_wording();
};

const std::string A = "192.0.2.1", B = "192.0.2.2";

// A matching address set ends the job after the first query; stored {B, A} equals wanted {A, B,
// B}. A bad target also ends it there, before any delete, so invalid input cannot cost an existing
// rule. Otherwise the deletes run first and their result decides what follows: adds, an elevated
// step, NeedsElevation or a failure.
TEST(FirewallSync, Scenarios) {
  using K = FirewallSyncKind;
  using Rule = std::optional<std::vector<std::string>>;
  struct Case {
    const char* name;
    Rule rule;
    std::vector<std::string> targets;
    bool admin = true;
    // Whether the job may raise the prompt. Without it a refusal ends as NeedsElevation, with an
    // empty rule state and a flag that is true for a wanted block and false for a removal.
    bool allow = false;
    Prompt prompt = Prompt::Accept;
    std::optional<std::string> add_in_rejects = std::nullopt;
    bool delete_cannot_start = false;
    // outcome or failure text
    std::optional<FirewallSyncOutcome> outcome;
    // Compared only when the outcome is nullopt.
    std::string failure;
    Log log;
    // Low and high are swapped on purpose, so each range of 27015-27060 in the logs also shows
    // that the job puts the ports in order.
    uint16_t low = 27060, high = 27015;
  } cases[] = {
      {"no rule, no targets", {}, {}, true, false, Prompt::Accept, {}, false,
       FirewallSyncOutcome{K::Unchanged, {}, false}, "", {"query"}},
      {"same addresses in another order and twice", Rule({B, A}), {A, B, B}, true, false, Prompt::Accept, {}, false,
       FirewallSyncOutcome{K::Unchanged, {{A, B}, true}, false}, "", {"query"}},
      {"one address more", Rule({A}), {A, B}, true, false, Prompt::Accept, {}, false,
       FirewallSyncOutcome{K::Applied, {{A, B}, true}, false}, "",
       {"query", "delete out", "delete in", "add out 192.0.2.1,192.0.2.2 27015-27060",
        "add in 192.0.2.1,192.0.2.2 27015-27060", "query"}},
      {"removal", Rule({A}), {}, true, false, Prompt::Accept, {}, false, FirewallSyncOutcome{K::Removed, {}, false},
       "", {"query", "delete out", "delete in", "query"}},
      {"a bad target touches no rule", Rule({A}), {A, "1.2.3.4\" & calc & \""}, true, false, Prompt::Accept, {},
       false, std::nullopt, "Invalid IPv4 address: 1.2.3.4\" & calc & \"", {"query"}},
      {"refused removal without elevation", Rule({A}), {}, false, false, Prompt::Accept, {}, false,
       FirewallSyncOutcome{K::NeedsElevation, {}, false}, "", {"query", "delete out", "delete in"}},
      {"refused block without elevation", {}, {A}, false, false, Prompt::Accept, {}, false,
       FirewallSyncOutcome{K::NeedsElevation, {}, true}, "", {"query", "delete out", "delete in"}},
      {"prompt accepted", Rule({B}), {A}, false, true, Prompt::Accept, {}, false,
       FirewallSyncOutcome{K::Applied, {{A}, true}, false}, "",
       {"query", "delete out", "delete in", "elevated 192.0.2.1 27015-27060", "query"}},
      {"prompt accepted for removal", Rule({B}), {}, false, true, Prompt::Accept, {}, false,
       FirewallSyncOutcome{K::Removed, {}, false}, "", {"query", "delete out", "delete in", "elevated  27015-27060", "query"}},
      {"prompt declined", Rule({B}), {}, false, true, Prompt::Decline, {}, false,
       FirewallSyncOutcome{K::Cancelled, {{B}, true}, false}, "",
       {"query", "delete out", "delete in", "elevated  27015-27060", "query"}},
      {"prompt accepted, rules unchanged", Rule({B}), {A}, false, true, Prompt::AcceptWithoutEffect, {}, false,
       FirewallSyncOutcome{K::Cancelled, {{B}, true}, false}, "",
       {"query", "delete out", "delete in", "elevated 192.0.2.1 27015-27060", "query"}},
      {"prompt not started", Rule({B}), {A}, false, true, Prompt::NotStarted, {}, false, std::nullopt,
       "Failed launching elevated PowerShell: not found",
       {"query", "delete out", "delete in", "elevated 192.0.2.1 27015-27060"}},
      {"inbound add rejected", {}, {A}, true, false, Prompt::Accept, std::string("Bad rule."), false, std::nullopt,
       "Bad rule.",
       {"query", "delete out", "delete in", "add out 192.0.2.1 27015-27060", "add in 192.0.2.1 27015-27060"}},
      {"inbound add rejected silently", {}, {A}, true, false, Prompt::Accept, std::string(), false, std::nullopt,
       "Windows Firewall rejected netsh rule update.",
       {"query", "delete out", "delete in", "add out 192.0.2.1 27015-27060", "add in 192.0.2.1 27015-27060"}},
      {"delete cannot start", Rule({A}), {}, true, false, Prompt::Accept, {}, true, std::nullopt,
       "Failed invoking netsh: gone", {"query", "delete out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFirewall fw;
    // Both directions start out alike, although query() reports only the outbound one.
    fw.out_rule = fw.in_rule = c.rule;
    fw.admin = c.admin;
    fw.prompt = c.prompt;
    fw.add_in_rejects = c.add_in_rejects;
    fw.delete_cannot_start = c.delete_cannot_start;
    // After an elevated step the final query decides, not the exit code alone. With B stored and A
    // wanted, an accepted prompt that leaves B in place counts as Cancelled, with B as the
    // reported state.
    auto got = firewall_sync_job(fw, c.targets, c.low, c.high, c.allow);
    if (c.outcome) {
      EXPECT_EQ(got, *c.outcome);
    } else {
      EXPECT_EQ(got, fail(c.failure));
    }
    // Compares the full sequence, so a delete issued too early or a missing final query fails the
    // row even if the outcome is right.
    EXPECT_EQ(fw.log, c.log);
  }
}

TEST(FirewallSync, PortChangeAloneIsUnchanged) {
  ScriptedFirewall fw;
  fw.out_rule = std::vector<std::string>{A};
  // The queried state holds addresses but no ports, so the range 1-2 makes no difference here and
  // nothing is rewritten.
  EXPECT_EQ(firewall_sync_job(fw, {A}, 1, 2, false)->kind, FirewallSyncKind::Unchanged);
}

// The shebang line and the execute bit let the back end start the file like any program.
void write_script(const std::filesystem::path& p, const std::string& body) {
  testkit::write_file(p, "#!/bin/sh\n" + body);
  ::chmod(p.c_str(), 0755);
}

TEST(NetshProcess, ArgumentsReachNetshAsSeparateWords) {
  testkit::TempDir dir;
  const auto d = dir.path();
  // Logs each argument with a '|' after it, so a split or joined word would show. The third
  // argument selects the action, and the outbound rule is kept in a file that "show" prints in the
  // format of netsh. Doubled braces are fmt escapes for single ones. The closing exit 0 covers the
  // inbound calls, whose failed test would otherwise become the exit status.
  write_script(d / "netsh", fmt::format(R"(printf '%s|' "$@" >>'{0}/netsh.log'; echo >>'{0}/netsh.log'
case "$3" in
show) cat '{0}/rule' 2>/dev/null || echo 'No rules match the specified criteria.';;
delete) [ "$5" = name=Veltrane_Deadlock_ServerBlock_Out ] && rm -f '{0}/rule';;
add) [ "$6" = dir=out ] && printf 'Rule Name: x\r\nRemoteIP: %s\r\n' "${{9#remoteip=}}" >'{0}/rule';;
esac; exit 0
)",
                                        d.string()));
  // Has no PowerShell path, as this script never refuses and no elevation is needed.
  platform::NetshFirewall fw(d / "netsh", std::nullopt);
  auto got = firewall_sync_job(fw, {"192.0.2.9", " 192.0.2.10"}, 27060, 27015, false);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (FirewallSyncOutcome{FirewallSyncKind::Applied, {{"192.0.2.10", "192.0.2.9"}, true}, false}));
  EXPECT_EQ(testkit::read_file(d / "netsh.log"),
            "advfirewall|firewall|show|rule|name=Veltrane_Deadlock_ServerBlock_Out|\n"
            "advfirewall|firewall|delete|rule|name=Veltrane_Deadlock_ServerBlock_Out|\n"
            "advfirewall|firewall|delete|rule|name=Veltrane_Deadlock_ServerBlock_In|\n"
            "advfirewall|firewall|add|rule|name=Veltrane_Deadlock_ServerBlock_Out|dir=out|action=block|protocol=UDP|"
            "remoteip=192.0.2.9,192.0.2.10|remoteport=27015-27060|enable=yes|profile=any|\n"
            "advfirewall|firewall|add|rule|name=Veltrane_Deadlock_ServerBlock_In|dir=in|action=block|protocol=UDP|"
            "remoteip=192.0.2.9,192.0.2.10|remoteport=27015-27060|enable=yes|profile=any|\n"
            "advfirewall|firewall|show|rule|name=Veltrane_Deadlock_ServerBlock_Out|\n");
}

TEST(NetshProcess, DeclinedPromptIsCancelled) {
  testkit::TempDir dir;
  const auto d = dir.path();
  // "show" reports the rule on each call, and any other action is refused on stdout with exit code
  // 1, which sends the job to the elevated step.
  write_script(d / "netsh", R"(case "$3" in
show) printf 'Rule Name: x\r\nRemoteIP: 192.0.2.1/32\r\n'; exit 0;;
*) echo 'The requested operation requires elevation (Run as administrator).'; exit 1;;
esac
)");
  // Writes one argument per line and exits with 1, as after a declined prompt.
  write_script(d / "powershell",
               fmt::format("for a in \"$@\"; do printf '%s\\n' \"$a\" >>'{}/ps.log'; done; exit 1\n", d.string()));
  platform::NetshFirewall fw(d / "netsh", d / "powershell");
  auto got = firewall_sync_job(fw, {}, 27015, 27060, true);
  ASSERT_TRUE(got) << got.error();
  // The address comes from the query after the prompt, with its /32 removed.
  EXPECT_EQ(*got, (FirewallSyncOutcome{FirewallSyncKind::Cancelled, {{"192.0.2.1"}, true}, false}));
  const std::string ps = testkit::read_file(d / "ps.log");
  EXPECT_TRUE(ps.starts_with("-NoProfile\n-WindowStyle\nHidden\n-Command\nStart-Process -FilePath 'powershell.exe'"))
      << ps;
  // The script travels encoded on the command line, so neither a script file nor an execution
  // policy override may appear among the arguments.
  EXPECT_NE(ps.find("'-EncodedCommand','"), std::string::npos);
  EXPECT_EQ(ps.find("'-File'"), std::string::npos);
  EXPECT_EQ(ps.find("Bypass"), std::string::npos);

  platform::NetshFirewall without(d / "netsh", d / "missing-powershell");
  // rfind at position 0 tests for a prefix only, leaving the system's own error text after it
  // open.
  EXPECT_EQ(firewall_sync_job(without, {}, 27015, 27060, true).error().rfind("Failed launching elevated PowerShell: ", 0),
            0u);
  // With elevation not allowed the missing PowerShell is not even tried, so the same back end
  // gives NeedsElevation instead of a failure.
  EXPECT_EQ(firewall_sync_job(without, {}, 27015, 27060, false),
            (FirewallSyncOutcome{FirewallSyncKind::NeedsElevation, {}, false}));
}

}  // namespace
}  // namespace vv
