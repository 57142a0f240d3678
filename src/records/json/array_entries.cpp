#include "src/records/json/array_entries.h"

#include "src/records/json/json_reader.h"

namespace vv::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class ArrayScan {
 public:
  explicit ArrayScan(std::string_view text) : text_(text) {}

  vv::Result<std::vector<std::string_view>> run() {
    skip_space();
    if (at_end()) return fail("EOF while parsing a value");
    if (text_[pos_] != '[') return fail("invalid type: expected a sequence");
    ++pos_;
    std::vector<std::string_view> entries;
    skip_space();
    if (!at_end() && text_[pos_] == ']') {
      ++pos_;
      return finish(std::move(entries));
    }
    for (;;) {
      skip_space();
      const size_t start = pos_;
      if (auto r = skip_entry(); !r) return std::unexpected(std::move(r.error()));
      if (pos_ == start) return fail("expected value");
      entries.push_back(text_.substr(start, pos_ - start));
      skip_space();
      if (at_end()) return fail("EOF while parsing a list");
      const char c = text_[pos_];
      if (c != ']' && c != ',') return fail("expected `,` or `]`");
      ++pos_;
      if (c == ']') return finish(std::move(entries));
    }
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  void skip_space() {
    while (!at_end() && is_space(text_[pos_])) ++pos_;
  }
  // Placed after the byte at fault, or at the end of the text.
  std::unexpected<std::string> fail(std::string_view message) const {
    const auto [line, column] = line_and_column(text_, std::min(pos_ + 1, text_.size()));
    return std::unexpected(fmt::format("{} at line {} column {}", message, line, column));
  }
  vv::Result<std::vector<std::string_view>> finish(std::vector<std::string_view> entries) {
    skip_space();
    if (!at_end()) return fail("trailing characters");
    return entries;
  }
  // Past the closing quote; the opening one is at pos_.
  Status skip_string() {
    for (++pos_; !at_end(); ++pos_) {
      if (text_[pos_] == '\\') {
        ++pos_;
        continue;
      }
      if (text_[pos_] == '"') {
        ++pos_;
        return {};
      }
    }
    return fail("EOF while parsing a string");
  }
  // One value at the top of the array: a container to its matching bracket, a string to its
  // quote, anything else up to the next delimiter.
  Status skip_entry() {
    size_t depth = 0;
    while (!at_end()) {
      const char c = text_[pos_];
      if (c == '"') {
        if (auto r = skip_string(); !r) return r;
      } else if (c == '[' || c == '{') {
        ++depth;
        ++pos_;
      } else if (c == ']' || c == '}') {
        if (depth == 0) return {};
        --depth;
        ++pos_;
      } else if (depth == 0 && (c == ',' || is_space(c))) {
        return {};
      } else {
        ++pos_;
      }
      if (depth == 0 && (c == '"' || c == ']' || c == '}')) return {};
    }
    return depth == 0 ? Status{} : fail("EOF while parsing a list");
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

vv::Result<std::vector<std::string_view>> split_json_array(std::string_view text) { return ArrayScan(text).run(); }

}  // namespace vv::json
