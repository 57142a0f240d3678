#include "demo/parser/playback/message_filter.h"

namespace vv::demo {

void recycle_collected(MessageFilter& filter) {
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
