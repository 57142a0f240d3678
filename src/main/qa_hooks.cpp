#include "src/main/qa_hooks.h"

#include <algorithm>
#include <system_error>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "src/core/atomic_file.h"
#include "src/core/text.h"

namespace vv {
namespace {

bool live_rule_applies(const ScreenshotReadiness& r) {
  return r.qa_live_wait || (r.opened_match_flag && r.match_result_known);
}

bool replay_models_ok(const ScreenshotReadiness& r) {
  if (!r.replay_file_set) return true;
  if (r.hero_assets_empty) {
    if (!r.catalog_answered) return false;
  } else if (!r.models_requested || r.settled_hero_models < r.requested_hero_count) {
    return false;
  }
  for (uint8_t kind : kAwaitedNpcKinds)
    if (std::find(r.settled_npc_kinds.begin(), r.settled_npc_kinds.end(), kind) == r.settled_npc_kinds.end())
      return false;
  return r.settled_neutral_models >= 26 && r.settled_prop_models >= 4 && r.settled_orb_models >= 4 &&
         r.settled_ability_models >= r.requested_ability_count;
}

bool replays_ready(const ScreenshotReadiness& r) {
  const bool open = !r.replay_file_set || (!r.replay_loading && r.replay_open);
  const bool map_ok = r.map_ready || !r.map_baking;
  const bool scene_ok = !r.replay_file_set || r.scene_ok;
  return scene_ok && open && r.qa_replay_done && map_ok && replay_models_ok(r) && r.t >= 4.0 && r.images_settled &&
         !r.profile_loading && r.catalog_answered;
}

bool builds_ready(const ScreenshotReadiness& r) {
  return r.qa_builds_done && r.builds_catalog && r.images_settled && r.t >= 4.0 &&
         (r.builds_edit_mode || (r.studio_hero_model && r.showcase_stage_loaded));
}

bool hideout_ready(const ScreenshotReadiness& r) {
  if (!r.studio_hero_model || !r.showcase_stage_loaded || r.profile_loading || r.t < 5.0 || !r.images_settled)
    return false;
  const size_t n = std::min<size_t>(r.first_rows_detailed.size(), 6);
  const bool rows_done = std::all_of(r.first_rows_detailed.begin(), r.first_rows_detailed.begin() + n,
                                     [](bool b) { return b; });
  return rows_done || r.t >= 18.0;
}

void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

bool screenshot_ready(const ScreenshotReadiness& r) {
  if (live_rule_applies(r))
    return r.live_in_progress && r.roster_present && r.t >= 4.0 && r.images_settled && r.roster_player_stats >= 10;
  switch (r.active_view) {
    case 2: return replays_ready(r);
    case 1: return builds_ready(r);
    default: return hideout_ready(r);
  }
}

double screenshot_timeout_seconds(const ScreenshotReadiness& r) {
  switch (r.active_view) {
    case 2: return 120.0;
    case 1: return r.builds_edit_mode ? 65.0 : 70.0;
    default: return 65.0;
  }
}

bool screenshot_due(const ScreenshotReadiness& r) {
  return screenshot_ready(r) || r.t >= screenshot_timeout_seconds(r);
}

std::optional<ScreenshotFormat> screenshot_format(const std::filesystem::path& path) {
  const std::string ext = ascii_lower(path.extension().string());
  if (ext == ".png") return ScreenshotFormat::Png;
  if (ext == ".bmp") return ScreenshotFormat::Bmp;
  if (ext == ".tga") return ScreenshotFormat::Tga;
  if (ext == ".jpg" || ext == ".jpeg") return ScreenshotFormat::Jpeg;
  return std::nullopt;
}

Status write_screenshot(const std::filesystem::path& path, const platform::RgbaImage& image) {
  const auto format = screenshot_format(path);
  if (!format) return {};
  if (image.width == 0 || image.height == 0 || image.rgba.size() != size_t{image.width} * image.height * 4)
    return fail("screenshot has no pixels");
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);  // a failure shows in the write
  }
  std::string encoded;
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  int ok = 0;
  switch (*format) {
    case ScreenshotFormat::Png:
      ok = stbi_write_png_to_func(append_bytes, &encoded, w, h, 4, image.rgba.data(), w * 4);
      break;
    case ScreenshotFormat::Bmp: ok = stbi_write_bmp_to_func(append_bytes, &encoded, w, h, 4, image.rgba.data()); break;
    case ScreenshotFormat::Tga: ok = stbi_write_tga_to_func(append_bytes, &encoded, w, h, 4, image.rgba.data()); break;
    case ScreenshotFormat::Jpeg:
      ok = stbi_write_jpg_to_func(append_bytes, &encoded, w, h, 4, image.rgba.data(), 90);
      break;
  }
  if (!ok || encoded.empty()) return fail("Failed encoding screenshot " + path.string());
  return write_file_atomic(path, encoded);
}

}  // namespace vv
