#include "src/info/kv3_scan.h"

#include <string.h>

#include "src/core/text.h"

namespace vv {
namespace {

// The first occurrence of `needle` in `text`. Not string_view::find: KV3 text is full of tabs,
// the first byte of the entry pattern, and glibc's memmem skips through them far faster.
// An empty text may have no data pointer at all, which memmem must not be given.
size_t find_text(std::string_view text, std::string_view needle) {
  if (needle.empty()) return 0;
  if (needle.size() > text.size()) return std::string_view::npos;
  const void* at = ::memmem(text.data(), text.size(), needle.data(), needle.size());
  return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

// Calls `test` with the candidate value of each line assigning `key`, until it answers.
template <class Test>
auto first_value(std::string_view text, std::string_view key, Test test) -> decltype(test(std::string_view{})) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    if (!line.starts_with(key) || !line.substr(key.size()).starts_with(" =")) continue;
    std::string_view value = trim_white_space(line.substr(key.size() + 2));
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    if (auto found = test(trim_white_space(value))) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> kv3_block_after(std::string_view text, std::string_view needle) {
  const size_t at = find_text(text, needle);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t open = text.find('{', at);
  if (open == std::string_view::npos) return std::nullopt;
  size_t depth = 0;
  bool in_text = false, escaped = false;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (in_text) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_text = false;
    } else if (c == '"') {
      in_text = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 1) return text.substr(open, i - open + 1);
      --depth;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> kv3_subsection(std::string_view text, std::string_view name) {
  std::string pattern = "\t";
  pattern += name;
  pattern += " =";
  const size_t at = find_text(text, pattern);
  if (at == std::string_view::npos) return std::nullopt;
  return kv3_block_after(text.substr(at), "=");
}

std::optional<std::string> kv3_find_string(std::string_view text, std::string_view key) {
  return first_value(text, key, [](std::string_view v) -> std::optional<std::string> {
    if (v.empty()) return std::nullopt;
    return std::string(v);
  });
}

std::optional<double> kv3_find_number(std::string_view text, std::string_view key) {
  return first_value(text, key, [](std::string_view v) { return parse_f64(v); });
}

std::optional<bool> kv3_find_bool(std::string_view text, std::string_view key) {
  return first_value(text, key, [](std::string_view v) -> std::optional<bool> {
    if (v == "0" || v == "false") return false;
    if (v == "1" || v == "true") return true;
    return std::nullopt;
  });
}

}  // namespace vv
