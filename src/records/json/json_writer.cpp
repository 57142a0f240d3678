/*
 * Produces JSON text by appending to one string as the caller walks its data. Every value and key
 * passes through before_value(), which uses the stack of item counts and the after-key flag to
 * decide on commas and line breaks. The caller must pair each begin with its end and follow each
 * key with one value, as nothing here checks that order. Floats and strings are formatted by free
 * functions that need no writer.
 */
#include "src/records/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "src/records/json/json_value.h"
#include "src/core/text.h"

namespace vv::json {

namespace {

// Lays out shortest digits (from to_chars' scientific form) as plain decimal or exponent form.
template <class F>
std::string format_float(F v, int max_plain_exponent) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  size_t i = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    i = 1;
  }
  std::string digits;
  size_t e_pos = sci.find('e');
  for (size_t j = i; j < e_pos; ++j)
    if (sci[j] != '.') digits.push_back(sci[j]);
  int exp10 = 0;
  // from_chars accepts no leading plus sign, so the "+" of "6e+01" is stepped over.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  if (digits == "0") {
    out += "0.0";
    return out;
  }
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // 10^(kk-1) <= |v| < 10^kk
  // k is the number of zeros missing before the point. For 60.0 the digits are "6" and exp10 is 1,
  // so kk = 2 and k = 1, which gives "6", "0", ".0".
  const int k = kk - length;
  // The limit applies to kk, the digits before the point: with a limit of 16, 1e15 (kk = 16) stays
  // plain and 1e16 (kk = 17) becomes "1e16".
  if (k >= 0 && kk <= max_plain_exponent) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_plain_exponent) {
    // The point falls inside the digits: 123.45 has digits "12345" and kk = 3.
    out.append(digits, 0, static_cast<size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 0.00001 has kk = -4 and gets four zeros after the point; 0.000001 has kk = -5 and falls
    // through to "1e-6".
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string format_f32(float v) { return format_float(v, 13); }
std::string format_f64(double v) { return format_float(v, 16); }

void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  // Plain bytes and valid UTF-8 are not copied one at a time; the run is flushed only when a byte
  // needs replacing, and once more at the end.
  size_t run = 0;  // start of the pending run of plain bytes
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t len = utf8_sequence_length(s, i);
      if (len > 0) {
        i += len;
        continue;
      }
      out.append(s.data() + run, i - run);
      out += "\xEF\xBF\xBD";
      // Steps over a single byte, so each invalid byte gets its own replacement character and
      // scanning resumes at the very next one.
      ++i;
      run = i;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    ++i;
    run = i;
  }
  out.append(s.data() + run, n - run);
  out.push_back('"');
}

std::string quote_json_string(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

JsonWriter::JsonWriter(JsonLayout layout) : layout_(layout) {}

void JsonWriter::newline_indent() {
  out_.push_back('\n');
  out_.append(counts_.size() * 2, ' ');
}

void JsonWriter::before_value() {
  // The key has already been counted and given its comma, so its value follows on the same line.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_.push_back(',');
  if (layout_ == JsonLayout::Pretty) newline_indent();
}

void JsonWriter::open(char c) {
  // Must run before the push, so that the new container is counted as an item of its parent and
  // not of itself.
  before_value();
  out_.push_back(c);
  counts_.push_back(0);
}

void JsonWriter::close(char c) {
  uint32_t count = counts_.empty() ? 0 : counts_.back();
  // Popped before the line break, so the closing bracket is indented at the parent's level.
  if (!counts_.empty()) counts_.pop_back();
  if (layout_ == JsonLayout::Pretty && count > 0) newline_indent();
  out_.push_back(c);
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view k) {
  before_value();
  append_json_string(out_, k);
  out_ += layout_ == JsonLayout::Pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void JsonWriter::u64(uint64_t v) {
  before_value();
  // The longest u64 has 20 digits, so to_chars cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::i64(int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::f32(float v) {
  before_value();
  out_ += std::isfinite(v) ? format_f32(v) : "0.0";
}

void JsonWriter::f64(double v) {
  before_value();
  out_ += std::isfinite(v) ? format_f64(v) : "0.0";
}

void JsonWriter::string(std::string_view s) {
  before_value();
  append_json_string(out_, s);
}

void JsonWriter::raw(std::string_view json) {
  // Only the separator is handled; the text is neither checked nor indented again to suit the
  // layout.
  before_value();
  out_ += json;
}

void JsonWriter::value(const JsonValue& v) {
  switch (v.kind) {
    case JsonKind::Null: null(); break;
    case JsonKind::Bool: boolean(v.boolean); break;
    case JsonKind::Unsigned: u64(v.unsigned_value); break;
    case JsonKind::Negative: i64(v.negative_value); break;
    case JsonKind::Float:
      // Tested here because f64() would write 0.0 for a non-finite number.
      if (std::isfinite(v.float_value))
        f64(v.float_value);
      else
        null();
      break;
    case JsonKind::String: string(v.string); break;
    case JsonKind::Array:
      begin_array();
      for (const auto& item : v.items) value(item);
      end_array();
      break;
    case JsonKind::Object:
      begin_object();
      for (const auto& [k, item] : v.members) {
        key(k);
        value(item);
      }
      end_object();
      break;
  }
}

std::string JsonWriter::take() {
  // Containers still open are forgotten, not closed, so the text is complete only after the last
  // end call.
  counts_.clear();
  after_key_ = false;
  return std::move(out_);
}

}  // namespace vv::json
