#pragma once
// A relay address in strict dotted-decimal form: at most 15 characters, four decimal octets
// of 0 to 255 separated by dots, no octet with a leading zero, nothing else. Only
// parse_strict_ipv4 makes one, so a firewall command built from Ipv4Text values carries
// nothing but checked addresses.
#include <optional>
#include <string>
#include <string_view>

namespace vv::platform {

class Ipv4Text {
 public:
  const std::string& text() const { return text_; }
  auto operator<=>(const Ipv4Text&) const = default;

 private:
  friend std::optional<Ipv4Text> parse_strict_ipv4(std::string_view text);
  explicit Ipv4Text(std::string_view t) : text_(t) {}
  std::string text_;
};

// The address when `text` is exactly a strict IPv4 text (no trimming here).
std::optional<Ipv4Text> parse_strict_ipv4(std::string_view text);

}  // namespace vv::platform

#include <vector>

#include "src/core/result.h"

namespace vv::platform {

// Each target trimmed of white space and checked: fails with "No valid relay IPv4 addresses
// selected." for no targets and "Invalid IPv4 address: {}" (the target as given) for the first
// that is not strict. Order and repetitions are kept.
Result<std::vector<Ipv4Text>> validate_relay_targets(const std::vector<std::string>& targets);

}  // namespace vv::platform
