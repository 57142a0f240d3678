#pragma once
// The studio's lighting block for one frame: key, fill and rim lights, ambient, the room's point
// light, fog, exposure and sky colours, from the light settings, the eye and the target.
// A pure function; the viewport evaluates it every frame and the hideout check once.
#include <array>
#include <cstdint>

namespace vv {

struct StudioLightParams {
  float key_yaw_deg = 35.0f;    // azimuth of the key light
  float key_pitch_deg = 30.0f;  // elevation of the key light
  float rim_intensity = 1.2f;   // clamped to 0 ... 2.5
  uint8_t preset = 0;           // 0 ... 7; higher values use 7
  bool operator==(const StudioLightParams&) const = default;
};

// The hideout scene's light settings.
inline constexpr StudioLightParams kHideoutLightParams{40.0f, 32.0f, 1.3f, 0};

using LightVec3 = std::array<float, 3>;

struct StudioLighting {
  LightVec3 key_dir{};
  LightVec3 key_color{};
  LightVec3 fill_dir{};
  LightVec3 fill_color{};
  LightVec3 rim_color{};
  LightVec3 sky_ambient{};
  LightVec3 ground_ambient{};
  LightVec3 point_pos{};
  LightVec3 point_color{};
  float point_radius = 0.0f;
  LightVec3 fog_color{};
  float fog_density = 0.0f;
  float bg_exposure = 0.0f;
  LightVec3 sky_tint{};
  float sky_exposure = 0.0f;  // also the strength of the image-based light
  LightVec3 sky_top{};
  LightVec3 sky_bottom{};
  bool contact_ao = true;
};

inline constexpr int kLightingPresetCount = 8;

// With map lights the fog is at most 0.0028 and the background exposure at least 1.05.
StudioLighting build_studio_lighting(const StudioLightParams& params, float eye_x, float eye_z,
                                     const LightVec3& target, bool has_map_lights);

}  // namespace vv
