// Sections:
//   Helpers
//   Trimming and ASCII case
//   Numbers
//   UTF-8 and clean text
//   Revisions

#include "src/core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vv {

// ---- Helpers ----

bool is_unicode_white_space(char32_t c) {
  // Lists the scattered code points one by one; the unbroken run U+2000..U+200A is tested as a
  // range below.
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Decodes a strictly valid sequence at `pos`; returns its length, 0 when invalid.
size_t decode_strict(std::string_view s, size_t pos, char32_t& out) {
  // Reads `s[pos]` unchecked, so `pos` must be below the text's size. E2 82 AC runs as 2, then
  // 0x82, then 0x20AC: each later byte shifts six bits in.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c0 = b(pos);
  if (c0 < 0x80) {
    out = c0;
    return 1;
  }
  size_t len;
  // Only the second byte has a range that depends on the lead; later bytes are always 80..BF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2;
    cp = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3;
    cp = c0 & 0x0F;
    // E0 followed by less than A0 would be an overlong form of a two-byte code point.
    if (c0 == 0xE0) lo = 0xA0;
    // ED followed by more than 9F would encode a surrogate, U+D800..U+DFFF.
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4;
    cp = c0 & 0x07;
    // The same two limits for four bytes: below F0 90 is overlong, above F4 8F lies past U+10FFFF.
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Subtracting keeps the test free of overflow, as `pos` is within the text. A sequence cut off
  // by the end counts as invalid here; utf8_fault_at tells the two apart.
  if (s.size() - pos < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const unsigned char c = b(pos + i);
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (c < l || c > h) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  out = cp;
  return len;
}

// Length of the maximal prefix of a valid sequence starting at `pos` (at least 1).
size_t maximal_subpart(std::string_view s, size_t pos) {
  // The lead and second-byte ranges must stay the same as in decode_strict, or the faults reported
  // would not match the sequences refused. E2 82 41 gives 2, since 41 cannot continue; ED A0 80
  // gives 1, since A0 is over the 9F limit, and its other two bytes are then faults of their own.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c0 = b(pos);
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    // ASCII, a stray continuation byte or a byte that can start nothing: one byte, so a caller
    // that skips the result always moves forward.
    return 1;
  }
  size_t n = 1;
  while (n < len && pos + n < s.size()) {
    const unsigned char c = b(pos + n);
    const unsigned char l = n == 1 ? lo : 0x80, h = n == 1 ? hi : 0xBF;
    if (c < l || c > h) break;
    ++n;
  }
  return n;
}

// Only A..Z fold, whatever the locale; bytes of multi-byte sequences compare exactly.
bool ascii_eq_ic(char a, char b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the whole grammar by hand first, then lets from_chars compute the value. The hand scan
// also records the number's magnitude, which from_chars does not give when the result is out of
// range.
template <class F>
std::optional<F> parse_float(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const std::string_view body = s.substr(i);
  // The whole rest must match, so "inf" followed by anything else falls through to the digit scan
  // and is refused there.
  if (equals_ignore_ascii_case(body, "inf") || equals_ignore_ascii_case(body, "infinity")) {
    const F inf = std::numeric_limits<F>::infinity();
    return negative ? -inf : inf;
  }
  if (equals_ignore_ascii_case(body, "nan")) {
    const F nan = std::numeric_limits<F>::quiet_NaN();
    return negative ? -nan : nan;
  }

  // Digits, optional fraction, optional exponent; at least one mantissa digit.
  const size_t mantissa_start = i;
  // Counted apart from the value so that "1." and ".5" pass while "." alone is refused.
  size_t int_digits = 0, frac_digits = 0;
  // Decimal exponent of the leading significant digit, before the explicit exponent.
  int64_t lead_exp = 0;
  // Leading zeros must not count towards the magnitude. "123" ends with lead_exp 2, "0.05" with -2
  // (one step for the 0, one for the 5), "007" with 0.
  bool seen_nonzero = false;
  while (i < s.size() && is_digit(s[i])) {
    if (seen_nonzero) {
      ++lead_exp;
    } else if (s[i] != '0') {
      seen_nonzero = true;
    }
    ++int_digits;
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      // Before the first nonzero digit each place after the point lowers the exponent, that
      // digit's own place included; later fraction digits leave it alone.
      if (!seen_nonzero) {
        --lead_exp;
        if (s[i] != '0') seen_nonzero = true;
      }
      ++frac_digits;
      ++i;
    }
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  int64_t exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exp_negative = s[i] == '-';
      ++i;
    }
    const size_t exp_start = i;
    while (i < s.size() && is_digit(s[i])) {
      // Digits past the cap are read but no longer added, so `exp` stays below ten thousand
      // million and cannot overflow however long the exponent is.
      if (exp < 1'000'000'000) exp = exp * 10 + (s[i] - '0');
      ++i;
    }
    // "1e" and "1e+" are refused whole; from_chars alone would read the 1 and stop before the "e".
    if (i == exp_start) return std::nullopt;
    if (exp_negative) exp = -exp;
  }
  if (i != s.size()) return std::nullopt;

  // from_chars takes no leading "+"; start at the sign or the mantissa.
  const size_t start = negative ? mantissa_start - 1 : mantissa_start;
  F value{};
  const char* first = s.data() + start;
  const char* last = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Only a nonzero mantissa gets here: the leading digit's exponent tells overflow from underflow.
    const bool overflow = lead_exp + exp >= 0;
    // For double, "1e400" has 0 + 400 and becomes infinity; "0.001e-400" has -3 - 400 and becomes
    // 0. The sign is put back after, so an underflow can give -0.
    value = overflow ? std::numeric_limits<F>::infinity() : F(0);
    if (negative) value = -value;
    return value;
  }
  // from_chars has to consume exactly what the scan accepted; a number read only in part is no
  // number.
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

}  // namespace

