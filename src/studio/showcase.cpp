/*
 * Works out, without touching GL, how a hero is shown: the camera's place, the clips on offer, the
 * one that loops, and how a frame is sized, blurred and ordered. Clip names are first reduced to a
 * key, and filtering, ranking and the choice of the looping clip compare that key.
 * studio_clip_list gives the ordered list that showcase_playback expects;
 * advance_showcase_playback then moves the returned state on, which the caller holds.
 */
#include "src/studio/showcase.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <utility>

#include "src/core/text.h"
#include "src/studio/rig/clip_labels.h"

namespace vv {
namespace {

// Position is rank, so reordering entries changes which clip leads. Entries must be in key form
// (lower case, no folder) because they are compared whole, and their number must stay equal to the
// 14 in studio_clip_sort_key.
constexpr std::array<std::string_view, 14> kPreferredClips{
    "ui_hero_select", "ui_main_menu",  "ui_pose",  "ui_pose_alt",    "ui_hero_info",
    "ui_shop",        "ui_matchmaking", "here_emote_idle_01", "outofcombat_stand_idle",
    "out_of_combat_stand_idle", "primary_stand_idle", "shopping", "reload_idle", "idle"};

// Matched anywhere in a key, so "turn_" also drops "return_home".
constexpr std::array<std::string_view, 8> kOneOffMoves{"throw", "jump",           "sleep", "parry",
                                                       "turn_", "leeches", "lurking_terror", "_ult"};

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

uint32_t round_size(float v, uint32_t low, uint32_t cap) {
  const float r = std::round(v);
  uint32_t n = 0;
  // Negated so that NaN lands here too. The range tests come before the cast because converting an
  // out-of-range float to uint32_t is undefined.
  if (!(r > 0.0f)) n = 0;  // not a number or negative
  else if (r >= float(std::numeric_limits<uint32_t>::max())) n = std::numeric_limits<uint32_t>::max();
  else n = uint32_t(r);
  return n < low ? low : std::min(n, cap);
}

}  // namespace

StudioViewParams studio_install_framing(float head_height) {
  const float h = std::clamp(head_height, 1.2f, 2.4f);
  StudioViewParams v;
  v.fov_deg = 38.0f;
  v.yaw_deg = 16.0f;
  v.pitch_deg = 3.5f;
  // For h = 1.8 the distance is 3.636 and the target height 1.188; at h = 1.2 the product 2.424 is
  // raised to 2.85.
  v.distance = std::clamp(2.02f * h, 2.85f, 4.25f);
  v.target = {0.0f, std::clamp(0.66f * h, 0.85f, 1.55f), 0.0f};
  v.blur_percent = 10.0f;
  return v;
}

std::string studio_clip_key(std::string_view clip_name) {
  const size_t slash = clip_name.rfind('/');
  if (slash != std::string_view::npos) clip_name = clip_name.substr(slash + 1);
  return ascii_lower(trim_white_space(clip_name));
}

// "idle" gives 13 and an unlisted clip at model index 3 gives 17, so listed clips sort before
// unlisted ones, which keep model order.
size_t studio_clip_sort_key(std::string_view key_name, size_t model_index) {
  const auto it = std::find(kPreferredClips.begin(), kPreferredClips.end(), key_name);
  return it != kPreferredClips.end() ? size_t(it - kPreferredClips.begin()) : 14 + model_index;
}

std::vector<StudioClip> studio_clip_list(const LoadedHeroModel& model) {
  struct Kept {
    size_t key;
    StudioClip clip;
  };
  auto walk = [&](bool strict) {
    std::vector<Kept> kept;
    std::set<std::string> seen;
    for (size_t i = 0; i < model.clips.size(); ++i) {
      const HeroClip& c = model.clips[i];
      if (!(c.duration >= 0.01f) || c.channels.empty()) continue;
      const std::string key = studio_clip_key(c.name);
      if (contains(key, "bindpose") || !seen.insert(key).second) continue;
      if (strict) {
        if (key.starts_with("ability_")) continue;
        if (std::any_of(kOneOffMoves.begin(), kOneOffMoves.end(), [&](std::string_view m) { return contains(key, m); }))
          continue;
      }
      // The fallback pass uses the plain model index as its key, so the sort below leaves those
      // clips in model order.
      kept.push_back({strict ? studio_clip_sort_key(key, i) : i, {clip_display_label(key), i, c.duration}});
    }
    return kept;
  };
  std::vector<Kept> kept = walk(true);
  if (kept.empty()) kept = walk(false);
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.key < b.key; });
  std::vector<StudioClip> out;
  out.reserve(kept.size());
  for (Kept& k : kept) out.push_back(std::move(k.clip));
  return out;
}

