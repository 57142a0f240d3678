#pragma once
// Changing the open replay's drawings and notes in memory: strokes grouped into drawings, notes,
// removal and undo. Nothing here touches the disk.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/replays/annotations/annotation_records.h"

namespace vv {

// Whole microseconds since 1970 (0 before it); new ids carry it.
using MicrosClock = std::function<uint64_t()>;
uint64_t system_micros();

inline constexpr float kDrawingDurationS = 6.0f;
inline constexpr float kNoteDurationS = 8.0f;

// t lies in [time_s - 1, time_s + max(duration_s, 1)].
bool drawing_window_holds(const DrawingAnnotation& drawing, float t);

// The id of the drawing that took the stroke; none for a stroke of fewer than 2 points.
std::optional<std::string> add_drawing_stroke(ReplayAnnotations& annotations, float t, DrawingStroke stroke,
                                              const CameraBookmark& camera, AnnotationSurface surface,
                                              const MicrosClock& clock = system_micros);
// The new note's id; none when the text is blank.
std::optional<std::string> add_text_note(ReplayAnnotations& annotations, float t, std::array<float, 2> pos,
                                         std::array<uint8_t, 4> color_rgba, std::string text,
                                         const CameraBookmark& camera, AnnotationSurface surface,
                                         const MicrosClock& clock = system_micros);
bool remove_drawing(ReplayAnnotations& annotations, const std::string& id);
bool remove_text_note(ReplayAnnotations& annotations, const std::string& id);
// The latest current drawing loses its last stroke, or itself once it has none left.
bool undo_last_stroke_at(ReplayAnnotations& annotations, float t);
// Every drawing current at t goes; true when any did.
bool clear_drawings_at(ReplayAnnotations& annotations, float t);

}  // namespace vv
