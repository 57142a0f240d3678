/*
 * Checks how chosen relay codes turn into addresses and a port range, and how the result of a
 * firewall job turns into the status shown to the user. The two larger tests are tables whose rows
 * name the rule they pin, run through one loop. The status function gets a query callback besides
 * the job result, and the callback returns an address that no job result carries, so a row shows
 * which source was used.
 */
#include <gtest/gtest.h>

#include "src/platform/firewall/nft_firewall.h"
#include "src/server_blocker/sdr_pops.h"
#include "src/server_blocker/server_block_apply.h"

namespace vv {
namespace {

using Range = std::optional<std::array<uint16_t, 2>>;
using V = std::vector<std::string>;

// Without a range the entry brings no ports of its own; when no matched entry has one, the
// resolver falls back to 27015-27060.
SdrPopInfo pop(std::string code, V ips, Range range = std::nullopt) { return {std::move(code), "", std::move(ips), range}; }

TEST(BlockApply, TargetResolution) {
  // Relies on the third built-in entry being hkg; a reordered built-in list breaks the mixed case
  // below and not the resolver.
  const V builtin_hkg = builtin_sdr_pops()[2].ips;
  struct Case {
    const char* name;
    V codes;
    std::vector<SdrPopInfo> pops;
    // Filled in after the table for the one row that depends on the built-in list.
    RelayTargets want;
  } cases[] = {
      {"codes trimmed, lower-cased, blanks dropped", {" SGP ", "sgp", ""}, {pop("sgp", {"1.1.1.1"})},
       {{"1.1.1.1"}, 27015, 27060}},
      {"missing code from the built-in list", {"hkg", "sgp"}, {pop("sgp", {"1.1.1.1"}, Range({1000, 2000}))}, {}},
      {"empty list: built-in", {"gum"}, {}, {{"198.51.100.1", "198.51.100.2"}, 27015, 27060}},
      {"ranges joined, high first", {"a", "b"},
       {pop("a", {"1.1.1.1"}, Range({27030, 27015})), pop("b", {"1.1.1.2"}, Range({27020, 27060}))},
       {{"1.1.1.1", "1.1.1.2"}, 27015, 27060}},
      {"no range at all", {"a"}, {pop("a", {"1.1.1.1"})}, {{"1.1.1.1"}, 27015, 27060}},
      {"stored upper-case code never matches", {"xyz"}, {pop("XYZ", {"1.1.1.1"})}, {{}, 27015, 27060}},
      {"first POP per code; only strict addresses, trimmed, in byte order", {"a"},
       {pop("a", {" 10.0.0.9 ", "10.0.0.10", "1.2.3.4\" & calc & \"", "01.2.3.4"}, Range({5, 6})),
        pop("a", {"9.9.9.9"}, Range({1, 2}))},
       {{"10.0.0.10", "10.0.0.9"}, 5, 6}},
      {"no codes", {}, {pop("a", {"1.1.1.1"})}, {{}, 27015, 27060}},
  };
  // hkg from the built-in list, sgp from the given one.
  V mixed = builtin_hkg;
  mixed.push_back("1.1.1.1");
  std::sort(mixed.begin(), mixed.end());
  // The joined range runs from the lowest low to the highest high. 1000 comes from the given sgp
  // entry, and 27060 must come from the hkg side, since sgp alone ends at 2000.
  cases[1].want = RelayTargets{mixed, 1000, 27060};
  for (const auto& c : cases) EXPECT_EQ(resolve_blocked_relay_targets(c.codes, c.pops), c.want) << c.name;
}

TEST(BlockApply, StatusTable) {
  using K = FirewallSyncKind;
  // Three addresses and one address, to reach both the plural and the singular of the "block
  // active" message.
  const FirewallRuleState three{{"1.1.1.1", "1.1.1.2", "1.1.1.3"}, true};
  const FirewallRuleState one{{"1.1.1.1"}, true};
  // Appears in a status only if the callback supplied it, for instance after NeedsElevation, whose
  // outcome holds no rule state.
  const FirewallRuleState queried{{"9.9.9.9"}, true};
  // The job result has two layers: the outer one says whether the task ran, the inner one whether
  // the sync succeeded. A failure in the inner layer is shown as it is ("Bad rule."), while one in
  // the outer layer becomes "Firewall task failed: boom" and leaves the queried state unused.
  auto outcome = [](K k, FirewallRuleState s, bool blocking = false) -> FirewallJobResult {
    return Result<FirewallSyncOutcome>(FirewallSyncOutcome{k, std::move(s), blocking});
  };
  struct Case {
    const char* name;
    FirewallJobResult job;
    bool interactive, silent;
    // False makes the callback return nullopt, and the status then lists no addresses and no
    // active rule.
    bool query_works;
    // The last number is 1 for applied, removed and interactively confirmed results, 2 for a
    // start-up check without change and for needed elevation, and 0 for cancelled or failed ones.
    // nullopt means that no status is reported at all.
    std::optional<ServerBlockStatus> want;  // label "L", block_due true
  } cases[] = {
      {"silent unchanged", outcome(K::Unchanged, three), false, true, true, std::nullopt},
      {"interactive unchanged, present", outcome(K::Unchanged, three), true, false, true,
       ServerBlockStatus{three.remote_ips, "L", "Firewall block active (3 relay IPs).", true, true, false, 1}},
      {"interactive unchanged, one", outcome(K::Unchanged, one), true, false, true,
       ServerBlockStatus{one.remote_ips, "L", "Firewall block active (1 relay IP).", true, true, false, 1}},
      {"interactive unchanged, absent", outcome(K::Unchanged, {}), true, false, true,
       ServerBlockStatus{{}, "L", "No server block rules active.", false, true, false, 1}},
      {"start-up unchanged", outcome(K::Unchanged, one), false, false, true,
       ServerBlockStatus{one.remote_ips, "L", std::nullopt, true, true, false, 2}},
      {"applied counts the rule read back", outcome(K::Applied, three), false, false, true,
       ServerBlockStatus{three.remote_ips, "L", "Blocked 3 relay IP(s) in Windows Firewall.", true, true, false, 1}},
      {"removed", outcome(K::Removed, {}), true, false, true,
       ServerBlockStatus{{}, "L", "Removed Veltrane server block rules from Windows Firewall.", false, true, false, 1}},
      {"needs elevation to block", outcome(K::NeedsElevation, {}, true), false, true, true,
       ServerBlockStatus{queried.remote_ips, "L", "Click Block Selected Now / Sync Firewall Now to approve Windows UAC.",
                         true, true, true, 2}},
      {"needs elevation to unblock", outcome(K::NeedsElevation, {}, false), false, true, true,
       ServerBlockStatus{queried.remote_ips, "L", "Click Unblock Now to remove the firewall block (requires UAC).",
                         true, true, true, 2}},
      {"cancelled", outcome(K::Cancelled, one), true, false, true,
       ServerBlockStatus{one.remote_ips, "L", "UAC prompt was cancelled \u2014 firewall rules unchanged.", true, true,
                         true, 0}},
      {"failure text", FirewallJobResult(Result<FirewallSyncOutcome>(fail("Bad rule."))), true, false, true,
       ServerBlockStatus{queried.remote_ips, "L", "Bad rule.", true, true, false, 0}},
      {"failure text, query failed", FirewallJobResult(Result<FirewallSyncOutcome>(fail("Bad rule."))), true, false,
       false, ServerBlockStatus{{}, "L", "Bad rule.", false, true, false, 0}},
      {"job failed", FirewallJobResult(fail("boom")), true, false, true,
       ServerBlockStatus{{}, "L", "Firewall task failed: boom", false, true, false, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool asked = false;
    auto query = [&]() -> std::optional<FirewallRuleState> {
      asked = true;
      if (!c.query_works) return std::nullopt;
      return queried;
    };
    // The first two flags decide how the same Unchanged outcome is shown: silent gives nullopt,
    // interactive gives a message, and neither gives a status without a message.
    auto got = server_block_status_of({c.interactive, c.silent, true, "L"}, c.job, query,
                                      platform::windows_firewall_wording());
    EXPECT_EQ(got, c.want);
  }
}

TEST(BlockApply, LinuxWording) {
  // Same kind of outcome as the "applied" row, with only the wording swapped. The callback can
  // return nullopt because an Applied outcome brings its own rule state.
  auto got = server_block_status_of({false, false, true, "L"},
                                    Result<FirewallSyncOutcome>(FirewallSyncOutcome{FirewallSyncKind::Applied,
                                                                                    {{"1.1.1.1"}, true}, false}),
                                    [] { return std::nullopt; }, platform::nft_firewall_wording());
  // Stops the test on nullopt, because the next line dereferences the status.
  ASSERT_TRUE(got);
  EXPECT_EQ(got->message, "Blocked 1 relay IP(s) in the system firewall.");
}

}  // namespace
}  // namespace vv
