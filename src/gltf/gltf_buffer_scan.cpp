/*
 * Finds the buffers in glTF JSON text and swaps their URIs and lengths for a stub by splicing the
 * text, not by rebuilding it. scan_buffers walks the text once with an explicit stack, where each
 * open container has a role, so only objects directly inside the root's "buffers" array are
 * edited. It plans edits as byte ranges of the input, which apply_edits must then get unchanged.
 * Everything outside those ranges is copied as it stands.
 */
#include "src/gltf/gltf_buffer_scan.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace vv::gltf {
namespace {

// Every buffer reaches the glTF reader as this one byte, so that it never opens a buffer file
// itself; the document keeps the buffer's own URI.
constexpr std::string_view kStubBufferUri = "\"data:application/octet-stream;base64,AA==\"";

}  // namespace

Result<BufferScan> scan_buffers(std::string_view s, int max_depth) {
  enum class Role { Other, Root, BufferList, Buffer };
  struct Frame {
    char kind = '{';
    Role role = Role::Other;
    bool expect_key = true;
    std::string_view key;
    size_t open = 0;
    bool empty = true;
    bool has_uri = false;
  };
  BufferScan out;
  std::vector<Frame> stack;
  // uris and lengths grow together, one entry per element of the list, so that index b in both
  // means buffer b.
  std::vector<std::optional<std::string>> uris;
  std::vector<std::optional<uint64_t>> lengths;
  size_t i = 0;
  const size_t n = s.size();
  auto skip_ws = [&] {
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  };
  auto scan_string = [&]() -> bool {  // at '"'; leaves i after the closing quote
    ++i;
    while (i < n) {
      const char c = s[i++];
      if (c == '\\') {
        // Skips the escaped character, so the quote in \" does not end the string.
        ++i;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  };
  // A value starts at i inside the top frame (or at the top level).
  auto value_role = [&](char opening) -> Role {
    if (stack.empty()) return opening == '{' ? Role::Root : Role::Other;
    const Frame& f = stack.back();
    // The key is compared as raw text, and only under the root: a "buffers" array deeper in the
    // document, say in extras, gets Role::Other.
    if (f.role == Role::Root && f.key == "buffers" && opening == '[') return Role::BufferList;
    if (f.role == Role::BufferList && opening == '{') return Role::Buffer;
    return Role::Other;
  };
  // Called once a complete scalar or container value [begin, end) of the top frame is known.
  auto value_done = [&](size_t begin, size_t end) {
    if (stack.empty()) return;
    Frame& f = stack.back();
    f.empty = false;
    if (f.role == Role::BufferList) {
      // Objects got their entry when they opened; anything else in the list gets an empty one
      // here, so that later buffers keep their index.
      if (begin < end && s[begin] != '{') {  // not an object: no URI, no length
        uris.emplace_back();
        lengths.emplace_back();
      }
    } else if (f.role == Role::Buffer) {
      if (f.key == "uri") {
        f.has_uri = true;
        // The edit covers the value alone, whatever its type, so a "uri" that is a number or an
        // object is replaced too.
        out.edits.push_back({begin, end, std::string(kStubBufferUri)});
        std::optional<std::string> uri;
        if (s[begin] == '"') {
          const auto v = nlohmann::json::parse(s.substr(begin, end - begin), nullptr, false);
          if (v.is_string()) uri = v.get<std::string>();
        }
        // A repeated "uri" key overwrites the earlier one, and both values are edited.
        uris.back() = std::move(uri);
      } else if (f.key == "byteLength") {
        out.edits.push_back({begin, end, "1"});
        const auto v = nlohmann::json::parse(s.substr(begin, end - begin), nullptr, false);
        // Negative and fractional lengths, such as -1 or 8.0, are not unsigned numbers to the
        // parser and count as absent.
        lengths.back() = v.is_number_unsigned() ? std::optional<uint64_t>(v.get<uint64_t>()) : std::nullopt;
      }
    }
    // The next string in this object is a key again. Commas carry no state, so this flag alone
    // tells keys from values.
    if (f.kind == '{') f.expect_key = true;
  };

  skip_ws();
  while (i < n) {
    const char c = s[i];
    if (c == '{' || c == '[') {
      const Role role = value_role(c);
      // Checked before the push, so exactly max_depth containers may be open at once.
      if (stack.size() >= static_cast<size_t>(max_depth))
        return fail(fmt::format("JSON nested deeper than {} levels", max_depth));
      // A second "buffers" array in the root replaces what the first one recorded.
      if (role == Role::BufferList) {
        uris.clear();
        lengths.clear();
      }
      if (role == Role::Buffer) {
        uris.emplace_back();
        lengths.emplace_back();
      }
      stack.push_back({c, role, true, {}, i, true, false});
      ++i;
    } else if (c == '}' || c == ']') {
      if (stack.empty() || (c == '}') != (stack.back().kind == '{')) return fail("malformed JSON");
      const Frame f = stack.back();
      stack.pop_back();
      // A buffer without a URI gets one right after its brace: {"byteLength":8} becomes
      // {"uri":stub,"byteLength":1}. The comma is left out for an empty object, where it would
      // break the JSON.
      if (f.role == Role::Buffer && !f.has_uri)
        out.edits.push_back({f.open + 1, f.open + 1, fmt::format("\"uri\":{}{}", kStubBufferUri, f.empty ? "" : ",")});
      ++i;
      // Called after the pop, so the finished container is reported to its parent's frame.
      value_done(f.open, i);
      if (stack.empty()) break;
    } else if (c == '"') {
      const size_t begin = i;
      if (!scan_string()) return fail("malformed JSON: unterminated string");
      if (!stack.empty() && stack.back().kind == '{' && stack.back().expect_key) {
        // Drops both quotes; the view points into s and is not unescaped.
        stack.back().key = s.substr(begin + 1, i - begin - 2);
        stack.back().expect_key = false;
        skip_ws();
        if (i >= n || s[i] != ':') return fail("malformed JSON: missing ':'");
        ++i;
      } else {
        value_done(begin, i);
        if (stack.empty()) break;
      }
    } else if (c == ',') {
      ++i;
    } else {
      // A number or literal: up to the next delimiter.
      const size_t begin = i;
      while (i < n && !std::strchr(",}] \t\r\n", s[i])) ++i;
      // Only a NUL byte gets here: strchr also matches its own terminator, and the other
      // delimiters were handled above.
      if (i == begin) return fail("malformed JSON");
      value_done(begin, i);
      if (stack.empty()) break;
    }
    skip_ws();
  }
  out.uris = std::move(uris);
  out.lengths = std::move(lengths);
  return out;
}

std::string apply_edits(std::string_view s, std::vector<BufferEdit> edits) {
  // Sorting is needed because an inserted URI is planned when its object closes, after the
  // byteLength edit that lies behind it in the text.
  std::sort(edits.begin(), edits.end(), [](const BufferEdit& a, const BufferEdit& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(s.size() + edits.size() * kStubBufferUri.size());
  size_t at = 0;
  for (const auto& e : edits) {
    out.append(s.substr(at, e.begin - at));
    out.append(e.text);
    // Resumes after the replaced range, so edits must not overlap; for an insertion end equals
    // begin and nothing is dropped.
    at = e.end;
  }
  out.append(s.substr(at));
  return out;
}

}  // namespace vv::gltf
