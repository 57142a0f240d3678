/*
 * Does the recurring work of the replays window: saving the open replay's bookmark and cutting
 * annotation previews out of screenshots. A thumbnail takes several passes of run_replay_upkeep,
 * because the screenshot arrives later as an event. One request is taken from the queue, the shot
 * is armed and asked for, and when it arrives the crop is scaled, stored as file and texture, and
 * named in its annotation. The held request and the armed flag carry that progress from pass to
 * pass.
 */
#include "src/ui/replays/replay_upkeep.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

#include "src/core/text.h"
#include "src/replays/annotations/annotations_file.h"
#include "src/replays/annotations/bookmarks.h"
#include "src/ui/replays/model/replays_screen_model.h"
#include "src/ui/replays/model/timeline_model.h"

namespace vv {
namespace {

// Converting a float outside the target's range is undefined in C++, so the ends are handled
// first. The negated test also sends NaN to 0.
uint32_t to_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

// One axis of the crop: start and size in pixels.
std::pair<uint32_t, uint32_t> crop_axis(float norm_min, float norm_max, float surface_min, float surface_max,
                                        float scale, uint32_t extent) {
  // The surface is scaled to pixels and held inside the image, then a share of it around the
  // middle of the normalized range is taken. With extent 1000, scale 1, surface 100 to 900 and
  // range 0.25 to 0.75, the share is 0.5 and the crop starts at 100 + 0.25 * 800 = 300 with size
  // 400.
  const float w = static_cast<float>(extent);
  const float o = std::min(std::max(surface_min * scale, 0.0f), w);
  const float e = std::min(std::max(surface_max * scale, o + 16.0f), w);
  const float x = std::max(e - o, 16.0f);
  const float d = std::min(std::max(std::fabs(norm_max - norm_min), 0.38f), 0.92f);
  const float c = std::min(std::max((norm_min + norm_max) * 0.5f, 0.0f), 1.0f);
  // Near an edge the window slides back instead of shrinking: a range of 0.9 to 1.0 is widened to
  // 0.38 and would start at 0.76, but is moved to 0.62 so that it ends at 1.
  const float s = std::min(std::max(c - d * 0.5f, 0.0f), 1.0f - d);
  uint32_t start = to_u32(o + s * x);
  uint32_t size = to_u32(d * x);
  // The subtraction is unsigned and relies on thumbnail_crop having refused small images. Stopping
  // two pixels before the end leaves room for the minimum size of 2.
  start = std::min(start, extent - 2);
  size = std::max(size, 2u);
  size = std::min(size, extent - start);
  return {start, size};
}

void finish_capture(ReplaysState& replays) {
  replays.thumbnail_capture.reset();
  replays.thumbnail_shot_armed = false;
}

void store_thumbnail(ReplaysState& replays, ReplaysWindow& window, platform::GuiContext& gui,
                     const AnnotationThumbnailRequest& request, platform::RgbaImage thumb) {
  const std::string name = annotation_thumbnail_name(request.annotation_id);
  // The writer creates the folder; a failed write is ignored.
  (void)window.write_image(annotation_thumbs_path(window.data_dir, request.match_key) / name, thumb);
  // The pixels are moved away here, so the file has to be written first.
  window.store_image(DecodedImage{fmt::format("ann_thumb_{}", request.annotation_id), thumb.width, thumb.height,
                                  std::move(thumb.rgba)},
                     std::max(gui.max_texture_side(), kThumbnailWidth));
  // Frames have passed since the request was made, so the annotation is looked up by its id; if it
  // is gone, no entry changes.
  ReplayAnnotations& a = replays.view.annotations;
  if (request.is_note) {
    for (TextNoteAnnotation& n : a.notes)
      if (n.id == request.annotation_id) n.preview_rel_path = name;
  } else {
    for (DrawingAnnotation& d : a.drawings)
      if (d.id == request.annotation_id) d.preview_rel_path = name;
  }
  if (window.demo_annotations) return;
  if (auto saved = save_replay_annotations(window.data_dir, a, &replays.view.annotations_file); !saved)
    window.status = {0, annotations_save_failure_text(saved.error())};
}

void cut_thumbnail_if_due(ReplaysState& replays, ReplaysWindow& window, platform::GuiContext& gui) {
  // A capture already begun is kept while the tab is hidden and goes on when it shows again.
  if (window.automated || !window.replays_tab_shown) return;
  ReplayViewState& v = replays.view;
  if (!replays.thumbnail_capture) {
    if (v.thumbnail_requests.empty()) return;
    // One request is handled at a time. The repaint makes sure another pass follows to carry it
    // on.
    replays.thumbnail_capture = std::move(v.thumbnail_requests.front());
    v.thumbnail_requests.erase(v.thumbnail_requests.begin());
    replays.thumbnail_shot_armed = false;
    gui.request_repaint();
    return;
  }
  const auto& shots = gui.screenshot_events();
  if (shots.empty()) {
    // The first pass without a shot only arms, and the next one asks, so that a frame drawn with
    // thumbnail_capturing set comes before the screenshot. After that it asks again each pass
    // until a shot arrives.
    if (replays.thumbnail_shot_armed) gui.request_screenshot();
    replays.thumbnail_shot_armed = true;
    gui.request_repaint();
    return;
  }
  const AnnotationThumbnailRequest request = std::move(*replays.thumbnail_capture);
  // Cleared before the checks below, so an unusable screenshot drops this request instead of
  // blocking the queue behind it.
  finish_capture(replays);
  const platform::RgbaImage& image = shots.back();
  // cut_thumbnail reads through a raw pointer and needs four bytes for each pixel. The size_t
  // factor keeps the product from wrapping at 32 bits.
  if (image.rgba.size() != size_t{image.width} * image.height * 4) return;
  const auto crop = thumbnail_crop(request, image.width, image.height, gui.pixels_per_point());
  if (!crop) return;
  store_thumbnail(replays, window, gui, request, cut_thumbnail(image, *crop));
}

// The frames drawn while a thumbnail is cut leave the 3D cards out of the picture.
void run_thumbnail_capture(ReplaysState& replays, ReplaysWindow& window, platform::GuiContext& gui) {
  cut_thumbnail_if_due(replays, window, gui);
  replays.view.thumbnail_capturing = replays.thumbnail_capture.has_value();
}

}  // namespace

void save_replay_bookmarks(ReplaysState& replays, ReplaysWindow& window) {
  // Automated runs never write the file (and their screenshot may still be pending).
  if (window.automated) return;
  const ReplayViewState& v = replays.view;
  if (!v.timeline) return;
  record_replay_bookmark(replays.bookmarks, v.timeline->replay_stem, v.current_time_s, current_camera(v),
                         v.show_drawings, match_clock_at(*v.timeline, v.current_time_s));
  if (auto saved = write_replay_bookmarks(window.data_dir, replays.bookmarks, replays.bookmarks_file); !saved)
    window.status = {0, fmt::format("Failed saving bookmarks: {}", saved.error().text())};
  // Set even after a failed write, so the autosave waits its interval before it tries again rather
  // than writing on each pass.
  replays.bookmarks_saved_at = window.clock.monotonic();
  window.history_revision = bump_revision(window.history_revision);
}

bool bookmark_autosave_due(std::optional<std::chrono::steady_clock::time_point> saved_at,
                           std::chrono::steady_clock::time_point now) {
  if (!saved_at) return true;
  if (now < *saved_at) return false;
  // Whole seconds are compared with the fraction cut off: 1.9 seconds count as 1 and are not due,
  // 2.0 are.
  return std::chrono::duration_cast<std::chrono::seconds>(now - *saved_at).count() >= 2;
}

std::optional<PixelRect> thumbnail_crop(const AnnotationThumbnailRequest& r, uint32_t width, uint32_t height,
                                        float pixels_per_point) {
  // The lower bound lets crop_axis work with its 16 pixel minimum and its unsigned subtraction.
  if (width < 17 || height < 17) return std::nullopt;
  const float scale = std::isfinite(pixels_per_point) ? std::max(pixels_per_point, 1.0f) : 1.0f;
  const auto [x, w] = crop_axis(r.norm_min[0], r.norm_max[0], r.surface_min[0], r.surface_max[0], scale, width);
  const auto [y, h] = crop_axis(r.norm_min[1], r.norm_max[1], r.surface_min[1], r.surface_max[1], scale, height);
  return PixelRect{x, y, w, h};
}

platform::RgbaImage cut_thumbnail(const platform::RgbaImage& image, const PixelRect& crop) {
  platform::RgbaImage out{kThumbnailWidth, kThumbnailHeight,
                          std::vector<uint8_t>(size_t{kThumbnailWidth} * kThumbnailHeight * 4)};
  const size_t stride = size_t{image.width} * 4;
  // Skips crop.y full rows, then crop.x pixels: in an image 100 wide, a crop at x 10, y 2 starts
  // at byte 2 * 400 + 40 = 840. The stride passed on stays that of the whole image, so each step
  // lands on the same column one row down.
  const unsigned char* src = image.rgba.data() + crop.y * stride + size_t{crop.x} * 4;
  stbir_resize_uint8_generic(src, static_cast<int>(crop.w), static_cast<int>(crop.h), static_cast<int>(stride),
                             out.rgba.data(), kThumbnailWidth, kThumbnailHeight, kThumbnailWidth * 4, 4,
                             STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                             STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

void run_replay_upkeep(ReplaysState& replays, ReplaysWindow& window, platform::GuiContext& gui) {
  if (replays.view.timeline && bookmark_autosave_due(replays.bookmarks_saved_at, window.clock.monotonic()))
    save_replay_bookmarks(replays, window);
  // Closing saves whatever the interval says, so the last position is not lost.
  if (gui.close_requested()) save_replay_bookmarks(replays, window);
  run_thumbnail_capture(replays, window, gui);
}

}  // namespace vv
