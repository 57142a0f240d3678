// The decimal and float text parsers and the UTF-8 checks over arbitrary bytes, with the
// properties they share: one float grammar for both widths, a UTF-8 fault that sits after a
// valid prefix where no sequence starts, lossy decoding that yields valid text and leaves valid text alone, and code points that
// re-encode to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/core/text.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);

  auto u64 = vv::parse_unsigned_decimal(s);
  auto u32 = vv::parse_u32_decimal(s);
  if (u32 && (!u64 || *u64 != *u32)) fail("parse_u32_decimal and parse_unsigned_decimal disagree");
  if (u64 && *u64 <= UINT32_MAX && !u32) fail("parse_u32_decimal refuses a value in range");

  auto f32 = vv::parse_f32(s);
  auto f64 = vv::parse_f64(s);
  if (f32.has_value() != f64.has_value()) fail("parse_f32 and parse_f64 disagree on the grammar");

  const bool valid = vv::is_valid_utf8(s);
  if (const auto f = vv::find_utf8_fault(s)) {
    if (valid) fail("find_utf8_fault disagrees with is_valid_utf8");
    if (f->offset >= s.size() || !vv::is_valid_utf8(s.substr(0, f->offset))) fail("the text before a fault is not valid");
    if (vv::utf8_sequence_length(s, f->offset) != 0) fail("a fault where a valid sequence starts");
    if (f->length < 1 || f->length > 3 || f->bad < f->offset || f->bad > s.size()) fail("a fault out of range");
    if (f->truncated && f->bad != s.size()) fail("a cut sequence that does not reach the end");
  } else if (!valid) {
    fail("find_utf8_fault disagrees with is_valid_utf8");
  }
  if (vv::utf8_fault_text(s).has_value() == valid) fail("utf8_fault_text disagrees with is_valid_utf8");
  const std::string lossy = vv::utf8_lossy(s);
  if (!vv::is_valid_utf8(lossy)) fail("utf8_lossy gave invalid UTF-8");
  if (valid && lossy != s) fail("utf8_lossy changed valid text");

  std::string reencoded;
  for (size_t pos = 0; pos < s.size();) {
    const size_t before = pos;
    const char32_t c = vv::next_code_point(s, pos);
    if (pos <= before || pos > s.size()) fail("next_code_point did not advance within the text");
    vv::append_utf8(reencoded, c);
  }
  if (valid && reencoded != s) fail("code points do not re-encode to the same bytes");

  (void)vv::trim_white_space(s);
  (void)vv::is_blank(s);
  return 0;
}
