#pragma once
// The property every JSON record reader must keep under fuzzing: the text and tree readers agree,
// and what reads writes in both layouts, reads back and writes the same text again.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "src/core/result.h"
#include "src/records/json/json_value.h"
#include "src/records/json/record_descriptor.h"

namespace vv::json::fuzzing {

inline std::string strip_position(const std::string& e) {
  size_t at = e.rfind(" at line ");
  return at == std::string::npos ? e : e.substr(0, at);
}

// Empty when the property holds, else what failed. `tree` is the text read as a JSON value.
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

// Aborts with the failure text (when there is one), so the fuzzer keeps the input.
inline void abort_on_failure(const std::string& failure) {
  if (failure.empty()) return;
  std::fprintf(stderr, "%s\n", failure.c_str());
  std::abort();
}

}  // namespace vv::json::fuzzing
