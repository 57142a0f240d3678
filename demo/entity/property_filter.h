#pragma once
// Per-class sets of wanted fields (class_filter.h) made from property names and applied to an
// entity state.
#include <memory>
#include <string>
#include <vector>

#include "demo/entity/class_filter.h"
#include "demo/entity/entities.h"
#include "demo/entity/serializers.h"

namespace vv::demo {

struct PropertyRequest {
  std::string class_name;
  std::vector<std::string> property_names;
};

std::shared_ptr<const PropertyFilter> build_property_filter(const SerializerSet& serializers,
                                                            const std::vector<PropertyRequest>& requests);

// Takes over the reference `filter`; on failure it is released.
DemoResult apply_property_filter(EntityState& state, std::shared_ptr<const PropertyFilter> filter,
                                 const std::shared_ptr<const SchemaToken>& schema);

void release_property_filter(std::shared_ptr<const PropertyFilter>& filter);

}  // namespace vv::demo