// ---- Trimming and ASCII case ----

std::string_view trim_white_space(std::string_view s) {
  // The result is a view into the caller's bytes and lives no longer than they do. Invalid bytes
  // count as text and stop the trimming on either side.
  size_t begin = 0;
  while (begin < s.size()) {
    char32_t c;
    const size_t n = decode_strict(s, begin, c);
    if (n == 0 || !is_unicode_white_space(c)) break;
    begin += n;
  }
  size_t end = s.size();
  // `end` never passes below `begin`, so a text of white space only, already used up by the first
  // loop, gives an empty view.
  while (end > begin) {
    size_t start = end - 1;
    // Step back over continuation bytes to a lead byte (at most three).
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    const size_t n = decode_strict(s, start, c);
    // The decoded sequence must end exactly at `end`: in 20 80 the step back lands on the space,
    // but its one byte leaves the stray 80 over, so nothing is cut.
    if (n == 0 || start + n != end || !is_unicode_white_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

// Bytes of multi-byte sequences lie outside A..Z, so UTF-8 text stays intact and the length never
// changes.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_lower_less(std::string_view a, std::string_view b) {
  // Compares as unsigned: where char is signed, bytes from 0x80 up would otherwise sort before
  // ASCII.
  const auto fold = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return fold(x) < fold(y); });
}

std::string upper_full(std::string_view s) {
  // Repaired first, so a broken sequence becomes one U+FFFD per maximal prefix, as everywhere
  // utf8_lossy is used. The result can be longer than the input, so byte offsets do not carry
  // over.
  const std::string valid = utf8_lossy(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::vector<size_t> grapheme_ends(std::string_view s) {
  std::vector<size_t> ends;
  if (s.empty()) return ends;
  // ICU's rules over the text's UTF-16 form; UTF-16 offsets map back to the bytes they came from.
  std::vector<size_t> byte_at;  // byte offset of each UTF-16 unit, and the end
  icu::UnicodeString u;
  for (size_t pos = 0; pos < s.size();) {
    const size_t start = pos;
    const char32_t c = next_code_point(s, pos);
    const size_t units = c > 0xFFFF ? 2 : 1;
    // Both halves of a surrogate pair point at the same start byte. For "a" and U+1F600, byte_at
    // is 0, 1, 1, 5, and the breaks at units 1 and 3 give the ends 1 and 5.
    for (size_t k = 0; k < units; ++k) byte_at.push_back(start);
    u.append(static_cast<UChar32>(c));
  }
  // The last break lies at the UTF-16 length, one past the last unit; this entry gives it a byte
  // offset.
  byte_at.push_back(s.size());
  // One iterator per thread, made once: making one costs far more than a short text's walk.
  thread_local const std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_FAILURE(status) ? nullptr : std::move(made);
  }();
  if (!it) {
    // Without ICU's data, each code point stands alone.
    for (size_t pos = 0; pos < s.size();) {
      next_code_point(s, pos);
      ends.push_back(pos);
    }
    return ends;
  }
  it->setText(u);
  // The walk starts at 0 after setText, and 0 itself is not reported, so only ends are collected.
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
    ends.push_back(byte_at[static_cast<size_t>(b)]);
  return ends;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // Folding never changes a length, so texts of different sizes cannot be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!ascii_eq_ic(a[i], b[i])) return false;
  return true;
}

bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equals_ignore_ascii_case(s.substr(0, prefix.size()), prefix);
}

