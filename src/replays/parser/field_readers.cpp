/*
 * Lookups that turn an entity handle or index into a player slot, a position or a party by trying
 * several index maps in a fixed order, where the first map holding the index wins. A handle is
 * first cut to its entity index, and an absent or negative one ends the lookup with an empty
 * result. One text read and one search over recent points complete the set, and none of these
 * functions changes the state it is given.
 */
#include "src/replays/parser/field_readers.h"

#include <algorithm>
#include <cmath>

#include "src/core/text.h"
#include "src/replays/parser/npc_tables.h"

namespace vv {

using demo::FieldValue;
using demo::FieldValueKind;

std::string entity_field_string(const demo::Entity& entity, const ReplayKey& key) {
  const FieldValue* v = entity_value(entity, key);
  if (!v) return {};
  const auto b = v->bytes();
  std::string text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return std::string(trim_white_space(text));
}

std::optional<uint64_t> entity_owner_by_handle(const SlotMap& a, const SlotMap& b, const SlotMap& c, const SlotMap& d,
                                               bool handle_present, int64_t handle) {
  if (!handle_present || handle < 0) return std::nullopt;
  // The low 14 bits are the entity index, 0 to 16383: handle 0x1C005 gives index 5.
  const int64_t index = handle & 0x3FFF;
  for (const SlotMap* m : {&a, &b, &c, &d})
    if (auto v = m->get(index)) return *v;
  return std::nullopt;
}

std::optional<uint64_t> entity_lookup_by_index(const SlotMap& a, const SlotMap& b, const SlotMap& c, int64_t index) {
  for (const SlotMap* m : {&a, &b, &c})
    if (auto v = m->get(index)) return *v;
  return std::nullopt;
}

std::optional<TimelineVec3> entity_player_position(const SlotMap& slots, const std::array<PlayerFrame, kTimelineSlots>& rows,
                                                   const EntityIndexMap<TimelineVec3>& positions, int64_t index) {
  // A living player's row wins; a dead one, or an index with no slot, falls back to the position
  // map.
  if (auto slot = slots.get(index); slot && *slot < kTimelineSlots && rows[*slot].alive) return rows[*slot].origin;
  return positions.get(index);
}

EntityParty entity_party_by_handle(const SlotMap& a, const SlotMap& b, const EntityIndexMap<EntityParty>& parties,
                                   const demo::EntityState& state, bool handle_present, int64_t handle) {
  if (!handle_present || handle < 0) return {};
  const int64_t index = handle & 0x3FFF;
  if (auto s = a.get(index)) return {0, *s};
  if (auto s = b.get(index)) return {0, *s};
  if (auto p = parties.get(index)) return *p;
  // The class name is consulted last, so an entity known to a map keeps its recorded party.
  const auto& slots = state.entities.slots;
  if (size_t(index) < slots.size() && slots[size_t(index)] && slots[size_t(index)]->class_name)
    return {classify_neutral_class(*slots[size_t(index)]->class_name), 0};
  return {};
}

bool consume_recent_point_near(const std::deque<RecentPoint>& first, const std::deque<RecentPoint>& second, float now,
                               const RecentPoint& point) {
  const float oldest = now - 0.05f;
  for (const std::deque<RecentPoint>* list : {&first, &second}) {
    for (auto it = list->begin(); it != list->end(); ++it) {
      // Skips rather than stops, so the lists need not be in time order.
      if (it->time_s < oldest) continue;
      const float dx = it->x - point.x, dy = it->y - point.y, dz = it->z - point.z;
      // Compares squared distances, 4.84 being 2.2 squared, which spares a square root.
      if (dx * dx + dy * dy + dz * dz <= 4.84f) return true;
    }
  }
  return false;
}

}  // namespace vv
