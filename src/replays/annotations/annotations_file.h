#pragma once
// Writing a replay's annotations file: two-space pretty JSON, keys in declaration order,
// shortest f32 texts with ".0", null for an absent preview. Every file written reads back.
#include <filesystem>
#include <string>

#include "src/core/atomic_file.h"
#include "src/core/result.h"
#include "src/replays/annotations/annotation_records.h"

namespace vv {

// The file's bytes; a non-finite float is written as 0.0.
std::string render_replay_annotations(const ReplayAnnotations& annotations);

// Writes the file that annotations_file_path gives for the record's match_key, through
// write_file_atomic. Errors: "Failed creating annotations dir: {}",
// "Failed serializing annotations: {}", "Failed writing {}: {}" (the path, the system's text).
// With the state of a file that opened damaged (open_replay_annotations) and could not be set
// aside, nothing is written: "Not saved: {path} could not be set aside ({reason})".
Status save_replay_annotations(const std::filesystem::path& data_dir, const ReplayAnnotations& annotations,
                               const InvalidFileState* file = nullptr);

// "{id}.png" with every character but ASCII letters, digits, '-' and '_' replaced by '_'.
std::string annotation_thumbnail_name(std::string_view id);

}  // namespace vv