bool ends_with_ignore_ascii_case(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap for a suffix longer than the
  // text.
  return s.size() >= suffix.size() && equals_ignore_ascii_case(s.substr(s.size() - suffix.size()), suffix);
}

// ---- Numbers ----

std::optional<uint64_t> parse_unsigned_decimal(std::string_view s) {
  // Removes one "+" only; "+" alone is then empty and refused, and "++1" fails at the second sign.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Asks before multiplying whether v * 10 + d still fits. With v = 1844674407370955161, a next
    // digit 5 gives exactly the largest value and passes; a 6 lowers the limit to ...160 and is
    // refused.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<uint32_t> parse_u32_decimal(std::string_view s) {
  const auto v = parse_unsigned_decimal(s);
  if (!v || *v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::optional<uint32_t> parse_u32_hex(std::string_view s) {
  // Eight digits of four bits fill the 32 bits exactly, so the length limit is also the overflow
  // check. Leading zeros count towards it.
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    uint32_t d = 0;
    if (c >= '0' && c <= '9') d = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
    else return std::nullopt;
    v = v << 4 | d;
  }
  return v;
}

std::optional<float> parse_f32(std::string_view s) { return parse_float<float>(s); }
std::optional<double> parse_f64(std::string_view s) { return parse_float<double>(s); }

// ---- UTF-8 and clean text ----

size_t utf8_sequence_length(std::string_view s, size_t pos) {
  char32_t c;
  return decode_strict(s, pos, c);
}

// Reads `s[pos]`, so `pos` must be below the size. For 61 E2 82 at position 1 the length is 2 and
// `bad` is 3, the text's size, so it is truncated; for a lone FF `bad` is the byte itself.
Utf8Fault utf8_fault_at(std::string_view s, size_t pos) {
  Utf8Fault f;
  f.offset = pos;
  f.length = maximal_subpart(s, pos);
  const unsigned char lead = static_cast<unsigned char>(s[pos]);
  const bool starts_sequence = lead >= 0xC2 && lead <= 0xF4;
  f.bad = starts_sequence ? pos + f.length : pos;
  f.truncated = starts_sequence && f.bad == s.size();
  return f;
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view s) {
  const size_t n = s.size();
  size_t pos = 0;
  while (pos < n) {
    while (pos + 8 <= n) {
      // Copied with memcpy since the position may not be aligned for a 64-bit read. The mask tests
      // the top bit of all eight bytes, so byte order does not matter.
      uint64_t w;
      std::memcpy(&w, s.data() + pos, 8);
      if (w & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos >= n) break;
    // Reached with fewer than eight bytes left or a non-ASCII byte among the next eight: step
    // singly up to it.
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const size_t len = utf8_sequence_length(s, pos);
    if (len == 0) return utf8_fault_at(s, pos);
    pos += len;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view s) { return !find_utf8_fault(s); }

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return false;
  // Looking at single bytes is enough: in valid UTF-8 no byte of a multi-byte sequence is below
  // 0x80, so none can pass for a separator.
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
  });
}

