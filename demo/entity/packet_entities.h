/*
 * Declares the decoding of packet-entities messages into entity state: one entry point takes a
 * whole DecodeContext, two take a bare EntityState and differ in whether a set of wanted classes
 * is passed, and the last handles a single entity read from a BitReader.
 */
#pragma once
// Applying a packet-entities message to an entity state: creates, updates, leaves and deletes.
#include <cstdint>
#include <span>
#include <vector>

#include "demo/entity/decode_context.h"
#include "demo/entity/entities.h"

namespace vv::demo {

DemoResult on_packet_entities(DecodeContext& context, int32_t updated_entries, int32_t has_pvs_vis_bits_deprecated,
                              std::span<const uint8_t> entity_data);

// The caller owns `paths` and lends it as a mutable vector, so one vector can serve many calls.
DemoResult decode_packet_entities(EntityState& state, int32_t updated_entries, int32_t has_pvs_vis_bits,
                                  std::span<const uint8_t> entity_data, MessageContext& context,
                                  std::vector<FieldPath>& paths);
DemoResult decode_packet_entities_filtered(EntityState& state, int32_t updated_entries, int32_t has_pvs_vis_bits,
                                           std::span<const uint8_t> entity_data, MessageContext& context,
                                           std::vector<FieldPath>& paths, const WantedClasses& wanted);

DemoResult update_entity(EntityState& state, uint32_t index, BitReader& reader, MessageContext& context,
                         std::vector<FieldPath>& paths);

}  // namespace vv::demo
