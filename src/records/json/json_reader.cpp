// Sections:
//   Helpers
//   JsonSource
//   TextSource
//   TreeSource
//   parse_json_value

#include "src/records/json/json_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <limits>

#include "src/records/json/json_writer.h"
#include "src/core/text.h"

namespace vv::json {

// ---- Helpers ----

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is no hex digit, which parse_hex4 turns into an "invalid escape" error.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes cp as one to four UTF-8 bytes: U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, so C3 A9.
// Surrogates are not checked here; parse_string has paired or refused them before it calls.
void append_code_point(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Whether an out-of-range decimal literal is too large (else too small). The literal
// follows the JSON number grammar.
bool literal_overflows(std::string_view lit) {
  // Compares decimal magnitudes only, which is enough because from_chars has already found the
  // literal out of range. "1e400" gives 1 + 400 > 0, too large; "0.001e-400" gives -2 - 400, too
  // small.
  size_t i = 0;
  if (lit[i] == '-') ++i;
  int64_t magnitude = 0;  // decimal exponent of the first significant digit, plus one
  bool seen_nonzero = false;
  int64_t int_digits = 0;
  while (i < lit.size() && is_digit(lit[i])) {
    if (lit[i] != '0' || seen_nonzero) {
      seen_nonzero = true;
      ++int_digits;
    }
    ++i;
  }
  if (seen_nonzero) {
    magnitude = int_digits;
  } else if (i < lit.size() && lit[i] == '.') {
    ++i;
    int64_t zeros = 0;
    while (i < lit.size() && lit[i] == '0') ++zeros, ++i;
    magnitude = -zeros;
  }
  size_t e = lit.find_first_of("eE");
  int64_t exp = 0;
  if (e != std::string_view::npos) {
    size_t j = e + 1;
    bool neg = false;
    if (lit[j] == '+' || lit[j] == '-') neg = lit[j++] == '-';
    for (; j < lit.size(); ++j) {
      // Further digits are dropped once exp reaches a billion, so a very long exponent cannot
      // overflow int64_t and still keeps its sign and its huge size.
      if (exp < 1'000'000'000) exp = exp * 10 + (lit[j] - '0');
    }
    if (neg) exp = -exp;
  }
  return magnitude + exp > 0;
}

}  // namespace

// Lines count from 1 and columns in bytes from the line's start. A caller blaming the byte at
// index p passes p + 1, so in "[1,x]" the x at index 3 is column 4; at the end of the text the
// offset itself is passed, which names the last byte.
std::pair<size_t, size_t> line_and_column(std::string_view text, size_t offset) {
  if (offset > text.size()) offset = text.size();
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, offset - line_start};
}

std::string describe_number(const JsonNumber& n) {
  switch (n.kind) {
    case JsonKind::Unsigned: return fmt::format("integer `{}`", n.unsigned_value);
    case JsonKind::Negative: return fmt::format("integer `{}`", n.negative_value);
    default: return fmt::format("floating point `{}`", format_f64(n.float_value));
  }
}

// ---- JsonSource ----

Result<std::string> JsonSource::describe_next() {
  // Consumes what it describes: a scalar is read whole, an array or object only opened. Each read
  // matches the token just peeked, so it cannot come back here through invalid_type. A malformed
  // scalar gives its own syntax error instead of a description.
  auto t = peek();
  if (!t) return std::unexpected(std::move(t.error()));
  switch (*t) {
    case JsonToken::Null: {
      if (auto r = read_null(); !r) return std::unexpected(std::move(r.error()));
      return std::string("null");
    }
    case JsonToken::Bool: {
      auto b = read_bool();
      if (!b) return std::unexpected(std::move(b.error()));
      return fmt::format("boolean `{}`", *b);
    }
    case JsonToken::Number: {
      auto n = read_number();
      if (!n) return std::unexpected(std::move(n.error()));
      return describe_number(*n);
    }
    case JsonToken::String: {
      std::string s;
      if (auto r = read_string(s); !r) return std::unexpected(std::move(r.error()));
      return "string " + quote_json_string(s);
    }
    case JsonToken::Array: consume_open(); return std::string("sequence");
    case JsonToken::Object: consume_open(); return std::string("map");
  }
  return std::string("value");
}

// Used up by this call is the value itself, so the source is no longer placed before it; a syntax
// error inside that value wins over the type message.
std::unexpected<std::string> JsonSource::invalid_type(std::string_view expected) {
  auto found = describe_next();
  if (!found) return std::unexpected(std::move(found.error()));
  return fail(fmt::format("invalid type: {}, expected {}", *found, expected));
}

std::unexpected<std::string> JsonSource::invalid_value(std::string_view found,
                                                       std::string_view expected) const {
  return fail(fmt::format("invalid value: {}, expected {}", found, expected));
}

// ---- TextSource ----

std::unexpected<std::string> TextSource::fail_at(size_t pos, std::string_view message) const {
  // pos is an offset as line_and_column takes it, not always pos_. The text is rescanned from its
  // start, a cost paid only on failure.
  auto [line, column] = line_and_column(text_, pos);
  return std::unexpected(fmt::format("{} at line {} column {}", message, line, column));
}

std::string TextSource::error_text(std::string_view message) const {
  // Points at the last byte consumed, so it suits an error about a value that has just been read.
  auto [line, column] = line_and_column(text_, pos_);
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string TextSource::error_text_next(std::string_view message) const {
  // Points at the first byte after any whitespace, the start of what comes next, or at the end of
  // the text when nothing does. It works on a copy of the position, so pos_ stays put.
  size_t p = pos_;
  while (p < text_.size() && is_ws(text_[p])) ++p;
  auto [line, column] = line_and_column(text_, p < text_.size() ? p + 1 : p);
  return fmt::format("{} at line {} column {}", message, line, column);
}

void TextSource::skip_whitespace() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

Status TextSource::finish() {
  // Call it after the top-level value: whitespace may follow, anything else fails. For "1 2" the
  // error names column 3.
  skip_whitespace();
  if (pos_ < text_.size()) return fail_at(pos_ + 1, "trailing characters");
  return {};
}

Result<JsonToken> TextSource::peek() {
  // Moves past whitespace and leaves pos_ on the value's first byte, which the readers below rely
  // on. Only that byte is judged, so "nope" still counts as Null here and fails later in
  // parse_ident.
  skip_whitespace();
  if (pos_ >= text_.size()) return fail_at(pos_, "EOF while parsing a value");
  switch (text_[pos_]) {
    case 'n': return JsonToken::Null;
    case 't':
    case 'f': return JsonToken::Bool;
    case '"': return JsonToken::String;
    case '[': return JsonToken::Array;
    case '{': return JsonToken::Object;
    case '-': return JsonToken::Number;
    default:
      if (is_digit(text_[pos_])) return JsonToken::Number;
      return fail_at(pos_ + 1, "expected value");
  }
}

Status TextSource::parse_ident(std::string_view word) {
  // Checks just the letters of the word, not what follows. In "[nullx]" the null reads, and
  // next_element then fails on the x.
  for (char expected : word) {
    if (pos_ >= text_.size()) return fail_at(pos_, "expected ident");
    if (text_[pos_] != expected) return fail_at(pos_ + 1, "expected ident");
    ++pos_;
  }
  return {};
}

Status TextSource::read_null() {
  auto t = peek();
  if (!t) return std::unexpected(std::move(t.error()));
  if (*t != JsonToken::Null) return invalid_type("null");
  return parse_ident("null");
}

Result<bool> TextSource::read_bool() {
  auto t = peek();
  if (!t) return std::unexpected(std::move(t.error()));
  if (*t != JsonToken::Bool) return invalid_type("a boolean");
  // peek has made sure that a byte is there and that it is t or f.
  bool v = text_[pos_] == 't';
  if (auto r = parse_ident(v ? "true" : "false"); !r) return std::unexpected(std::move(r.error()));
  return v;
}

Result<JsonNumber> TextSource::read_number() {
  auto t = peek();
  if (!t) return std::unexpected(std::move(t.error()));
  if (*t != JsonToken::Number) return invalid_type("a number");
  return parse_number(true);
}

// Needs pos_ on a `-` or a digit, as peek leaves it. Checks the JSON grammar by hand while
// gathering the integer part, then picks the narrowest kind that holds the value: unsigned,
// negative, else floating point.
Result<JsonNumber> TextSource::parse_number(bool value_needed) {
  const size_t start = pos_;
  const size_t n = text_.size();
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= n) return fail_at(pos_, "invalid number");
  uint64_t mantissa = 0;
  bool int_overflow = false;
  char c = text_[pos_];
  if (c == '0') {
    ++pos_;
    // A zero may only stand alone before the point or exponent: "0.5" passes, "01" fails at its
    // second digit.
    if (pos_ < n && is_digit(text_[pos_])) return fail_at(pos_ + 1, "invalid number");
  } else if (is_digit(c)) {
    while (pos_ < n && is_digit(text_[pos_])) {
      unsigned d = static_cast<unsigned>(text_[pos_] - '0');
      // Tests before multiplying whether mantissa * 10 + d would pass the 64-bit limit. For
      // 18446744073709551616 the last step compares 1844674407370955161 with 1844674407370955160
      // and sets the flag. The mantissa may wrap from then on; it is not used once the flag is
      // set.
      if (mantissa > (std::numeric_limits<uint64_t>::max() - d) / 10) int_overflow = true;
      mantissa = mantissa * 10 + d;
      ++pos_;
    }
  } else {
    return fail_at(pos_ + 1, "invalid number");
  }
  bool is_float = false;
  if (pos_ < n && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= n) return fail_at(pos_, "invalid number");
    if (!is_digit(text_[pos_])) return fail_at(pos_ + 1, "invalid number");
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= n) return fail_at(pos_, "invalid number");
    if (!is_digit(text_[pos_])) return fail_at(pos_ + 1, "invalid number");
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
  JsonNumber out;
  // A view into the source text, not a copy, so it lasts only as long as that text.
  out.literal = text_.substr(start, pos_ - start);
  // A skipped number is checked for its form only: "1e999" passes skip_value but is out of range
  // for read_number.
  if (!value_needed) return out;
  if (!is_float && !int_overflow) {
    if (!negative) {
      out.kind = JsonKind::Unsigned;
      out.unsigned_value = mantissa;
      return out;
    }
    // "-0" is left to the floating point path, since an integer would lose its sign. The limit is
    // 2^63 and not one less, because -9223372036854775808 still fits int64_t.
    if (mantissa != 0 && mantissa <= (uint64_t{1} << 63)) {
      out.kind = JsonKind::Negative;
      // The subtraction is done unsigned, where it wraps in a defined way; negating a signed 2^63
      // would overflow.
      out.negative_value = static_cast<int64_t>(0 - mantissa);
      return out;
    }
  }
  // Integers too big for their 64-bit kind also come here and may lose precision:
  // 18446744073709551616 is kept as a double.
  out.kind = JsonKind::Float;
  double d = 0;
  auto r = std::from_chars(out.literal.data(), out.literal.data() + out.literal.size(), d);
  // from_chars reports too large and too small with the same code and leaves d unset, so the
  // literal itself must tell which it was. Too large is an error; too small, such as "-1e-400",
  // becomes a zero that keeps its sign.
  if (r.ec == std::errc::result_out_of_range) {
    if (literal_overflows(out.literal)) return fail_at(pos_, "number out of range");
    d = negative ? -0.0 : 0.0;
  }
  out.float_value = d;
  return out;
}