bool is_plain_relative_path(std::string_view path) {
  if (path.empty()) return false;
  for (size_t start = 0;;) {
    const size_t slash = path.find('/', start);
    // An empty part fails as a file name, which refuses "/a", "a//b" and "a/" without a test of
    // their own.
    if (!is_plain_file_name(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<std::string> utf8_fault_text(std::string_view s) {
  const auto f = find_utf8_fault(s);
  if (!f) return std::nullopt;
  // A valid lead byte whose valid continuation runs into the end is cut short, not broken.
  if (f->truncated) return fmt::format("incomplete utf-8 byte sequence from index {}", f->offset);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", f->length, f->offset);
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Each round searches only what is left, so the fault's offset counts from the shortened view.
  // 61 E2 82 62 gives "a", one U+FFFD, "b".
  while (const auto f = find_utf8_fault(s)) {
    out.append(s.substr(0, f->offset));
    out.append("\xEF\xBF\xBD");
    s.remove_prefix(f->offset + f->length);
  }
  out.append(s);
  return out;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position without moving on, and the loop would not end.
  if (from.empty()) return;
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t at = s.find(from, pos);
    if (at == std::string::npos) break;
    out.append(s, pos, at - pos);
    out += to;
    // Goes on behind the match in the old text, so what was put in is not searched again: "a" to
    // "aa" turns "aa" into "aaaa".
    pos = at + from.size();
  }
  // Any match moves `pos` past 0, as `from` is not empty; 0 means none was found and the text
  // stays untouched.
  if (pos == 0) return;
  out.append(s, pos);
  s = std::move(out);
}

std::string utf8_lossy_prefix(std::string_view s, size_t max_code_points) {
  std::string out;
  size_t pos = 0;
  for (size_t count = 0; pos < s.size() && count < max_code_points; ++count) {
    // Steps as utf8_lossy does, one count per valid sequence or per broken prefix, but stops at
    // the limit without checking the rest of the text.
    if (const size_t n = utf8_sequence_length(s, pos)) {
      out.append(s.substr(pos, n));
      pos += n;
    } else {
      out.append("\xEF\xBF\xBD");
      pos += maximal_subpart(s, pos);
    }
  }
  return out;
}

std::string replace_control_characters(std::string_view s, bool keep_line_feed_and_tab) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    // next_code_point steps one byte over a fault, so a cut-off E2 82 gives two U+FFFD here, where
    // utf8_lossy gives one.
    const char32_t c = next_code_point(s, pos);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool kept = keep_line_feed_and_tab && (c == U'\n' || c == U'\t');
    append_utf8(out, control && !kept ? char32_t{0xFFFD} : c);
  }
  return out;
}

std::string single_line_name(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const char32_t c = next_code_point(s, pos);
    if (c == U'\n' || c == U'\r' || c == U'\t') {
      // A break after a space, or at the very start, adds nothing: "a\r\nb" becomes "a b". Spaces
      // of the name itself are all kept, and a break at the end leaves one space.
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else if (!(c < 0x20 || (c >= 0x7F && c <= 0x9F))) {
      append_utf8(out, c);
    }
  }
  return out;
}

char32_t next_code_point(std::string_view s, size_t& pos) {
  // Returns 0 without moving at the end. U+0000 in the text also reads as 0, so loops must test
  // `pos`, not the result.
  if (pos >= s.size()) return 0;
  char32_t c;
  const size_t n = decode_strict(s, pos, c);
  if (n == 0) {
    ++pos;
    return 0xFFFD;
  }
  pos += n;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them keeps the appended
  // bytes valid.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// ---- Revisions ----

uint64_t bump_revision(uint64_t r) {
  // Unsigned addition wraps the largest value to 0, which is then replaced by 1, so 0 never comes
  // back as a revision.
  const uint64_t next = r + 1;
  return next == 0 ? 1 : next;
}

std::string format_thousands(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits still to come are a multiple of three: 12345 gets one at i =
    // 2, giving "12,345". The test for 0 prevents a leading comma.
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

namespace {
// Rounds half up: 1536 in units of 1024 is 1 with 512 left over, which gives 2. Working from the
// remainder avoids the overflow that adding half a unit to a huge `n` could cause.
uint64_t rounded_units(uint64_t n, uint64_t unit) { return std::max<uint64_t>(n / unit + (n % unit >= unit / 2 ? 1 : 0), 1); }
}  // namespace

std::string format_byte_size(uint64_t n) {
  constexpr uint64_t kKiB = 1024, kMiB = 1024 * 1024, kGiB = 1024ull * 1024 * 1024;
  if (n < kKiB) return fmt::format("{} B", n);
  // The unit is chosen before rounding, so the number can reach 1024: 1048575 bytes read "1,024
  // KB", not "1 MB".
  if (n < kMiB) return fmt::format("{} KB", format_thousands(rounded_units(n, kKiB)));
  if (n < kGiB) return fmt::format("{} MB", format_thousands(rounded_units(n, kMiB)));
  // Two decimals and no grouping: 1610612736 bytes read "1.50 GB". This is the largest unit, so
  // bigger sizes just grow the number.
  return fmt::format("{:.2f} GB", static_cast<double>(n) / static_cast<double>(kGiB));
}

}  // namespace vv
