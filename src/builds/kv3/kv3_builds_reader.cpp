/*
 * Turns the bytes of a builds file into a HeroBuildsFile, or into an error that says why it
 * cannot. The first bytes choose the path: binary input goes through the external tool, text input
 * through a UTF-8 check, and both end in parse_text. There root_span first checks that the
 * brackets balance, and only then do the key searches and blob decoding run on the inside of the
 * root block. Inner steps carry a ReadFault, whose kind picks the player's sentence in
 * read_cached_hero_builds; kv3_root_span, parse_hero_builds_text and check_hero_builds_file return
 * just its text.
 */
#include "src/builds/kv3/kv3_builds_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "src/core/atomic_file.h"
#include "src/core/player_message.h"
#include "src/core/text.h"
#include "src/platform/spawn.h"

namespace vv {
namespace {

constexpr std::string_view kBinaryMagic("\x05\x33\x56\x4B", 4);
// Stderr beyond 65,536 bytes is dropped before it goes into an error message.
constexpr size_t kMaxToolErrorBytes = size_t{64} << 10;

constexpr std::string_view kNoTool =
    "cached_hero_builds.kv3 is in binary KV3 v5 format; install or locate Source2Viewer-CLI in "
    "Settings \u2192 Paths & Launch to decode it.";
constexpr std::string_view kToolFailed = "Source2Viewer-CLI failed decoding cached_hero_builds.kv3: ";

// The code point that ends just before `i`, or U+FFFD when the bytes there are not one.
char32_t code_point_before(std::string_view s, size_t i) {
  // Needs `i` above 0, as `i - 1` would wrap. The loop steps back over continuation bytes
  // (10xxxxxx) and looks at no more than four bytes, the longest UTF-8 sequence.
  size_t j = i - 1;
  while (j > 0 && i - j < 4 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
  size_t p = j;
  const char32_t c = next_code_point(s, p);
  // A decode that does not stop exactly at `i` did not end with the bytes before it. U+FFFD is not
  // white space, so the key search then passes over that match.
  return p == i ? c : char32_t{0xFFFD};
}

size_t skip_white_space(std::string_view s, size_t pos) {
  while (pos < s.size()) {
    size_t next = pos;
    if (!is_unicode_white_space(next_code_point(s, next))) break;
    pos = next;
  }
  return pos;
}

// The text between `open` at the value's start and the `close` that balances it.
std::optional<std::string_view> block_of(std::string_view value, char open, char close) {
  if (value.empty() || value.front() != open) return std::nullopt;
  // Nested pairs only move the counter: in `[ #[ 01 ] ]` it goes 1, 2, 1, 0, and the text up to
  // the last `]` is returned. The first character is known to be `open`, so the counter is at
  // least 1 when a `close` arrives and cannot wrap below zero.
  size_t depth = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == open) {
      ++depth;
    } else if (value[i] == close && --depth == 0) {
      return value.substr(1, i - 1);
    }
  }
  return std::nullopt;
}

// A missing or unbalanced block gives an empty list and a line that does not parse is skipped, so
// this part does not fail the read. The line `"hero_x" = 12,` loses its comma and quotes and gives
// hero_x with 12.
std::vector<LastUsedBuild> read_last_used(std::string_view span) {
  std::vector<LastUsedBuild> out;
  const auto value = kv3_value_after_key(span, "LastUsedBuilds");
  if (!value) return out;
  const auto block = block_of(*value, '{', '}');
  if (!block) return out;
  size_t start = 0;
  while (start <= block->size()) {
    size_t end = block->find('\n', start);
    if (end == std::string_view::npos) end = block->size();
    std::string_view line = block->substr(start, end - start);
    // This also ends the loop: on the last line `end` is the block's size, so `start` becomes
    // larger than it.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_white_space(line);
    while (!line.empty() && line.back() == ',') line.remove_suffix(1);
    if (line.empty() || line.starts_with("//")) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim_white_space(line.substr(0, eq));
    while (!key.empty() && key.front() == '"') key.remove_prefix(1);
    while (!key.empty() && key.back() == '"') key.remove_suffix(1);
    const auto id = parse_unsigned_decimal(trim_white_space(line.substr(eq + 1)));
    if (!id) continue;
    out.push_back(LastUsedBuild{std::string(key), *id});
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Also the blank set of root_span, and narrower than the white space accepted around keys: a
// vertical tab or a no-break space is not in it.
bool is_hex_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

Result<std::vector<uint8_t>> kv3_hex_bytes(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 3);
  // Holds a first digit waiting for its partner, or -1 for none. In `7 1F F` the blank after 7
  // gives 07, the pair gives 1F and the end of the text gives 0F.
  int pending = -1;
  for (char c : text) {
    const int v = hex_value(c);
    if (v >= 0) {
      if (pending < 0) {
        pending = v;
      } else {
        out.push_back(static_cast<uint8_t>(pending << 4 | v));
        pending = -1;
      }
    } else if (is_hex_separator(c)) {
      if (pending >= 0) out.push_back(static_cast<uint8_t>(pending));
      pending = -1;
    } else {
      std::string shown;
      // The cast keeps a byte from 0x80 up from turning negative where char is signed, which would
      // become a huge code point.
      append_utf8(shown, static_cast<unsigned char>(c));
      return fail(fmt::format("Unexpected character '{}' in KV3 hex blob", shown));
    }
  }
  if (pending >= 0) out.push_back(static_cast<uint8_t>(pending));
  return out;
}

namespace {

// The I/O text of a start failure, without the spawn layer's own "Failed starting {program}: ".
std::string start_error_text(const std::string& error, const std::filesystem::path& program) {
  const std::string prefix = fmt::format("Failed starting {}: ", program.string());
  return error.starts_with(prefix) ? error.substr(prefix.size()) : error;
}

Result<std::string> decode_with_tool(const std::filesystem::path& file, const std::filesystem::path& tool,
                                     const HeroBuildsReadOptions& options) {
  platform::SpawnOptions spawn;
  spawn.search_path = false;
  spawn.time_limit = std::chrono::duration_cast<std::chrono::milliseconds>(options.tool_time_limit);
  // One byte above the limit lets the size check below tell output of exactly 64 MiB, which is
  // accepted, from output that is longer.
  spawn.max_output_bytes = kMaxHeroBuildsFileBytes + 1;
  auto run = platform::run_process(tool, {"-i", file.string()}, spawn);
  if (!run) return fail(fmt::format("Failed launching Source2Viewer-CLI: {}", start_error_text(run.error(), tool)));
  // Tested before the exit code, so that a tool stopped for taking too long is reported as that
  // and not by whatever code it left.
  if (run->timed_out)
    return fail(fmt::format("{}timed out after {} s", kToolFailed, options.tool_time_limit.count()));
  if (run->exit_code != 0) {
    std::string_view err = run->stderr_text;
    if (err.size() > kMaxToolErrorBytes) err = err.substr(0, kMaxToolErrorBytes);
    const std::string text = utf8_lossy(err);
    return fail(fmt::format("{}{}", kToolFailed, trim_white_space(text)));
  }
  if (run->stdout_text.size() > kMaxHeroBuildsFileBytes) return fail(fmt::format("{}output larger than 64 MiB", kToolFailed));
  if (auto bad = utf8_fault_text(run->stdout_text))
    return fail(fmt::format("Source2Viewer-CLI produced non-UTF8 KV3 text: {}", *bad));
  return std::move(run->stdout_text);
}

bool is_usable_tool(const std::optional<std::filesystem::path>& tool) {
  std::error_code ec;
  // The error_code overload does not throw for a path that cannot be examined; such a path counts
  // as no tool.
  return tool && !tool->empty() && std::filesystem::is_regular_file(*tool, ec);
}

}  // namespace

std::optional<std::string_view> kv3_value_after_key(std::string_view text, std::string_view key) {
  // An empty key is found at every position without moving `from` on, so the loop below could run
  // for ever.
  if (key.empty()) return std::nullopt;
  size_t from = 0;
  while (true) {
    const size_t at = text.find(key, from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + key.size();
    // Rejects a hit inside a longer word: a search for `Favorites` passes over `MyFavorites =`
    // here, and over `Favorites2 =` at the test for `=` below.
    if (at > 0 && !is_unicode_white_space(code_point_before(text, at))) continue;
    const size_t eq = skip_white_space(text, at + key.size());
    if (eq >= text.size() || text[eq] != '=') continue;
    // The view runs on to the end of `text`, not of the value; read_last_used and
    // kv3_array_after_key cut out their part with block_of.
    return text.substr(skip_white_space(text, eq + 1));
  }
}

std::optional<std::string_view> kv3_array_after_key(std::string_view text, std::string_view key) {
  const auto value = kv3_value_after_key(text, key);
  if (!value) return std::nullopt;
  return block_of(*value, '[', ']');
}

// One blob that fails drops the whole result. `builds` then holds the blobs before it, so its size
// is the failing blob's number counted from 0. An array without blobs gives an empty list, not an
// error.
Result<std::vector<HeroBuildEntry>> decode_build_blobs(std::string_view array_text, std::string_view section) {
  std::vector<HeroBuildEntry> builds;
  size_t pos = 0;
  while (true) {
    const size_t open = array_text.find("#[", pos);
    if (open == std::string_view::npos) return builds;
    // Hex text holds no brackets, so the first `]` ends the blob and no depth count is needed.
    const size_t close = array_text.find(']', open + 2);
    if (close == std::string_view::npos) return fail(fmt::format("Unterminated #[ hex block in {}", section));
    auto bytes = kv3_hex_bytes(array_text.substr(open + 2, close - open - 2));
    if (!bytes) return fail(std::move(bytes.error()));
    auto entry = decode_hero_build_blob(*bytes);
    if (!entry)
      return fail(fmt::format("Failed decoding build blob #{} in {}: {}", builds.size(), section, entry.error()));
    builds.push_back(std::move(*entry));
    pos = close + 1;
  }
}

namespace {

// Lines count from 1. Each call scans from the start of the text, which is affordable because it
// is used only to word an error.
size_t line_of(std::string_view text, size_t pos) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
}

}  // namespace

namespace {

// Why a builds file does not read, as far as the player can act on it.
enum class FileFault { Unreadable, CutShort, Damaged, Tool };

struct ReadFault {
  FileFault kind = FileFault::Damaged;
  std::string text;
};

std::unexpected<ReadFault> fault(FileFault kind, std::string text) { return std::unexpected(ReadFault{kind, std::move(text)}); }

// Walks the text once and separates input that stops too soon (CutShort) from input that
// contradicts itself (Damaged). In `{ a = [ 1 }` the `}` meets an open `[`, which is damage; in `{
// a = [ 1 ]` the `{` is left over, which is a cut.
std::expected<std::string_view, ReadFault> root_span(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && is_hex_separator(text[pos])) ++pos;
  if (text.substr(pos).starts_with("<!--")) {
    const size_t end = text.find("-->", pos + 4);
    if (end == std::string_view::npos)
      return fault(FileFault::CutShort, "KV3 builds file is cut short: its header comment does not close");
    pos = end + 3;
  }
  const size_t first = text.find('{', pos);
  if (first == std::string_view::npos) {
    // Nothing but blanks after the header: the file ends where its root block should begin.
    bool blank = true;
    for (size_t k = pos; k < text.size() && blank; ++k) blank = is_hex_separator(text[k]);
    return fault(blank ? FileFault::CutShort : FileFault::Damaged, "Missing root '{' block in KV3 builds file");
  }
  // Positions are kept instead of characters so that an error can name the opener's line. The walk
  // starts on the root's `{` and stops as soon as the list is empty, so `open.back()` has an entry
  // whenever a closer is met.
  std::vector<size_t> open;  // the opening brackets not closed yet
  size_t i = first;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const bool triple = text.substr(i, 3) == "\"\"\"";
      size_t end = triple ? text.find("\"\"\"", i + 3) : i + 1;
      // A backslash takes the next character with it, so an escaped quote does not end the string.
      // As the very last byte it moves `end` past the size, which the check below reports as
      // unclosed.
      if (!triple)
        while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      if (end >= text.size())
        return fault(FileFault::CutShort,
                     fmt::format("KV3 builds file is cut short: the string at line {} does not close", line_of(text, i)));
      i = triple ? end + 2 : end;
    } else if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
      const bool line = text[i + 1] == '/';
      const size_t end = text.find(line ? "\n" : "*/", i + 2);
      if (end == std::string_view::npos) {
        if (line) break;  // a comment to the end: the blocks are still open
        return fault(FileFault::CutShort,
                     fmt::format("KV3 builds file is cut short: the comment at line {} does not close", line_of(text, i)));
      }
      // `i` is left on the last character consumed, because the loop's `++i` makes the next step.
      i = line ? end : end + 1;
    } else if (c == '{' || c == '[') {
      open.push_back(i);
    } else if (c == '}' || c == ']') {
      const char opener = text[open.back()];
      if (opener != (c == '}' ? '{' : '['))
        return fault(FileFault::Damaged, fmt::format("KV3 builds file is damaged: the `{}` at line {} closes the `{}` at line {}",
                                                     c, line_of(text, i), opener, line_of(text, open.back())));
      open.pop_back();
      if (open.empty()) break;
    }
  }
  if (!open.empty())
    return fault(FileFault::CutShort, fmt::format("KV3 builds file is cut short: the `{}` at line {} is not closed",
                                                  text[open.back()], line_of(text, open.back())));
  for (size_t after = i + 1; after < text.size(); ++after)
    if (!is_hex_separator(text[after]))
      return fault(FileFault::Damaged,
                   fmt::format("KV3 builds file is damaged: text follows the root block at line {}", line_of(text, after)));
  return text.substr(first + 1, i - first - 1);
}

