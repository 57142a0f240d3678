#include "src/config_manager/gameinfo_paths.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "src/config_manager/shipped_gameinfo.h"
#include "src/core/text.h"
#include "src/records/json/record_descriptor.h"

namespace vv {
namespace {

struct Lines {
  std::vector<std::string_view> lines;
  std::string_view terminator;
  bool final_newline = false;
  std::string_view bom;  // a UTF-8 byte order mark before the first line, as editors write one
};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

Lines split_lines(std::string_view text) {
  Lines out;
  if (text.starts_with(kUtf8Bom)) {
    out.bom = kUtf8Bom;
    text.remove_prefix(kUtf8Bom.size());
  }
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
  std::string out(shape.bom);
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

// A mod tool's comment that opens or closes its block: "// Foo Mod Manager Start",
// "// Foo Mod Manager - End", "// BEGIN Foo" (any case). `name` is the other words, lower-cased.
struct ToolMarker {
  std::string name;
  bool start = false;
};

std::optional<ToolMarker> tool_marker(std::string_view line) {
  line = trim_white_space(line);
  if (!line.starts_with("//")) return std::nullopt;
  std::vector<std::string> words;
  std::string word;
  for (char c : ascii_lower(line.substr(2))) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  if (words.size() < 2) return std::nullopt;
  const auto kind = [](const std::string& w) -> std::optional<bool> {
    if (w == "start" || w == "begin") return true;
    if (w == "end") return false;
    return std::nullopt;
  };
  std::optional<bool> start = kind(words.back());
  size_t from = 0, to = words.size() - 1;
  if (!start) {
    start = kind(words.front());
    from = 1;
    to = words.size();
  }
  if (!start) return std::nullopt;
  ToolMarker out{{}, *start};
  for (size_t i = from; i < to; ++i) (out.name += out.name.empty() ? "" : " ") += words[i];
  return out;
}

}  // namespace

const json::RecordDescriptor<GameinfoEdit>& json_descriptor(const GameinfoEdit*) {
  static const auto d = json::RecordDescriptor<GameinfoEdit>("GameinfoEdit")
                            .required("block", &GameinfoEdit::block)
                            .required("key", &GameinfoEdit::key)
                            .required("lines", &GameinfoEdit::lines)
                            .optional("replaced", &GameinfoEdit::replaced);
  return d;
}

std::string strip_foreign_search_paths(std::string_view text) {
  const Lines shape = split_lines(text);
  std::vector<bool> marked(shape.lines.size(), false);
  for (size_t i = 0; i < shape.lines.size(); ++i) {
    const std::optional<ToolMarker> start = tool_marker(shape.lines[i]);
    if (!start || !start->start) continue;
    size_t end = i + 1;
    bool mounts = false;  // a search path of a folder below one of the game's, as mods are
    bool plain = false;   // the game's own "Game citadel" inside: the block is not the tool's alone
    for (; end < shape.lines.size(); ++end) {
      const std::optional<ToolMarker> m = tool_marker(shape.lines[end]);
      if (m && !m->start && m->name == start->name) break;
      const std::string_view path = game_path_of(shape.lines[end]);
      mounts = mounts || path.find('/') != std::string_view::npos;
      plain = plain || equals_ignore_ascii_case(path, "citadel");
    }
    if (end == shape.lines.size() || !mounts) continue;
    marked[i] = marked[end] = true;
    for (size_t j = i + 1; j < end; ++j) marked[j] = marked[j] || !plain;
    i = end;
  }
  std::vector<std::string_view> kept;
  for (size_t i = 0; i < shape.lines.size(); ++i)
    if (!marked[i] && !is_foreign(shape.lines[i])) kept.push_back(shape.lines[i]);
  return join(kept, shape);
}

Result<std::string> add_addons_search_path(std::string_view text) {
  const Lines shape = split_lines(text);
  bool found = false;
  const std::vector<bool> inside = search_path_lines(shape.lines, found);
  if (!found) return fail("no SearchPaths block found");
  std::optional<size_t> plain;
  std::vector<size_t> addons;
  for (size_t i = 0; i < shape.lines.size(); ++i) {
    if (!inside[i]) continue;
    const std::string_view path = game_path_of(shape.lines[i]);
    if (equals_ignore_ascii_case(path, "citadel/addons")) addons.push_back(i);
    if (!plain && equals_ignore_ascii_case(path, "citadel")) plain = i;
  }
  if (!plain) return fail("no \"Game citadel\" line in its SearchPaths block");
  const bool before = !addons.empty() && addons.front() < *plain;
  if (before && addons.back() < *plain) return std::string(text);
  // The lines after the plain one go; one before it stays, else ours takes its place there.
  std::vector<std::string_view> out;
  for (size_t i = 0; i < shape.lines.size(); ++i) {
    if (i == *plain && !before) out.push_back(kAddonsSearchPathLine);
    if (i > *plain && std::find(addons.begin(), addons.end(), i) != addons.end()) continue;
    out.push_back(shape.lines[i]);
  }
  return join(out, shape);
}

AddonsSearchPath addons_search_path_state(std::string_view text) {
  const Lines shape = split_lines(text);
  bool found = false;
  const std::vector<bool> inside = search_path_lines(shape.lines, found);
  std::optional<size_t> plain, first_addons;
  for (size_t i = 0; i < shape.lines.size(); ++i) {
    if (!inside[i]) continue;
    const std::string_view path = game_path_of(shape.lines[i]);
    if (!first_addons && equals_ignore_ascii_case(path, "citadel/addons")) first_addons = i;
    if (!plain && equals_ignore_ascii_case(path, "citadel")) plain = i;
  }
  if (!found || !plain) return AddonsSearchPath::Unreadable;
  if (!first_addons) return AddonsSearchPath::Missing;
  return *first_addons < *plain ? AddonsSearchPath::Mounted : AddonsSearchPath::AfterGame;
}

namespace {

// ---- the key-value lines of gameinfo.gi ----

struct Token {
  std::string_view text;
  bool quoted = false;
};

// The tokens of a line, up to a "//" comment outside quotes.
std::vector<Token> tokens_of(std::string_view line) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
      break;
    } else if (c == '"') {
      const size_t end = line.find('"', i + 1);
      const size_t stop = end == std::string_view::npos ? line.size() : end;
      out.push_back({line.substr(i + 1, stop - i - 1), true});
      i = stop + 1;
    } else if (c == '{' || c == '}') {
      out.push_back({line.substr(i, 1), false});
      ++i;
    } else {
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != '"' &&
             line[j] != '{' && line[j] != '}' && !(line[j] == '/' && j + 1 < line.size() && line[j + 1] == '/'))
        ++j;
      out.push_back({line.substr(i, j - i), false});
      i = j;
    }
  }
  return out;
}