Status TextSource::parse_hex4(uint32_t& cp) {
  cp = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos_ >= text_.size()) return fail_at(pos_, "EOF while parsing a string");
    int h = hex_value(text_[pos_]);
    if (h < 0) return fail_at(pos_ + 1, "invalid escape");
    cp = cp * 16 + static_cast<uint32_t>(h);
    ++pos_;
  }
  return {};
}

// Needs pos_ on the opening quote and ends just past the closing one. Text is appended to `out`,
// so callers hand in an empty string; a null `out` runs the same checks and keeps nothing. After a
// failure `out` may hold the part already decoded.
Status TextSource::parse_string(std::string* out) {
  ++pos_;  // opening quote
  const size_t n = text_.size();
  // Start of the plain bytes not yet copied. They are appended in one go at the next escape or the
  // closing quote rather than byte by byte.
  size_t run = pos_;
  auto flush = [&] {
    if (out) out->append(text_.data() + run, pos_ - run);
  };
  while (pos_ < n) {
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      flush();
      ++pos_;
      return {};
    }
    if (c == '\\') {
      flush();
      ++pos_;
      if (pos_ >= n) return fail_at(pos_, "EOF while parsing a string");
      char e = text_[pos_++];
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          uint32_t cp;
          if (auto r = parse_hex4(cp); !r) return r;
          // A low half may only follow a high half, so one that comes first is refused.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(pos_, "lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ >= n) return fail_at(pos_, "EOF while parsing a string");
            if (text_[pos_] != '\\') return fail_at(pos_ + 1, "unexpected end of hex escape");
            ++pos_;
            if (pos_ >= n) return fail_at(pos_, "EOF while parsing a string");
            if (text_[pos_] != 'u') return fail_at(pos_ + 1, "unexpected end of hex escape");
            ++pos_;
            uint32_t low;
            if (auto r = parse_hex4(low); !r) return r;
            if (low < 0xDC00 || low > 0xDFFF) return fail_at(pos_, "lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          if (out) append_code_point(*out, cp);
          break;
        }
        default: return fail_at(pos_, "invalid escape");
      }
      if (plain && out) out->push_back(plain);
      // The next run starts after the escape, so its raw letters are not copied along with the
      // decoded text.
      run = pos_;
      continue;
    }
    // Control bytes must come as escapes; even a raw tab or line break ends the string with an
    // error.
    if (c < 0x20) return fail_at(pos_ + 1, "control character (\\u0000-\\u001F) found while parsing a string");
    if (c >= 0x80) {
      // Checks a multi-byte character as a whole and steps over it; its bytes stay in the current
      // run and are copied unchanged.
      const size_t len = utf8_sequence_length(text_, pos_);
      if (len == 0) {
        const Utf8Fault f = utf8_fault_at(text_, pos_);
        // A character cut by the end of the text is reported as an early end, a wrong byte as a
        // bad code point at that byte.
        if (f.truncated) return fail_at(n, "EOF while parsing a string");
        return fail_at(f.bad + 1, "invalid unicode code point");
      }
      pos_ += len;
      continue;
    }
    ++pos_;
  }
  return fail_at(n, "EOF while parsing a string");
}

