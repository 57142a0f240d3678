#pragma once
// Small text helpers shared by every module.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

// Unicode White_Space (ASCII and the other code points of the property, as UTF-8).
bool is_unicode_white_space(char32_t c);
std::string_view trim_white_space(std::string_view s);
bool is_blank(std::string_view s);  // empty or only White_Space

std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
// Unicode full upper-case mapping with the root locale ("ß" gives "SS"); invalid sequences
// read as U+FFFD.
std::string upper_full(std::string_view s);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
// Less with ASCII capitals folded to lower case, then byte by byte as unsigned values; a prefix
// first. Texts equal after folding are neither less.
bool ascii_lower_less(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix);
bool ends_with_ignore_ascii_case(std::string_view s, std::string_view suffix);

// Digits only, one optional leading "+", no blanks; none on overflow.
std::optional<uint64_t> parse_unsigned_decimal(std::string_view s);
std::optional<uint32_t> parse_u32_decimal(std::string_view s);
// One to eight hex digits, either case, and nothing else.
std::optional<uint32_t> parse_u32_hex(std::string_view s);

// Decimal float grammar: optional sign; digits with optional fraction, or a fraction alone
// ("1.", ".5"); optional exponent; inf/infinity/nan in any case. No hex. Overflow gives
// infinity, underflow 0. Parsed straight to float.
std::optional<float> parse_f32(std::string_view s);
std::optional<double> parse_f64(std::string_view s);

// A broken UTF-8 sequence: where it starts (the valid bytes before it), how many of its bytes
// begin a valid sequence (1 to 3; 1 also for a byte that starts none), the first byte that
// cannot belong to it (`offset` itself for a byte that starts none, the text's size when the
// text ends inside it), and whether the text ends inside a sequence whose bytes so far fit.
struct Utf8Fault {
  size_t offset = 0;
  size_t length = 1;
  size_t bad = 0;
  bool truncated = false;
  bool operator==(const Utf8Fault&) const = default;
};
// The one UTF-8 validator: strict (no overlong forms, surrogates or code points above
// U+10FFFF), ASCII runs checked eight bytes at a time; none for valid text.
std::optional<Utf8Fault> find_utf8_fault(std::string_view s);
bool is_valid_utf8(std::string_view s);
// Bytes of the valid sequence starting at `pos` (1 for ASCII), 0 when it is broken there.
size_t utf8_sequence_length(std::string_view s, size_t pos);
// How the sequence starting at `pos` breaks (call it where utf8_sequence_length gave 0).
Utf8Fault utf8_fault_at(std::string_view s, size_t pos);
// The first UTF-8 fault of `s`, described as "invalid utf-8 sequence of {n} bytes from index {i}"
// (i = valid bytes before it, n = the bytes of the broken sequence up to the bad one, 1 to 3)
// or "incomplete utf-8 byte sequence from index {i}" (the text ends inside a sequence); none
// for valid text.
std::optional<std::string> utf8_fault_text(std::string_view s);
// Replaces every occurrence of `from` (non-empty) with `to`, left to right.
void replace_all(std::string& s, std::string_view from, std::string_view to);
// Replaces each invalid sequence (its maximal valid prefix, or one byte) with U+FFFD.
std::string utf8_lossy(std::string_view s);
// The same, up to `max_code_points` code points (each U+FFFD counts as one).
std::string utf8_lossy_prefix(std::string_view s, size_t max_code_points);
// Each control character (U+0000..U+001F, U+007F..U+009F) as U+FFFD, line feed and tab kept when
// `keep_line_feed_and_tab`; invalid sequences become U+FFFD as well.
std::string replace_control_characters(std::string_view s, bool keep_line_feed_and_tab);
// A name as one line of screen text: line feeds, carriage returns and tabs become spaces, other
// control characters are dropped, invalid sequences become U+FFFD.
std::string single_line_name(std::string_view s);
// The byte offsets at which the text's user-perceived characters (extended grapheme clusters:
// a letter with its combining marks, a flag, an emoji joined with U+200D) end, in order; the last
// is the text's size. Empty for an empty text; an invalid sequence is a character of its own.
std::vector<size_t> grapheme_ends(std::string_view s);

// A name a stored file gives for a file inside one folder: valid UTF-8, not empty, not "." or
// "..", without "/", "\\", NUL or any other control character.
bool is_plain_file_name(std::string_view name);
// A relative path below a folder, "/"-separated: each part a plain file name (no "..", no empty
// part, no leading "/").
bool is_plain_relative_path(std::string_view path);
// Decodes one code point at `pos`, advancing it; U+FFFD for an invalid sequence (one byte consumed).
char32_t next_code_point(std::string_view s, size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Next revision counter value: +1, skipping 0 on wrap.
uint64_t bump_revision(uint64_t r);

// The decimal digits of `n` grouped by ',' in threes: 1234567 -> "1,234,567".
std::string format_thousands(uint64_t n);

// "{} B" below 1 KiB, "{} KB" / "{} MB" rounded (at least 1, grouped by ','), else "{:.2} GB".
std::string format_byte_size(uint64_t bytes);

}  // namespace vv
