/*
 * Turns a replay's annotations into file text, saves them through the store and words a failed
 * save. The target path comes from the record's own match_key, so that key decides which file is
 * written. The caller's StoreFile carries the state left by opening the file and is used only when
 * it belongs to that same path.
 */
#include "src/replays/annotations/annotations_file.h"

#include <fmt/format.h>

#include <system_error>

#include "src/core/text.h"

namespace vv {

std::string render_replay_annotations(const ReplayAnnotations& annotations) {
  return json::write_json(annotations, json::JsonLayout::Pretty);
}

std::expected<void, StoreFailure> save_replay_annotations(const std::filesystem::path& data_dir,
                                                          const ReplayAnnotations& annotations, StoreFile* file) {
  StoreFile plain;
  plain.path = annotations_file_path(data_dir, annotations.match_key);
  // The writer has no failing input (bad UTF-8 becomes U+FFFD, non-finite floats 0.0), so
  // "Failed serializing annotations: {}" is never produced.
  return save_store(file && file->path == plain.path ? *file : plain, render_replay_annotations(annotations));
}

std::string annotations_save_failure_text(const StoreFailure& failure) {
  // Only these two steps have words of their own; a failure at another step reads as a failed
  // write of failure.path.
  switch (failure.step) {
    case StoreStep::CreateDir:
      return fmt::format("Failed creating annotations dir: {}", failure.message);
    case StoreStep::SetAside:
      return fmt::format("Not saved: {} could not be set aside ({})", utf8_lossy(failure.path.native()),
                         failure.message);
    default:
      break;
  }
  return fmt::format("Failed writing {}: {}", utf8_lossy(failure.path.native()), failure.message);
}

std::string annotation_thumbnail_name(std::string_view id) {
  std::string name;
  name.reserve(id.size() + 4);
  // Works byte by byte, so a character of two UTF-8 bytes becomes "__", and ids that differ only
  // in replaced bytes share one name.
  for (unsigned char c : id) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    name.push_back(keep ? char(c) : '_');
  }
  return name + ".png";
}

}  // namespace vv
