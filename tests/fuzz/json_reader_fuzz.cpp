// Fuzz entry point for the JSON reader: the input is read as a JSON value, as the test
// records and as the test envelope. What reads must write in both layouts and read back to
// the same thing; the tree and text readers must agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/records/json/json_value.h"
#include "src/records/json/record_descriptor.h"
#include "src/records/builds_inputs.h"
#include "src/records/profile_records.h"
#include "tests/records/json_test_records.h"

namespace vv::json::fuzzing {

namespace {

using namespace vv::json::testing;

std::string strip_position(const std::string& e) {
  size_t at = e.rfind(" at line ");
  return at == std::string::npos ? e : e.substr(0, at);
}

template <class T>
std::string check_type(std::string_view text, const vv::Result<JsonValue>& tree, const char* name) {
  auto first = read_json<T>(text);
  if (tree) {
    auto from_tree = read_json<T>(*tree);
    if (first.has_value() != from_tree.has_value())
      return fmt::format("{}: text and tree readers disagree on success", name);
    if (!first && strip_position(first.error()) != from_tree.error())
      return fmt::format("{}: text error '{}' but tree error '{}'", name, first.error(), from_tree.error());
  }
  if (!first) return {};
  for (auto layout : {JsonLayout::Compact, JsonLayout::Pretty}) {
    const std::string once = write_json(*first, layout);
    auto back = read_json<T>(once);
    if (!back) return fmt::format("{}: written text does not read back: {}", name, back.error());
    // Writing is canonical: a second round gives the same text.
    const std::string twice = write_json(*back, layout);
    if (once != twice) return fmt::format("{}: round trip changed the text:\n{}\n{}", name, once, twice);
  }
  return {};
}

}  // namespace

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
  return {};
}

}  // namespace vv::json::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string failure = vv::json::fuzzing::check_json_input(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