std::expected<HeroBuildsFile, ReadFault> parse_text(std::string_view text) {
  const auto root = root_span(text);
  if (!root) return std::unexpected(root.error());
  const std::string_view span = *root;

  HeroBuildsFile store;
  store.last_used_builds = read_last_used(span);
  const std::pair<std::string_view, std::vector<HeroBuildEntry>*> arrays[] = {
      {"Favorites", &store.favorites}, {"Unpublished", &store.unpublished}, {"SavedLastUsed", &store.saved_last_used}};
  for (const auto& [name, list] : arrays) {
    const auto array = kv3_array_after_key(span, name);
    // An array that is absent, or whose key is followed by something other than `[`, leaves its
    // list empty; a blob that does not decode fails the whole store.
    if (!array) continue;
    auto builds = decode_build_blobs(*array, name);
    if (!builds) return fault(FileFault::Damaged, std::move(builds.error()));
    *list = std::move(*builds);
  }
  return store;
}

// The store of a text file's bytes; its own damage names the file.
std::expected<HeroBuildsFile, ReadFault> read_text_file(const std::filesystem::path& path, std::string_view bytes) {
  if (auto bad = utf8_fault_text(bytes))
    return fault(FileFault::Damaged, fmt::format("Failed reading {}: cached_hero_builds.kv3 is not valid UTF-8 text KV3: {}",
                                                 path.string(), *bad));
  auto store = parse_text(bytes);
  if (!store) return fault(store.error().kind, fmt::format("Failed reading {}: {}", path.string(), store.error().text));
  return store;
}

