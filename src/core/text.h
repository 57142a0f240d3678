#pragma once
// Small text helpers shared by every module.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vv {

// Unicode White_Space (ASCII and the other code points of the property, as UTF-8).
bool is_unicode_white_space(char32_t c);
std::string_view trim_white_space(std::string_view s);
bool is_blank(std::string_view s);  // empty or only White_Space

std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix);
bool ends_with_ignore_ascii_case(std::string_view s, std::string_view suffix);

// Digits only, one optional leading "+", no blanks; none on overflow.
std::optional<uint64_t> parse_unsigned_decimal(std::string_view s);
std::optional<uint32_t> parse_u32_decimal(std::string_view s);

// Decimal float grammar: optional sign; digits with optional fraction, or a fraction alone
// ("1.", ".5"); optional exponent; inf/infinity/nan in any case. No hex. Overflow gives
// infinity, underflow 0. Parsed straight to float.
std::optional<float> parse_f32(std::string_view s);
std::optional<double> parse_f64(std::string_view s);

bool is_valid_utf8(std::string_view s);
// The first UTF-8 fault of `s`, described as "invalid utf-8 sequence of {n} bytes from index {i}"
// (i = valid bytes before it, n = the bytes of the broken sequence up to the bad one, 1 to 3)
// or "incomplete utf-8 byte sequence from index {i}" (the text ends inside a sequence); none
// for valid text.
std::optional<std::string> utf8_fault_text(std::string_view s);
// Replaces each invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view s);
// Decodes one code point at `pos`, advancing it; U+FFFD for an invalid sequence (one byte consumed).
char32_t next_code_point(std::string_view s, size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Next revision counter value: +1, skipping 0 on wrap.
uint64_t bump_revision(uint64_t r);

}  // namespace vv
