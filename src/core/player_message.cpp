/*
 * Cuts at the first line break, so a detail keeps its own later breaks; the two views point into
 * the caller's text.
 */
#include "src/core/player_message.h"

namespace vv {

PlayerMessage split_player_message(std::string_view text) {
  const size_t cut = text.find('\n');
  if (cut == std::string_view::npos) return {text, {}};
  return {text.substr(0, cut), text.substr(cut + 1)};
}

std::string join_player_message(std::string_view sentence, std::string_view detail) {
  std::string out(sentence);
  if (!detail.empty()) {
    out += '\n';
    out += detail;
  }
  return out;
}

}  // namespace vv
