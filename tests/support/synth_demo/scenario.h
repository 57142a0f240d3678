#pragma once
// One synthetic demo as the builders of synth_demo.h and micro_match.h give it: its bytes,
// what playing it yields and its counts.
#include <cstdint>
#include <string>
#include <vector>

#include "demo/entity/entities.h"
#include "demo/parser/playback/message_filter.h"

namespace vv::synth {

inline constexpr int32_t kTicksPerSecond = 64;

struct ExpectedEvent {
  demo::EntityEventKind kind = demo::EntityEventKind::Created;
  uint32_t index = 0;
  std::string class_name;

  bool operator==(const ExpectedEvent&) const = default;
};

// What one finished tick yields when played with `Scenario::wanted_types`.
struct ExpectedTick {
  int32_t tick = 0;
  std::vector<ExpectedEvent> events;          // entity events in order
  std::vector<demo::WantedMessage> messages;  // collected messages in order
};

struct ScenarioStats {
  uint64_t ticks = 0;           // ticks after the sync tick that carry a packet
  uint64_t entity_updates = 0;  // entity update records in packets after the sync tick
  uint64_t field_values = 0;    // field values in those updates
  uint64_t user_messages = 0;   // user messages (direct and wrapped)
  uint64_t full_packets = 0;
};

struct Scenario {
  std::vector<uint8_t> bytes;
  std::string name;
  uint64_t seed = 0;
  ScenarioStats stats;
  int32_t first_tick = 0;  // tick of the first command after the sync tick
  int32_t last_tick = 0;
  // Filled for "small": the set the expectations were collected with, and one entry per
  // finished tick after the sync tick, in order.
  demo::MessageTypeSet wanted_types;
  std::vector<ExpectedTick> expected;
};

}  // namespace vv::synth
