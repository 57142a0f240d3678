/*
 * Edits the drawings and notes of a ReplayAnnotations in memory. Adding a stroke either extends a
 * drawing close in time on the same surface or starts a new one; new drawings and notes are
 * appended and the list is sorted again. The undo and clear functions rely on that order and on
 * drawing_window_holds, which decides which drawings are current at a time. The clock is a
 * parameter, so a caller can fix the ids that are generated.
 */
#include "src/replays/annotations/editing.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "src/core/text.h"

namespace vv {
namespace {

// The IEEE total order of f32 values as a signed key.
int32_t total_order_key(float v) {
  // Flipping the lower 31 bits of negative values makes larger magnitudes sort lower. -0.0
  // (0x80000000) becomes -1, just below +0.0 with key 0. NaN gets a fixed place too, where a plain
  // < on floats would break the ordering std::stable_sort requires.
  const int32_t bits = std::bit_cast<int32_t>(v);
  return bits < 0 ? static_cast<int32_t>(bits ^ 0x7fffffff) : bits;
}

template <class T>
void sort_by_time(std::vector<T>& list) {
  // Stable, so a new entry, appended last, lands after those with the same time, and walking
  // backwards meets it first.
  std::stable_sort(list.begin(), list.end(),
                   [](const T& a, const T& b) { return total_order_key(a.time_s) < total_order_key(b.time_s); });
}

float start_time(float t) { return t > 0.0f ? t : 0.0f; }  // NaN gives 0 too

}  // namespace

uint64_t system_micros() {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return us > 0 ? static_cast<uint64_t>(us) : 0;
}

bool drawing_window_holds(const DrawingAnnotation& d, float t) {
  // A drawing at 10 s lasting 6 s holds from 9 to 16; one lasting 0.5 s holds from 9 to 11. A NaN
  // time is in no window.
  return t >= d.time_s - 1.0f && t <= d.time_s + std::max(d.duration_s, 1.0f);
}

std::optional<std::string> add_drawing_stroke(ReplayAnnotations& a, float t, DrawingStroke stroke,
                                              const CameraBookmark& camera, AnnotationSurface surface,
                                              const MicrosClock& clock) {
  if (stroke.points.size() < 2) return std::nullopt;
  for (auto it = a.drawings.rbegin(); it != a.drawings.rend(); ++it) {
    // Searches from the latest drawing back, within one second either way of its start. For a
    // drawing at 10 s, a stroke at 10.8 joins it and one at 11.5 does not. The negated test also
    // skips NaN, which then starts a new drawing at 0.
    if (it->surface != surface || !(std::fabs(it->time_s - t) <= 1.0f)) continue;
    it->strokes.push_back(std::move(stroke));
    // The drawing takes the camera of its newest stroke, while its time, duration and label stay.
    it->camera = camera;
    return it->id;
  }
  // The number comes from the current list size, so after deleting one of three drawings the next
  // is #3 again; the id also carries the clock.
  const size_t n = a.drawings.size() + 1;
  DrawingAnnotation d;
  d.id = fmt::format("draw_{}_{}", clock(), n);
  d.label = fmt::format("{}{}", surface == AnnotationSurface::Minimap ? "Map Drawing #" : "Drawing #", n);
  d.time_s = start_time(t);
  d.duration_s = kDrawingDurationS;
  d.strokes.push_back(std::move(stroke));
  d.camera = camera;
  d.surface = surface;
  // Copied before the move empties `d`, and returned instead of a reference because the sort moves
  // elements around.
  std::string id = d.id;
  a.drawings.push_back(std::move(d));
  sort_by_time(a.drawings);
  return id;
}

std::optional<std::string> add_text_note(ReplayAnnotations& a, float t, std::array<float, 2> pos,
                                         std::array<uint8_t, 4> color_rgba, std::string text,
                                         const CameraBookmark& camera, AnnotationSurface surface,
                                         const MicrosClock& clock) {
  // A view into `text`, which must stay unchanged until the note copies it below.
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  const size_t n = a.notes.size() + 1;
  TextNoteAnnotation note;
  note.id = fmt::format("note_{}_{}", clock(), n);
  note.time_s = start_time(t);
  note.duration_s = kNoteDurationS;
  // NaN coordinates land on the low edge.
  for (size_t i = 0; i < 2; ++i) note.screen_pos[i] = std::max(0.02f, std::min(pos[i], 0.98f));
  note.color_rgba = color_rgba;
  note.camera = camera;
  note.surface = surface;
  note.text = std::string(trimmed);
  std::string id = note.id;
  a.notes.push_back(std::move(note));
  sort_by_time(a.notes);
  return id;
}

bool remove_drawing(ReplayAnnotations& a, const std::string& id) {
  return std::erase_if(a.drawings, [&](const DrawingAnnotation& d) { return d.id == id; }) > 0;
}

bool remove_text_note(ReplayAnnotations& a, const std::string& id) {
  return std::erase_if(a.notes, [&](const TextNoteAnnotation& n) { return n.id == id; }) > 0;
}

bool undo_last_stroke_at(ReplayAnnotations& a, float t) {
  for (auto it = a.drawings.rbegin(); it != a.drawings.rend(); ++it) {
    if (!drawing_window_holds(*it, t)) continue;
    if (!it->strokes.empty()) {
      it->strokes.pop_back();
      // A drawing that still has strokes stays. One that just lost its last stroke, or had none to
      // begin with, falls through to be erased.
      if (!it->strokes.empty()) return true;
    }
    // A reverse iterator's base() is one past the element it refers to, so std::next(it).base()
    // points at the element itself. Erasing invalidates `it`, hence the immediate return.
    a.drawings.erase(std::next(it).base());
    return true;
  }
  return false;
}

bool clear_drawings_at(ReplayAnnotations& a, float t) {
  return std::erase_if(a.drawings, [&](const DrawingAnnotation& d) { return drawing_window_holds(d, t); }) > 0;
}

}  // namespace vv