Status TextSource::read_string(std::string& out) {
  auto t = peek();
  if (!t) return std::unexpected(std::move(t.error()));
  if (*t != JsonToken::String) return invalid_type("a string");
  // Cleared only after the type check, so `out` keeps its old content when the value is no string.
  out.clear();
  return parse_string(&out);
}

Status TextSource::enter() {
  // Needs pos_ on the opening bracket or brace. The level taken here is given back where the
  // closing one is consumed.
  ++pos_;
  // Bounds the recursion of read_value and skip_value, and so their stack use. With N levels left,
  // N - 1 nested opens pass and the Nth fails.
  if (--remaining_depth_ == 0) return fail_at(pos_, "recursion limit exceeded");
  return {};
}

Status TextSource::begin_array() {
  auto t = peek();
  if (!t) return std::unexpected(std::move(t.error()));
  if (*t != JsonToken::Array) return invalid_type("a sequence");
  return enter();
}

// Pass `first` as true only for the first call after the opening, and read or skip exactly one
// value after each true. False means that the `]` is consumed and the level given back.
Result<bool> TextSource::next_element(bool first) {
  skip_whitespace();
  if (pos_ >= text_.size()) return fail_at(pos_, "EOF while parsing a list");
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    ++remaining_depth_;
    return false;
  }
  // No comma is due before the first element. For "[,1]" this still says true, and reading the
  // element then fails with "expected value".
  if (first) return true;
  if (c != ',') return fail_at(pos_ + 1, "expected `,` or `]`");
  ++pos_;
  skip_whitespace();
  if (pos_ >= text_.size()) return fail_at(pos_, "EOF while parsing a value");
  // Checked here because the `]` would otherwise be taken for a bad value: "[1,]" fails at column
  // 4.
  if (text_[pos_] == ']') return fail_at(pos_ + 1, "trailing comma");
  return true;
}

