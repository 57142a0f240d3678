#pragma once
// Which game messages a playback collects, what it collected, and the legacy game-event
// descriptors it learnt; plus the copies sessions start from.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "demo/entity/serializers.h"
#include "demo/io/byte_buffer.h"

namespace vv::demo {

struct GameEventDescriptor {
  std::string name;
  std::vector<std::string> key_names;  // in the descriptor's key order
};

// One collected message; owns all its texts and bytes.
struct WantedMessage {
  std::string name;
  std::vector<std::pair<std::string, std::string>> fields;  // legacy game events: (key name, value text)
  std::vector<uint8_t> payload;
  int32_t tick = 0;
  uint32_t msg_type = 0;

  bool operator==(const WantedMessage&) const = default;
};

// A set of message type ids. Ids below 512 (every named type) are also kept as bits, so the
// test made for each message is a shift and a mask.
class MessageTypeSet {
 public:
  using value_type = uint32_t;
  using const_iterator = std::unordered_set<uint32_t>::const_iterator;
  using iterator = const_iterator;

  MessageTypeSet() = default;
  MessageTypeSet(std::initializer_list<uint32_t> ids) { insert(ids.begin(), ids.end()); }

  bool contains(uint32_t id) const {
    if (id < kBitIds) return (bits_[id / 64] >> (id % 64) & 1) != 0;
    return ids_.count(id) != 0;
  }
  size_t count(uint32_t id) const { return contains(id) ? 1 : 0; }
  size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  const_iterator begin() const { return ids_.begin(); }
  const_iterator end() const { return ids_.end(); }

  void insert(uint32_t id) {
    ids_.insert(id);
    if (id < kBitIds) bits_[id / 64] |= uint64_t{1} << (id % 64);
  }
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(static_cast<uint32_t>(*first));
  }
  void erase(uint32_t id) {
    ids_.erase(id);
    if (id < kBitIds) bits_[id / 64] &= ~(uint64_t{1} << (id % 64));
  }
  void reserve(size_t n) { ids_.reserve(n); }
  void clear() {
    ids_.clear();
    bits_ = {};
  }

  bool operator==(const MessageTypeSet& other) const { return ids_ == other.ids_; }

 private:
  static constexpr uint32_t kBitIds = 512;
  std::array<uint64_t, kBitIds / 64> bits_{};
  std::unordered_set<uint32_t> ids_;  // every id, small ones too
};

using EventDescriptorMap = std::unordered_map<int32_t, GameEventDescriptor>;

// The part of a filter that a prepared playback keeps and sessions copy.
struct MessageFilterPart {
  EventDescriptorMap event_descriptors;
  std::optional<MessageTypeSet> wanted_types;
  bool filter_on = false;
};

struct MessageFilter {
  ByteBuffer payload_scratch;  // misaligned message bodies are gathered here
  std::vector<WantedMessage> collected;
  // Handed back by recycle_collected and taken again in order from `spare_next` on, so a tick's
  // n-th message reuses the buffers (and often the name) of the n-th one before it.
  std::vector<WantedMessage> spare;
  size_t spare_next = 0;
  EventDescriptorMap event_descriptors;
  std::optional<MessageTypeSet> wanted_types;
  bool filter_on = false;
  // Collected in place: the collected list keeps the last tick's entries and the tick's n-th
  // message overwrites the n-th of them; end_collected_tick hands those left over to the spare
  // list. For a caller that calls end_collected_tick before each read of the list.
  bool collect_in_place = false;
  size_t collected_live = 0;  // in place: this tick's messages so far

  // The filter is on and `type` is in the wanted set (every type when the set is absent).
  bool wants(uint32_t type) const {
    if (!filter_on) return false;
    return !wanted_types || wanted_types->contains(type);
  }
};

// Moves every collected message to the spare list: the next ones reuse their buffers. In place,
// the collected list ends its tick (end_collected_tick) and keeps its entries for the next one.
void recycle_collected(MessageFilter& filter);
// In place: drops the entries past this tick's messages from the collected list, to the spare
// list; nothing otherwise.
void end_collected_tick(MessageFilter& filter);
// The next collected message: a kept or spare one (fields and payload emptied, capacity kept;
// the name, tick and type left from its last use, for the caller to overwrite) or a new one.
[[gnu::always_inline]] inline WantedMessage& next_collected(MessageFilter& filter) {
  if (filter.collect_in_place) {
    if (filter.collected_live < filter.collected.size()) {
      WantedMessage& w = filter.collected[filter.collected_live++];
      w.fields.clear();
      w.payload.clear();
      return w;
    }
    ++filter.collected_live;
  }
  WantedMessage* spare = filter.spare.data() + filter.spare_next;
  if (spare == filter.spare.data() + filter.spare.size()) return filter.collected.emplace_back();
  ++filter.spare_next;
  WantedMessage& w = filter.collected.emplace_back(std::move(*spare));
  w.fields.clear();
  w.payload.clear();
  return w;
}

// Switches the filter on and replaces its wanted set with a copy of `types`.
void set_wanted_message_types(MessageFilter& filter, const MessageTypeSet& types);

// A new filter from a kept part: wanted set, descriptors and flag copied; nothing collected.
MessageFilter clone_message_filter(const MessageFilterPart& part);
MessageTypeSet clone_message_type_set(const MessageTypeSet& types);
EventDescriptorMap clone_entry_map(const EventDescriptorMap& descriptors);

// The same schema token (shared) and a new name map whose serializers are shared.
SerializerSet clone_serializer_map(const SerializerSet& serializers);

}  // namespace vv::demo
