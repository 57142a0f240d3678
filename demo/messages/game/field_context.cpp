/*
 * Merges one field through its schema row, or skips it when the schema has none; a failing listed
 * field adds its context.
 */
#include "demo/messages/game/field_context.h"

namespace vv::demo {

proto::ProtoStatus merge_schema_field(const proto::MessageSchema& schema, void* record, uint32_t number,
                                      proto::WireType wire, proto::Reader& r, int depth) {
  // Refused before the lookup, as kNoFields has a row numbered 0 that find could match.
  if (number == 0) return proto::proto_fail(proto::DecodeErrorDescription::Kind::InvalidTagValue);
  if (const proto::FieldSpec* spec = schema.find(number)) {
    if (auto s = spec->merge(record, r, wire, depth, *spec); !s)
      return std::unexpected(push_field_context(std::move(s.error()), schema.name, spec->name));
    return {};
  }
  return r.skip_field(wire, number, depth);
}

}  // namespace vv::demo
