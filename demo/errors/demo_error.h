#pragma once
// The error of every demo decoding step and the ceilings every untrusted size is checked against.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "src/core/result.h"

namespace vv::demo {

struct DemoError;

namespace demo_err {
struct Io {
  std::string message;
};
struct MagicMismatch {
  std::array<uint8_t, 8> found{};
};
struct UnexpectedEnd {
  uint64_t needed = 0;  // bits
  uint64_t have = 0;    // bits
};
struct Decompression {
  std::string message;
};
struct LimitExceeded {
  uint64_t limit = 0;
  uint64_t actual = 0;
  const char* label = "";
};
struct Reserve {
  uint64_t size = 0;
  const char* label = "";
};
struct Command {
  uint64_t offset = 0;
  std::optional<int32_t> kind;
  std::optional<int32_t> tick;
  std::unique_ptr<DemoError> inner;
};
struct PacketMessage {
  uint64_t bit = 0;
  std::optional<uint32_t> message_type;
  std::unique_ptr<DemoError> inner;
};
struct Parse {
  std::string text;
};
}  // namespace demo_err

struct DemoError {
  using Variant = std::variant<demo_err::Io, demo_err::MagicMismatch, demo_err::UnexpectedEnd,
                               demo_err::Decompression, demo_err::LimitExceeded, demo_err::Reserve,
                               demo_err::Command, demo_err::PacketMessage, demo_err::Parse>;
  Variant v;

  static DemoError io(std::string message) { return {demo_err::Io{std::move(message)}}; }
  static DemoError magic_mismatch(const uint8_t* first8);
  static DemoError unexpected_end(uint64_t needed, uint64_t have) {
    return {demo_err::UnexpectedEnd{needed, have}};
  }
  static DemoError decompression(std::string message) {
    return {demo_err::Decompression{std::move(message)}};
  }
  static DemoError limit_exceeded(uint64_t limit, uint64_t actual, const char* label) {
    return {demo_err::LimitExceeded{limit, actual, label}};
  }
  static DemoError reserve(uint64_t size, const char* label) { return {demo_err::Reserve{size, label}}; }
  static DemoError command(uint64_t offset, std::optional<int32_t> kind, std::optional<int32_t> tick,
                           DemoError inner);
  static DemoError packet_message(uint64_t bit, std::optional<uint32_t> type, DemoError inner);
  static DemoError parse(std::string text) { return {demo_err::Parse{std::move(text)}}; }

  template <class T>
  bool is() const { return std::holds_alternative<T>(v); }
  template <class T>
  const T& as() const { return std::get<T>(v); }

  std::string display() const;
};

using DemoResult = ResultOf<void, DemoError>;
template <class T>
using DemoExpected = ResultOf<T, DemoError>;

inline std::unexpected<DemoError> demo_fail(DemoError e) { return std::unexpected<DemoError>(std::move(e)); }

std::string demo_error_display(const DemoError& e);

// "command 8 (signon packet) at byte 16, before the first tick", "command 7 (packet) at byte 16,
// tick 127", or "the command header at byte 16" when the header did not read.
std::string command_place_text(uint64_t offset, std::optional<int32_t> kind, std::optional<int32_t> tick);

// A text as a quoted literal with `"`, `\` and control characters escaped.
std::string escape_debug_text(std::string_view s);

// Entity-decoder context wrappers: each returns `Parse` with the inner text at the end.
DemoError wrap_baseline_error(std::string_view class_name, int32_t class_id, const DemoError& inner);
DemoError wrap_create_delta_error(std::string_view class_name, int32_t class_id, const DemoError& inner);
// `class_name` is the name of the slot at `index`, absent when the slot is out of range or empty.
DemoError wrap_entity_update_error(int32_t index, std::optional<std::string_view> class_name,
                                   const DemoError& inner);
DemoError wrap_entity_create_error(int32_t index, const DemoError& inner);

// The largest demo file read whole into memory.
inline constexpr uint64_t kMaxDemoFileBytes = uint64_t{2} << 30;

struct DecodeLimits {
  uint64_t max_encoded_command_body = 67108864;
  uint64_t max_decompressed_command_body = 268435456;
  uint64_t max_inner_packet_message = 67108864;
  uint64_t max_string_table_data = 67108864;
  uint64_t max_decompressed_string_table_data = 268435456;
  uint64_t max_string_table_entries = 1048576;
  uint64_t max_string_table_user_data = 8388608;
  uint64_t max_decoded_field_bytes = 1048576;
  uint64_t max_network_classes = 65536;
  uint64_t max_network_class_id = 65535;
  uint64_t max_serializers = 65536;
  uint64_t max_serializer_fields = 1048576;
  uint64_t max_serializer_symbols = 1048576;
  uint64_t max_fixed_array_elements = 65536;
  uint64_t max_packet_entity_updates = 16384;
  uint64_t max_entity_field_paths = 65536;

  static constexpr size_t kSlots = 16;
  static constexpr uint64_t DecodeLimits::*kSlotMembers[kSlots] = {
      &DecodeLimits::max_encoded_command_body,   &DecodeLimits::max_decompressed_command_body,
      &DecodeLimits::max_inner_packet_message,   &DecodeLimits::max_string_table_data,
      &DecodeLimits::max_decompressed_string_table_data, &DecodeLimits::max_string_table_entries,
      &DecodeLimits::max_string_table_user_data, &DecodeLimits::max_decoded_field_bytes,
      &DecodeLimits::max_network_classes,        &DecodeLimits::max_network_class_id,
      &DecodeLimits::max_serializers,            &DecodeLimits::max_serializer_fields,
      &DecodeLimits::max_serializer_symbols,     &DecodeLimits::max_fixed_array_elements,
      &DecodeLimits::max_packet_entity_updates,  &DecodeLimits::max_entity_field_paths,
  };
  // Slot i in table order.
  uint64_t& slot(size_t i) { return this->*kSlotMembers[i]; }
  uint64_t slot(size_t i) const { return this->*kSlotMembers[i]; }
};

bool decode_limits_equal(const DecodeLimits& a, const DecodeLimits& b);

// The site's limit check: `actual` above `limit` fails; equal passes.
inline DemoResult check_limit(uint64_t actual, uint64_t limit, const char* label) {
  if (actual > limit) return demo_fail(DemoError::limit_exceeded(limit, actual, label));
  return {};
}

}  // namespace vv::demo
