/*
 * Installs parsed serializers in an entity state and translates dotted property names into packed
 * field keys. A name is split at its dots and matched against the field tree level by level, where
 * a field uses up the pieces of its send node, then its own name, then an element number if it is
 * an array or vector. Each level puts its own indices in front of the key found below it, so the
 * final key counts from the root serializer.
 */
#include "demo/entity/serializer_bindings.h"

#include <vector>

#include "demo/entity/class_filter.h"
#include "demo/entity/entities.h"
#include "src/core/text.h"

namespace vv::demo {

DemoResult install_serializers(EntityState& state, const DecodeLimits& limits,
                               const CsvcMsgFlattenedSerializer& message, const SerializerOptions& options) {
  // Parsing comes first and touches nothing in the state, so a failure leaves the previous
  // serializers in place.
  auto set = parse_flattened_serializers(message, options, limits);
  if (!set) return demo_fail(std::move(set.error()));
  // Each parse makes a new schema token, so a filter already installed could not match the new
  // set.
  if (state.entities.property_filter) return demo_fail(DemoError::parse(kPropertyFilterSchemaMismatch));
  state.serializers = std::move(*set);
  state.serializers_installed = true;
  return {};
}

DemoResult install_serializers(DecodeContext& context, const CsvcMsgFlattenedSerializer& message,
                               const SerializerOptions& options) {
  return install_serializers(context.entity_state, context.limits, message, options);
}

namespace {

// Components of a key moved `shift` positions up behind `head`; none when it does not pack.
std::optional<FieldKey> prepend(std::span<const int64_t> head, FieldKey inner) {
  // The top three bits hold the index of the last component, one less than the number of
  // components. Two head components and an inner key with 0 there give a total of 3 and `last` =
  // 2.
  const uint64_t inner_depth = inner >> 61;
  const uint64_t total = head.size() + inner_depth + 1;
  if (total > 7) return std::nullopt;
  FieldPath p;
  p.last = static_cast<uint16_t>(total - 1);
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] < 0 || head[i] > kFieldPathBounds[i]) return std::nullopt;
    p.components[i] = static_cast<int16_t>(head[i]);
  }
  for (uint64_t k = 0; k <= inner_depth; ++k) {
    const int64_t c = int64_t((inner >> kFieldKeyShift[k]) & uint64_t(kFieldPathBounds[k]));
    const size_t pos = head.size() + k;
    // A component that fitted at position k is checked again, since the bound at its new position
    // may be smaller.
    if (c > kFieldPathBounds[pos]) return std::nullopt;
    p.components[pos] = static_cast<int16_t>(c);
  }
  return pack_field_key(p);
}

}  // namespace

// Fields are tried in order, and one that doesn't match passes the search on to the next. Once the
// whole name has matched, a key that can't be packed ends the search with no result instead. The
// depth limit also stops the recursion through fields with neither send node nor name, which use
// up no parts.
std::optional<FieldKey> find_field_path(const Serializer& ser, std::span<const std::string_view> parts,
                                        uint32_t depth) {
  if (depth >= 7 || parts.empty()) return std::nullopt;
  for (size_t i = 0; i < ser.fields.size(); ++i) {
    const SerializerField& f = *ser.fields[i];
    size_t used = 0;
    bool match = true;
    // A send node "a.b" on a field named "c" takes the three parts a, b and c.
    if (f.send_node && !f.send_node->empty()) {
      std::string_view node = *f.send_node;
      size_t start = 0;
      for (;;) {
        const size_t dot = node.find('.', start);
        std::string_view piece = node.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (used >= parts.size() || parts[used] != piece) {
          match = false;
          break;
        }
        ++used;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
      }
    }
    if (!match) continue;
    if (!f.var_name.empty()) {
      if (used >= parts.size() || parts[used] != f.var_name) continue;
      ++used;
    }
    auto rest = parts.subspan(used);
    if (rest.empty()) {
      // A key of one component is the plain index, with zero in the depth bits: field 5 gives key
      // 5.
      if (i < 2048) return FieldKey(i);
      return std::nullopt;
    }
    const auto shape = f.shape.kind;
    if (shape == FieldShapeKind::FixedArray || f.shape.is_vector()) {
      auto number = parse_unsigned_decimal(rest[0]);
      if (!number) continue;
      // A vector has one child field standing for all its elements, so the lookup uses 0 while the
      // real number goes into the key.
      const uint64_t element = shape == FieldShapeKind::FixedArray ? *number : 0;
      if (!f.child || element >= f.child->fields.size()) continue;
      if (rest.size() == 1) {
        if (i > 32767 || *number > 32767) return std::nullopt;
        FieldPath p;
        p.last = 1;
        p.components[0] = static_cast<int16_t>(i);
        p.components[1] = static_cast<int16_t>(*number);
        return pack_field_key(p);
      }
      const SerializerField& ef = *f.child->fields[static_cast<size_t>(element)];
      if (!ef.child) continue;
      auto sub = find_field_path(*ef.child, rest.subspan(1), depth + 2);
      if (!sub) continue;
      if ((*sub >> 61) + 1 > 5) return std::nullopt;
      // Clamping keeps a huge number from turning negative in int64_t; prepend then checks it
      // against its bound.
      const int64_t head[2] = {int64_t(i), int64_t(*number > 32767 ? 32768 : *number)};
      return prepend(head, *sub);
    }
    if (!f.child) continue;
    auto sub = find_field_path(*f.child, rest, depth + 1);
    if (!sub) continue;
    if ((*sub >> 61) + 1 > 6) return std::nullopt;
    if (i > 32767) return std::nullopt;
    const int64_t head[1] = {int64_t(i)};
    return prepend(head, *sub);
  }
  return std::nullopt;
}

std::optional<FieldKey> field_path_by_name(const Serializer& serializer, std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(name.substr(start));
      break;
    }
    parts.push_back(name.substr(start, dot - start));
    start = dot + 1;
  }
  return find_field_path(serializer, parts, 0);
}

}  // namespace vv::demo
