#pragma once
// Error context of the game-message decoders, and the one-field merge the per-field decoders share.
//
// A failing field appends its (message, field) pair to the decode error on the way out, innermost
// first; the schema tables carry the names, so every listed field gets its pair from one place.
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "src/core/protobuf_wire.h"

namespace vv::demo {

// Appends the pair of one message field to a failing decode and hands the error back.
inline proto::ProtobufDecodeError push_field_context(proto::ProtobufDecodeError error, const char* message,
                                                     const char* field) {
  error.push(message, field);
  return error;
}

// Merges one field whose key has just been read: a listed field is decoded into `record` and names
// itself on failure; an unlisted one is skipped under `depth`.
proto::ProtoStatus merge_schema_field(const proto::MessageSchema& schema, void* record, uint32_t number,
                                      proto::WireType wire, proto::Reader& r, int depth);

template <class R>
proto::ProtoStatus merge_record_field(const proto::RecordSchema<R>& schema, R& record, uint32_t number,
                                      proto::WireType wire, proto::Reader& r, int depth) {
  return merge_schema_field(schema, &record, number, wire, r, depth);
}

// The field list of a message without fields: number 0 never matches a key that was read.
inline constexpr proto::FieldSpec kNoFields[] = {proto::skip(0, "", proto::Kind::Int32)};

namespace detail {

// An optional member becomes present (zero, empty text, or a message with every field absent)
// before its wire type is checked; a text is cleared before the new one is read.
template <proto::Kind K, auto Member>
proto::ProtoStatus merge_present_first(void* record, proto::Reader& r, proto::WireType wire, int depth,
                                       const proto::FieldSpec& spec) {
  using Traits = proto::detail::member_traits<decltype(Member)>;
  auto& m = static_cast<typename Traits::record*>(record)->*Member;
  static_assert(proto::detail::is_optional<typename Traits::member>::value, "member must be optional");
  if constexpr (K == proto::Kind::String || K == proto::Kind::Bytes)
    m.emplace();
  else if (!m)
    m.emplace();
  return proto::detail::merge_member<K, Member>(record, r, wire, depth, spec);
}

}  // namespace detail

template <proto::Kind K, auto Member>
constexpr proto::FieldSpec present_field(uint32_t number, const char* name) {
  static_assert(K != proto::Kind::Message, "use present_message<>() for nested messages");
  return proto::FieldSpec{number, name, K, false, nullptr, &detail::merge_present_first<K, Member>};
}

template <auto Member, class Sub>
constexpr proto::FieldSpec present_message(uint32_t number, const char* name, const proto::RecordSchema<Sub>& sub) {
  using M = typename proto::detail::member_traits<decltype(Member)>::member;
  static_assert(std::is_same_v<M, std::optional<Sub>>, "schema does not match member");
  return proto::FieldSpec{number, name, proto::Kind::Message,
                          false,  &sub, &detail::merge_present_first<proto::Kind::Message, Member>};
}

}  // namespace vv::demo
