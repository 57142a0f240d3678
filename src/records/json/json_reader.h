#pragma once
// Pull readers over JSON: one over text (with error positions), one over a buffered JsonValue
// tree (no positions). Record, array, map and value readers are written once against
// JsonSource and run over either.
//
// Error positions (text only). A message is followed by " at line {L} column {C}". The
// position lies just after the byte at fault:
//  - a syntax fault: after the offending byte, or at the end of the text;
//  - a scalar (number, string, true/false/null) that does not fit: after its last byte (a
//    delimiter looked at does not count);
//  - an array or object that does not fit, or one nesting level too many: after its "[" or "{";
//  - a missing field or a short array form: after the closing "}" or "]";
//  - a duplicate key: after its closing quote, before ":".
// L = 1 + line feeds before the position; C = bytes from the start of that line to the position.
//
// Nesting: the top-level value and 126 further levels of arrays and objects (127 in all);
// the 128th fails with "recursion limit exceeded", also inside skipped values.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/records/json/json_value.h"

namespace vv::json {

inline constexpr int kJsonMaxDepth = 127;

enum class JsonToken { Null, Bool, Number, String, Array, Object };

struct JsonNumber {
  JsonKind kind = JsonKind::Unsigned;  // Unsigned, Negative or Float
  uint64_t unsigned_value = 0;
  int64_t negative_value = 0;
  double float_value = 0;
  // The literal as written when read from text; empty when read from a tree.
  std::string_view literal;
};

// "integer `5`", "integer `-1`", "floating point `1.5`".
std::string describe_number(const JsonNumber& n);

class JsonSource {
 public:
  virtual ~JsonSource() = default;

  // Kind of the next value (text: after whitespace; fails at the end of the text or at a
  // byte that begins no value).
  virtual Result<JsonToken> peek() = 0;
  virtual Status read_null() = 0;
  virtual Result<bool> read_bool() = 0;
  virtual Result<JsonNumber> read_number() = 0;
  virtual Status read_string(std::string& out) = 0;

  // Arrays: begin_array(), then next_element(first) before each element until it returns
  // false (it consumes the closing bracket).
  virtual Status begin_array() = 0;
  virtual Result<bool> next_element(bool first) = 0;
  // Objects: begin_object(), then next_key(first, key) before each member until it returns
  // false; after a key, colon() and then the value (read or skipped).
  virtual Status begin_object() = 0;
  virtual Result<bool> next_key(bool first, std::string& key) = 0;
  virtual Status colon() = 0;

  // Reads the next value in full and drops it; it must still be well-formed.
  virtual Status skip_value() = 0;
  virtual Status read_value(JsonValue& out) = 0;

  // `message` with the current position appended where the source has positions.
  virtual std::string error_text(std::string_view message) const = 0;
  virtual bool has_positions() const = 0;

  // The same, placed just after the first byte of the value that comes next (for a value
  // that should not be there at all).
  virtual std::string error_text_next(std::string_view message) const = 0;

  std::unexpected<std::string> fail(std::string_view message) const {
    return std::unexpected<std::string>(error_text(message));
  }
  std::unexpected<std::string> fail_next(std::string_view message) const {
    return std::unexpected<std::string>(error_text_next(message));
  }
  // Consumes the next value and fails with "invalid type: {found}, expected {expected}".
  std::unexpected<std::string> invalid_type(std::string_view expected);
  // "invalid value: {found}, expected {expected}" at the current position.
  std::unexpected<std::string> invalid_value(std::string_view found, std::string_view expected) const;
  // Consumes the next value and names it as "invalid type" messages do.
  Result<std::string> describe_next();

 protected:
  // Consumes an opening bracket without entering the container (for messages).
  virtual void consume_open() = 0;
};

class TextSource final : public JsonSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  // Reads from `start` on; positions still count from the start of `text`.
  TextSource(std::string_view text, size_t start) : text_(text), pos_(start) {}

  // After the top-level value: only whitespace may follow, else "trailing characters".
  Status finish();
  size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }

  Result<JsonToken> peek() override;
  Status read_null() override;
  Result<bool> read_bool() override;
  Result<JsonNumber> read_number() override;
  Status read_string(std::string& out) override;
  Status begin_array() override;
  Result<bool> next_element(bool first) override;
  Status begin_object() override;
  Result<bool> next_key(bool first, std::string& key) override;
  Status colon() override;
  Status skip_value() override;
  Status read_value(JsonValue& out) override;
  std::string error_text(std::string_view message) const override;
  std::string error_text_next(std::string_view message) const override;
  bool has_positions() const override { return true; }

 protected:
  void consume_open() override { ++pos_; }

 private:
  std::unexpected<std::string> fail_at(size_t pos, std::string_view message) const;
  void skip_whitespace();
  Status parse_ident(std::string_view word);
  Result<JsonNumber> parse_number(bool value_needed);
  Status parse_string(std::string* out);
  Status parse_hex4(uint32_t& cp);
  Status enter();

  std::string_view text_;
  size_t pos_ = 0;
  int remaining_depth_ = kJsonMaxDepth + 1;
  // Per nesting level, for read_value.
  std::vector<std::vector<JsonValue>> item_scratch_;
  std::vector<std::vector<std::pair<std::string, JsonValue>>> member_scratch_;
};

class TreeSource final : public JsonSource {
 public:
  explicit TreeSource(const JsonValue& root) : cur_(&root) {}

  Result<JsonToken> peek() override;
  Status read_null() override;
  Result<bool> read_bool() override;
  Result<JsonNumber> read_number() override;
  Status read_string(std::string& out) override;
  Status begin_array() override;
  Result<bool> next_element(bool first) override;
  Status begin_object() override;
  Result<bool> next_key(bool first, std::string& key) override;
  Status colon() override { return {}; }
  Status skip_value() override;
  Status read_value(JsonValue& out) override;
  std::string error_text(std::string_view message) const override { return std::string(message); }
  std::string error_text_next(std::string_view message) const override { return std::string(message); }
  bool has_positions() const override { return false; }

 protected:
  void consume_open() override { cur_ = nullptr; }

 private:
  Result<const JsonValue*> take(JsonKind kind);
  struct Frame {
    const JsonValue* container;
    size_t next;
  };
  const JsonValue* cur_;
  std::vector<Frame> stack_;
};

// "line {} column {}" of a byte offset.
std::pair<size_t, size_t> line_and_column(std::string_view text, size_t offset);

// The whole text must be one value with only JSON whitespace (space, tab, CR, LF) around it.
// Errors carry " at line {} column {}" (the position rules at the top).
vv::Result<JsonValue> parse_json_value(std::string_view text);

}  // namespace vv::json
