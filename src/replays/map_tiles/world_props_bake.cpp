/*
 * Collects the known breakable props and pickup spawners from a map's entity lump and writes them
 * to a file in the atlas folder. The block reader drives PropSink, which gathers one block's
 * values into a PropEntity and hands it on when the block ends. push_world_prop then drops the
 * entity or converts it into a WorldProp.
 */
#include "src/replays/map_tiles/world_props_bake.h"

#include <algorithm>
#include <cmath>

#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/entity_lump.h"
#include "src/replays/map_tiles/world_props_file.h"

namespace vv {
namespace {

struct PropKind {
  std::string_view classname;
  std::string_view subclass;
  uint8_t kind;
  float scale_factor;
  bool spawn_from_delay;  // spawn_delay_override, else initial_spawn_time_override
};

// Both names must match exactly for an entity to be kept. The kind number is copied into WorldProp
// as it stands.
constexpr PropKind kPropKinds[] = {
    {"citadel_breakable_prop", "citadel_breakable_prop_wooden_crate", 0, 0.8f, false},
    {"citadel_breakable_prop", "citadel_breakable_prop_tough_crate", 1, 1.0f, false},
    {"citadel_breakable_prop", "citadel_breakable_item_container", 2, 1.0f, false},
    {"citadel_pickup_spawner", "citadel_pickup_floating_health", 3, 1.0f, true},
};

class PropSink final : public EntityBlockSink {
 public:
  explicit PropSink(std::vector<WorldProp>& out) : out_(out) {}
  // A fresh entity per block keeps values of the previous one from carrying over.
  void begin_block() override { entity_ = PropEntity{}; }
  void end_block() override { push_world_prop(entity_, out_); }
  void value(std::string_view key, std::string_view raw) override {
    PropEntity& e = entity_;
    // A value that does not parse leaves the field as it was. origin below differs: a bad value
    // clears it, and push_world_prop then drops the entity.
    const auto keep_vector = [&](Vec3f& v) {
      if (auto parsed = parse_entity_vector(raw)) v = *parsed;
    };
    const auto keep_float = [&](float& v) {
      if (auto parsed = parse_entity_float(raw)) v = *parsed;
    };
    if (key == "classname") e.classname = entity_plain_value(raw);
    else if (key == "subclass_name") e.subclass_name = entity_plain_value(raw);
    else if (key == "origin") e.origin = parse_entity_vector(raw);
    else if (key == "angles") keep_vector(e.angles);
    else if (key == "scales") keep_vector(e.scales);
    else if (key == "initial_spawn_time_override") keep_float(e.initial_spawn_time_override);
    else if (key == "respawn_time_override") keep_float(e.respawn_time_override);
    else if (key == "spawn_delay_override") keep_float(e.spawn_delay_override);
    else if (key == "startdisabled") e.startdisabled = parse_entity_flag(raw);
  }

 private:
  std::vector<WorldProp>& out_;
  PropEntity entity_;
};

// Mirrors the second angle as 180 minus it and wraps the result into the range above -180 up to
// 180: 0 gives 180, 90 gives 90, and 270 gives -90.
float heading(const Vec3f& angles) {
  if (!std::isfinite(angles[0]) || !std::isfinite(angles[1])) return 0.0f;
  float m = std::fmod(180.0f - angles[1], 360.0f);
  if (m < 0.0f) m += 360.0f;
  if (m > 180.0f) m -= 360.0f;
  return m;
}

// Zero, negative values and NaN all fail the comparison and give 180 seconds.
float seconds_or_default(float v) { return v > 0.0f ? v : 180.0f; }

}  // namespace

void push_world_prop(const PropEntity& e, std::vector<WorldProp>& props) {
  if (e.startdisabled || !e.origin) return;
  const auto kind = std::find_if(std::begin(kPropKinds), std::end(kPropKinds), [&](const PropKind& k) {
    return k.classname == e.classname && k.subclass == e.subclass_name;
  });
  if (kind == std::end(kPropKinds)) return;
  // The three scales become their mean, limited before the kind's factor applies. Scales 1, 1, 4
  // average 2, which a wooden crate turns into 1.6.
  float scale = (e.scales[0] + e.scales[1] + e.scales[2]) / 3.0f;
  if (scale < 0.15f) scale = 0.15f;
  if (scale > 6.0f) scale = 6.0f;
  WorldProp p;
  p.kind = kind->kind;
  p.origin = game_to_bake(*e.origin);
  p.yaw_deg = heading(e.angles);
  p.scale = scale * kind->scale_factor;
  // Pickup spawners take their first spawn time from the delay key, the breakable props from the
  // initial time key.
  p.initial_spawn_s =
      seconds_or_default(kind->spawn_from_delay ? e.spawn_delay_override : e.initial_spawn_time_override);
  p.respawn_s = seconds_or_default(e.respawn_time_override);
  props.push_back(p);
}

std::vector<WorldProp> parse_world_props_lump(std::string_view lump) {
  std::vector<WorldProp> props;
  PropSink sink(props);
  read_entity_blocks(lump, sink);
  return props;
}

std::optional<std::vector<WorldProp>> bake_world_props(std::string_view map, const std::filesystem::path& data_dir,
                                                       const std::optional<std::filesystem::path>& game_dir,
                                                       const std::optional<std::filesystem::path>& s2v_cli,
                                                       const std::filesystem::path& atlas_dir) {
  const std::optional<std::string> lump = read_map_entity_lump(data_dir, map, game_dir, s2v_cli);
  // No lump gives nullopt, which differs from the empty list of a map without matching props.
  if (!lump) return std::nullopt;
  std::vector<WorldProp> props = parse_world_props_lump(*lump);
  (void)write_world_props(atlas_dir / kWorldPropsFile, props);
  // The write's result is ignored, so the caller receives the props even if the file could not be
  // written.
  return props;
}

}  // namespace vv
