#include "src/config_manager/gameinfo_paths.h"

#include <optional>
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

// The leading tokens of a KeyValues line: comment cut, quotes stripped.
std::vector<std::string_view> line_tokens(std::string_view line, size_t max_tokens) {
  if (size_t c = line.find("//"); c != std::string_view::npos) line = line.substr(0, c);
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size() && out.size() < max_tokens) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      const size_t stop = end == std::string_view::npos ? line.size() : end;
      out.push_back(line.substr(i + 1, stop - i - 1));
      i = stop + 1;
      continue;
    }
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != '"') ++j;
    out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

int brace_balance(std::string_view line) {
  if (size_t c = line.find("//"); c != std::string_view::npos) line = line.substr(0, c);
  int n = 0;
  for (char ch : line) n += ch == '{' ? 1 : ch == '}' ? -1 : 0;
  return n;
}

// For each line: inside the SearchPaths block (its braces excluded). `found` when a block opened.
std::vector<bool> search_path_lines(const std::vector<std::string_view>& lines, bool& found) {
  std::vector<bool> inside(lines.size(), false);
  found = false;
  bool seen_key = false;
  int depth = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (depth > 0) {
      depth += brace_balance(lines[i]);
      inside[i] = depth > 0;
      if (depth <= 0) seen_key = false;
      continue;
    }
    auto tokens = line_tokens(lines[i], 1);
    if (!seen_key && !tokens.empty() && equals_ignore_ascii_case(tokens[0], "SearchPaths")) seen_key = true;
    if (seen_key) depth = brace_balance(lines[i]);
    found = found || depth > 0;
  }
  return inside;
}

std::string_view game_path_of(std::string_view line) {
  auto tokens = line_tokens(line, 2);
  if (tokens.size() != 2 || !equals_ignore_ascii_case(tokens[0], "Game")) return {};
  return tokens[1];
}

}  // namespace

std::string strip_foreign_search_paths(std::string_view text) {
  const Lines shape = split_lines(text);
  std::vector<std::string_view> kept;
  for (std::string_view line : shape.lines)
    if (!is_foreign(line)) kept.push_back(line);
  return join(kept, shape);
}

Result<std::string> add_addons_search_path(std::string_view text) {
  const Lines shape = split_lines(text);
  bool found = false;
  const std::vector<bool> inside = search_path_lines(shape.lines, found);
  if (!found) return fail("no SearchPaths block found");
  std::optional<size_t> plain;
  for (size_t i = 0; i < shape.lines.size(); ++i) {
    if (!inside[i]) continue;
    const std::string_view path = game_path_of(shape.lines[i]);
    if (equals_ignore_ascii_case(path, "citadel/addons")) return std::string(text);
    if (!plain && equals_ignore_ascii_case(path, "citadel")) plain = i;
  }
  if (!plain) return fail("no \"Game citadel\" line in its SearchPaths block");
  std::vector<std::string_view> out(shape.lines.begin(), shape.lines.end());
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(*plain), kAddonsSearchPathLine);
  return join(out, shape);
}

}  // namespace vv
