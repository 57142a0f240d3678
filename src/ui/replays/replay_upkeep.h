#pragma once
// The replay steps of each frame's upkeep: the bookmark file kept current while a replay is
// open, written again on a close request, and the annotation thumbnails cut from window
// screenshots. Everything runs on the UI thread; time comes from the window's clock.
#include <chrono>
#include <cstdint>
#include <optional>

#include "src/platform/gui_context.h"
#include "src/ui/replays/replays_state.h"
#include "src/ui/replays/replays_window.h"

namespace vv {

inline constexpr uint32_t kThumbnailWidth = 240;
inline constexpr uint32_t kThumbnailHeight = 135;

// Records the open replay's place and rewrites replay_bookmarks_v1.json (a failure sets the status
// line to "Failed saving bookmarks: {error}"), stamps bookmarks_saved_at and moves
// history_revision. Does nothing in automated screenshot runs or while no replay is open.
void save_replay_bookmarks(ReplaysState& replays, ReplaysWindow& window);

// No save yet, or at least 2 whole seconds since it; a clock that went back does not save.
bool bookmark_autosave_due(std::optional<std::chrono::steady_clock::time_point> saved_at,
                           std::chrono::steady_clock::time_point now);

// The pixel rectangle of a thumbnail inside a screenshot of width × height; none when the
// image is narrower or lower than 17 pixels.
struct PixelRect {
  uint32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};
std::optional<PixelRect> thumbnail_crop(const AnnotationThumbnailRequest& request, uint32_t width, uint32_t height,
                                        float pixels_per_point);
// The rectangle copied out and scaled to 240 × 135 with a triangle filter.
platform::RgbaImage cut_thumbnail(const platform::RgbaImage& image, const PixelRect& crop);

// Bookmark autosave and the close-request save (steps 3 and 4), then the thumbnail capture
// (step 5: one request at a time, a drawn frame, then a screenshot every frame until one comes).
void run_replay_upkeep(ReplaysState& replays, ReplaysWindow& window, platform::GuiContext& gui);

}  // namespace vv
