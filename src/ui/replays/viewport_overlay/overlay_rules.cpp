/*
 * Holds the overlay's arithmetic with no window or input calls of its own: callers pass in keys,
 * drags and screen points. The steering functions share the view state. A drag or a flight key
 * first calls init_free_camera_from_view and then changes the free camera, while the wheel acts on
 * whichever camera is in use. Flight and the aim reticle turn yaw and pitch into a direction by
 * the same formula.
 */
#include "src/ui/replays/viewport_overlay/overlay_rules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/ui/replays/model/hero_label.h"
#include "src/ui/replays/model/scene_build.h"

namespace vv {
namespace {

constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

// A zero, infinite or NaN length gives the zero vector instead of a division that would spread
// NaN.
Vec3f normalised(Vec3f v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(l > 0.0f) || !std::isfinite(l)) return {0, 0, 0};
  return {v[0] / l, v[1] / l, v[2] / l};
}

}  // namespace

std::array<float, 2> normalize_in_rect(const ScreenRect& r, std::array<float, 2> p) {
  const float u = (p[0] - r.min_x) / std::max(r.width(), 1.0f), v = (p[1] - r.min_y) / std::max(r.height(), 1.0f);
  return {std::clamp(u, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f)};
}

std::string slot_hero_name(const std::vector<ReplayPlayer>& players, uint8_t slot,
                           const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog) {
  for (const ReplayPlayer& p : players)
    if (p.slot == slot) return replay_hero_name(p.hero_id, heroes, catalog);
  return fmt::format("Player {}", int(slot) + 1);
}

std::string truncate_with_ellipsis(std::string_view text, size_t n) {
  n = std::max<size_t>(n, 1);
  size_t chars = 0, i = 0;
  // Steps over whole UTF-8 characters by their lead byte, so a cut does not split one. The limit
  // is tested only while text remains: with n = 3, "abc" comes back unchanged and "abcd" becomes
  // "abc…".
  while (i < text.size()) {
    if (chars == n) return std::string(text.substr(0, i)) + "\u2026";
    const auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  return std::string(text);
}

void paint_normalized_stroke(ui::Painter& painter, const ScreenRect& rect, const std::vector<std::array<float, 2>>& points,
                             ui::Rgba color, float width) {
  if (points.size() < 2 || !(width > 0.0f) || color.a == 0) return;
  std::vector<ui::Point2> pts;
  pts.reserve(points.size());
  for (const auto& p : points) pts.push_back({rect.min_x + p[0] * rect.width(), rect.min_y + p[1] * rect.height()});
  painter.path(pts, color, width, false);
}

void apply_look_drag(ReplayViewState& view, float dx, float dy) {
  if (!(dx * dx + dy * dy > 0.0f)) return;
  init_free_camera_from_view(view);
  float yaw = std::fmod(view.free_yaw_deg + dx * 0.24f, 360.0f);
  // Wraps yaw into -180..180: 170 plus a drag of 100 points is 194, stored as -166.
  if (yaw < 0.0f) yaw += 360.0f;
  if (yaw > 180.0f) yaw -= 360.0f;
  view.free_yaw_deg = yaw;
  // Stopping short of vertical keeps a horizontal part in the view direction, from which
  // apply_flight derives its sideways axis.
  view.free_pitch_deg = std::clamp(view.free_pitch_deg - dy * 0.22f, -85.0f, 85.0f);
}

void apply_wheel(ReplayViewState& view, float wy) {
  if (!(std::fabs(wy) > 0.1f)) return;
  // The speed changes by a fixed ratio whatever the step's size, while the field of view moves in
  // proportion to it: wy = 50 narrows it by 2 degrees.
  if (view.free_cam) view.free_cam_speed = std::clamp(view.free_cam_speed * (wy > 0 ? 1.15f : 0.87f), 4.0f, 160.0f);
  else view.fov_deg = std::clamp(view.fov_deg - wy * 0.04f, 42.0f, 96.0f);
}

bool apply_flight(ReplayViewState& view, const FlightKeys& k, float frame_time) {
  const float f = float(k.w) - float(k.s), s = float(k.d) - float(k.a), u = float(k.e) - float(k.q);
  if (f == 0 && s == 0 && u == 0) return false;
  init_free_camera_from_view(view);
  const float yaw = view.free_yaw_deg * kDeg, pitch = view.free_pitch_deg * kDeg;
  const Vec3f F = normalised({std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)});
  const Vec3f Rt = normalised({-F[2], 0.0f, F[0]});
  // Forward follows the pitch, but e and q move along the world's vertical axis. Normalising the
  // sum later keeps diagonal flight as fast as straight flight.
  const Vec3f M{F[0] * f + Rt[0] * s, F[1] * f + u, F[2] * f + Rt[2] * s};
  if (M[0] * M[0] + M[1] * M[1] + M[2] * M[2] <= 0.0001f) return false;
  const float factor = k.shift ? 2.6f : k.ctrl ? 0.35f : 1.0f;
  // The frame time is capped so a long stall cannot fling the eye: at speed 40, 0.02 s with shift
  // held gives a step of 2.08.
  const float step = std::clamp(frame_time, 0.001f, 0.05f) * factor * view.free_cam_speed;
  const Vec3f n = normalised(M);
  auto& e = view.free_eye;
  e[0] = std::clamp(e[0] + n[0] * step, -520.0f, 520.0f);
  e[1] = std::clamp(e[1] + n[1] * step, -40.0f, 480.0f);
  e[2] = std::clamp(e[2] + n[2] * step, -520.0f, 520.0f);
  return true;
}

