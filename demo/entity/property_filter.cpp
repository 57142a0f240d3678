/*
 * Turns property names, grouped by class, into sets of packed field keys and installs them on an
 * entity state. Building resolves the names against one serializer set and stores that set's
 * schema token in the filter. Applying accepts the filter only for the same token, erases stored
 * fields it leaves out, then drops the caches made without it.
 */
#include "demo/entity/property_filter.h"

#include <atomic>

#include "demo/entity/serializer_bindings.h"

namespace vv::demo {

// Ids start at 1, and relaxed order is enough because only the uniqueness of the number matters.
uint64_t new_class_filter_id() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

bool field_admitted(const ClassFilter& cf, FieldKey key, const SerializerField& field) {
  if (cf.keys.count(key)) return true;
  // Pointer and vector fields pass even when nobody asked for them; what lies below them still
  // needs its own key or a prefix rule.
  if (field.shape.kind == FieldShapeKind::Pointer || field.shape.is_vector()) return true;
  for (const PrefixRule& r : cf.prefix_rules)
    if (r.admits(key)) return true;
  return false;
}

std::shared_ptr<const PropertyFilter> build_property_filter(const SerializerSet& set,
                                                            const std::vector<PropertyRequest>& requests) {
  auto filter = std::make_shared<PropertyFilter>();
  for (const PropertyRequest& req : requests) {
    auto ser = serializer_by_name(set, req.class_name);
    auto it = filter->classes.find(std::string_view(req.class_name));
    if (it == filter->classes.end()) it = filter->classes.emplace(req.class_name, ClassFilter{}).first;
    ClassFilter& cf = it->second;
    // A class the set doesn't know keeps an entry without a serializer, and applying the filter
    // then erases all stored fields of that class.
    if (!ser) continue;
    cf.serializer = ser;
    for (const std::string& name : req.property_names) {
      auto k = field_path_by_name(*ser, name);
      if (!k) continue;
      // A name requested twice stops here, so its prefix rule isn't added a second time.
      if (!cf.keys.insert(*k).second) continue;
      auto path = unpack_field_key(*k);
      if (!path) continue;
      auto f = resolve_field(*ser, *path);
      if (!f) continue;
      if ((*f)->child || (*f)->shape.is_vector()) {
        const uint64_t d = *k >> 61;
        const uint32_t end = d <= 5 ? kFieldKeyEnd[d] : 61;
        // The mask leaves out the top three bits, which hold the depth, so a deeper key can agree
        // with this one on the masked bits. With d = 6 it is 2^61 - 1, all the component bits.
        const uint64_t mask = (uint64_t(1) << end) - 1;
        cf.prefix_rules.push_back(PrefixRule{mask, *k & mask, d});
      }
    }
  }
  filter->schema = set.schema;
  return filter;
}

DemoResult apply_property_filter(EntityState& state, std::shared_ptr<const PropertyFilter> filter,
                                 const std::shared_ptr<const SchemaToken>& schema) {
  // Checked before any change: the keys mean something only for the serializer set they were
  // resolved against.
  if (!filter || filter->schema != schema) return demo_fail(DemoError::parse(kPropertyFilterSchemaMismatch));
  if (state.entities.property_filter)
    return demo_fail(DemoError::parse("cannot change a property filter on existing entity state"));
  for (auto& slot : state.entities.slots) {
    if (!slot || !slot->class_name) continue;
    const ClassFilter* cf = filter->class_filter(*slot->class_name);
    if (!cf) continue;
    slot->fields.erase_if([&](FieldKey k, const FieldValue&) {
      if ((k >> 61) == 7 || !cf->serializer) return true;
      auto path = unpack_field_key(k);
      if (!path) return true;
      auto f = resolve_field(*cf->serializer, *path);
      if (!f) return true;
      return !field_admitted(*cf, k, **f);
    });
  }
  // Baselines decoded earlier may hold fields that the filter leaves out.
  state.entities.decoded_baselines.clear();
  state.entities.property_filter = std::move(filter);
  // The class-id list caches each class's filter entry: rebuild it with the filter.
  state.entities.class_serializers.clear();
  state.entities.class_serializers_classes.reset();
  return {};
}

void release_property_filter(std::shared_ptr<const PropertyFilter>& filter) { filter.reset(); }

}  // namespace vv::demo
