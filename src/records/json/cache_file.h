#pragma once
// Cache files: one JSON document per file, read whole and written whole.
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "src/core/result.h"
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

}  // namespace vv::json