Status TextSource::begin_object() {
  auto t = peek();
  if (!t) return std::unexpected(std::move(t.error()));
  if (*t != JsonToken::Object) return invalid_type("a map");
  return enter();
}

// Leaves pos_ after the key, so the caller must go on with colon() and then one value before
// asking again. At the closing brace `key` is left as it was. Repeated keys are handed out each
// time.
Result<bool> TextSource::next_key(bool first, std::string& key) {
  skip_whitespace();
  if (pos_ >= text_.size()) return fail_at(pos_, "EOF while parsing an object");
  char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    ++remaining_depth_;
    return false;
  }
  if (!first) {
    if (c != ',') return fail_at(pos_ + 1, "expected `,` or `}`");
    ++pos_;
    skip_whitespace();
    if (pos_ >= text_.size()) return fail_at(pos_, "EOF while parsing an object");
    c = text_[pos_];
    if (c == '}') return fail_at(pos_ + 1, "trailing comma");
  }
  if (c != '"') return fail_at(pos_ + 1, "key must be a string");
  key.clear();
  if (auto r = parse_string(&key); !r) return std::unexpected(std::move(r.error()));
  return true;
}

Status TextSource::colon() {
  skip_whitespace();
  if (pos_ >= text_.size()) return fail_at(pos_, "EOF while parsing an object");
  if (text_[pos_] != ':') return fail_at(pos_ + 1, "expected `:`");
  ++pos_;
  return {};
}

