#pragma once
// Per-class sets of wanted fields: the decoder still reads every value but stores only these.
// Made and applied by property_filter.h; new_class_filter_id and field_admitted are defined in
// property_filter.cpp.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "demo/entity/field_path.h"
#include "demo/entity/serializers.h"

namespace vv::demo {

inline constexpr const char* kPropertyFilterSchemaMismatch =
    "property filter belongs to a different serializer schema; create a new filter and session";

struct PrefixRule {
  uint64_t mask = 0;
  uint64_t value = 0;
  uint64_t min_depth = 0;
  bool admits(FieldKey k) const { return (k & mask) == value && (k >> 61) >= min_depth; }
};

// A number no other class filter of the process was made with (copies keep it).
uint64_t new_class_filter_id();

struct ClassFilter {
  std::vector<PrefixRule> prefix_rules;
  std::unordered_set<FieldKey> keys;
  std::shared_ptr<const Serializer> serializer;
  // With the address, names the filter to caches of what it admits (the decoder's field plans).
  uint64_t id = new_class_filter_id();
};

struct PropertyFilter {
  std::shared_ptr<const SchemaToken> schema;
  std::unordered_map<std::string, ClassFilter, StringHash, std::equal_to<>> classes;

  const ClassFilter* class_filter(std::string_view class_name) const {
    auto it = classes.find(class_name);
    return it == classes.end() ? nullptr : &it->second;
  }
};

bool field_admitted(const ClassFilter& filter, FieldKey key, const SerializerField& field);

}  // namespace vv::demo
