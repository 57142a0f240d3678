#pragma once
// Cache files: one JSON document per file, read whole and written whole.
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "src/core/atomic_file.h"
#include "src/core/result.h"
#include "src/core/text.h"
#include "src/records/json/array_entries.h"
#include "src/records/json/record_descriptor.h"

namespace vv::json {

// The file's bytes, checked as UTF-8: "{file error}" or "stream did not contain valid UTF-8".
vv::Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Creates the parent folders (a failure there is ignored) and writes `text` through
// write_file_atomic; the error is the file error's text.
vv::Status write_text_file(const std::filesystem::path& path, std::string_view text);

// "Failed reading cache {path}: {error}" when the file cannot be read or is not UTF-8,
// "Failed parsing cache {path}: {json error}" when the text does not read as T.
template <class T>
vv::Result<T> read_cache_file(const std::filesystem::path& path) {
  auto text = read_utf8_file(path);
  if (!text) return vv::fail(fmt::format("Failed reading cache {}: {}", path.string(), text.error()));
  auto value = read_json<T>(*text);
  if (!value) return vv::fail(fmt::format("Failed parsing cache {}: {}", path.string(), value.error()));
  return value;
}

template <class T>
vv::Status write_cache_file(const std::filesystem::path& path, const T& value,
                            JsonLayout layout = JsonLayout::Compact) {
  return write_text_file(path, write_json(value, layout));
}

// A saved list (a cache file of one JSON array) as found. One that does not read whole gives
// what of it still reads (`recover`, e.g. recover_json_entries) and is set aside at once as
// "{name}.invalid-{unix seconds}" (keep_file_aside), before anything is written over it; when
// that rename fails while the file is still there, `blocked` says the caller must not write it.
template <class T>
struct SavedList {
  std::optional<std::vector<T>> rows;  // none: missing, or nothing of a damaged file read
  bool damaged = false;
  bool blocked = false;
  std::filesystem::path kept_as;  // where a damaged file went
  std::string aside_error;        // why it could not be set aside
  std::vector<std::string> faults;
};
template <class T, class ReadWhole, class Recover>
SavedList<T> read_saved_list(const std::filesystem::path& path, uint64_t unix_seconds, ReadWhole&& read_whole,
                             Recover&& recover) {
  SavedList<T> out;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return out;
  vv::Result<std::string> bytes = vv::read_file_bytes(path, vv::kMaxStoredFileBytes);
  if (bytes) {
    if (vv::is_valid_utf8(*bytes)) {
      vv::Result<std::vector<T>> whole = read_whole(std::string_view(*bytes));
      if (whole) {
        out.rows = std::move(*whole);
        return out;
      }
    }
    RecoveredEntries<T> kept = recover(std::string_view(*bytes));
    out.faults = std::move(kept.faults);
    if (!kept.entries.empty()) out.rows = std::move(kept.entries);
  } else {
    out.faults.push_back(fmt::format("Failed reading {}: {}", path.string(), bytes.error()));
  }
  out.damaged = true;
  vv::Result<std::filesystem::path> aside = vv::keep_file_aside(path, unix_seconds);
  if (aside) {
    out.kept_as = std::move(*aside);
  } else {
    out.aside_error = std::move(aside.error());
    out.blocked = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
  }
  return out;
}

}  // namespace vv::json
