#pragma once
// Typed reads of entity fields that never fail (a missing, mistyped or non-finite field gives a
// fixed neutral result), and lookups from entity handles and indices through the parser's maps.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "demo/entity/entities.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/parser/field_keys.h"

namespace vv {

// The size a per-index table grows to so that it holds `index`: a power of two, at least 64. The
// tables grow to the largest index used, not the whole index range, since zeroing 16,384 rows
// and faulting their pages in is a cost of its own.
inline size_t entity_table_size(size_t index) { return std::max<size_t>(std::bit_ceil(index + 1), 64); }

// A map from entity index (0 .. kMaxEntityIndex - 1) to a value, as one flat table; an index
// outside it is absent.
template <class T>
class EntityIndexMap {
 public:
  EntityIndexMap() = default;
  EntityIndexMap(std::initializer_list<std::pair<int64_t, T>> rows) {
    for (const auto& [k, v] : rows) set(k, v);
  }
  std::optional<T> get(int64_t index) const {
    if (index < 0 || static_cast<uint64_t>(index) >= size_ || !cells_[size_t(index)].present) return std::nullopt;
    return cells_[size_t(index)].value;
  }
  void set(int64_t index, T value) {
    if (index < 0 || index >= int64_t(demo::kMaxEntityIndex)) return;
    if (size_t(index) >= size_) [[unlikely]] grow(size_t(index));
    cells_[size_t(index)] = {value, true};
  }
  void erase(int64_t index) {
    if (index >= 0 && static_cast<uint64_t>(index) < size_) cells_[size_t(index)].present = false;
  }

 private:
  [[gnu::noinline]] void grow(size_t index) {
    cells_.resize(entity_table_size(index));
    size_ = cells_.size();
  }

  struct Cell {
    T value{};
    bool present = false;
  };
  std::vector<Cell> cells_;
  size_t size_ = 0;  // cells_.size(), kept to spare a division per look
};

// An entity table's slots as a view: a walk takes it once, and its count is then read instead
// of worked out from the vector's bounds at every look (stores into the state may alias them).
using EntitySlots = std::span<const std::optional<demo::Entity>>;

// The reads of the demo's entity accessors through a key's slot guess. Inline: the walks read
// many fields of each entity every tick.
inline const demo::FieldValue* entity_value(const demo::Entity& entity, const ReplayKey& key) {
  return key.key ? entity.fields.find_hinted(*key.key, key.hint) : nullptr;
}
inline std::optional<int64_t> entity_i64(const demo::Entity& entity, const ReplayKey& key) {
  return demo::field_value_i64(entity_value(entity, key));
}
// demo::field_value_i64(v).value_or(0), testing the two 64-bit kinds (most integers) first.
[[gnu::always_inline]] inline int64_t field_value_i64_or_zero(const demo::FieldValue* v) {
  using K = demo::FieldValueKind;
  if (!v) return 0;
  const K k = v->kind();
  const uint64_t w = v->as_u64();
  if (k == K::U64 || k == K::I64) [[likely]] return static_cast<int64_t>(w);
  if (k == K::I32) return static_cast<int32_t>(w);
  if (k == K::U32) return static_cast<uint32_t>(w);
  return 0;
}
inline int64_t entity_i64_or_zero(const demo::Entity& entity, const ReplayKey& key) {
  return field_value_i64_or_zero(entity_value(entity, key));
}
inline std::optional<uint32_t> entity_u32(const demo::Entity& entity, const ReplayKey& key) {
  return demo::field_value_u32(entity_value(entity, key));
}
inline std::array<float, 3> entity_cell_position(const demo::Entity& entity, const ReplayCellKeys& keys) {
  std::array<float, 3> out;
  for (size_t i = 0; i < 3; ++i)
    out[i] = demo::cell_coordinate(entity_value(entity, keys.cell[i]), entity_value(entity, keys.offset[i]));
  return out;
}

// entity_cell_position from six found values: the X, Y and Z cells, then the three offsets.
inline std::array<float, 3> field_cell_position(const demo::FieldValue* const* cells_then_offsets) {
  const demo::FieldValue* const* v = cells_then_offsets;
  return {demo::cell_coordinate(v[0], v[3]), demo::cell_coordinate(v[1], v[4]), demo::cell_coordinate(v[2], v[5])};
}

inline std::optional<float> field_value_float(const demo::FieldValue* v) {
  if (!v || v->kind() != demo::FieldValueKind::F32 || !std::isfinite(v->as_f32())) return std::nullopt;
  return v->as_f32();
}
inline std::optional<float> entity_field_float(const demo::Entity& entity, const ReplayKey& key) {
  return field_value_float(entity_value(entity, key));
}
// Unsigned 32-bit values, and the low 32 bits of 64-bit ones; a signed 32-bit value gives none.
inline std::optional<uint32_t> field_value_int(const demo::FieldValue* v) {
  if (!v) return std::nullopt;
  switch (v->kind()) {
    case demo::FieldValueKind::U32: return v->as_u32();
    case demo::FieldValueKind::I64: return static_cast<uint32_t>(v->as_i64());
    case demo::FieldValueKind::U64: return static_cast<uint32_t>(v->as_u64());
    default: return std::nullopt;
  }
}
inline std::optional<uint32_t> entity_field_int(const demo::Entity& entity, const ReplayKey& key) {
  return field_value_int(entity_value(entity, key));
}
inline std::optional<bool> field_value_bool(const demo::FieldValue* v) {
  if (!v || v->kind() != demo::FieldValueKind::Bool) return std::nullopt;
  return v->as_bool();
}
inline std::optional<bool> entity_field_bool(const demo::Entity& entity, const ReplayKey& key) {
  return field_value_bool(entity_value(entity, key));
}

// One entity's values under a fixed list of keys, found again only when its field map's layout
// changed (FieldMap::layout_stamp): a walk that reads the same fields of an entity every tick
// then reads them by position.
template <size_t N>
struct EntityFieldReads {
  const demo::FieldMap* map = nullptr;
  uint64_t stamp = 0;
  std::array<const demo::FieldValue*, N> values{};