// Walks the value with the full grammar but stores nothing, so broken JSON inside an ignored field
// still fails the read.
Status TextSource::skip_value() {
  auto t = peek();
  if (!t) return std::unexpected(std::move(t.error()));
  switch (*t) {
    case JsonToken::Null: return parse_ident("null");
    // The first byte alone chooses the word; parse_ident checks the rest.
    case JsonToken::Bool: return parse_ident(text_[pos_] == 't' ? "true" : "false");
    case JsonToken::Number: {
      auto r = parse_number(false);
      if (!r) return std::unexpected(std::move(r.error()));
      return {};
    }
    case JsonToken::String: return parse_string(nullptr);
    case JsonToken::Array: {
      if (auto r = enter(); !r) return r;
      for (bool first = true;; first = false) {
        auto more = next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return {};
        if (auto r = skip_value(); !r) return r;
      }
    }
    case JsonToken::Object: {
      if (auto r = enter(); !r) return r;
      for (bool first = true;; first = false) {
        // The same steps as next_key, written out because a skipped key goes to parse_string with
        // no string to fill.
        skip_whitespace();
        // Keys are checked but not kept.
        if (pos_ < text_.size() && text_[pos_] == '}') {
          ++pos_;
          // Gives back the level that enter took; without this, skipping many sibling objects
          // would use up the depth limit.
          ++remaining_depth_;
          return {};
        }
        if (!first) {
          if (pos_ >= text_.size()) return fail_at(pos_, "EOF while parsing an object");
          if (text_[pos_] != ',') return fail_at(pos_ + 1, "expected `,` or `}`");
          ++pos_;
          skip_whitespace();
          if (pos_ < text_.size() && text_[pos_] == '}') return fail_at(pos_ + 1, "trailing comma");
        }
        if (pos_ >= text_.size()) return fail_at(pos_, "EOF while parsing an object");
        if (text_[pos_] != '"') return fail_at(pos_ + 1, "key must be a string");
        if (auto r = parse_string(nullptr); !r) return r;
        if (auto r = colon(); !r) return r;
        if (auto r = skip_value(); !r) return r;
      }
    }
  }
  return {};
}

