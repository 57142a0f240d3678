#pragma once
// Binding serializers to a playback: installation into an entity state, and resolving dotted
// property names to field keys.
#include <optional>
#include <span>
#include <string_view>

#include "demo/entity/decode_context.h"
#include "demo/entity/field_path.h"
#include "demo/entity/serializers.h"

namespace vv::demo {

DemoResult install_serializers(DecodeContext& context, const CsvcMsgFlattenedSerializer& message,
                               const SerializerOptions& options);
// The same on a bare state with the given limits.
DemoResult install_serializers(EntityState& state, const DecodeLimits& limits,
                               const CsvcMsgFlattenedSerializer& message, const SerializerOptions& options);

std::optional<FieldKey> field_path_by_name(const Serializer& serializer, std::string_view name);
std::optional<FieldKey> find_field_path(const Serializer& serializer, std::span<const std::string_view> parts,
                                        uint32_t depth);

}  // namespace vv::demo
