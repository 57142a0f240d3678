/*
 * Builds the shared field trees from a flattened-serializer message and looks fields up in them.
 * Limits and symbol indices are checked before anything is built, so the later symbol lookups need
 * no checks. Serializers are then built in message order, with nested ones linked by name to those
 * already finished, and the order in the message therefore decides which links exist. The finished
 * set is handed out as const, and resolve_field walks its trees by field path.
 */
#include "demo/entity/serializers.h"

#include <fmt/format.h>

namespace vv::demo {

std::shared_ptr<const SerializerSet> empty_serializer_set() {
  auto s = std::make_shared<SerializerSet>();
  s->schema = std::make_shared<const SchemaToken>();
  return s;
}

namespace {

DemoResult check_symbol(int32_t index, size_t symbols, const char* label) {
  // Negative values are refused first, so the cast to unsigned below keeps the value.
  if (index < 0) return demo_fail(DemoError::parse(fmt::format("negative {} symbol index {}", label, index)));
  if (static_cast<uint64_t>(index) >= symbols)
    return demo_fail(
        DemoError::parse(fmt::format("{} symbol index {} out of range ({} symbols)", label, index, symbols)));
  return {};
}

using ByName = decltype(SerializerSet::by_name);

// An absent name and an unknown one both give null, which the callers store as a field without
// children.
std::shared_ptr<const Serializer> find_in(const ByName& m, const std::optional<std::string>& name) {
  if (!name || m.empty()) return nullptr;
  auto it = m.find(std::string_view(*name));
  return it == m.end() ? nullptr : it->second;
}

}  // namespace

DemoExpected<std::shared_ptr<const SerializerSet>> parse_flattened_serializers(
    const CsvcMsgFlattenedSerializer& msg, const SerializerOptions& options, const DecodeLimits& limits) {
  const size_t nsym = msg.symbols.size();
  if (auto r = check_limit(msg.serializers.size(), limits.max_serializers, "flattened serializers"); !r)
    return demo_fail(std::move(r.error()));
  if (auto r = check_limit(msg.fields.size(), limits.max_serializer_fields, "flattened serializer fields"); !r)
    return demo_fail(std::move(r.error()));
  if (auto r = check_limit(nsym, limits.max_serializer_symbols, "flattened serializer symbols"); !r)
    return demo_fail(std::move(r.error()));
  for (auto s : msg.symbols)
    if (auto r = check_limit(s.size(), limits.max_decoded_field_bytes, "flattened serializer symbol bytes"); !r)
      return demo_fail(std::move(r.error()));
  for (const auto& s : msg.serializers) {
    if (auto r = check_limit(s.fields_index.size(), limits.max_serializer_fields, "fields in one serializer"); !r)
      return demo_fail(std::move(r.error()));
    // A missing name symbol counts as index 0, so a serializer in a message with an empty symbol
    // table fails here.
    if (auto r = check_symbol(s.serializer_name_sym.value_or(0), nsym, "serializer name"); !r)
      return demo_fail(std::move(r.error()));
  }
  for (const auto& f : msg.fields) {
    const std::pair<const std::optional<int32_t>*, const char*> syms[] = {
        {&f.var_type_sym, "field type"},         {&f.var_name_sym, "field name"},
        {&f.field_serializer_name_sym, "nested serializer"}, {&f.send_node_sym, "send node"},
        {&f.var_encoder_sym, "field encoder"}};
    for (const auto& [sym, label] : syms)
      if (*sym)
        if (auto r = check_symbol(**sym, nsym, label); !r) return demo_fail(std::move(r.error()));
  }

  // Indexes without a check, relying on the loops above. An absent index stays nullopt, distinct
  // from a symbol that is an empty string.
  auto sym = [&](const std::optional<int32_t>& i) -> std::optional<std::string> {
    if (!i) return std::nullopt;
    return std::string(msg.symbols[static_cast<size_t>(*i)]);
  };

  auto set = std::make_shared<SerializerSet>();
  // One slot for each message field, filled on first use. If two serializers list field 7, both
  // hold the same object, with the child link it got the first time.
  std::vector<std::shared_ptr<const SerializerField>> cache(msg.fields.size());
  for (const auto& s : msg.serializers) {
    auto ser = std::make_shared<Serializer>();
    ser->name = std::string(msg.symbols[static_cast<size_t>(s.serializer_name_sym.value_or(0))]);
    ser->fields.reserve(s.fields_index.size());
    for (int32_t e : s.fields_index) {
      // The index has not been validated yet, so this test does its own range check; a bad one
      // falls through to the errors below.
      if (e >= 0 && static_cast<size_t>(e) < cache.size() && cache[static_cast<size_t>(e)]) {
        ser->fields.push_back(cache[static_cast<size_t>(e)]);
        continue;
      }
      if (e < 0) return demo_fail(DemoError::parse(fmt::format("negative serializer field index {}", e)));
      if (static_cast<size_t>(e) >= msg.fields.size())
        return demo_fail(DemoError::parse(
            fmt::format("serializer field index {} out of range ({} fields)", e, msg.fields.size())));
      const auto& pf = msg.fields[static_cast<size_t>(e)];
      auto f = std::make_shared<SerializerField>();
      f->var_type = sym(pf.var_type_sym).value_or(std::string());
      f->var_name = sym(pf.var_name_sym).value_or(std::string());
      f->field_serializer_name = sym(pf.field_serializer_name_sym);
      f->send_node = sym(pf.send_node_sym);
      f->var_encoder = sym(pf.var_encoder_sym);
      f->bit_count = pf.bit_count;
      f->encode_flags = pf.encode_flags;
      f->low_value = pf.low_value;
      f->high_value = pf.high_value;
      f->field_type = parse_field_type(f->var_type);
      std::optional<std::string_view> enc;
      if (f->var_encoder) enc = *f->var_encoder;
      auto [dec, shape] = select_field_decoder(options, f->var_type, f->var_name, f->bit_count, f->low_value,
                                               f->high_value, f->encode_flags, enc,
                                               f->field_serializer_name.has_value());
      // Polymorphic types replace only the decoder; the shape still comes from the selection
      // above.
      f->decoder = pf.has_polymorphic_types() ? FieldDecoder::of(FieldDecoderKind::Poly) : dec;
      f->shape = shape;
      switch (shape.kind) {
        case FieldShapeKind::Value:
        // Finds only serializers that came earlier in the message. Otherwise the child stays null
        // and path walks end at this field.
        case FieldShapeKind::Pointer: f->child = find_in(set->by_name, f->field_serializer_name); break;
        case FieldShapeKind::FixedArray: {
          // Checked before the allocation below, whose size is this count.
          if (auto r = check_limit(shape.count, limits.max_fixed_array_elements, "fixed serializer array elements");
              !r)
            return demo_fail(std::move(r.error()));
          // Copied before the array child is set, so the element gets the nested serializer as its
          // child and not the array itself. A count of 64 makes 64 pointers to this one element.
          auto elem = std::make_shared<SerializerField>(*f);
          elem->child = find_in(set->by_name, f->field_serializer_name);
          std::shared_ptr<const SerializerField> shared_elem = std::move(elem);
          auto arr = std::make_shared<Serializer>();
          arr->fields.assign(static_cast<size_t>(shape.count), shared_elem);
          f->child = std::move(arr);
          break;
        }
        case FieldShapeKind::DynamicVector:
        case FieldShapeKind::SerializerVector: {
          // One element field serves the whole vector, whatever its length, since the walks take
          // child field 0 for any element number.
          auto elem = std::make_shared<SerializerField>();
          elem->field_type = parse_field_type("");
          elem->shape = FieldShape::value();
          if (shape.kind == FieldShapeKind::DynamicVector) {
            elem->decoder = shape.element;
          } else {
            elem->decoder = FieldDecoder::of(FieldDecoderKind::Default);
            elem->child = find_in(set->by_name, f->field_serializer_name);
          }
          auto vec = std::make_shared<Serializer>();
          vec->fields.push_back(std::move(elem));
          f->child = std::move(vec);
          break;
        }
      }
      cache[static_cast<size_t>(e)] = f;
      ser->fields.push_back(std::move(f));
    }
    // Entered only once complete, so a serializer can't find itself while its fields are linked,
    // and no ownership cycle forms. A repeated name replaces the entry, while fields linked
    // earlier keep the old serializer alive.
    set->by_name.insert_or_assign(ser->name, std::move(ser));
  }
  // A new token for each parse: two sets made from equal messages still count as different
  // schemas.
  set->schema = std::make_shared<const SchemaToken>();
  return std::shared_ptr<const SerializerSet>(std::move(set));
}

std::shared_ptr<const Serializer> serializer_by_name(const SerializerSet& set, std::string_view name) {
  if (set.by_name.empty()) return nullptr;
  auto it = set.by_name.find(name);
  return it == set.by_name.end() ? nullptr : it->second;
}

// The result points into the tree and is valid only while the serializer lives. In the path {3,
// 12}, 3 picks a field of the root and 12 a field of its child, unless field 3 is a vector.
DemoExpected<const SerializerField*> resolve_field(const Serializer& serializer, const FieldPath& path) {
  // The message names the root serializer even when the walk fails further down.
  auto fail = [&] {
    return demo_fail(DemoError::parse(fmt::format("field path out of range for serializer '{}' ({} fields)",
                                                  serializer.name, serializer.fields.size())));
  };
  const uint16_t c0 = static_cast<uint16_t>(path.components[0]);
  if (path.components[0] < 0 || c0 >= serializer.fields.size()) return fail();
  const SerializerField* f = serializer.fields[c0].get();
  for (size_t k = 1; k <= path.last && k < 7; ++k) {
    const Serializer* child = f->child.get();
    // A path longer than the tree is not an error: the remaining components are ignored and the
    // leaf is returned.
    if (!child) return f;
    // The element number is ignored here, so {3, 0} and {3, 500} reach the same field.
    if (f->shape.is_vector()) {
      if (child->fields.empty()) return fail();
      f = child->fields[0].get();
    } else {
      const int16_t c = path.components[k];
      if (c < 0 || static_cast<size_t>(c) >= child->fields.size()) return fail();
      f = child->fields[static_cast<size_t>(c)].get();
    }
  }
  return f;
}

}  // namespace vv::demo