bool is_brace(const Token& t, char brace) { return !t.quoted && t.text.size() == 1 && t.text[0] == brace; }

struct KvLine {
  enum Kind { Other, Name, Open, Close, Value } kind = Other;
  std::string key;  // lower-cased: Name, Value
  std::vector<std::string_view> values;  // Value: the tokens after the key
  std::string block;  // the blocks around it; for Close, the block it closes
};

std::string child_block(const std::string& block, std::string_view name) {
  return block.empty() ? ascii_lower(name) : block + "/" + ascii_lower(name);
}

std::vector<KvLine> kv_lines(const std::vector<std::string_view>& lines) {
  std::vector<KvLine> out(lines.size());
  std::vector<std::string> stack;  // full paths of the open blocks
  std::string pending;             // the name a following "{" opens
  const auto current = [&] { return stack.empty() ? std::string() : stack.back(); };
  for (size_t i = 0; i < lines.size(); ++i) {
    KvLine& l = out[i];
    const std::vector<Token> tokens = tokens_of(lines[i]);
    l.block = current();
    const bool braces = std::any_of(tokens.begin(), tokens.end(), [](const Token& t) {
      return is_brace(t, '{') || is_brace(t, '}');
    });
    if (tokens.size() == 1 && is_brace(tokens[0], '{')) {
      l.kind = KvLine::Open;
      stack.push_back(child_block(current(), pending));
      pending.clear();
    } else if (tokens.size() == 1 && is_brace(tokens[0], '}')) {
      l.kind = KvLine::Close;
      if (!stack.empty()) stack.pop_back();
    } else if (braces) {
      // Several on one line: kept as it is, the blocks followed.
      for (const Token& t : tokens) {
        if (is_brace(t, '{')) {
          stack.push_back(child_block(current(), pending));
          pending.clear();
        } else if (is_brace(t, '}')) {
          if (!stack.empty()) stack.pop_back();
        } else {
          pending = std::string(t.text);
        }
      }
    } else if (tokens.size() == 1) {
      l.kind = KvLine::Name;
      l.key = ascii_lower(tokens[0].text);
      pending = std::string(tokens[0].text);
    } else if (tokens.size() >= 2) {
      l.kind = KvLine::Value;
      l.key = ascii_lower(tokens[0].text);
      for (size_t t = 1; t < tokens.size(); ++t) l.values.push_back(tokens[t].text);
      pending.clear();
    }
  }
  return out;
}

