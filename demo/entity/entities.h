#pragma once
// The decoded world of one playback: class table, string tables, serializers and the entities
// with their fields, plus the per-tick change records and the read accessors.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "demo/entity/class_info.h"
#include "demo/entity/field_map.h"
#include "demo/entity/serializers.h"
#include "demo/entity/string_tables.h"
#include "demo/errors/demo_error.h"

namespace vv::demo {

struct PropertyFilter;
struct DecodeContext;
struct ClassFilter;

// The short update path's guesses of the field plan an entity's next update takes: the last
// two plans its updates took, the latest first, with the class entry then current (its id and
// filter). A new entity has none, and the table's entities lose theirs whenever its class
// entries are made again.
struct PlanGuess {
  const ClassFilter* filter = nullptr;
  uint64_t entry_id = ~uint64_t(0);  // no entry's
  uint16_t plan = 0;                 // the plans' byte offsets in the thread's plan table
  uint16_t before = 0;
};

struct Entity {
  ClassName class_name;
  FieldMap fields;
  uint32_t index = 0;
  uint32_t serial = 0;
  uint32_t class_id = 0;
  bool active = true;
  PlanGuess plan_guess;
};

enum class EntityEventKind : uint8_t { Created = 0, Updated = 1, Entered = 2, Left = 3, Deleted = 4 };

// `class_name` is the entity's class name, or null; it stays valid until the table's events
// are cleared (the names of entities deleted meanwhile are kept in `retired_names`).
struct EntityEvent {
  const std::string* class_name = nullptr;
  uint32_t index = 0;
  uint32_t serial = 0;
  uint32_t class_id = 0;
  EntityEventKind kind = EntityEventKind::Created;
};

// A vector whose append stays inline in the update loop (the per-tick events and change
// records): the storage's size is the capacity, and growth is out of line.
template <class T>
class AppendList {
 public:
  AppendList() = default;
  AppendList(const AppendList& o) { *this = o; }
  AppendList& operator=(const AppendList& o) {
    if (this != &o) {
      items_.assign(o.begin(), o.end());
      size_ = items_.size();
      capacity_ = items_.size();
    }
    return *this;
  }
  AppendList(AppendList&& o) noexcept { *this = std::move(o); }
  AppendList& operator=(AppendList&& o) noexcept {
    if (this != &o) {
      items_ = std::exchange(o.items_, {});
      size_ = std::exchange(o.size_, 0);
      capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
  }

  [[gnu::always_inline]] void push_back(const T& e) {
    if (size_ == capacity_) [[unlikely]] grow(size_ + 1);
    items_.data()[size_++] = e;
  }
  // Room for n more items, so that n appends to come need no growth check.
  void reserve_more(size_t n) {
    if (capacity_ - size_ < n) grow(size_ + n);
  }
  // For appends after reserve_more through the caller's own cursor: where the next item goes,
  // and the cursor after the last one appended.
  T* append_cursor() { return items_.data() + size_; }
  void finish_appends(const T* cursor) { size_ = static_cast<size_t>(cursor - items_.data()); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  const T& operator[](size_t i) const { return items_[i]; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }

  friend bool operator==(const AppendList& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const AppendList& a, const AppendList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  [[gnu::noinline]] void grow(size_t want) {
    items_.resize(std::max<size_t>({64, items_.size() * 2, want}));
    capacity_ = items_.size();
  }

  std::vector<T> items_;
  size_t size_ = 0;
  size_t capacity_ = 0;  // items_.size(), kept to spare a division per append
};

// The events of one tick.
using EntityEventList = AppendList<EntityEvent>;

struct DecodedBaseline {
  uint32_t class_id = 0;
  std::shared_ptr<const SchemaToken> schema;
  std::shared_ptr<const BaselineEpoch> baseline_epoch;
  ClassName class_name;
  FieldMap fields;
  DecodeLimits limits;
  float tick_interval = 0.0f;
};

// NamedField::op with this bit: the class filter leaves the value out.
inline constexpr uint8_t kNamedFieldDropped = 0x80;

// A field an update's list names: its key, the field, a guess of where the key's slot is in the
// entity's FieldMap (see FieldMap::value_slot_hinted), and for the short update path the
// field's decoder kind with kNamedFieldDropped under a filter that leaves it out.
struct NamedField {
  FieldKey key = 0;
  const SerializerField* field = nullptr;
  uint32_t slot = 0;
  uint8_t op = 0;
};

// The longest run of PlusOne codes an update's path list can open with in one window.
inline constexpr size_t kMaxPlusOneRun = 40;

// A number, never 0, that no earlier call gave.
uint64_t new_class_entry_id();

struct ClassSerializer {
  ClassName network_name;
  std::shared_ptr<const Serializer> serializer;
  // The class's entry in the table's property filter, or none; it lives as long as the filter.
  const ClassFilter* filter = nullptr;
  // The leading top-level fields (up to kMaxPlusOneRun) that are plain values of the fast kinds,
  // for updates whose list is a PlusOne run (their ops worked out for `filter`), and the bits
  // the first i + 1 of them may read.
  std::vector<NamedField> run;
  std::vector<uint32_t> run_bits;
  // A number no other class entry of the process was made with (copies keep it): names the
  // entry to the field plans the short update path has checked for it.
  uint64_t id = new_class_entry_id();
};

struct EntityTable {
  std::vector<std::optional<ClassSerializer>> class_serializers;
  std::shared_ptr<const ClassTableToken> class_serializers_classes;
  std::shared_ptr<const SchemaToken> class_serializers_schema;
  std::vector<std::optional<Entity>> slots;
  std::vector<int32_t> skipped_classes;
  AppendList<uint32_t> changed;  // the indices of the entities created or updated, in order
  EntityEventList events;
  std::vector<ClassName> retired_names;
  std::unordered_map<uint32_t, DecodedBaseline> decoded_baselines;
  std::shared_ptr<const PropertyFilter> property_filter;
  uint64_t live_count = 0;
  // Entities inserted or deleted since the table was made (never reset): unchanged between two
  // looks, no Created or Deleted event came between them.
  uint64_t structure_changes = 0;
};

inline constexpr uint32_t kMaxEntityIndex = 16384;

struct EntityState {
  std::vector<NetworkClass> classes;
  std::vector<std::optional<uint32_t>> class_index;
  std::shared_ptr<const ClassTableToken> class_table_identity;
  std::unordered_map<std::string, int32_t, StringHash, std::equal_to<>> class_ids_by_name;
  uint32_t class_id_bits = 1;
  StringTables string_tables;
  EntityTable entities;
  std::shared_ptr<const SerializerSet> serializers;
  float tick_interval = 0.0f;
  int32_t tick = -1;
  // The game server's tick, from the last net_Tick message; a demo's own ticks count from the
  // start of the recording instead.
  std::optional<uint32_t> server_tick;
  bool serializers_installed = false;
  bool class_info_installed = false;
};

DemoExpected<EntityState> new_entity_state(float tick_interval);
DemoResult check_tick_interval(float tick_interval);
DemoResult set_tick_interval(DecodeContext& context, float tick_interval);

void reset_entity_state(EntityState& state);
void clear_entity_events(EntityTable& table);

inline constexpr uint32_t kNoEntityHandle = 0xFFFFFFFF;
inline constexpr uint32_t kNoEntityHandleAlt = 0x00FFFFFF;

// Inline: the replay walks look up several handles of each player every tick. A walk may hold
// the slots as a view, whose count is then read once.
inline const Entity* entity_by_handle(std::span<const std::optional<Entity>> slots, uint32_t handle) {
  if (handle == kNoEntityHandle || handle == kNoEntityHandleAlt) return nullptr;
  const uint32_t index = handle & 0x3FFF;
  if (index >= slots.size() || !slots[index]) return nullptr;
  const Entity& e = *slots[index];
  return (handle >> 14) == e.serial ? &e : nullptr;
}
inline const Entity* entity_by_handle(const EntityState& state, uint32_t handle) {
  return entity_by_handle(std::span<const std::optional<Entity>>(state.entities.slots), handle);
}
// Inline: the replay walks read many fields of each entity every tick.
inline const FieldValue* entity_field(const Entity& entity, std::optional<FieldKey> key) {
  if (!key) return nullptr;
  return entity.fields.find(*key);
}
// An integer value as u32 (the low bits) or i64; none for a missing value or another kind.
// The low 32 bits of a value of any of the four integer kinds (I32 .. U64, one range test).
inline std::optional<uint32_t> field_value_u32(const FieldValue* v) {
  static_assert(uint8_t(FieldValueKind::I32) == 1 && uint8_t(FieldValueKind::U64) == 4);
  if (!v || static_cast<uint8_t>(static_cast<uint8_t>(v->kind()) - 1) >= 4) return std::nullopt;
  return static_cast<uint32_t>(v->as_u64());
}
inline std::optional<int64_t> field_value_i64(const FieldValue* v) {
  if (!v) return std::nullopt;
  switch (v->kind()) {
    case FieldValueKind::I32: return int64_t(v->as_i32());
    case FieldValueKind::U32: return int64_t(v->as_u32());
    case FieldValueKind::I64: return v->as_i64();
    case FieldValueKind::U64: return static_cast<int64_t>(v->as_u64());
    default: return std::nullopt;
  }
}
inline std::optional<uint32_t> entity_field_u32(const Entity& entity, std::optional<FieldKey> key) {
  return field_value_u32(entity_field(entity, key));
}
inline std::optional<int64_t> entity_field_i64(const Entity& entity, std::optional<FieldKey> key) {
  return field_value_i64(entity_field(entity, key));
}
inline int64_t entity_field_i64_or_zero(const Entity& entity, std::optional<FieldKey> key) {
  return entity_field_i64(entity, key).value_or(0);
}

struct CellPositionKeys {
  std::array<std::optional<FieldKey>, 3> cell;
  std::array<std::optional<FieldKey>, 3> offset;
};
std::array<float, 3> entity_cell_position(const Entity& entity, const CellPositionKeys& keys);
// The game's cells: 512 inches wide, cell 32 starting at the origin (the world entity sits at
// cell 32 with offset 0 on every axis).
inline constexpr float kCellWidth = 512.0f;
inline constexpr float kCellOriginShift = 16384.0f;  // 32 cells
// One axis of a cell position: the cell number's value (its low 32 bits as a signed number; 0
// when missing) times 512, less 16384, plus the offset when it is an f32. A missing cell puts the
// entity 16384 inches off the origin, outside every map.
inline float cell_coordinate(const FieldValue* cell, const FieldValue* offset) {
  const int32_t n = static_cast<int32_t>(field_value_u32(cell).value_or(0));
  const float o = offset && offset->kind() == FieldValueKind::F32 ? offset->as_f32() : 0.0f;
  float c = static_cast<float>(n) * kCellWidth;
  c = c - kCellOriginShift;
  return c + o;
}

// Entity-table operations of the packet-entities decoder.
void insert_entity(EntityTable& table, uint32_t index, Entity entity);
void delete_entity(EntityTable& table, uint32_t index);
void leave_entity(EntityTable& table, uint32_t index, bool del);
void record_skipped_class(EntityTable& table, uint32_t index, int32_t class_id);
void prune_field_children(FieldMap& fields, FieldKey key, uint64_t from);
void refresh_class_serializers(EntityTable& table, const EntityState& state);

// The class of a class id, or none.
const NetworkClass* network_class_by_id(const EntityState& state, int64_t class_id);

}  // namespace vv::demo
