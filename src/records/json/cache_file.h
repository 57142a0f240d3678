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
#include "src/core/store_file.h"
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

// A saved list (a cache file of one JSON array) as found, through the store (open_store, a
// cache). One that does not read whole gives what of it still reads (`recover`, e.g.
// recover_json_entries): it is set aside at once as "{name}.invalid-{unix seconds}" and what
// read is written back (`encode`) dated old, so that it stands in and is asked again; when the
// setting aside fails while the file is still there, `blocked` says the caller must not write it.
template <class T>
struct SavedList {
  std::optional<std::vector<T>> rows;  // none: missing, or nothing of a damaged file read
  bool damaged = false;
  bool blocked = false;
  std::filesystem::path kept_as;  // where a damaged file went
  std::string aside_error;        // why it could not be set aside
  std::vector<std::string> faults;
};
template <class T, class ReadWhole, class Recover, class Encode>
SavedList<T> read_saved_list(const std::filesystem::path& path, uint64_t unix_seconds, ReadWhole&& read_whole,
                             Recover&& recover, Encode&& encode) {
  const auto decode = [&](std::string_view bytes) {
    vv::StoreRead<std::vector<T>> out;
    if (vv::is_valid_utf8(bytes))
      if (vv::Result<std::vector<T>> whole = read_whole(bytes)) {
        out.value = std::move(*whole);
        return out;
      }
    RecoveredEntries<T> kept = recover(bytes);
    out.value = std::move(kept.entries);
    out.faults = std::move(kept.faults);
    out.whole = false;
    out.kept_any = !out.value.empty();
    return out;
  };
  vv::StoreOpen<std::vector<T>> opened =
      vv::open_store<std::vector<T>>(path, vv::StoreKind::Cache, unix_seconds, decode, encode);
  SavedList<T> out;
  if (!opened.present) return out;
  if (!opened.damage) {
    out.rows = std::move(opened.value);
    return out;
  }
  out.damaged = true;
  if (!opened.value.empty()) out.rows = std::move(opened.value);
  out.kept_as = opened.damage->kept_as;
  out.faults = std::move(opened.damage->faults);
  if (opened.file.blocked) {
    out.blocked = true;
    out.aside_error = opened.file.blocked->message;
  } else if (opened.damage->failure) {
    out.faults.push_back(opened.damage->failure->text());
  }
  return out;
}

}  // namespace vv::json
