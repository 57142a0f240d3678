// Fuzz entry point for the JSON reader: the input is read as a JSON value, as the test
// records and as the test envelope. What reads must write in both layouts and read back to
// the same thing; the tree and text readers must agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/records/json/array_entries.h"
#include "src/records/json/json_value.h"
#include "src/records/json/record_descriptor.h"
#include "src/records/builds_inputs.h"
#include "src/records/match_salts.h"
#include "src/records/profile_records.h"
#include "tests/fuzz/json_round_trip.h"
#include "tests/support/json_test_records.h"

namespace vv::json::fuzzing {

using namespace vv::json::testing;

// Empty when every property holds, else what failed.
std::string check_json_input(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = parse_json_value(text);
  if (tree) {
    for (auto layout : {JsonLayout::Compact, JsonLayout::Pretty}) {
      JsonWriter w(layout);
      w.value(*tree);
      std::string written = w.take();
      auto back = parse_json_value(written);
      if (!back) return "value: written text does not read back: " + back.error();
      if (!(*back == *tree)) return "value: round trip changed the value";
    }
  }
  // A well-formed array splits into its elements, each of which reads on its own as itself.
  if (tree && tree->kind == JsonKind::Array) {
    auto entries = split_json_array(text);
    if (!entries) return "entries: a well-formed array does not split: " + entries.error();
    if (entries->size() != tree->items.size()) return "entries: the count differs from the array's";
    for (size_t i = 0; i < entries->size(); ++i) {
      auto entry = parse_json_value((*entries)[i]);
      if (!entry || !(*entry == tree->items[i])) return "entries: an entry does not read as its element";
    }
  }
  // A well-formed object splits into its members, each of which reads on its own as its value.
  const JsonObjectMembers members = split_json_object(text);
  if (tree && tree->kind == JsonKind::Object) {
    if (!members.fault.empty()) return "members: a well-formed object does not split: " + members.fault;
    if (members.members.size() != tree->members.size()) return "members: the count differs from the object's";
    for (size_t i = 0; i < members.members.size(); ++i) {
      auto value = read_member_value(text, members.members[i]);
      if (members.members[i].key != tree->members[i].first || !value || !(*value == tree->members[i].second))
        return "members: a member does not read as the object's";
    }
  }
  std::string e;
  if (e = check_type<AllTypes>(text, tree, "AllTypes"); !e.empty()) return e;
  if (e = check_type<IdName>(text, tree, "IdName"); !e.empty()) return e;
  if (e = check_type<std::vector<MatchRow>>(text, tree, "MatchRows"); !e.empty()) return e;
  if (e = check_type<Nested>(text, tree, "Nested"); !e.empty()) return e;
  if (e = check_type<Defaults>(text, tree, "Defaults"); !e.empty()) return e;
  if (e = check_type<std::map<std::string, U32Box>>(text, tree, "U32BoxMap"); !e.empty()) return e;
  if (e = check_type<TestEnvelope>(text, tree, "TestEnvelope"); !e.empty()) return e;
  if (e = check_type<vv::RawApiItem>(text, tree, "RawApiItem"); !e.empty()) return e;
  if (e = check_type<vv::LocalProfileSummary>(text, tree, "LocalProfileSummary"); !e.empty()) return e;
  if (e = check_type<vv::MatchSaltsEnvelope>(text, tree, "MatchSaltsEnvelope"); !e.empty()) return e;
  return {};
}

}  // namespace vv::json::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::json::fuzzing::abort_on_failure(vv::json::fuzzing::check_json_input(data, size));
  return 0;
}
