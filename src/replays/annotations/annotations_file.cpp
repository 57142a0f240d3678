#include "src/replays/annotations/annotations_file.h"

#include <fmt/format.h>

#include <system_error>

#include "src/core/atomic_file.h"

namespace vv {

std::string render_replay_annotations(const ReplayAnnotations& annotations) {
  return json::write_json(annotations, json::JsonLayout::Pretty);
}

Status save_replay_annotations(const std::filesystem::path& data_dir, const ReplayAnnotations& annotations,
                               const InvalidFileState* file) {
  const std::filesystem::path path = annotations_file_path(data_dir, annotations.match_key);
  // The damaged file is still where this one would go: writing would lose it.
  if (file && file->saves_disabled)
    return fail(fmt::format("Not saved: {} could not be set aside ({})", path.string(), file->saves_disabled_reason));
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(fmt::format("Failed creating annotations dir: {}", ec.message()));
  // The writer has no failing input (bad UTF-8 becomes U+FFFD, non-finite floats 0.0), so
  // "Failed serializing annotations: {}" is never produced.
  const std::string text = render_replay_annotations(annotations);
  if (auto written = write_file_atomic(path, text, AtomicWriteOptions{}); !written)
    return fail(fmt::format("Failed writing {}: {}", path.string(), written.error().message));
  return {};
}

std::string annotation_thumbnail_name(std::string_view id) {
  std::string name;
  name.reserve(id.size() + 4);
  for (unsigned char c : id) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    name.push_back(keep ? char(c) : '_');
  }
  return name + ".png";
}

}  // namespace vv
