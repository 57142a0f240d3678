#pragma once
// The borrowed decoding state of one playback, handed to every command and message handler.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "demo/entity/field_path.h"
#include "demo/entity/serializers.h"
#include "demo/errors/demo_error.h"
#include "demo/io/packet_messages.h"

namespace vv::demo {

struct EntityState;  // entities.h

// Network class names whose entities a session stores; the others are read past.
struct WantedClasses {
  std::unordered_set<std::string, StringHash, std::equal_to<>> names;
  bool contains(std::string_view name) const { return names.find(name) != names.end(); }
};

struct DecodeContext {
  EntityState& entity_state;
  MessageContext& message_context;
  std::vector<FieldPath>& field_path_scratch;
  DecodeLimits limits;
  const WantedClasses* wanted_classes = nullptr;
};

}  // namespace vv::demo