// The line after `name` (blank and comment lines passed over) that opens its block, and the
// line that closes it; none when `name` opens no block or it is not closed.
std::optional<std::pair<size_t, size_t>> block_span(const std::vector<KvLine>& kv, size_t name) {
  size_t open = name + 1;
  while (open < kv.size() && kv[open].kind == KvLine::Other && kv[open].block == kv[name].block) ++open;
  if (open >= kv.size() || kv[open].kind != KvLine::Open) return std::nullopt;
  const std::string path = child_block(kv[name].block, kv[name].key);
  for (size_t i = open + 1; i < kv.size(); ++i)
    if (kv[i].kind == KvLine::Close && kv[i].block == path) return std::pair{open, i};
  return std::nullopt;
}

bool is_search_paths(const std::string& block) {
  return block == "searchpaths" || block.ends_with("/searchpaths");
}

// A key-value line by its place and its values.
std::string value_key(const KvLine& l) {
  std::string out = l.block + '\x1f' + l.key;
  for (std::string_view v : l.values) (out += '\x1f') += v;
  return out;
}

bool mounts_addons(std::string_view text) { return ascii_lower(text).find("citadel/addons") != std::string::npos; }

// ---- the file a gameinfo.gi was made from ----

// value_keys share long block prefixes: hashed, not ordered.
using KeySet = std::unordered_set<std::string>;

// The key-value lines of one file, each by its place and values (value_key), once.
struct Settings {
  std::vector<std::pair<std::string, std::string>> lines;  // (block, value_key)
  KeySet keys;                                             // the value_keys
  std::set<std::string> line_blocks;                       // the blocks `lines` stand in
  std::set<std::string> blocks;                            // every block it closes
  // block + '\x1f' + key -> (value_key, the line as written) of each of its lines
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> by_key;
};

Settings settings_of(const std::vector<std::string_view>& lines) {
  Settings out;
  const std::vector<KvLine> kv = kv_lines(lines);
  for (size_t i = 0; i < kv.size(); ++i) {
    const KvLine& l = kv[i];
    if (l.kind == KvLine::Close) out.blocks.insert(l.block);
    if (l.kind != KvLine::Value) continue;
    std::string key = value_key(l);
    if (!out.keys.insert(key).second) continue;
    out.line_blocks.insert(l.block);
    out.by_key[l.block + '\x1f' + l.key].emplace_back(key, std::string(lines[i]));
    out.lines.emplace_back(l.block, std::move(key));
  }
  return out;
}

Settings settings_of_text(std::string_view text) {
  const std::string stripped = strip_foreign_search_paths(text);
  return settings_of(split_lines(stripped).lines);
}

