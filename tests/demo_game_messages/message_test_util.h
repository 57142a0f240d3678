#pragma once
// Small helpers shared by the game-message tests.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/protobuf_wire.h"
#include "tests/support/demo_testkit/proto_writer.h"

namespace vv::demo::test {

using testkit::ProtoWriter;

inline std::string failed(std::string_view rest) { return "failed to decode Protobuf message: " + std::string(rest); }

template <class T>
std::string outcome(const proto::ProtoResult<T>& r) {
  return r ? std::string("ok") : r.error().display();
}
inline std::string outcome(const proto::ProtoStatus& s) { return s ? std::string("ok") : s.error().display(); }

inline std::vector<uint8_t> bytes_of(std::initializer_list<uint8_t> b) { return b; }

// A length-delimited value: the length prefix followed by the writer's bytes.
inline ProtoWriter delimited(const ProtoWriter& body) {
  ProtoWriter w;
  w.varint(body.bytes().size()).raw(body.span());
  return w;
}

// A CMsgVector of three floats.
inline ProtoWriter vector3(float x, float y, float z) {
  ProtoWriter v;
  v.field_float(1, x).field_float(2, y).field_float(3, z);
  return v;
}

}  // namespace vv::demo::test
