/*
 * Holds the field trees of the network classes and declares how they are built and searched. A set
 * maps class names to serializers, each serializer lists its fields, and a field may lead to a
 * further serializer below it. Parsing fills a whole set at once; afterwards the trees are shared
 * through pointers to const, and a FieldPath picks out one field by its index at each level.
 */
#pragma once
// Flattened serializers: the shared, immutable field trees of the network classes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "demo/entity/field_decoder.h"
#include "demo/entity/field_path.h"
#include "demo/errors/demo_error.h"
#include "demo/messages/demo_messages.h"

namespace vv::demo {

// Identity of one serializer set; compared by address only.
struct SchemaToken {};

struct Serializer;

struct SerializerField {
  FieldType field_type;
  std::string var_type;
  std::string var_name;
  std::optional<std::string> field_serializer_name;
  std::optional<std::string> send_node;
  std::optional<std::string> var_encoder;
  std::optional<int32_t> bit_count;
  std::optional<int32_t> encode_flags;
  std::optional<float> low_value;
  std::optional<float> high_value;
  FieldDecoder decoder;
  FieldShape shape;
  // Null for a leaf. A fixed array's child has one entry for each element, a vector's child a
  // single entry for all of them.
  std::shared_ptr<const Serializer> child;
};

struct Serializer {
  std::string name;
  std::vector<std::shared_ptr<const SerializerField>> fields;
};

// Together with std::equal_to<> this lets the map be searched by string_view without building a
// std::string.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct SerializerSet {
  // A property filter keeps the token of the set it was built from and can be applied only where
  // the same token is given.
  std::shared_ptr<const SchemaToken> schema;
  std::unordered_map<std::string, std::shared_ptr<const Serializer>, StringHash, std::equal_to<>> by_name;
};

// An empty set with a fresh token.
std::shared_ptr<const SerializerSet> empty_serializer_set();

DemoExpected<std::shared_ptr<const SerializerSet>> parse_flattened_serializers(
    const CsvcMsgFlattenedSerializer& message, const SerializerOptions& options, const DecodeLimits& limits);

std::shared_ptr<const Serializer> serializer_by_name(const SerializerSet& set, std::string_view name);

// The field a path addresses, walking raw pointers.
DemoExpected<const SerializerField*> resolve_field(const Serializer& serializer, const FieldPath& path);

// The same walk without the error text: null where resolve_field fails.
inline const SerializerField* find_resolved_field(const Serializer& serializer, const FieldPath& path) {
  // Any change to this walk belongs in resolve_field too, or the two would disagree on which paths
  // resolve.
  const int16_t c0 = path.components[0];
  if (c0 < 0 || static_cast<size_t>(c0) >= serializer.fields.size()) return nullptr;
  const SerializerField* f = serializer.fields[static_cast<size_t>(c0)].get();
  for (size_t k = 1; k <= path.last && k < 7; ++k) {
    const Serializer* child = f->child.get();
    if (!child) return f;
    if (f->shape.is_vector()) {
      if (child->fields.empty()) return nullptr;
      f = child->fields[0].get();
    } else {
      const int16_t c = path.components[k];
      if (c < 0 || static_cast<size_t>(c) >= child->fields.size()) return nullptr;
      f = child->fields[static_cast<size_t>(c)].get();
    }
  }
  return f;
}

}  // namespace vv::demo