// How far `file` is from `base`: the settings `file` holds that `base` lacks, and those `base`
// holds that `file` lacks; of a part of a file (`whole` false) only in the blocks where it has
// settings, then, between two as far, those in the other blocks (a newer build's new block).
// `file` is made from `base` (near) when it keeps at least half of those settings of `base` as
// they are.
struct Distance {
  size_t differences = 0;
  size_t outside = 0;
  bool near = false;
  bool operator<(const Distance& o) const { return std::pair(differences, outside) < std::pair(o.differences, o.outside); }
};

Distance distance(const Settings& file, const Settings& base, bool whole) {
  Distance out;
  for (const auto& line : file.lines) out.differences += base.keys.count(line.second) ? 0 : 1;
  size_t in_blocks = 0, lacking = 0;
  for (const auto& [block, key] : base.lines) {
    if (!whole && !file.line_blocks.count(block)) {
      ++out.outside;
      continue;
    }
    ++in_blocks;
    lacking += file.keys.count(key) ? 0 : 1;
  }
  out.differences += lacking;
  out.near = in_blocks > 0 && lacking * 2 <= in_blocks;
  return out;
}

struct ShippedSettings {
  std::vector<Settings> builds;  // as shipped_gameinfos()
  KeySet keys;                   // of every build
  std::set<std::string> blocks;
};

const ShippedSettings& shipped_settings() {
  static const ShippedSettings all = [] {
    ShippedSettings out;
    for (const ShippedGameinfo& g : shipped_gameinfos()) {
      Settings s = settings_of(g.lines);
      out.keys.insert(s.keys.begin(), s.keys.end());
      out.blocks.insert(s.blocks.begin(), s.blocks.end());
      out.builds.push_back(std::move(s));
    }
    return out;
  }();
  return all;
}

struct Base {
  GameinfoBase kind = GameinfoBase::Unknown;
  int build = 0;
  const Settings* settings = nullptr;
};

// The near file nearest to `file` (a whole file or a part): of the shipped builds (the newest
// first), `game_now` and `seen`, the first of those as near; with `seen_wins_ties` a file of
// `seen` as near as a shipped build wins (its settings, as this install wrote them: a file read
// back gets its own spacing back).
Base nearest_base(const Settings& file, bool whole, const Settings* game_now, const std::vector<Settings>& seen,
                  bool seen_wins_ties = false) {
  Base best;
  Distance fewest;
  const auto consider = [&](const Settings& s, GameinfoBase kind, int build) {
    const Distance d = distance(file, s, whole);
    const bool wins_tie = seen_wins_ties && kind == GameinfoBase::SeenBefore && best.kind == GameinfoBase::Shipped;
    if (!d.near || (best.settings && !(d < fewest) && !(wins_tie && !(fewest < d)))) return;
    best = Base{kind, build, &s};
    fewest = d;
  };
  const std::span<const ShippedGameinfo> shipped = shipped_gameinfos();
  const ShippedSettings& settings = shipped_settings();
  for (size_t i = shipped.size(); i-- > 0;) consider(settings.builds[i], GameinfoBase::Shipped, shipped[i].client_version);
  if (game_now) consider(*game_now, GameinfoBase::GameNow, 0);
  for (const Settings& s : seen) consider(s, GameinfoBase::SeenBefore, 0);
  return best;
}

// Whether a mod tool wrote in the file: it mounts an addons folder, or holds a tool's lines.
bool tool_wrote_in(std::string_view text) { return mounts_addons(text) || strip_foreign_search_paths(text) != text; }

