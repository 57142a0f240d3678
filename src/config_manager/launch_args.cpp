/*
 * Splits the user's extra arguments at Unicode white space, drops each -condebug token, and
 * appends the others to a fixed prefix that already holds -condebug.
 */
#include "src/config_manager/launch_args.h"

#include "src/core/text.h"

namespace vv {
namespace {

// Next token at pos; none at the end.
std::optional<std::string_view> next_token(std::string_view text, size_t& pos) {
  size_t start = std::string_view::npos;
  while (pos < text.size()) {
    size_t at = pos;
    const char32_t c = next_code_point(text, pos);
    // Decoding has already moved pos past this white space, so the next call resumes behind it,
    // while `at` still marks the token's end.
    if (is_unicode_white_space(c)) {
      if (start != std::string_view::npos) return text.substr(start, at - start);
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) return text.substr(start);
  return std::nullopt;
}

// The length test comes first, so tokens of another length are never copied for lowering.
bool is_condebug(std::string_view token) { return token.size() == 9 && ascii_lower(token) == "-condebug"; }

}  // namespace

std::optional<std::string_view> next_arg_skipping_condebug(std::string_view text, size_t& pos) {
  while (auto t = next_token(text, pos))
    if (!is_condebug(*t)) return t;
  return std::nullopt;
}

std::string effective_launch_args(bool competitive, std::string_view extra_args) {
  std::string out = competitive ? "-condebug -noreflex +fps_max 0" : "-condebug";
  size_t pos = 0;
  while (auto t = next_arg_skipping_condebug(extra_args, pos)) {
    out += ' ';
    out += *t;
  }
  return out;
}

}  // namespace vv
