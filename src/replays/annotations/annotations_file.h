#pragma once
// Writing a replay's annotations file: two-space pretty JSON, keys in declaration order,
// shortest f32 texts with ".0", null for an absent preview. Every file written reads back.
#include <filesystem>
#include <string>

#include "src/core/store_file.h"
#include "src/replays/annotations/annotation_records.h"

namespace vv {

// The file's bytes; a non-finite float is written as 0.0.
std::string render_replay_annotations(const ReplayAnnotations& annotations);

// Writes the file that annotations_file_path gives for the record's match_key through the
// store (save_store) with `file`, the state of that file since the replay opened
// (open_replay_annotations); without it, as a file that read whole. A failure is the store's,
// a damaged file that could not be set aside among them (nothing is then written).
[[nodiscard]] std::expected<void, StoreFailure> save_replay_annotations(const std::filesystem::path& data_dir,
                                                                        const ReplayAnnotations& annotations,
                                                                        StoreFile* file = nullptr);
// The words of a failed save: "Failed creating annotations dir: {}", "Failed writing {}: {}"
// (the path, the system's text), "Not saved: {path} could not be set aside ({reason})".
std::string annotations_save_failure_text(const StoreFailure& failure);

// "{id}.png" with every character but ASCII letters, digits, '-' and '_' replaced by '_'.
std::string annotation_thumbnail_name(std::string_view id);

}  // namespace vv
