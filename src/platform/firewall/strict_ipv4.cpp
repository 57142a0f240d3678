/*
 * Checks relay addresses by hand, octet by octet, and turns a list of user-supplied targets into
 * Ipv4Text values or the first error.
 */
#include "src/platform/firewall/strict_ipv4.h"

namespace vv::platform {

std::optional<Ipv4Text> parse_strict_ipv4(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  int octets = 0;
  size_t i = 0;
  while (true) {
    const size_t start = i;
    unsigned value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
      // Stops at a fourth digit, so value stays below 10000 and cannot overflow.
      if (i - start > 3) return std::nullopt;
    }
    const size_t digits = i - start;
    // "0" passes but "01" does not; an empty octet, as after the last dot of "1.2.3.", has no
    // digits and fails here.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    ++octets;
    if (i == text.size()) break;
    if (text[i] != '.' || octets == 4) return std::nullopt;
    ++i;
  }
  if (octets != 4) return std::nullopt;
  return Ipv4Text(text);
}

}  // namespace vv::platform

#include <fmt/format.h>

#include "src/core/text.h"

namespace vv::platform {

Result<std::vector<Ipv4Text>> validate_relay_targets(const std::vector<std::string>& targets) {
  if (targets.empty()) return fail("No valid relay IPv4 addresses selected.");
  std::vector<Ipv4Text> out;
  out.reserve(targets.size());
  for (const auto& t : targets) {
    auto ip = parse_strict_ipv4(trim_white_space(t));
    // One bad target fails the whole list, so a partly checked one is not returned.
    if (!ip) return fail(fmt::format("Invalid IPv4 address: {}", t));
    out.push_back(std::move(*ip));
  }
  return out;
}

}  // namespace vv::platform