ShowcasePlayback showcase_playback(const LoadedHeroModel& model, std::span<const StudioClip> clips) {
  std::vector<std::pair<const StudioClip*, std::string>> playable;
  for (const StudioClip& c : clips)
    if (c.clip_index < model.clips.size()) playable.emplace_back(&c, studio_clip_key(model.clips[c.clip_index].name));
  ShowcasePlayback p;
  if (playable.empty()) return p;
  // The list puts the preferred clips first.
  const StudioClip* chosen = nullptr;
  // With index 0 an unlisted key yields exactly 14, which fails this test; only a listed one
  // passes.
  if (studio_clip_sort_key(playable.front().second, 0) < kPreferredClips.size()) chosen = playable.front().first;
  for (size_t i = 0; !chosen && i < playable.size(); ++i)
    if (contains(playable[i].second, "idle")) chosen = playable[i].first;
  if (!chosen) chosen = playable.front().first;
  p.clip_name = model.clips[chosen->clip_index].name;
  p.duration = chosen->duration;
  return p;
}

bool advance_showcase_playback(ShowcasePlayback& p, float seconds) {
  if (!p.clip_name || !(p.duration > 0.0f) || !(seconds > 0.0f)) return false;
  seconds = std::min(seconds, 0.25f);
  // fmod wraps the loop: 0.9 s into a 1 s clip, 0.2 s more lands at 0.1 s.
  p.time = std::fmod(p.time + seconds, p.duration);
  p.since_pose += seconds;
  if (p.since_pose < kShowcasePoseInterval) return false;
  // Reset to zero, so time beyond the interval is not carried over: with 0.02 s steps a pose falls
  // due on every second call.
  p.since_pose = 0.0f;
  return true;
}

std::array<uint32_t, 2> studio_target_size(float widget_width_px, float widget_height_px) {
  // Each side is limited on its own, so the shape can change: 3000 x 200 gives 1280 x 180.
  return {round_size(0.9f * widget_width_px, 128, 1280), round_size(0.9f * widget_height_px, 72, 720)};
}

float studio_blur_strength(float blur_percent) {
  const float s = blur_percent / 100.0f;
  // std::clamp would pass NaN through, hence the separate test.
  return std::isnan(s) ? 0.0f : std::clamp(s, 0.0f, 1.0f);
}

std::vector<size_t> studio_blend_order(std::span<const std::array<float, 3>> centers, const std::array<float, 3>& eye) {
  std::vector<float> d2(centers.size());
  for (size_t i = 0; i < centers.size(); ++i) {
    const float x = centers[i][0] - eye[0], y = centers[i][1] - eye[1], z = centers[i][2] - eye[2];
    d2[i] = x * x + y * y + z * z;
  }
  std::vector<size_t> order(centers.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return d2[a] > d2[b]; });
  return order;
}

StudioPixelRects studio_pixel_rects(const PaintInfo& info) {
  return {to_pixel_rect(info.viewport, info.pixels_per_point, info.framebuffer_height),
          to_pixel_rect(info.clip, info.pixels_per_point, info.framebuffer_height)};
}

}  // namespace vv
