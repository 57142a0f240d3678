#include "demo/parser/playback/message_filter.h"

#include <iterator>

namespace vv::demo {

void end_collected_tick(MessageFilter& filter) {
  if (!filter.collect_in_place || filter.collected_live >= filter.collected.size()) return;
  // Ahead of the spare ones not taken, in their order: the n-th message keeps the n-th entry.
  const auto from = filter.collected.begin() + static_cast<ptrdiff_t>(filter.collected_live);
  filter.spare.insert(filter.spare.begin() + static_cast<ptrdiff_t>(filter.spare_next), std::make_move_iterator(from),
                      std::make_move_iterator(filter.collected.end()));
  filter.collected.erase(from, filter.collected.end());
}

void recycle_collected(MessageFilter& filter) {
  if (filter.collect_in_place) {
    end_collected_tick(filter);
    filter.spare.erase(filter.spare.begin(), filter.spare.begin() + static_cast<ptrdiff_t>(filter.spare_next));
    filter.spare_next = 0;
    filter.collected_live = 0;
    return;
  }
  if (filter.spare_next == filter.spare.size()) {
    // Every spare one was taken again (the usual case): the collected list becomes the spare
    // one, and the emptied shells' list the next collected one (capacity kept).
    filter.spare.clear();
    filter.spare.swap(filter.collected);
  } else {
    filter.spare.erase(filter.spare.begin(), filter.spare.begin() + static_cast<ptrdiff_t>(filter.spare_next));
    for (WantedMessage& m : filter.collected) filter.spare.push_back(std::move(m));
    filter.collected.clear();
  }
  filter.spare_next = 0;
}

void set_wanted_message_types(MessageFilter& filter, const MessageTypeSet& types) {
  filter.wanted_types = clone_message_type_set(types);
  filter.filter_on = true;
}

MessageFilter clone_message_filter(const MessageFilterPart& part) {
  MessageFilter f;
  f.event_descriptors = clone_entry_map(part.event_descriptors);
  if (part.wanted_types) f.wanted_types = clone_message_type_set(*part.wanted_types);
  f.filter_on = part.filter_on;
  return f;
}

MessageTypeSet clone_message_type_set(const MessageTypeSet& types) { return MessageTypeSet(types); }

EventDescriptorMap clone_entry_map(const EventDescriptorMap& descriptors) { return EventDescriptorMap(descriptors); }

SerializerSet clone_serializer_map(const SerializerSet& serializers) {
  SerializerSet copy;
  copy.schema = serializers.schema;
  copy.by_name.reserve(serializers.by_name.size());
  for (const auto& [name, serializer] : serializers.by_name) copy.by_name.emplace(name, serializer);
  return copy;
}

}  // namespace vv::demo