// What the player reads first, then the technical text beneath it.
std::string player_text(const ReadFault& f) {
  std::string_view sentence;
  // Each kind needs its own case, or the player's message would begin with an empty sentence.
  switch (f.kind) {
    case FileFault::Unreadable:
      sentence = "Your builds file could not be opened. Check that it is there and that you may read it, then read it "
                 "again.";
      break;
    case FileFault::CutShort:
      sentence = "Your builds file ends early, as if a save or a sync stopped halfway, so none of its builds can be "
                 "shown. Put back a good copy of it, then read it again.";
      break;
    case FileFault::Damaged:
      sentence = "Your builds file is damaged, so none of its builds can be shown. Put back a good copy of it, then "
                 "read it again.";
      break;
    case FileFault::Tool:
      sentence = "Source2Viewer-CLI could not turn your builds file into text. Check the tool in Settings \u2192 "
                 "Paths & Launch, then read the file again.";
      break;
  }
  return join_player_message(sentence, f.text);
}

}  // namespace

Result<std::string_view> kv3_root_span(std::string_view text) {
  auto span = root_span(text);
  if (!span) return fail(std::move(span.error().text));
  return *span;
}

Result<HeroBuildsFile> parse_hero_builds_text(std::string_view text) {
  auto store = parse_text(text);
  if (!store) return fail(std::move(store.error().text));
  return std::move(*store);
}

