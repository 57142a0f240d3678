/*
 * Declares plain value structs that between them cover integers, floats, strings, lists, maps,
 * optionals and nested records, each followed by the function that returns its JSON table. A
 * member added to a struct also needs an entry in that table, since nothing here connects the two.
 * Equality is defaulted memberwise, so a record can be compared whole with an expected one, down
 * through the records it contains.
 */
#pragma once
// Small records for the JSON reader and writer tests and the fuzz target.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/records/json/record_descriptor.h"

namespace vv::json::testing {

// Two required fields.
struct IdName {
  uint64_t id = 0;
  std::string name;
  bool operator==(const IdName&) const = default;
};
const RecordDescriptor<IdName>& json_descriptor(const IdName*);

// One required u32.
struct U32Box {
  uint32_t v = 0;
  bool operator==(const U32Box&) const = default;
};
const RecordDescriptor<U32Box>& json_descriptor(const U32Box*);

struct PlayerRow {
  uint32_t account_id = 0;
  // An absent name and an empty one are different values and compare unequal.
  std::optional<std::string> name;
  bool operator==(const PlayerRow&) const = default;
};
const RecordDescriptor<PlayerRow>& json_descriptor(const PlayerRow*);

struct MatchRow {
  uint64_t match_id = 0;
  std::vector<PlayerRow> players;
  bool operator==(const MatchRow&) const = default;
};
const RecordDescriptor<MatchRow>& json_descriptor(const MatchRow*);

struct MatchesStore {
  std::vector<MatchRow> matches;
  bool operator==(const MatchesStore&) const = default;
};
const RecordDescriptor<MatchesStore>& json_descriptor(const MatchesStore*);

struct Nested {
  uint32_t a = 0;
  std::vector<uint32_t> b;
  std::map<std::string, uint32_t> c;
  bool operator==(const Nested&) const = default;
};
const RecordDescriptor<Nested>& json_descriptor(const Nested*);

// Every field defaulted; `count` has a stated default of 7.
struct Defaults {
  uint32_t count = 0;
  std::vector<std::string> tags;
  // Starts true, unlike a zeroed bool, so a flag set to false is distinguishable from an untouched
  // one.
  bool flag = true;
  bool operator==(const Defaults&) const = default;
};
const RecordDescriptor<Defaults>& json_descriptor(const Defaults*);

// One field of every type.
struct AllTypes {
  std::string s;
  bool b = false;
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  int32_t i32 = 0;
  int64_t i64 = 0;
  float f32 = 0;
  double f64 = 0;
  std::vector<int32_t> list;
  std::map<std::string, PlayerRow> by_name;
  // JSON object keys are strings, so these numeric keys have to pass through text. The map orders
  // them as numbers, 2 before 10, where by_name would put "10" before "2".
  std::map<uint32_t, std::string> by_id;
  Defaults nested;
  std::optional<uint32_t> opt_u32;
  std::optional<float> opt_f32;
  JsonValue any;
  std::optional<JsonValue> opt_any;
  uint64_t loose_id = 0;      // number or decimal string
  bool local_only = false;    // never written
  // Floating-point members follow the usual rule that NaN equals nothing, so a record holding one
  // is unequal even to its own copy.
  bool operator==(const AllTypes&) const = default;
};
const RecordDescriptor<AllTypes>& json_descriptor(const AllTypes*);

// Untagged envelope: a wrapped form first, then the bare record.
struct SaltsInfo {
  uint64_t match_id = 0;
  std::optional<uint32_t> cluster_id;
  bool operator==(const SaltsInfo&) const = default;
};
const RecordDescriptor<SaltsInfo>& json_descriptor(const SaltsInfo*);

struct SaltsWrapped {
  SaltsInfo data;
  bool operator==(const SaltsWrapped&) const = default;
};
const RecordDescriptor<SaltsWrapped>& json_descriptor(const SaltsWrapped*);

// A distinct type rather than an alias, with the variant's constructors inherited so that it can
// be built from either alternative. A default-constructed envelope holds the first one,
// SaltsWrapped, with a match_id of 0.
struct TestEnvelope : std::variant<SaltsWrapped, SaltsInfo> {
  using variant::variant;
};
const UntaggedDescriptor<TestEnvelope>& json_untagged(const TestEnvelope*);

}  // namespace vv::json::testing
