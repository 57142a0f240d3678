/*
 * Reads the tail of a console log and extracts the data centres it names, with a time stamp, ping
 * and loss for each where found. The file reader collects at most the tail limit of bytes, repairs
 * their encoding and hands the text to the parser, which works on views into it. The parser splits
 * the text into lines, finds the marker and looks ahead for the two readings; a result owns its
 * strings, so the text may go away afterwards.
 */
#include "src/server_blocker/data_center.h"

#include <unistd.h>

#include <cerrno>

#include <charconv>
#include <string>
#include <vector>

#include "src/core/text.h"
#include "src/core/atomic_file.h"

namespace vv {
namespace {

// Ends with the opening quote, so the code starts right after the match and runs to the next
// quote.
constexpr std::string_view kMarker = "Remote host is in data center '";

// A carriage return is removed only in front of a newline: "a\r\nb\r" gives "a" and "b\r". A final
// newline adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

// The first word (split at Unicode white space), cut to 5 bytes when the sixth byte starts a
// character.
std::string stamp_of(std::string_view line) {
  size_t pos = 0, start = std::string_view::npos, end = line.size();
  while (pos < line.size()) {
    // next_code_point moves pos past the character, so its first byte is kept here to end the word
    // before the white space.
    const size_t at = pos;
    const char32_t c = next_code_point(line, pos);
    if (is_unicode_white_space(c)) {
      if (start != std::string_view::npos) {
        end = at;
        break;
      }
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start == std::string_view::npos) return {};
  std::string_view word = line.substr(start, end - start);
  // "12:34:56" becomes "12:34". A sixth byte of the form 10xxxxxx continues a character, and
  // cutting there would split it, so such a word stays whole.
  if (word.size() > 5 && (static_cast<unsigned char>(word[5]) & 0xC0) != 0x80) word = word.substr(0, 5);
  return std::string(word);
}

std::optional<uint32_t> read_ping(std::string_view line) {
  const size_t at = line.find("Ping:");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + 5);
  size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  uint32_t v = 0;
  if (n == 0) return std::nullopt;
  auto [p, ec] = std::from_chars(rest.data(), rest.data() + n, v);
  // A number too large for 32 bits counts as no reading.
  if (ec != std::errc() || p != rest.data() + n) return std::nullopt;
  return v;
}

std::optional<float> read_loss(std::string_view line) {
  const size_t at = line.find("Dropped:");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + 8);
  size_t n = 0;
  while (n < rest.size() && ((rest[n] >= '0' && rest[n] <= '9') || rest[n] == '.')) ++n;
  if (n == 0) return std::nullopt;
  auto v = parse_f32(rest.substr(0, n));
  return v;
}

}  // namespace

DataCenterSightings data_center_sightings_of(std::string_view text) {
  DataCenterSightings out;
  const auto lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t at = line.find(kMarker);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = line.substr(at + kMarker.size());
    const size_t quote = rest.find('\'');
    if (quote == std::string_view::npos) continue;
    const std::string code = ascii_lower(trim_white_space(rest.substr(0, quote)));
    if (code.empty()) continue;
    DataCenterSighting s{code, stamp_of(line), std::nullopt, std::nullopt};
    // Within the ten lines the first readable ping and the first readable loss are kept; they may
    // come from different lines.
    for (size_t j = i + 1; j < lines.size() && j <= i + 10; ++j) {
      if (!s.ping_ms) s.ping_ms = read_ping(lines[j]);
      if (!s.loss_percent) s.loss_percent = read_loss(lines[j]);
    }
    // A later sighting replaces the earlier one whole, even when it has no ping or loss of its
    // own.
    out.insert_or_assign(code, std::move(s));
  }
  return out;
}

DataCenterSightings detect_match_data_center(const std::filesystem::path& console_log) {
  auto opened = open_regular_file(console_log);
  if (!opened) return {};
  const int fd = opened->fd;
  const uint64_t from = opened->size > kDataCenterTailBytes ? opened->size - kDataCenterTailBytes : 0;
  bool ok = ::lseek(fd, static_cast<off_t>(from), SEEK_SET) >= 0;
  std::string bytes;
  char buf[65536];
  // The limit is checked again while reading because the log may grow after its size was taken.
  while (ok && bytes.size() < kDataCenterTailBytes) {
    const ssize_t n = ::read(fd, buf, std::min<size_t>(sizeof buf, kDataCenterTailBytes - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // A failed seek or read discards the bytes collected so far.
  if (!ok) return {};
  // The seek can land inside a multi-byte character, so the bytes are made valid UTF-8 before
  // parsing.
  return data_center_sightings_of(utf8_lossy(bytes));
}

}  // namespace vv
