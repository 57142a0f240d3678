#pragma once
// The GL-free rules of the hero showcase and its viewport: the framing a model is installed
// with, the clip list it offers, and the sizes, order and conversions a studio frame uses.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/replays/viewport/paint_info.h"
#include "src/studio/rig/studio_records.h"
#include "src/studio/studio_viewport.h"

namespace vv {

// The orbit a model of this head height is shown with (fov 38, yaw 16, pitch 3.5, blur 10; the
// height clamped to 1.2 ... 2.4; distance 2.02 h in 2.85 ... 4.25; target 0.66 h in 0.85 ... 1.55).
StudioViewParams studio_install_framing(float head_height);

struct StudioClip {
  std::string label;
  size_t clip_index = 0;  // into the model's clips
  float duration = 0.0f;
  bool operator==(const StudioClip&) const = default;
};

// A clip's key name: after the last "/", trimmed, ASCII-lower-cased.
std::string studio_clip_key(std::string_view clip_name);
// Its place in the preferred list, else 14 + its model index.
size_t studio_clip_sort_key(std::string_view key_name, size_t model_index);
// The clips the showcase offers, best first: playable clips without binding poses, repeats,
// abilities and one-off moves; when that leaves none, every playable clip in model order.
std::vector<StudioClip> studio_clip_list(const LoadedHeroModel& model);

// The showcase hero's looping clip: the model's clip as it stores the name, its length, how far
// into the loop it is and how long since its last pose.
struct ShowcasePlayback {
  std::optional<std::string> clip_name;  // none: the hero stands still
  float duration = 0.0f;
  float time = 0.0f;        // seconds into the loop, 0 ... duration
  float since_pose = 0.0f;  // seconds played since the last pose
};

// The clip the showcase loops: the first of `clips` when it is one of the preferred showcase
// clips, else the first of `clips` whose key name holds "idle", else the first of `clips`.
ShowcasePlayback showcase_playback(const LoadedHeroModel& model, std::span<const StudioClip> clips);

// Plays `seconds` more of the loop (never more than 0.25 s at once); true when the hero is due a
// new pose at `time` (1/30 s played since the last one), which then counts as made.
bool advance_showcase_playback(ShowcasePlayback& p, float seconds);
inline constexpr float kShowcasePoseInterval = 1.0f / 30.0f;

// The offscreen size of the background for a widget of this many pixels: 0.9 of it, rounded,
// at least 128 x 72, at most 1280 x 720.
std::array<uint32_t, 2> studio_target_size(float widget_width_px, float widget_height_px);

// Blur strength 0 ... 1 of a blur percentage; blur passes run above 0.015.
float studio_blur_strength(float blur_percent);
inline constexpr float kStudioBlurThreshold = 0.015f;

// Indices of blended meshes by their centres, farthest from the eye first, ties in list order.
std::vector<size_t> studio_blend_order(std::span<const std::array<float, 3>> centers, const std::array<float, 3>& eye);

// The widget and clip rectangles of a paint in whole framebuffer pixels from the bottom edge.
struct StudioPixelRects {
  GlPixelRect widget;
  GlPixelRect clip;
};
StudioPixelRects studio_pixel_rects(const PaintInfo& info);

}  // namespace vv
