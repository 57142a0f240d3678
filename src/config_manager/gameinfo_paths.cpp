#include "src/config_manager/gameinfo_paths.h"

#include <vector>

#include "src/core/text.h"

namespace vv {
namespace {

struct Lines {
  std::vector<std::string_view> lines;
  std::string_view terminator;
  bool final_newline = false;
};

Lines split_lines(std::string_view text) {
  Lines out;
  out.terminator = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  out.final_newline = !text.empty() && text.back() == '\n';
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.lines.push_back(text.substr(start));
      break;
    }
    size_t end = nl;
    if (end > start && text[end - 1] == '\r') --end;
    out.lines.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return out;
}

std::string join(const std::vector<std::string_view>& lines, const Lines& shape) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += shape.terminator;
    out += lines[i];
  }
  if (shape.final_newline) out += shape.terminator;
  return out;
}

bool is_foreign(std::string_view line) {
  const std::string lower = ascii_lower(line);
  return lower.find("citadel/addons") != std::string::npos || lower.find("citadel/deadworks") != std::string::npos ||
         lower.find("hlx mod manager") != std::string::npos;
}

bool is_plain_citadel_game_line(std::string_view line) {
  const std::string_view t = trim_white_space(line);
  if (!t.starts_with("Game") && !t.starts_with("\"Game\"")) return false;
  return t.find("citadel") != std::string_view::npos && t.find("citadel_") == std::string_view::npos &&
         t.find("citadel/") == std::string_view::npos;
}

}  // namespace

std::string strip_foreign_search_paths(std::string_view text) {
  const Lines shape = split_lines(text);
  std::vector<std::string_view> kept;
  for (std::string_view line : shape.lines)
    if (!is_foreign(line)) kept.push_back(line);
  return join(kept, shape);
}

std::string add_addons_search_path(std::string_view text) {
  if (ascii_lower(text).find("citadel/addons") != std::string::npos) return std::string(text);
  const Lines shape = split_lines(text);
  std::vector<std::string_view> out;
  bool inserted = false;
  for (std::string_view line : shape.lines) {
    if (!inserted && is_plain_citadel_game_line(line)) {
      out.push_back(kAddonsSearchPathLine);
      inserted = true;
    }
    out.push_back(line);
  }
  return join(out, shape);
}

}  // namespace vv