// The search paths of a shipped build that `text` lacks (a tool that rewrote the SearchPaths block
// dropped them), put back where the build has them: after the build's search path before them
// that `text` holds, else before the one after them, else at the end of the block. The build is
// the nearest of those whose every other setting `text` holds (so the file is that build's, only
// its search paths changed); a file that matches no build so is left as it is.
std::string put_back_build_search_paths(const std::string& text) {
  const Lines c = split_lines(text);
  const Settings now = settings_of(c.lines);
  const std::span<const ShippedGameinfo> builds = shipped_gameinfos();
  std::optional<size_t> best;
  Distance fewest;
  for (size_t i = builds.size(); i-- > 0;) {
    const Settings& build = shipped_settings().builds[i];
    bool lacks_path = false, lacks_other = false;
    for (const auto& [block, key] : build.lines) {
      if (now.keys.count(key)) continue;
      (is_search_paths(block) ? lacks_path : lacks_other) = true;
    }
    if (!lacks_path || lacks_other) continue;
    const Distance d = distance(now, build, true);
    if (!best || d < fewest) {
      best = i;
      fewest = d;
    }
  }
  if (!best) return text;
  // Both files walked through the build's search path block: a line of it that `text` holds (a
  // search path by its values, any other line as written, such as the comment above a path) is
  // where the walk stands in `text`; a search path it lacks goes in there.
  const std::vector<std::string_view>& own = builds[*best].lines;
  const std::vector<KvLine> kb = kv_lines(own), kc = kv_lines(c.lines);
  std::map<size_t, std::vector<std::string_view>> before;  // lines put back before a line of `text`
  constexpr size_t kOutside = std::string_view::npos;
  size_t at = kOutside;  // in `text`: where the walk stands, once in the block
  std::string block;
  for (size_t i = 0; i < kb.size(); ++i) {
    if (!is_search_paths(kb[i].block) || kb[i].kind == KvLine::Close) {
      at = kOutside;
      continue;
    }
    if (at == kOutside || kb[i].block != block) {
      // The block's first line: where the same block opens in `text`.
      block = kb[i].block;
      at = kOutside;
      for (size_t j = 0; j < kc.size() && at == kOutside; ++j)
        if (kc[j].block == block && kc[j].kind != KvLine::Close) at = j;
      if (at == kOutside) continue;
    }
    const auto in_text = [&](size_t j) { return j < kc.size() && kc[j].block == block && kc[j].kind != KvLine::Close; };
    if (kb[i].kind == KvLine::Value) {
      const std::string key = value_key(kb[i]);
      size_t j = at;
      while (in_text(j) && !(kc[j].kind == KvLine::Value && value_key(kc[j]) == key)) ++j;
      if (in_text(j)) at = j + 1;
      else before[at].push_back(own[i]);
      continue;
    }
    for (size_t j = at; in_text(j); ++j)
      if (c.lines[j] == own[i]) {
        at = j + 1;
        break;
      }
  }
  std::vector<std::string_view> lines;
  for (size_t i = 0; i <= c.lines.size(); ++i) {
    if (auto b = before.find(i); b != before.end()) lines.insert(lines.end(), b->second.begin(), b->second.end());
    if (i < c.lines.size()) lines.push_back(c.lines[i]);
  }
  return join(lines, c);
}

std::vector<Settings> settings_of_texts(const std::vector<std::string>& texts) {
  std::vector<Settings> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(settings_of_text(t));
  return out;
}

}  // namespace

std::optional<std::string> pack_gameinfo_note(const PackGameinfo& over) {
  if (over.base != GameinfoBase::Unknown) return std::nullopt;
  return "The pack's gameinfo.gi matches no Deadlock build this program knows, so every setting in it that differs "
         "from the game's was laid over; if the pack was made for another version of the game, some of them may be "
         "that version's.";
}