// Builds the tree by recursion and stops right after the value; text that follows is for the
// caller to judge, as finish does in parse_json_value.
Status TextSource::read_value(JsonValue& out) {
  auto t = peek();
  if (!t) return std::unexpected(std::move(t.error()));
  switch (*t) {
    case JsonToken::Null:
      out = JsonValue{};
      return parse_ident("null");
    case JsonToken::Bool: {
      out = JsonValue{};
      out.kind = JsonKind::Bool;
      out.boolean = text_[pos_] == 't';
      return parse_ident(out.boolean ? "true" : "false");
    }
    case JsonToken::Number: {
      auto r = parse_number(true);
      if (!r) return std::unexpected(std::move(r.error()));
      // The literal is not carried over, so the tree keeps the number's kind and value but not its
      // spelling: 1.50 and 1.5 become the same.
      out = JsonValue{};
      out.kind = r->kind;
      out.unsigned_value = r->unsigned_value;
      out.negative_value = r->negative_value;
      out.float_value = r->float_value;
      return {};
    }
    case JsonToken::String:
      out = JsonValue{};
      out.kind = JsonKind::String;
      return parse_string(&out.string);
    case JsonToken::Array: {
      out = JsonValue{};
      out.kind = JsonKind::Array;
      if (auto r = enter(); !r) return r;
      // Elements gather in a scratch list kept per level, then move into an exact-size one.
      const size_t level = static_cast<size_t>(kJsonMaxDepth - remaining_depth_);
      if (item_scratch_.size() <= level) item_scratch_.resize(level + 1);
      // Marks where this array's elements begin, so that whatever the slot held before is neither
      // moved out nor dropped.
      const size_t base = item_scratch_[level].size();
      for (bool first = true;; first = false) {
        auto more = next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        item_scratch_[level].emplace_back();
        // The element is parsed in place. Deeper arrays gather in slots of their own level, so
        // this level's list does not grow while the reference to its last element is in use.
        if (auto r = read_value(item_scratch_[level].back()); !r) return r;
      }
      // The reference is taken only now: nested reads may resize item_scratch_, which could leave
      // an earlier one dangling.
      auto& scratch = item_scratch_[level];
      out.items.reserve(scratch.size() - base);
      std::move(scratch.begin() + static_cast<std::ptrdiff_t>(base), scratch.end(), std::back_inserter(out.items));
      // Drops the moved-from shells, so the next array at this level starts from the same base.
      scratch.resize(base);
      return {};
    }
    case JsonToken::Object: {
      out = JsonValue{};
      out.kind = JsonKind::Object;
      if (auto r = enter(); !r) return r;
      const size_t level = static_cast<size_t>(kJsonMaxDepth - remaining_depth_);
      if (member_scratch_.size() <= level) member_scratch_.resize(level + 1);
      const size_t base = member_scratch_[level].size();
      for (bool first = true;; first = false) {
        // A new string each round, since the key is moved into the member below.
        std::string key;
        auto more = next_key(first, key);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        if (auto r = colon(); !r) return r;
        // The member is added before its value is read, so the value lands in place. Members keep
        // document order and a repeated key is stored again.
        member_scratch_[level].emplace_back(std::move(key), JsonValue{});
        if (auto r = read_value(member_scratch_[level].back().second); !r) return r;
      }
      auto& scratch = member_scratch_[level];
      out.members.reserve(scratch.size() - base);
      std::move(scratch.begin() + static_cast<std::ptrdiff_t>(base), scratch.end(), std::back_inserter(out.members));
      scratch.resize(base);
      return {};
    }
  }
  return {};
}

// ---- TreeSource ----

Result<JsonToken> TreeSource::peek() {
  // cur_ is the value waiting to be read. It is null once that value is taken and after a
  // container ends, until the next element or key sets it.
  if (!cur_) return fail("no value here");
  switch (cur_->kind) {
    case JsonKind::Null: return JsonToken::Null;
    case JsonKind::Bool: return JsonToken::Bool;
    case JsonKind::Unsigned:
    case JsonKind::Negative:
    case JsonKind::Float: return JsonToken::Number;
    case JsonKind::String: return JsonToken::String;
    case JsonKind::Array: return JsonToken::Array;
    case JsonKind::Object: return JsonToken::Object;
  }
  return JsonToken::Null;
}

