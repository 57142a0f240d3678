/*
 * Maps replay annotations between structs and JSON and works out where they sit on disk. Loading
 * goes from file bytes through a UTF-8 check to the text parser, and load_replay_annotations_file
 * turns a failure at either step into nullopt. The descriptors list each struct's fields under
 * their JSON names, so those names are part of the file format and must stay as they are for saved
 * files to load. The path functions build paths and touch no file.
 */
#include "src/replays/annotations/annotation_records.h"

#include <utility>

#include "src/core/atomic_file.h"
#include "src/core/text.h"

namespace vv {

using json::RecordDescriptor;

namespace {

// Serves reading only; the codec's write has its own copy of the two names, and they must agree
// for a value to survive a round trip.
constexpr std::pair<std::string_view, AnnotationSurface> kSurfaceNames[] = {
    {"Viewport", AnnotationSurface::Viewport}, {"Minimap", AnnotationSurface::Minimap}};

bool ascii_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// The pointer argument is never read and just picks the overload by type. The descriptor is built
// on the first call and lives until the program ends, so the returned reference stays valid.
const RecordDescriptor<DrawingStroke>& json_descriptor(const DrawingStroke*) {
  using T = DrawingStroke;
  static const auto d = RecordDescriptor<T>("DrawingStroke")
                            .required("points", &T::points)
                            .required("color_rgba", &T::color_rgba)
                            .required("width_px", &T::width_px);
  return d;
}

const RecordDescriptor<DrawingAnnotation>& json_descriptor(const DrawingAnnotation*) {
  using T = DrawingAnnotation;
  static const auto d = RecordDescriptor<T>("DrawingAnnotation")
                            .required("id", &T::id)
                            .required("time_s", &T::time_s)
                            .required("duration_s", &T::duration_s)
                            .required("label", &T::label)
                            .required("strokes", &T::strokes)
                            .required("camera", &T::camera)
                            .defaulted("surface", &T::surface)
                            .optional("preview_rel_path", &T::preview_rel_path);
  return d;
}

const RecordDescriptor<TextNoteAnnotation>& json_descriptor(const TextNoteAnnotation*) {
  using T = TextNoteAnnotation;
  static const auto d = RecordDescriptor<T>("TextNoteAnnotation")
                            .required("id", &T::id)
                            .required("time_s", &T::time_s)
                            .required("duration_s", &T::duration_s)
                            .required("screen_pos", &T::screen_pos)
                            .required("color_rgba", &T::color_rgba)
                            .required("text", &T::text)
                            .required("camera", &T::camera)
                            .defaulted("surface", &T::surface)
                            .optional("preview_rel_path", &T::preview_rel_path);
  return d;
}

const RecordDescriptor<ReplayAnnotations>& json_descriptor(const ReplayAnnotations*) {
  using T = ReplayAnnotations;
  static const auto d = RecordDescriptor<T>("ReplayAnnotations")
                            .required("match_key", &T::match_key)
                            .defaulted("drawings", &T::drawings)
                            .defaulted("notes", &T::notes);
  return d;
}

// Works byte by byte, so a two-byte UTF-8 letter gives two underscores: the key "a.é" becomes
// "a___.json".
std::filesystem::path annotations_file_path(const std::filesystem::path& data_dir, std::string_view match_key) {
  std::string key;
  for (unsigned char c : match_key) key.push_back(ascii_alnum(c) || c == '-' || c == '_' ? char(c) : '_');
  return data_dir / "replays" / "annotations" / (key + ".json");
}

// Works by code point where annotations_file_path works by byte, so the key "a.é" becomes "a__"
// here. The two names can differ for keys beyond ASCII, and one must not be derived from the
// other.
std::filesystem::path annotation_thumbs_path(const std::filesystem::path& data_dir, std::string_view match_key) {
  std::string key;
  for (size_t i = 0; i < match_key.size();) {
    const unsigned char c = static_cast<unsigned char>(match_key[i]);
    if (c < 0x80) {
      key.push_back(ascii_alnum(c) || c == '-' ? char(c) : '_');
      ++i;
      continue;
    }
    const size_t before = i;
    (void)next_code_point(match_key, i);
    // Moves on by one byte if next_code_point consumed nothing; otherwise the loop would not end.
    if (i == before) ++i;
    key.push_back('_');
  }
  return data_dir / "replays" / "annotations" / "thumbs" / key;
}

bool is_bare_preview_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 3 is given because the list holds a zero byte, which would otherwise end the
  // literal early.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<ReplayAnnotations> read_replay_annotations(std::string_view text) {
  return json::read_json<ReplayAnnotations>(text);
}

// The encoding is checked in this overload; the string_view one goes straight to the parser.
Result<ReplayAnnotations> read_replay_annotations(std::span<const std::byte> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return read_replay_annotations(text);
}

Result<DrawingAnnotation> read_drawing_annotation(std::string_view text) {
  return json::read_json<DrawingAnnotation>(text);
}
Result<TextNoteAnnotation> read_text_note_annotation(std::string_view text) {
  return json::read_json<TextNoteAnnotation>(text);
}

// A failed read and a failed parse both give nullopt, so the caller can't tell an absent file from
// a malformed one.
std::optional<ReplayAnnotations> load_replay_annotations_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path, kMaxAnnotationFileBytes);
  if (!bytes) return std::nullopt;
  auto parsed = read_replay_annotations(std::as_bytes(std::span(bytes->data(), bytes->size())));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace vv

namespace vv::json {

vv::Status JsonCodec<AnnotationSurface>::read(JsonSource& s, AnnotationSurface& v) {
  return read_unit_variant<AnnotationSurface>(s, v, kSurfaceNames, expected());
}
void JsonCodec<AnnotationSurface>::write(JsonWriter& w, const AnnotationSurface& v) {
  // Whatever isn't Minimap is written as Viewport, so a new AnnotationSurface value needs its own
  // case here as well as an entry in kSurfaceNames.
  w.string(v == AnnotationSurface::Minimap ? "Minimap" : "Viewport");
}

}  // namespace vv::json