PackGameinfo overlay_pack_gameinfo(std::string_view game, std::string_view pack,
                                   const std::vector<std::string>& older_games) {
  const Lines g = split_lines(game);
  const std::string pack_text = strip_foreign_search_paths(pack);
  const Lines p = split_lines(pack_text);
  const std::vector<KvLine> kg = kv_lines(g.lines), kp = kv_lines(p.lines);

  std::map<std::string, size_t> close_of;  // block -> its (last) closing line
  std::map<std::pair<std::string, std::string>, std::vector<size_t>> values_of;
  std::optional<size_t> plain;  // the plain citadel search path
  for (size_t i = 0; i < kg.size(); ++i) {
    const KvLine& l = kg[i];
    if (l.kind == KvLine::Close) close_of[l.block] = i;
    if (l.kind != KvLine::Value) continue;
    values_of[{l.block, l.key}].push_back(i);
    if (!plain && is_search_paths(l.block) && l.key == "game" && l.values.size() == 1 &&
        equals_ignore_ascii_case(l.values[0], "citadel"))
      plain = i;
  }
  const auto has_block = [&](const std::string& b) { return b.empty() || close_of.count(b) > 0; };
  // The file the pack was made from: what the pack holds as that file has it is no setting of
  // the pack's. Near none, a line or block that a file of this install held before and the
  // game's does not now is one the game changed or dropped since.
  PackGameinfo out;
  const Settings pack_settings = settings_of(p.lines), game_settings = settings_of(g.lines);
  const std::vector<Settings> seen = settings_of_texts(older_games);
  const Base base = nearest_base(pack_settings, false, &game_settings, seen);
  out.base = pack_settings.lines.empty() ? GameinfoBase::None : base.kind;
  out.base_build = base.build;
  KeySet older_lines;
  std::set<std::string> older_blocks;
  if (!base.settings) {
    for (const Settings& s : seen) {
      older_lines.insert(s.keys.begin(), s.keys.end());
      older_blocks.insert(s.blocks.begin(), s.blocks.end());
    }
  }
  const KeySet& not_pack_lines = base.settings ? base.settings->keys : older_lines;
  const std::set<std::string>& not_pack_blocks = base.settings ? base.settings->blocks : older_blocks;

  std::map<size_t, std::string> replaced;            // game line -> the pack's
  std::map<size_t, std::vector<std::string>> before;  // lines added before a game line
  std::vector<std::string> at_end;
  const auto add_before = [&](std::optional<size_t> at, std::vector<std::string> lines) {
    auto& where = at ? before[*at] : at_end;
    where.insert(where.end(), lines.begin(), lines.end());
  };
  const auto close_or_end = [&](const std::string& b) -> std::optional<size_t> {
    if (auto it = close_of.find(b); it != close_of.end()) return it->second;
    return std::nullopt;
  };

  std::vector<bool> taken(kp.size(), false);  // inside a block added whole
  std::map<std::pair<std::string, std::string>, size_t> pack_count;
  for (size_t i = 0; i < kp.size(); ++i) {
    const KvLine& l = kp[i];
    if (taken[i]) continue;
    if (l.kind == KvLine::Name) {
      const std::string path = child_block(l.block, l.key);
      if (has_block(path) || !has_block(l.block) || not_pack_blocks.count(path)) continue;
      auto span = block_span(kp, i);
      if (!span) continue;
      GameinfoEdit edit{l.block, l.key, {}, std::nullopt};
      for (size_t j = i; j <= span->second; ++j) {
        edit.lines.emplace_back(p.lines[j]);
        taken[j] = true;
      }
      add_before(close_or_end(l.block), edit.lines);
      out.edits.push_back(std::move(edit));
    } else if (l.kind == KvLine::Value) {
      ++pack_count[{l.block, l.key}];
    }
  }
  for (size_t i = 0; i < kp.size(); ++i) {
    const KvLine& l = kp[i];
    if (taken[i] || l.kind != KvLine::Value || !has_block(l.block) || l.block.empty()) continue;
    const std::string line(p.lines[i]);
    const std::vector<size_t>& ours = values_of[{l.block, l.key}];
    if (std::any_of(ours.begin(), ours.end(), [&](size_t j) { return kg[j].values == l.values; })) continue;
    if (not_pack_lines.count(value_key(l))) continue;  // the file it was made from has it
    const bool repeats = pack_count[{l.block, l.key}] > 1 || ours.size() > 1;
    if (!repeats && ours.size() == 1) {
      replaced[ours[0]] = line;
      out.edits.push_back(GameinfoEdit{l.block, l.key, {line}, std::string(g.lines[ours[0]])});
      continue;
    }
    std::optional<size_t> at = close_or_end(l.block);
    if (is_search_paths(l.block) && plain) at = *plain;
    else if (!ours.empty()) at = ours.back() + 1;
    add_before(at, {line});
    out.edits.push_back(GameinfoEdit{l.block, l.key, {line}, std::nullopt});
  }

  std::vector<std::string_view> lines;
  for (size_t i = 0; i < g.lines.size(); ++i) {
    if (auto b = before.find(i); b != before.end())
      for (const std::string& s : b->second) lines.push_back(s);
    auto r = replaced.find(i);
    lines.push_back(r != replaced.end() ? std::string_view(r->second) : g.lines[i]);
  }
  for (const std::string& s : at_end) lines.push_back(s);
  out.text = join(lines, g);
  return out;
}

