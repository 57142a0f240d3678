/*
 * Cuts JSON text into the entries of an array or the members of an object without parsing the
 * values, so that the good parts of a damaged text can still be used. StructureScan holds the text
 * and one position that moves forward; ArrayScan and ObjectScan add the rules of their container
 * and keep what they found before the first fault. Array entries are views into the caller's text
 * and member values are byte ranges of it, so that text must outlive the views and be the one
 * passed on to read_member_value.
 */
#include "src/records/json/array_entries.h"

#include <algorithm>

#include "src/records/json/json_reader.h"

namespace vv::json {
namespace {

// Exactly the four whitespace characters of JSON; std::isspace would also take vertical tab and
// form feed, and depends on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks a text by structure alone: brackets, braces and strings with their escapes.
class StructureScan {
 protected:
  explicit StructureScan(std::string_view text) : text_(text) {}

  // Uses >= because skip_string can leave pos_ one past the size when the text ends in a
  // backslash.
  bool at_end() const { return pos_ >= text_.size(); }
  void skip_space() {
    while (!at_end() && is_space(text_[pos_])) ++pos_;
  }
  // Placed after the byte at fault, or at the end of the text.
  std::unexpected<std::string> fail(std::string_view message) const {
    // A fault at byte 3 of a 5-byte text is placed at offset 4, one at the end at offset 5; the
    // min keeps the offset inside the text.
    const auto [line, column] = line_and_column(text_, std::min(pos_ + 1, text_.size()));
    return std::unexpected(fmt::format("{} at line {} column {}", message, line, column));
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

  std::string_view text_;
  size_t pos_ = 0;
};

class ArrayScan : StructureScan {
 public:
  explicit ArrayScan(std::string_view text) : StructureScan(text) {}

  // The entries before any fault, the fault in `fault`.
  JsonArrayEntries run() {
    JsonArrayEntries out;
    // Entries are written straight into out, so those found before the fault survive it.
    if (auto r = scan(out.entries); !r) out.fault = std::move(r.error());
    return out;
  }

 private:
  Status scan(std::vector<std::string_view>& entries) {
    skip_space();
    if (at_end()) return fail("EOF while parsing a value");
    if (text_[pos_] != '[') return fail("invalid type: expected a sequence");
    ++pos_;
    skip_space();
    if (!at_end() && text_[pos_] == ']') {
      ++pos_;
      return finish();
    }
    for (;;) {
      skip_space();
      const size_t start = pos_;
      if (auto r = skip_entry(); !r) return r;
      // Nothing was consumed, so a delimiter stands where a value belongs, as in [,1] or after the
      // comma of [1,].
      if (pos_ == start) return fail("expected value");
      const std::string_view entry = text_.substr(start, pos_ - start);
      skip_space();
      if (at_end()) return fail("EOF while parsing a list");
      const char c = text_[pos_];
      if (c != ']' && c != ',') return fail("expected `,` or `]`");
      // Added only once a delimiter follows. In a text cut off as [10,2 the 2 may be the start of
      // a longer number, so just 10 is kept.
      entries.push_back(entry);
      ++pos_;
      if (c == ']') return finish();
    }
  }
  Status finish() {
    skip_space();
    if (!at_end()) return fail("trailing characters");
    return {};
  }
  // One value at the top of the array: a container to its matching bracket, a string to its
  // quote, anything else up to the next delimiter.
  Status skip_entry() {
    // Counts open brackets without comparing their kinds, so {] passes as one entry; whether an
    // entry is valid JSON is for its reader to find out.
    size_t depth = 0;
    while (!at_end()) {
      const char c = text_[pos_];
      if (c == '"') {
        if (auto r = skip_string(); !r) return r;
      } else if (c == '[' || c == '{') {
        ++depth;
        ++pos_;
      } else if (c == ']' || c == '}') {
        // At depth 0 the bracket closes the surrounding array, so it is left for scan to consume.
        if (depth == 0) return {};
        --depth;
        ++pos_;
      } else if (depth == 0 && (c == ',' || is_space(c))) {
        return {};
      } else {
        ++pos_;
      }
      // A string or container ends its entry here, so in ["a"b] the entry is "a" and scan then
      // reports the b as a missing delimiter.
      if (depth == 0 && (c == '"' || c == ']' || c == '}')) return {};
    }
    return depth == 0 ? Status{} : fail("EOF while parsing a list");
  }
};

class ObjectScan : StructureScan {
 public:
  explicit ObjectScan(std::string_view text) : StructureScan(text) {}

  JsonObjectMembers run() {
    JsonObjectMembers out;
    // A fault does not empty members, and cut is set apart from them so that a doubtful value
    // cannot pass for a complete one.
    if (auto r = scan(out.members, out.cut); !r) out.fault = std::move(r.error());
    return out;
  }

