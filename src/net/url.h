#pragma once
// The one URL parser: libcurl's URL API, asked once per URL. Every check of a URL from data,
// settings or the environment reads its parts from here, never from a prefix of the text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vv {

struct ParsedUrl {
  std::string scheme;                     // lower case
  std::string host;                       // lower case; an IPv6 address keeps its brackets
  uint16_t port = 0;                      // the one written, else the scheme's default
  std::string path;                       // "/" when the URL has none
  std::optional<std::string> user_info;   // "user" or "user:password", when the URL names one
  std::string query;                      // without its "?", as written; empty when none
  bool operator==(const ParsedUrl&) const = default;
};

// None when the text is not an absolute URL of a scheme libcurl knows, or has no host.
std::optional<ParsedUrl> parse_url(std::string_view url);

}  // namespace vv