namespace {

// The program's edits taken out of `current` where they still stand, then the tools' search paths.
std::string undone_edits(std::string_view current, const std::vector<GameinfoEdit>& edits) {
  if (!mounts_addons(current) || edits.empty()) return strip_foreign_search_paths(current);
  const Lines shape = split_lines(current);
  std::vector<std::string> lines(shape.lines.begin(), shape.lines.end());
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    const std::vector<KvLine> kv = kv_lines(views);
    for (size_t i = 0; i < kv.size(); ++i) {
      if (kv[i].block != e->block || kv[i].key != e->key) continue;
      if (kv[i].kind == KvLine::Value && e->lines.size() == 1 && lines[i] == e->lines[0]) {
        if (e->replaced) lines[i] = *e->replaced;
        else lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
      if (kv[i].kind != KvLine::Name || e->lines.size() < 2) continue;
      auto span = block_span(kv, i);
      if (!span || span->second - i + 1 != e->lines.size() ||
          !std::equal(e->lines.begin(), e->lines.end(), lines.begin() + static_cast<std::ptrdiff_t>(i)))
        continue;
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.begin() + static_cast<std::ptrdiff_t>(span->second + 1));
      break;
    }
  }
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  return strip_foreign_search_paths(join(views, shape));
}

}  // namespace

std::string game_own_gameinfo(std::string_view current, const std::vector<GameinfoEdit>& edits) {
  // A tool that rewrote the search paths may have dropped some of the game's own.
  if (!tool_wrote_in(current)) return std::string(current);
  return put_back_build_search_paths(undone_edits(current, edits));
}

ReadBackGameinfo read_back_game_gameinfo(std::string_view current, const std::vector<std::string>& packs,
                                         const std::vector<std::string>& older_games) {
  ReadBackGameinfo out{strip_foreign_search_paths(current), GameinfoBase::None, 0, 0, 0};
  // A file no mod tool wrote in (Steam's or the player's) is the game's as it stands.
  if (!mounts_addons(current) && out.text == current) return out;
  const Lines c = split_lines(out.text);
  const std::vector<Settings> seen = settings_of_texts(older_games);
  const Base base = nearest_base(settings_of(c.lines), true, nullptr, seen, true);
  out.base = base.kind;
  out.build = base.build;
  if (!base.settings) {
    out.text = put_back_build_search_paths(out.text);
    return out;
  }
  const Settings& game = *base.settings;

  // Not the player's: a line or block of a pack the program knows, or one a shipped build holds
  // and the game's file does not (a file this install had before holds the player's lines too).
  KeySet not_players(shipped_settings().keys);
  std::set<std::string> not_players_blocks(shipped_settings().blocks);
  for (const Settings& s : settings_of_texts(packs)) {
    not_players.insert(s.keys.begin(), s.keys.end());
    not_players_blocks.insert(s.blocks.begin(), s.blocks.end());
  }

  const std::vector<KvLine> kv = kv_lines(c.lines);
  std::vector<std::string_view> lines(c.lines.begin(), c.lines.end());
  std::vector<bool> drop(lines.size(), false);
  std::set<std::string> present;  // the value_keys standing, as far as the walk has come
  for (size_t i = 0; i < kv.size(); ++i)
    if (kv[i].kind == KvLine::Value) present.insert(value_key(kv[i]));
  const auto in_game = [&](const std::string& block) { return block.empty() || game.blocks.count(block) > 0; };
  for (size_t i = 0; i < kv.size(); ++i) {
    const KvLine& l = kv[i];
    if (drop[i] || !in_game(l.block)) continue;
    if (l.kind == KvLine::Name) {
      const std::string path = child_block(l.block, l.key);
      if (in_game(path) || !not_players_blocks.count(path)) continue;
      const auto span = block_span(kv, i);
      if (!span) continue;
      std::fill(drop.begin() + static_cast<std::ptrdiff_t>(i), drop.begin() + static_cast<std::ptrdiff_t>(span->second + 1), true);
      ++out.taken_out;
      continue;
    }
    if (l.kind != KvLine::Value) continue;
    const std::string key = value_key(l);
    if (game.keys.count(key) || !not_players.count(key)) continue;
    // The game's value back where the game holds the key once and the file does not hold it yet.
    const auto own = game.by_key.find(l.block + '\x1f' + l.key);
    if (own != game.by_key.end() && own->second.size() == 1 && !present.count(own->second[0].first)) {
      lines[i] = own->second[0].second;
      present.insert(own->second[0].first);
      ++out.put_back;
    } else {
      drop[i] = true;
      ++out.taken_out;
    }
  }
  std::vector<std::string_view> kept;
  for (size_t i = 0; i < lines.size(); ++i)
    if (!drop[i]) kept.push_back(lines[i]);
  out.text = put_back_build_search_paths(join(kept, c));
  return out;
}