  // `keys()` gives the N keys; it is called only when the values are found again.
  template <class Keys>
  const std::array<const demo::FieldValue*, N>& of(const demo::Entity& entity, Keys&& keys) {
    if (map != &entity.fields || stamp != entity.fields.layout_stamp()) {
      map = &entity.fields;
      stamp = entity.fields.layout_stamp();
      const std::array<const ReplayKey*, N> k = keys();
      for (size_t i = 0; i < N; ++i) values[i] = entity_value(entity, *k[i]);
    }
    return values;
  }
};

// EntityFieldReads for every entity index, the table grown to the largest index read.
template <size_t N>
class EntityIndexReads {
 public:
  template <class Keys>
  const std::array<const demo::FieldValue*, N>& of(const demo::Entity& entity, Keys&& keys) {
    static_assert(std::has_single_bit(demo::kMaxEntityIndex));
    const size_t i = entity.index & (demo::kMaxEntityIndex - 1);
    if (i >= size_) [[unlikely]] grow(i);
    return reads_[i].of(entity, std::forward<Keys>(keys));
  }

 private:
  [[gnu::noinline]] void grow(size_t index) {
    reads_.resize(entity_table_size(index));
    size_ = reads_.size();
  }
  std::vector<EntityFieldReads<N>> reads_;
  size_t size_ = 0;  // reads_.size(), kept to spare a division per look
};

struct ViewAngles {
  float yaw_deg = 0.0f;
  float pitch_deg = 0.0f;
  bool operator==(const ViewAngles&) const = default;
};
// `c ? a : b` without a branch: view angles jump about, and a mispredicted branch costs more
// than both sums.
[[gnu::always_inline]] inline float select_float(bool c, float a, float b) {
  const uint32_t m = 0u - static_cast<uint32_t>(c);
  return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & m) | (std::bit_cast<uint32_t>(b) & ~m));
}
// An angle in degrees wrapped into (-180, 180].
inline float wrap_degrees(float v) {
  // fmod gives v itself below one turn; most angles are.
  float r = std::fabs(v) < 360.0f ? v : std::fmod(v, 360.0f);
  r = select_float(r < 0.0f, r + 360.0f, r);
  return select_float(r > 180.0f, r - 360.0f, r);
}
// (yaw, pitch) of an angle, a three-float vector or a float list of at least two; (0, 0) otherwise.
inline ViewAngles field_view_angles(const demo::FieldValue* v) {
  if (!v) return {};
  float c0 = 0.0f, c1 = 0.0f;
  switch (v->kind()) {
    case demo::FieldValueKind::Vec3:
    case demo::FieldValueKind::QAngle: {
      const auto f = v->floats();
      c0 = f[0];
      c1 = f[1];
      break;
    }
    case demo::FieldValueKind::FloatList: {
      const auto list = v->float_list();
      if (list.size() < 2) return {};
      c0 = list[0];
      c1 = list[1];
      break;
    }
    default: return {};
  }
  if (!std::isfinite(c0) || !std::isfinite(c1)) return {};
  return {wrap_degrees(180.0f - c1), std::clamp(-wrap_degrees(c0), -85.0f, 85.0f)};
}
inline ViewAngles entity_view_angles(const demo::Entity& entity, const ReplayKey& key) {
  return field_view_angles(entity_value(entity, key));
}
// UTF-8 with replacements, trailing NULs dropped, white space trimmed; empty when missing.
std::string entity_field_string(const demo::Entity& entity, const ReplayKey& key);
// Metres per second in the replay's axis order (source Y, Z, X) from the source X, Y and Z
// values; unusable components are 0.
inline TimelineVec3 field_velocity(const demo::FieldValue* x, const demo::FieldValue* y, const demo::FieldValue* z) {
  auto axis = [](const demo::FieldValue* v) { return field_value_float(v).value_or(0.0f) * 0.0254f; };
  return {axis(y), axis(z), axis(x)};
}
// Game inches (X, Y, Z) to metres in the replay's axis order (Y, Z, X).
inline TimelineVec3 replay_world_position(const std::array<float, 3>& game) {
  return {game[1] * 0.0254f, game[2] * 0.0254f, game[0] * 0.0254f};
}

