/*
 * Pins the exact text sent to and read from two firewall back ends, netsh on Windows and nft on
 * Linux. The tests follow the path from strict address parsing to argument lists, the elevated
 * PowerShell script and nft rulesets, and then back from a tool's listing to a rule state. Whole
 * strings are compared where possible, since one changed word or quote is a different command. No
 * firewall tool is started: the back ends built here get a path that does not exist, or none.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "src/platform/firewall/netsh_firewall.h"
#include "src/platform/firewall/nft_firewall.h"
#include "src/platform/firewall/strict_ipv4.h"

namespace vv::platform {
namespace {

// Dereferences the parse result unchecked, so only valid addresses may be passed.
std::vector<Ipv4Text> ips(std::initializer_list<const char*> texts) {
  std::vector<Ipv4Text> out;
  for (const char* t : texts) out.push_back(*parse_strict_ipv4(t));
  return out;
}

// Accepts exactly four decimal parts from 0 to 255, without leading zeros, signs, spaces, port or
// prefix. The last row starts with a non-ASCII digit, which a Unicode-aware digit test would let
// through. The addresses end up inside command text, so anything looser would also let quotes in.
TEST(FirewallCommands, StrictIpv4) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"0.0.0.0", true},           {"255.255.255.255", true}, {"192.0.2.10", true},    {"192.0.2.01", false},
      {"256.1.1.1", false},        {"1.2.3", false},          {"1.2.3.4.5", false},    {"1.2.3.4:27015", false},
      {" 1.2.3.4", false},         {"1.2.3.4 ", false},       {"1..3.4", false},       {"", false},
      {"1.2.3.4\" & calc", false}, {"0001.2.3.4", false},     {"1.2.3.-4", false},     {"+1.2.3.4", false},
      {"1.2.3.4/32", false},       {"١.2.3.4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_strict_ipv4(c.text).has_value(), c.ok) << c.text;
}

// Entries are trimmed, but order and repeats stay as given. One bad entry fails the whole list,
// and the message quotes it untrimmed, as " x " shows. An empty list is a failure too, not an
// empty string.
TEST(FirewallCommands, RemoteAddressList) {
  EXPECT_EQ(build_remoteip_list({"192.0.2.10", "192.0.2.9"}), "192.0.2.10,192.0.2.9");
  EXPECT_EQ(build_remoteip_list({" 192.0.2.10 ", "192.0.2.10"}), "192.0.2.10,192.0.2.10");
  EXPECT_EQ(build_remoteip_list({"192.0.2.1", "192.0.2.01"}), fail("Invalid IPv4 address: 192.0.2.01"));
  EXPECT_EQ(build_remoteip_list({" x "}), fail("Invalid IPv4 address:  x "));
  EXPECT_EQ(build_remoteip_list({}), fail("No valid relay IPv4 addresses selected."));
}

TEST(FirewallCommands, ShowOutputParsing) {
  struct Case {
    const char* name;
    const char* out;
    FirewallRuleState want;
  } cases[] = {
      {"no rule", "\r\nNo rules match the specified criteria.\r\n", {}},
      {"sentence wins over lines", "Rule Name: x\r\nRemoteIP: 1.2.3.4/32\r\nNo rules match the specified criteria.", {}},
      {"blank", " \r\n\t", {}},
      {"masks, order, any",
       "\r\nRule Name:                            Veltrane_Deadlock_ServerBlock_Out\r\n"
       "----------------------------------------------------------------------\r\n"
       "  RemoteIP:                             5.6.7.8/32,1.2.3.4/32, 1.2.3.4\r\n"
       "remoteip: Any\r\n"
       "REMOTEIP:1.2.3.4-1.2.3.8,9.9.9.0/24,01.2.3.4,10.0.0.10\r\n",
       {{"1.2.3.4", "10.0.0.10", "5.6.7.8"}, true}},
      {"rule without addresses", "rule name: x", {{}, true}},
      {"label alone is too short", "rule name\nremoteip 1.2.3.4", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_netsh_rule_state(c.out), c.want) << c.name;
}

TEST(FirewallCommands, ElevationTexts) {
  // The refusal may stand in either output stream, so both are searched.
  EXPECT_TRUE(netsh_needs_elevation({1, "The requested operation requires elevation (Run as administrator).", ""}));
  EXPECT_TRUE(netsh_needs_elevation({1, "", "Access is denied."}));
  // The phrase must be unbroken: a line break in the middle is no match.
  EXPECT_FALSE(netsh_needs_elevation({1, "Ok.", "access is\ndenied"}));
  NetshFirewall fw("/nonexistent/netsh", std::nullopt);
  EXPECT_FALSE(fw.refused_for_rights({0, "Access is denied.", ""})) << "a zero exit code is never refused";
  EXPECT_TRUE(fw.refused_for_rights({1, "Access is denied.", ""}));
  // Standard output, trimmed, is preferred to standard error when it has text.
  EXPECT_EQ(fw.failure_output({1, "  The rule is bad.\r\n", "ignored"}), "The rule is bad.");
}

TEST(FirewallCommands, NetshArgumentLists) {
  using V = std::vector<std::string>;
  // Only the outbound rule is shown, so the state of the block is judged by that rule alone.
  EXPECT_EQ(netsh_show_args(), (V{"advfirewall", "firewall", "show", "rule", "name=Veltrane_Deadlock_ServerBlock_Out"}));
  EXPECT_EQ(netsh_delete_args(FirewallDirection::In),
            (V{"advfirewall", "firewall", "delete", "rule", "name=Veltrane_Deadlock_ServerBlock_In"}));
  // Ports are passed high first here and must still come out as 27015-27060. The values carry no
  // quotes, as each element is one argument of its own.
  EXPECT_EQ(netsh_add_args(FirewallDirection::Out, "1.2.3.4,5.6.7.8", 27060, 27015),
            (V{"advfirewall", "firewall", "add", "rule", "name=Veltrane_Deadlock_ServerBlock_Out", "dir=out",
               "action=block", "protocol=UDP", "remoteip=1.2.3.4,5.6.7.8", "remoteport=27015-27060", "enable=yes",
               "profile=any"}));
  EXPECT_EQ(netsh_add_args(FirewallDirection::In, "1.2.3.4", 5, 5)[5], "dir=in");
}

TEST(FirewallCommands, ScriptBytes) {
  // Without addresses the script only deletes, which is how a block is removed.
  EXPECT_EQ(firewall_script_text({}, 27015, 27060),
            "netsh advfirewall firewall delete rule name=\"Veltrane_Deadlock_ServerBlock_Out\" | Out-Null\r\n"
            "netsh advfirewall firewall delete rule name=\"Veltrane_Deadlock_ServerBlock_In\" | Out-Null");
  // Both deletes precede the adds, so new rules replace old ones of the same name instead of
  // piling up beside them. Values are quoted here, unlike in the argument lists, because
  // PowerShell parses this text and reads a bare comma as a list separator.
  EXPECT_EQ(firewall_script_text(ips({"192.0.2.10", "192.0.2.9"}), 27060, 27015),
            "netsh advfirewall firewall delete rule name=\"Veltrane_Deadlock_ServerBlock_Out\" | Out-Null\r\n"
            "netsh advfirewall firewall delete rule name=\"Veltrane_Deadlock_ServerBlock_In\" | Out-Null\r\n"
            "netsh advfirewall firewall add rule name=\"Veltrane_Deadlock_ServerBlock_Out\" dir=out action=block "
            "protocol=UDP remoteip=\"192.0.2.10,192.0.2.9\" remoteport=\"27015-27060\" enable=yes profile=any | "
            "Out-Null\r\n"
            "netsh advfirewall firewall add rule name=\"Veltrane_Deadlock_ServerBlock_In\" dir=in action=block "
            "protocol=UDP remoteip=\"192.0.2.10,192.0.2.9\" remoteport=\"27015-27060\" enable=yes profile=any | "
            "Out-Null");
}

// Decodes base64 and UTF-16LE (the test's own, not the builder's).
std::string decode_encoded_command(const std::string& b64) {
  // EVP_DecodeBlock yields three bytes for four characters and counts padding as zero bytes, so
  // the trailing '=' signs are subtracted from its result. "YQBiAA==" decodes to 6 bytes, less 2,
  // which leaves 4.
  std::string raw(b64.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  size_t pad = 0;
  for (size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i) ++pad;
  raw.resize(static_cast<size_t>(n) - pad);
  EXPECT_EQ(raw.size() % 2, 0u);
  std::string out;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    // The scripts decoded here are ASCII, so the high byte of each UTF-16LE unit is zero and the
    // low byte is the character.
    EXPECT_EQ(raw[i + 1], '\0');
    out += raw[i];
  }
  return out;
}

TEST(FirewallCommands, OuterCommandCarriesTheScriptEncoded) {
  const std::string script = firewall_script_text(ips({"192.0.2.1"}), 27015, 27060);
  const auto args = elevated_powershell_args(script);
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ((std::vector<std::string>(args.begin(), args.begin() + 4)),
            (std::vector<std::string>{"-NoProfile", "-WindowStyle", "Hidden", "-Command"}));
  const std::string head =
      "Start-Process -FilePath 'powershell.exe' -Verb RunAs -WindowStyle Hidden -Wait -ArgumentList "
      "@('-NoProfile','-EncodedCommand','";
  ASSERT_TRUE(args[4].starts_with(head)) << args[4];
  ASSERT_TRUE(args[4].ends_with("')"));
  // Cuts off the head and the two closing characters, a quote and a parenthesis.
  const std::string b64 = args[4].substr(head.size(), args[4].size() - head.size() - 2);
  // The base64 alphabet has no quote, so nothing in the script can end the single-quoted argument
  // around it.
  EXPECT_EQ(b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(decode_encoded_command(b64), script);
  // "ab" becomes the bytes 61 00 62 00 before base64.
  EXPECT_EQ(encode_powershell_command("ab"), "YQBiAA==");
  // U+1F600 lies above the 16-bit range and becomes D83D DE00, stored as 3D D8 00 DE.
  EXPECT_EQ(encode_powershell_command("\xF0\x9F\x98\x80"), "PdgA3g==") << "a surrogate pair";
}

TEST(FirewallCommands, NftRulesets) {
  // The relay is the remote end in both directions, so outbound traffic is matched by destination
  // address and port, and inbound traffic by source.
  EXPECT_EQ(nft_add_ruleset(FirewallDirection::Out, ips({"192.0.2.1", "192.0.2.2"}), 27060, 27015),
            "table inet veltrane_serverblock_out {\n"
            "\tchain output {\n"
            "\t\ttype filter hook output priority 0; policy accept;\n"
            "\t\tip daddr { 192.0.2.1, 192.0.2.2 } udp dport 27015-27060 drop comment "
            "\"Veltrane_Deadlock_ServerBlock_Out\"\n"
            "\t}\n"
            "}\n");
  // Equal ports are written as one number, not as a range.
  EXPECT_EQ(nft_add_ruleset(FirewallDirection::In, ips({"192.0.2.1"}), 27015, 27015),
            "table inet veltrane_serverblock_in {\n"
            "\tchain input {\n"
            "\t\ttype filter hook input priority 0; policy accept;\n"
            "\t\tip saddr { 192.0.2.1 } udp sport 27015 drop comment \"Veltrane_Deadlock_ServerBlock_In\"\n"
            "\t}\n"
            "}\n");
  // Naming a table creates it if it is absent, so the delete after it does not fail on a system
  // without the rule.
  EXPECT_EQ(nft_elevated_transaction({}, 1, 2),
            "table inet veltrane_serverblock_out\ndelete table inet veltrane_serverblock_out\n"
            "table inet veltrane_serverblock_in\ndelete table inet veltrane_serverblock_in\n");
  // The adds follow the deletes in the same text, so one elevated run replaces the old tables with
  // the new ones.
  const std::string with = nft_elevated_transaction(ips({"192.0.2.1"}), 1, 2);
  EXPECT_TRUE(with.ends_with(nft_add_ruleset(FirewallDirection::Out, ips({"192.0.2.1"}), 1, 2) +
                             nft_add_ruleset(FirewallDirection::In, ips({"192.0.2.1"}), 1, 2)));
}

TEST(FirewallCommands, NftListingParsing) {
  const char* listing = R"({"nftables": [{"metainfo": {"version": "1.0.6"}},
    {"table": {"family": "inet", "name": "veltrane_serverblock_out", "handle": 1}},
    {"chain": {"family": "inet", "table": "veltrane_serverblock_out", "name": "output", "handle": 1}},
    {"rule": {"family": "inet", "table": "veltrane_serverblock_out", "chain": "output", "handle": 2,
      "comment": "Veltrane_Deadlock_ServerBlock_Out", "expr": [
        {"match": {"op": "==", "left": {"payload": {"protocol": "ip", "field": "daddr"}},
                   "right": {"set": ["192.0.2.9", "192.0.2.10", {"prefix": {"addr": "10.0.0.0", "len": 8}}]}}},
        {"match": {"op": "==", "left": {"payload": {"protocol": "udp", "field": "dport"}},
                   "right": {"range": [27015, 27060]}}},
        {"drop": null}]}}]})";
  EXPECT_EQ(parse_nft_rule_state(listing), (FirewallRuleState{{"192.0.2.10", "192.0.2.9"}, true}));
  // The right side of a match may also be a bare string instead of a set.
  const char* single = R"({"nftables": [{"rule": {"comment": "Veltrane_Deadlock_ServerBlock_Out", "expr": [
        {"match": {"left": {"payload": {"protocol": "ip", "field": "daddr"}}, "right": "192.0.2.1"}}]}}]})";
  EXPECT_EQ(parse_nft_rule_state(single), (FirewallRuleState{{"192.0.2.1"}, true}));
  // A foreign rule and text that is not JSON both read as "no rule", without an error.
  EXPECT_EQ(parse_nft_rule_state(R"({"nftables": [{"rule": {"comment": "other"}}]})"), FirewallRuleState{});
  EXPECT_EQ(parse_nft_rule_state("not json"), FirewallRuleState{});
}

TEST(FirewallCommands, WordingOfEachFirewall) {
  EXPECT_EQ(windows_firewall_wording().cancelled, "UAC prompt was cancelled \u2014 firewall rules unchanged.");
  const FirewallWording nft = nft_firewall_wording();
  EXPECT_EQ(nft.cancelled, "The administrator prompt was cancelled \u2014 firewall rules unchanged.");
  EXPECT_EQ(nft.approve_unblock, "Click Unblock Now to remove the firewall block (requires administrator approval).");
  // Without tool paths a query reports no rule, while a change fails with a message naming the
  // tool that was not found.
  NftFirewall missing(std::nullopt, std::nullopt);
  EXPECT_EQ(missing.query(), FirewallRuleState{});
  EXPECT_EQ(missing.delete_rule(FirewallDirection::Out), fail("Failed invoking nft: not found"));
  EXPECT_EQ(missing.elevated_apply({}, 1, 2), fail("Failed launching pkexec: not found"));
}

}  // namespace
}  // namespace vv::platform