Status check_hero_builds_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path, kMaxHeroBuildsFileBytes);
  if (!bytes) return fail(fmt::format("Failed reading {}: {}", path.string(), bytes.error()));
  if (std::string_view(*bytes).starts_with(kBinaryMagic)) return {};
  if (auto store = read_text_file(path, *bytes); !store) return fail(std::move(store.error().text));
  return {};
}

Result<HeroBuildsFile> read_cached_hero_builds(const std::filesystem::path& path,
                                               const std::optional<std::filesystem::path>& s2v_cli_path,
                                               const HeroBuildsReadOptions& options) {
  auto bytes = read_file_bytes(path, kMaxHeroBuildsFileBytes);
  if (!bytes)
    return fail(player_text({FileFault::Unreadable, fmt::format("Failed reading {}: {}", path.string(), bytes.error())}));

  std::expected<HeroBuildsFile, ReadFault> store;
  if (std::string_view(*bytes).starts_with(kBinaryMagic)) {
    // kNoTool goes out without player_text because it already tells the player what to do.
    if (!is_usable_tool(s2v_cli_path)) return fail(std::string(kNoTool));
    auto decoded = decode_with_tool(path, *s2v_cli_path, options);
    if (!decoded) return fail(player_text({FileFault::Tool, std::move(decoded.error())}));
    // The tool's text is UTF-8 already; text it wrote that does not read is the tool's fault.
    store = parse_text(*decoded);
    if (!store)
      return fail(player_text({FileFault::Tool, fmt::format("Failed reading {}: {}", path.string(), store.error().text)}));
  } else {
    store = read_text_file(path, *bytes);
    if (!store) return fail(player_text(store.error()));
  }
  store->source_path = path;
  return std::move(*store);
}

}  // namespace vv