Result<const JsonValue*> TreeSource::take(JsonKind kind) {
  if (!cur_) return fail("no value here");
  // Float stands for a number of whatever kind here, so a stored Unsigned 5 is accepted for it.
  bool ok = cur_->kind == kind ||
            (kind == JsonKind::Float && (cur_->kind == JsonKind::Unsigned || cur_->kind == JsonKind::Negative));
  if (!ok) {
    const char* expected = "a value";
    switch (kind) {
      case JsonKind::Null: expected = "null"; break;
      case JsonKind::Bool: expected = "a boolean"; break;
      case JsonKind::String: expected = "a string"; break;
      case JsonKind::Array: expected = "a sequence"; break;
      case JsonKind::Object: expected = "a map"; break;
      default: expected = "a number"; break;
    }
    // cur_ is still set at this point, because invalid_type reads the value to describe it.
    return invalid_type(expected);
  }
  const JsonValue* v = cur_;
  // Each value is given out once. The returned pointer leads into the tree itself, so it is good
  // only while the tree lives unchanged.
  cur_ = nullptr;
  return v;
}

Status TreeSource::read_null() {
  auto v = take(JsonKind::Null);
  if (!v) return std::unexpected(std::move(v.error()));
  return {};
}

Result<bool> TreeSource::read_bool() {
  auto v = take(JsonKind::Bool);
  if (!v) return std::unexpected(std::move(v.error()));
  return (*v)->boolean;
}

Result<JsonNumber> TreeSource::read_number() {
  auto v = take(JsonKind::Float);
  if (!v) return std::unexpected(std::move(v.error()));
  JsonNumber n;
  // The stored kind is passed on, not the Float asked for, so an integer stays an integer. The
  // literal is left unset, as the tree does not hold one.
  n.kind = (*v)->kind;
  n.unsigned_value = (*v)->unsigned_value;
  n.negative_value = (*v)->negative_value;
  n.float_value = (*v)->float_value;
  return n;
}

Status TreeSource::read_string(std::string& out) {
  auto v = take(JsonKind::String);
  if (!v) return std::unexpected(std::move(v.error()));
  out = (*v)->string;
  return {};
}

Status TreeSource::begin_array() {
  auto v = take(JsonKind::Array);
  if (!v) return std::unexpected(std::move(v.error()));
  // Starts at index 0 with no current value; next_element must be called before anything is read.
  stack_.push_back({*v, 0});
  return {};
}

// The flag is not needed, as the frame's own index tells where the array stands.
Result<bool> TreeSource::next_element(bool) {
  if (stack_.empty()) return fail("no array here");
  Frame& f = stack_.back();
  if (f.next < f.container->items.size()) {
    // A child the caller did not read is simply passed over on the next call, unlike in the text,
    // where it would have to be skipped.
    cur_ = &f.container->items[f.next++];
    return true;
  }
  // The enclosing container's frame is on top again with its index already past this array, so its
  // next call goes on with the following element.
  stack_.pop_back();
  cur_ = nullptr;
  return false;
}

Status TreeSource::begin_object() {
  auto v = take(JsonKind::Object);
  if (!v) return std::unexpected(std::move(v.error()));
  stack_.push_back({*v, 0});
  return {};
}

Result<bool> TreeSource::next_key(bool, std::string& key) {
  if (stack_.empty()) return fail("no object here");
  Frame& f = stack_.back();
  if (f.next < f.container->members.size()) {
    const auto& m = f.container->members[f.next++];
    key = m.first;
    // The value is current as soon as its key is handed out. The key is a copy, so the caller may
    // move it away.
    cur_ = &m.second;
    return true;
  }
  stack_.pop_back();
  cur_ = nullptr;
  return false;
}

Status TreeSource::skip_value() {
  if (!cur_) return fail("no value here");
  // Drops the whole subtree in one step; no frame was pushed for it, so there is nothing to
  // unwind.
  cur_ = nullptr;
  return {};
}

Status TreeSource::read_value(JsonValue& out) {
  if (!cur_) return fail("no value here");
  // Copies the subtree and leaves the source tree as it was.
  out = *cur_;
  cur_ = nullptr;
  return {};
}

// ---- parse_json_value ----

vv::Result<JsonValue> parse_json_value(std::string_view text) {
  TextSource src(text);
  JsonValue v;
  if (auto r = src.read_value(v); !r) return std::unexpected(std::move(r.error()));
  if (auto r = src.finish(); !r) return std::unexpected(std::move(r.error()));
  return v;
}

}  // namespace vv::json
