#pragma once
// Writing a replay's annotations file: two-space pretty JSON, keys in declaration order,
// shortest f32 texts with ".0", null for an absent preview. Every file written reads back.
#include <filesystem>
#include <string>

#include "src/core/result.h"
#include "src/replays/annotations/annotation_records.h"

namespace vv {

// The file's bytes; a non-finite float is written as 0.0.
std::string render_replay_annotations(const ReplayAnnotations& annotations);

// Writes the file that annotations_file_path gives for the record's match_key, through
// write_file_atomic. Errors: "Failed creating annotations dir: {}",
// "Failed serializing annotations: {}", "Failed writing {}: {}" (the path, the system's text).
Status save_replay_annotations(const std::filesystem::path& data_dir, const ReplayAnnotations& annotations);

// "{id}.png" with every character but ASCII letters, digits, '-' and '_' replaced by '_'.
std::string annotation_thumbnail_name(std::string_view id);

}  // namespace vv
