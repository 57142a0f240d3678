#pragma once
// Text names of message type ids: Deadlock user messages (300-373), base user messages
// (101-200) and game events (450-466).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vv::demo {

bool citadel_user_message_unnamed(int64_t id);
// Empty where citadel_user_message_unnamed is true.
std::string_view citadel_user_message_name(int64_t id);

bool base_user_message_unnamed(int64_t id);

std::optional<std::string_view> game_event_message_name(int64_t id);

// Writes `name` over `out` (a recycled message's name), leaving it alone when it already
// holds that name.
[[gnu::always_inline]] inline void assign_message_name(std::string& out, std::string_view name) {
  if (std::string_view(out) != name) out.assign(name);
}

// The Deadlock name, else "UserMessage_{id}".
std::string user_message_type_name(int32_t id);
// The same written over `out` with assign_message_name.
void assign_user_message_type_name(std::string& out, int32_t id);

// The Deadlock user-message name, else the game-event name, else the base user-message name.
std::optional<std::string_view> packet_message_type_name(uint32_t id);

}  // namespace vv::demo