 private:
  Status scan(std::vector<JsonMemberRange>& members, std::optional<JsonMemberRange>& cut) {
    skip_space();
    if (at_end()) return fail("EOF while parsing a value");
    if (text_[pos_] != '{') return fail("invalid type: expected a map");
    ++pos_;
    skip_space();
    if (!at_end() && text_[pos_] == '}') {
      ++pos_;
      return finish();
    }
    for (;;) {
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (text_[pos_] != '"') return fail("key must be a string");
      const size_t key_begin = pos_;
      if (auto r = skip_string(); !r) return r;
      JsonMemberRange member;
      // The source gets the text from its beginning and starts at key_begin, so positions count
      // from the start of the whole text. Decoding can still fail on an escape that skip_string
      // merely stepped over.
      TextSource key(text_.substr(0, pos_), key_begin);
      if (auto r = key.read_string(member.key); !r) return r;
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (text_[pos_] != ':') return fail("expected `:`");
      ++pos_;
      skip_space();
      member.value_begin = pos_;
      // A fault from here on leaves this member's value begun: it is the one cut.
      const auto cut_here = [&](Status r) {
        // With nothing consumed, as when the text ends after the colon, there is no partial value
        // to report.
        if (pos_ > member.value_begin) {
          // An end of 0 means the value itself broke off, so it runs to the end of the text: in
          // {"a": 12, "b": [1 the cut b is bytes 15 to 17. If the value ended and only its
          // delimiter is missing, its own end stays.
          if (member.value_end == 0) member.value_end = text_.size();
          cut = member;
        }
        return r;
      };
      if (auto r = skip_value(); !r) return cut_here(std::move(r));
      member.value_end = pos_;
      skip_space();
      if (at_end()) return cut_here(fail("EOF while parsing an object"));
      const char c = text_[pos_];
      if (c != ',' && c != '}') return cut_here(fail("expected `,` or `}`"));
      // Members keep their order in the text, and a repeated key is listed again, not merged.
      members.push_back(std::move(member));
      ++pos_;
      if (c == '}') return finish();
      skip_space();
      // Checked here so that {"a":1,} is reported as a trailing comma and not as a bad key; a is
      // already kept.
      if (!at_end() && text_[pos_] == '}') return fail("trailing comma");
    }
  }
  Status finish() {
    skip_space();
    if (!at_end()) return fail("trailing characters");
    return {};
  }
  // One member's value: a container to the bracket that pairs with its opening one (kept on a
  // stack of its own, never by recursion), a string to its quote, anything else up to the next
  // delimiter.
  Status skip_value() {
    if (at_end()) return fail("EOF while parsing a value");
    const char first = text_[pos_];
    if (first == '"') return skip_string();
    if (first != '[' && first != '{') {
      const size_t start = pos_;
      // Takes any run of other bytes, so a misspelt literal passes here and is left to
      // read_member_value.
      while (!at_end() && !is_space(text_[pos_]) && std::string_view(",:{}[]\"").find(text_[pos_]) == std::string_view::npos)
        ++pos_;
      if (pos_ == start) return fail("expected value");
      return {};
    }
    // The first pass pushes the opening bracket and the loop returns as soon as the stack empties,
    // so open.back() has an element both below and after the loop.
    std::string open;
    while (!at_end()) {
      const char c = text_[pos_];
      if (c == '"') {
        if (auto r = skip_string(); !r) return r;
        // skip_string already stands past the quote; the ++pos_ below would jump over the next
        // byte, such as the bracket in ["a"].
        continue;
      }
      if (c == '[' || c == '{') {
        open.push_back(c);
      } else if (c == ']' || c == '}') {
        if (open.back() != (c == ']' ? '[' : '{')) return fail(c == ']' ? "expected `,` or `}`" : "expected `,` or `]`");
        open.pop_back();
        if (open.empty()) {
          ++pos_;
          return {};
        }
      }
      ++pos_;
    }
    return fail(open.back() == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
  }
};

}  // namespace

JsonArrayEntries scan_json_array(std::string_view text) { return ArrayScan(text).run(); }

vv::Result<std::vector<std::string_view>> split_json_array(std::string_view text) {
  JsonArrayEntries scan = scan_json_array(text);
  // An empty fault text means success. A faulty array gives just the error here; use
  // scan_json_array to keep its entries.
  if (!scan.fault.empty()) return std::unexpected(std::move(scan.fault));
  return std::move(scan.entries);
}

JsonObjectMembers split_json_object(std::string_view text) { return ObjectScan(text).run(); }

vv::Result<JsonValue> read_member_value(std::string_view text, const JsonMemberRange& member) {
  // The view ends with the value, so the reader cannot run on into the next member, while starting
  // at value_begin keeps positions relative to the whole text. The min allows for a range that
  // ends beyond it.
  TextSource src(text.substr(0, std::min(member.value_end, text.size())), member.value_begin);
  JsonValue v;
  if (auto r = src.read_value(v); !r) return std::unexpected(std::move(r.error()));
  // Reading one value is not enough: finish lets the source object to what is left over inside the
  // range.
  if (auto r = src.finish(); !r) return std::unexpected(std::move(r.error()));
  return v;
}

}  // namespace vv::json
