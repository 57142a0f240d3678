#pragma once
// Entity field changes addressed by dotted property names ("m_PlayerDataGlobal.m_iLevel",
// "m_vecUpgrades.3"), each value written the way the schema's decoder for that field reads it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "demo/entity/serializers.h"
#include "src/core/result.h"
#include "tests/support/demo_testkit/entity_delta_writer.h"
#include "tests/support/demo_testkit/serializer_builder.h"

namespace vv::demo::testkit {

// bool for Bool fields; integers for the integer kinds and vector lengths; float for plain
// floats; text for strings; three floats for vectors, bit-count angles and precise angles
// (in the game's -180 form).
using NamedValue = std::variant<bool, int64_t, uint64_t, float, std::string, std::array<float, 3>>;

struct NamedChange {
  std::string name;
  NamedValue value;
};

class NamedFields {
 public:
  // The schema parsed with the decoder's built-in options.
  static Result<NamedFields> of(const SerializerBuilder& schema);

  // The changes in path order. Fails on a class or name the schema lacks, and on a value the
  // field's decoder cannot hold.
  Result<std::vector<FieldChange>> changes(std::string_view class_name, const std::vector<NamedChange>& values) const;

  const SerializerSet& serializers() const { return *set_; }

 private:
  std::shared_ptr<const SerializerSet> set_;
};

}  // namespace vv::demo::testkit
