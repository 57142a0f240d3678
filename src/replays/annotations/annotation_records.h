#pragma once
// The drawings and text notes of one replay, the saved camera they share with the replay
// bookmarks, and where their files live under the data directory.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

// Written "FollowThirdPerson" / "FreeCam"; also read from "FollowFirstPerson", "Top-Down", "TopDown".
enum class CameraMode : uint8_t { FollowThirdPerson, FreeCam };
enum class AnnotationSurface : uint8_t { Viewport, Minimap };

struct CameraBookmark {
  CameraMode mode = CameraMode::FollowThirdPerson;
  uint8_t followed_slot = 0;
  std::array<float, 3> free_eye{};
  float free_yaw_deg = 0.0f;
  float free_pitch_deg = 0.0f;
  bool operator==(const CameraBookmark&) const = default;
};

struct DrawingStroke {
  std::vector<std::array<float, 2>> points;  // 0..1 of the surface, y downwards
  std::array<uint8_t, 4> color_rgba{};
  float width_px = 0.0f;
  bool operator==(const DrawingStroke&) const = default;
};

struct DrawingAnnotation {
  std::string id;
  float time_s = 0.0f;
  float duration_s = 0.0f;
  std::string label;
  std::vector<DrawingStroke> strokes;
  CameraBookmark camera;
  AnnotationSurface surface = AnnotationSurface::Viewport;
  std::optional<std::string> preview_rel_path;  // a bare file name in the replay's preview folder
  bool operator==(const DrawingAnnotation&) const = default;
};

struct TextNoteAnnotation {
  std::string id;
  float time_s = 0.0f;
  float duration_s = 0.0f;
  std::array<float, 2> screen_pos{};
  std::array<uint8_t, 4> color_rgba{};
  std::string text;
  CameraBookmark camera;
  AnnotationSurface surface = AnnotationSurface::Viewport;
  std::optional<std::string> preview_rel_path;
  bool operator==(const TextNoteAnnotation&) const = default;
};

struct ReplayAnnotations {
  std::string match_key;
  std::vector<DrawingAnnotation> drawings;  // ascending by time_s
  std::vector<TextNoteAnnotation> notes;    // ascending by time_s
  bool operator==(const ReplayAnnotations&) const = default;
};

// Where the user left one replay.
struct ReplayBookmark {
  std::string match_key;
  float time_s = 0.0f;
  CameraBookmark camera;
  std::optional<bool> show_drawings;  // none: not recorded
  // The match clock the viewer showed at time_s (a broadcast's begins minutes into the match);
  // none in files of earlier versions.
  std::optional<float> match_time_s;
  bool operator==(const ReplayBookmark&) const = default;
};

const json::RecordDescriptor<CameraBookmark>& json_descriptor(const CameraBookmark*);
const json::RecordDescriptor<DrawingStroke>& json_descriptor(const DrawingStroke*);
const json::RecordDescriptor<DrawingAnnotation>& json_descriptor(const DrawingAnnotation*);
const json::RecordDescriptor<TextNoteAnnotation>& json_descriptor(const TextNoteAnnotation*);
const json::RecordDescriptor<ReplayAnnotations>& json_descriptor(const ReplayAnnotations*);
const json::RecordDescriptor<ReplayBookmark>& json_descriptor(const ReplayBookmark*);

// Annotation and label files above this size are treated as unreadable.
inline constexpr uint64_t kMaxAnnotationFileBytes = 16ull * 1024 * 1024;

// data_dir/replays/annotations/{key}.json, every character but ASCII letters, digits, '-' and
// '_' of the key replaced by '_'.
std::filesystem::path annotations_file_path(const std::filesystem::path& data_dir, std::string_view match_key);
// data_dir/replays/annotations/thumbs/{key}, every character but ASCII letters, digits and '-'
// (one '_' for a character of several bytes) replaced by '_'.
std::filesystem::path annotation_thumbs_path(const std::filesystem::path& data_dir, std::string_view match_key);
// A preview_rel_path that names a file directly inside the preview folder: not empty, not "."
// or "..", no '/', '\' or NUL.
bool is_bare_preview_name(std::string_view name);

// The whole content of an annotations file: exactly one JSON value, records as objects or
// arrays, unknown keys skipped, a duplicate key or any bad field rejects everything.
Result<ReplayAnnotations> read_replay_annotations(std::span<const std::byte> bytes);
Result<ReplayAnnotations> read_replay_annotations(std::string_view text);
// Reads the file at `path` (at most kMaxAnnotationFileBytes); none when missing, too large,
// unreadable or rejected.
std::optional<ReplayAnnotations> load_replay_annotations_file(const std::filesystem::path& path);
// One drawing or note of a file, read on its own and strictly (what the recovery of a damaged
// file takes entry by entry: annotations_recovery.h).
Result<DrawingAnnotation> read_drawing_annotation(std::string_view text);
Result<TextNoteAnnotation> read_text_note_annotation(std::string_view text);

// Writing: annotations_file.h.

}  // namespace vv

namespace vv::json {

template <>
struct JsonCodec<CameraMode> {
  static std::string expected() { return "enum CameraMode"; }
  static vv::Status read(JsonSource& s, CameraMode& v);
  static void write(JsonWriter& w, const CameraMode& v);
};
template <>
struct JsonCodec<AnnotationSurface> {
  static std::string expected() { return "enum AnnotationSurface"; }
  static vv::Status read(JsonSource& s, AnnotationSurface& v);
  static void write(JsonWriter& w, const AnnotationSurface& v);
};

}  // namespace vv::json
