#pragma once
// Streaming JSON writer with the two layouts of the program's files.
//
// Compact: no whitespace at all. Pretty: each level indented by two spaces, every member or
// element on its own line, members as `"key": value`, empty containers as `{}` and `[]`, no
// line break after the last bracket.
//
// Floats: the shortest digits that read back to the same value of the float's own type, laid
// out in plain decimal when the decimal exponent is from -5 to 16 (13 for f32), else as
// `d.ddde-7`; ".0" is appended when the text would have neither "." nor an exponent
// ("60.0", "0.1", "1e-7", "1.5e300"). f32()/f64() write a non-finite value as 0.0 so the
// text reads back into a float field; JsonValue floats and optional fields write it as null.
//
// Strings: `"`, `\` and control bytes are escaped (\b \f \n \r \t, others \u00XX); "/" and
// non-ASCII are written as UTF-8. Invalid UTF-8 is written as U+FFFD so the output always
// reads back.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vv::json {

struct JsonValue;

enum class JsonLayout { Compact, Pretty };

class JsonWriter {
 public:
  explicit JsonWriter(JsonLayout layout);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void null();
  void boolean(bool v);
  void u64(uint64_t v);
  void i64(int64_t v);
  void f32(float v);
  void f64(double v);
  void string(std::string_view s);
  void value(const JsonValue& v);
  // Appends an already formatted JSON value as is.
  void raw(std::string_view json);

  JsonLayout layout() const { return layout_; }
  const std::string& text() const { return out_; }
  std::string take();

 private:
  void before_value();
  void open(char c);
  void close(char c);
  void newline_indent();

  JsonLayout layout_;
  std::string out_;
  // One entry per open container: number of items written so far.
  std::vector<uint32_t> counts_;
  bool after_key_ = false;
};

// Float texts in the writer's form; non-finite values give "NaN", "inf", "-inf" (never
// written as JSON, used in messages only).
std::string format_f32(float v);
std::string format_f64(double v);
// `s` as a JSON string literal, quotes included.
std::string quote_json_string(std::string_view s);
void append_json_string(std::string& out, std::string_view s);

}  // namespace vv::json
