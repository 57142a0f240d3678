#pragma once
// A JSON array read entry by entry, so that one entry that does not read (a string that is not
// UTF-8, a lone surrogate escape, a field of the wrong type) costs only itself; and a JSON object
// read member by member, for a store that keeps what still reads of a damaged file.
#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/result.h"
#include "src/core/store_file.h"
#include "src/core/text.h"
#include "src/records/json/json_value.h"
#include "src/records/json/record_descriptor.h"

namespace vv::json {

// The entries of a top-level array as ranges of `text`, found by structure alone: brackets,
// braces and strings with their escapes, nothing decoded. Fails with the reader's wording when
// the text is no array, a bracket or string does not close, or something follows the array.
vv::Result<std::vector<std::string_view>> split_json_array(std::string_view text);
// The entries of a top-level array as far as its structure reads: a text cut short or broken
// keeps the entries before the fault, each counted only once its `,` or the closing `]` follows
// it (a value cut at its end is never taken). `fault` is split_json_array's error, empty for a
// whole array.
struct JsonArrayEntries {
  std::vector<std::string_view> entries;
  std::string fault;
};
JsonArrayEntries scan_json_array(std::string_view text);

// One member of a top-level object: its key and where its value lies in the text.
struct JsonMemberRange {
  std::string key;
  size_t value_begin = 0;
  size_t value_end = 0;
};
struct JsonObjectMembers {
  std::vector<JsonMemberRange> members;  // document order, duplicates kept
  std::string fault;                     // what ended the scan early; empty for a whole object
  // The member whose value the fault cut: its value from its start to the end of the text.
  std::optional<JsonMemberRange> cut;
};

// The members of a top-level object as far as its structure reads, found as split_json_array
// finds entries (brackets and braces must pair up here). A text cut short or broken keeps the
// members before the fault: each counts only once its `,` or the closing `}` follows it, so a
// value cut at its end is never taken. The fault has the reader's wording and position.
JsonObjectMembers split_json_object(std::string_view text);
// A member's value read on its own, strictly; error positions count from the start of `text`.
vv::Result<JsonValue> read_member_value(std::string_view text, const JsonMemberRange& member);

// `bytes` with every byte that is not UTF-8 read as U+FFFD (kept in `lossy`), said in `faults`
// ("not valid UTF-8: … (read as U+FFFD)"); `bytes` itself when it is UTF-8.
inline std::string_view as_lossy_utf8(std::string_view bytes, std::string& lossy, std::vector<std::string>& faults) {
  const std::optional<std::string> bad = vv::utf8_fault_text(bytes);
  if (!bad) return bytes;
  faults.push_back(fmt::format("not valid UTF-8: {} (read as U+FFFD)", *bad));
  lossy = vv::utf8_lossy(bytes);
  return lossy;
}

// Each entry read as T on its own; one that does not read is left out and its text
// ("entry {index}: {error}", positions within the entry) goes to `skipped`. Fails only as
// split_json_array does.
template <class T, class OnSkip>
vv::Result<std::vector<T>> read_json_entries(std::string_view text, OnSkip&& skipped) {
  vv::Result<std::vector<std::string_view>> entries = split_json_array(text);
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::vector<T> out;
  out.reserve(entries->size());
  for (size_t i = 0; i < entries->size(); ++i) {
    vv::Result<T> entry = read_json<T>((*entries)[i]);
    if (entry) out.push_back(std::move(*entry));
    else skipped(fmt::format("entry {}: {}", i, entry.error()));
  }
  return out;
}

// What of a JSON array that does not read whole still reads: each entry read on its own with
// `read` (text → vv::Result<T>), a text cut short or broken keeping the entries closed before
// the fault (scan_json_array); bytes that are not UTF-8 read as U+FFFD. `faults` says what did
// not read, a line each: "not valid UTF-8: …", "entry {index}: {error}", the array's own fault.
template <class T>
struct RecoveredEntries {
  std::vector<T> entries;
  std::vector<std::string> faults;
};
template <class T, class Read>
RecoveredEntries<T> recover_json_entries(std::string_view bytes, Read&& read) {
  RecoveredEntries<T> out;
  std::string lossy;
  bytes = as_lossy_utf8(bytes, lossy, out.faults);
  const JsonArrayEntries scan = scan_json_array(bytes);
  for (size_t i = 0; i < scan.entries.size(); ++i) {
    vv::Result<T> entry = read(scan.entries[i]);
    if (entry) out.entries.push_back(std::move(*entry));
    else out.faults.push_back(fmt::format("entry {}: {}", i, entry.error()));
  }
  if (!scan.fault.empty()) out.faults.push_back(scan.fault);
  return out;
}
template <class T>
RecoveredEntries<T> recover_json_entries(std::string_view bytes) {
  return recover_json_entries<T>(bytes, [](std::string_view entry) { return read_json<T>(entry); });
}

// The member `key` of a scanned object: the first one that closed, else the one the fault cut.
inline std::optional<JsonMemberRange> json_member(const JsonObjectMembers& scan, std::string_view key) {
  for (const JsonMemberRange& m : scan.members)
    if (m.key == key) return m;
  if (scan.cut && scan.cut->key == key) return scan.cut;
  return std::nullopt;
}

// The entries of the array under `key` of the scanned object `text`, each read on its own
// (recover_json_entries with `read`), appended to `out`; what did not read goes to `faults` as
// "{key}: {fault}".
template <class T, class Read>
void recover_member_entries(std::string_view text, const JsonObjectMembers& scan, std::string_view key, Read&& read,
                            std::vector<T>& out, std::vector<std::string>& faults) {
  const std::optional<JsonMemberRange> member = json_member(scan, key);
  if (!member) return;
  RecoveredEntries<T> kept =
      recover_json_entries<T>(text.substr(member->value_begin, member->value_end - member->value_begin), read);
  for (T& entry : kept.entries) out.push_back(std::move(entry));
  for (const std::string& fault : kept.faults) faults.push_back(fmt::format("{}: {}", key, fault));
}

// What of a store {"{key}": [T, …]} that does not read whole still reads: the array's entries
// each read on its own with `read`, a text cut short or broken keeping those closed before the
// fault; bytes that are not UTF-8 read as U+FFFD. `faults` as recover_json_entries's, then the
// object's own fault.
template <class T, class Read>
RecoveredEntries<T> recover_json_member_entries(std::string_view bytes, std::string_view key, Read&& read) {
  RecoveredEntries<T> out;
  std::string lossy;
  bytes = as_lossy_utf8(bytes, lossy, out.faults);
  const JsonObjectMembers scan = split_json_object(bytes);
  recover_member_entries<T>(bytes, scan, key, read, out.entries, out.faults);
  if (!scan.fault.empty()) out.faults.push_back(scan.fault);
  if (!json_member(scan, key) && scan.fault.empty()) out.faults.push_back(fmt::format("missing field `{}`", key));
  return out;
}

// A store {"{key}": [T, …]}'s bytes for open_store: whole when `read_whole` (UTF-8 text →
// an expected std::vector<T>) reads them, else every entry that reads on its own as T.
template <class T, class ReadWhole>
vv::StoreRead<std::vector<T>> decode_member_entries(std::string_view bytes, std::string_view key,
                                                    ReadWhole&& read_whole) {
  vv::StoreRead<std::vector<T>> out;
  if (vv::is_valid_utf8(bytes))
    if (auto whole = read_whole(bytes)) {
      out.value = std::move(*whole);
      return out;
    }
  RecoveredEntries<T> kept =
      recover_json_member_entries<T>(bytes, key, [](std::string_view entry) { return read_json<T>(entry); });
  out.value = std::move(kept.entries);
  out.whole = false;
  out.kept_any = !out.value.empty();
  out.faults = std::move(kept.faults);
  return out;
}

// What of a store {"{key}": {name: T, …}} that does not read whole still reads: each member of
// the inner object read on its own with `read` (text → vv::Result<T>), in file order (a name
// given twice is there twice: the later one stands), a text cut short or broken keeping the
// members closed before the fault; bytes that are not UTF-8 read as U+FFFD. `faults` says what
// did not read, a line each: "not valid UTF-8: …", "{name}: {error}", the objects' own faults.
template <class T>
struct RecoveredMembers {
  std::vector<std::pair<std::string, T>> members;
  std::vector<std::string> faults;
};
template <class T, class Read>
RecoveredMembers<T> recover_json_members(std::string_view bytes, std::string_view key, Read&& read) {
  RecoveredMembers<T> out;
  std::string lossy;
  bytes = as_lossy_utf8(bytes, lossy, out.faults);
  const JsonObjectMembers outer = split_json_object(bytes);
  if (const std::optional<JsonMemberRange> member = json_member(outer, key)) {
    const std::string_view inner_text = bytes.substr(member->value_begin, member->value_end - member->value_begin);
    const JsonObjectMembers inner = split_json_object(inner_text);
    for (const JsonMemberRange& m : inner.members) {
      vv::Result<T> value = read(inner_text.substr(m.value_begin, m.value_end - m.value_begin));
      if (value) out.members.emplace_back(m.key, std::move(*value));
      else out.faults.push_back(fmt::format("{}: {}", m.key, value.error()));
    }
    if (!inner.fault.empty()) out.faults.push_back(fmt::format("{}: {}", key, inner.fault));
  } else if (outer.fault.empty()) {
    out.faults.push_back(fmt::format("missing field `{}`", key));
  }
  if (!outer.fault.empty()) out.faults.push_back(outer.fault);
  return out;
}

}  // namespace vv::json