namespace {

constexpr std::string_view kUtf16LeBom = "\xFF\xFE", kUtf16BeBom = "\xFE\xFF";

uint16_t unit_at(std::string_view bytes, size_t at, bool big) {
  const auto b0 = static_cast<uint8_t>(bytes[at]), b1 = static_cast<uint8_t>(bytes[at + 1]);
  return big ? static_cast<uint16_t>(b0 << 8 | b1) : static_cast<uint16_t>(b1 << 8 | b0);
}

}  // namespace

Result<GameinfoText> decode_gameinfo(std::string_view bytes) {
  const bool le = bytes.starts_with(kUtf16LeBom), be = bytes.starts_with(kUtf16BeBom);
  const auto refused = [](const std::string& where) {
    return fail(fmt::format("it is neither UTF-8 nor UTF-16 text ({}): open it in a text editor and save it as UTF-8, "
                            "or verify the game files in Steam to put the game's own back",
                            where));
  };
  if (!le && !be) {
    if (auto fault = utf8_fault_text(bytes)) return refused(*fault);
    return GameinfoText{std::string(bytes), GameinfoEncoding::Utf8};
  }
  if (bytes.size() % 2 != 0) return refused("UTF-16 cut in the middle of a character");
  std::string out;
  out.reserve(bytes.size() / 2);
  for (size_t at = 2; at < bytes.size(); at += 2) {
    char32_t c = unit_at(bytes, at, be);
    if (c >= 0xDC00 && c <= 0xDFFF) return refused(fmt::format("a lone UTF-16 surrogate at byte {}", at));
    if (c >= 0xD800 && c <= 0xDBFF) {
      const uint16_t low = at + 3 < bytes.size() ? unit_at(bytes, at + 2, be) : 0;
      if (low < 0xDC00 || low > 0xDFFF) return refused(fmt::format("a lone UTF-16 surrogate at byte {}", at));
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    append_utf8(out, c);
  }
  return GameinfoText{std::move(out), le ? GameinfoEncoding::Utf16Le : GameinfoEncoding::Utf16Be};
}

std::string encode_gameinfo(std::string_view text, GameinfoEncoding encoding) {
  if (encoding == GameinfoEncoding::Utf8) return std::string(text);
  const bool big = encoding == GameinfoEncoding::Utf16Be;
  std::string out(big ? kUtf16BeBom : kUtf16LeBom);
  const auto put = [&](uint16_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big ? hi : lo;
    out += big ? lo : hi;
  };
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    if (c >= 0x10000) {
      put(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      put(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<uint16_t>(c));
    }
  }
  return out;
}

}  // namespace vv