bool hero_bar_shown(bool body_drawn, const std::optional<std::array<float, 2>>& head, float body_height,
                    const ScreenRect& r) {
  if (!body_drawn || !head || !(body_height >= kMinBarBodyHeight)) return false;
  const float x = (*head)[0], y = (*head)[1];
  return x >= r.min_x - 12 && x <= r.max_x + 12 && y >= r.min_y - 12 && y <= r.max_y + 12;
}

BarRect hero_bar_rect(std::array<float, 2> head, const ScreenRect& r) {
  // The outer max wins in a viewport too small for both margins. Otherwise the bar stays at least
  // 4 points from the sides, 6 from the top and 46 from the bottom.
  const float cx = std::max(r.min_x + 32.0f, std::min(head[0], r.max_x - 32.0f));
  const float cy = std::max(r.min_y + 9.5f, std::min(head[1] - 8.0f, r.max_y - 49.5f));
  return {cx - 28.0f, cy - 3.5f, cx + 28.0f, cy + 3.5f};
}

float bar_fill_fraction(uint16_t hp, uint16_t max_hp) {
  // Including hp in the denominator covers a maximum below the current value: 500 of 0 fills the
  // bar, and 0 of 0 leaves it empty.
  const float denom = float(std::max<uint16_t>(std::max(max_hp, hp), 1));
  return std::min(float(hp) / denom, 1.0f);
}

UnitBarKind unit_bar_kind(uint8_t kind) {
  static constexpr float kHeights[17] = {1.85f, 1.85f, 1.95f, 1.95f, 4.65f, 5.25f, 1.75f, 5.65f, 4.25f,
                                         4.25f, 19.05f, 27.65f, 12.95f, 12.95f, 4.1f, 24.55f, 13.35f};
  const bool large = kind >= 4 && kind <= 16 && kind != 6 && kind != 14;
  const float h = kind < 17 ? kHeights[kind] : 1.85f;
  return large ? UnitBarKind{h, 54.0f, 5.0f, true} : UnitBarKind{h, 26.0f, 3.5f, false};
}

std::vector<size_t> unit_bar_candidates(const std::vector<TimelineUnit>& entities, const Vec3f& eye) {
  struct Kept {
    size_t index;
    bool large;
    float d;
  };
  std::vector<Kept> kept;
  for (size_t i = 0; i < entities.size(); ++i) {
    const auto& p = entities[i].position;
    const float dx = p.x - eye[0], dy = p.y - eye[1], dz = p.z - eye[2];
    const float d = dx * dx + dy * dy + dz * dz;
    if (d <= 3844.0f) kept.push_back({i, unit_bar_kind(entities[i].unit_kind).large, d});
  }
  // Size comes before distance, so a large unit at 60 m precedes a small one at 5 m when the cap
  // of 28 cuts the list; ties keep the entity order.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.large != b.large) return a.large;
    return a.d < b.d;
  });
  std::vector<size_t> out;
  for (size_t i = 0; i < kept.size() && i < 28; ++i) out.push_back(kept[i].index);
  return out;
}

std::optional<Vec3f> reticle_aim_point(const PlayerFrame& row) {
  if (!row.spawned || !row.alive) return std::nullopt;
  const auto& o = row.origin;
  if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.z)) return std::nullopt;
  const float yaw = std::isfinite(row.view_yaw_deg) ? row.view_yaw_deg * kDeg : 0.0f;
  const float pitch = std::isfinite(row.view_pitch_deg) ? row.view_pitch_deg * kDeg : 0.0f;
  const Vec3f d = normalised({std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)});
  // A height that is not finite or is at most 0.5 m becomes 1.65 m. With height 2 at the origin
  // and both angles 0, the aim point is (0, 2, -36).
  const float h = std::isfinite(row.body_height_m) && row.body_height_m > 0.5f ? row.body_height_m : 1.65f;
  return Vec3f{o.x + d[0] * 36.0f, o.y + h + d[1] * 36.0f, o.z + d[2] * 36.0f};
}

std::array<float, 2> snap_to_pixel(std::array<float, 2> p, float pixels_per_point) {
  // At 2 pixels per point, 10.3 falls in pixel 20, whose middle is 10.25 points. Scales below 1
  // count as 1.
  const float k = std::max(pixels_per_point, 1.0f);
  return {(std::floor(p[0] * k) + 0.5f) / k, (std::floor(p[1] * k) + 0.5f) / k};
}

}  // namespace vv