using SlotMap = EntityIndexMap<uint8_t>;

std::optional<uint64_t> entity_owner_by_handle(const SlotMap& a, const SlotMap& b, const SlotMap& c, const SlotMap& d,
                                               bool handle_present, int64_t handle);
std::optional<uint64_t> entity_lookup_by_index(const SlotMap& a, const SlotMap& b, const SlotMap& c, int64_t index);
std::optional<TimelineVec3> entity_player_position(const SlotMap& slots, const std::array<PlayerFrame, kTimelineSlots>& rows,
                                                   const EntityIndexMap<TimelineVec3>& positions, int64_t index);

struct EntityParty {
  uint8_t kind = 5;  // 0 hero, 1 trooper, 2 neutral, 3 boss or building, 4 mid boss, 5 other
  uint8_t detail = 0;
  bool operator==(const EntityParty&) const = default;
};
EntityParty entity_party_by_handle(const SlotMap& a, const SlotMap& b, const EntityIndexMap<EntityParty>& parties,
                                   const demo::EntityState& state, bool handle_present, int64_t handle);

struct RecentPoint {
  float time_s = 0.0f;
  float x = 0.0f, y = 0.0f, z = 0.0f;
};
// True when either list holds a point no older than now - 0.05 s within 2.2 units (the first
// list searched first). The lists are left as they are; their owners drop old points.
bool consume_recent_point_near(const std::deque<RecentPoint>& first, const std::deque<RecentPoint>& second, float now,
                               const RecentPoint& point);

}  // namespace vv
