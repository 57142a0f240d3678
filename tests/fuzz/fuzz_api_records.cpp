// Community-API and cache records: the first byte picks one record of the JSON record framework
// (api_record_types.h), the rest is the document. Each read keeps the round-trip property of
// json_round_trip.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <utility>

#include "tests/fuzz/api_record_types.h"
#include "tests/fuzz/json_round_trip.h"

namespace {

using vv::json::fuzzing::ApiRecordTypes;
using Check = std::string (*)(std::string_view, const vv::Result<vv::json::JsonValue>&);

template <class T>
std::string check(std::string_view text, const vv::Result<vv::json::JsonValue>& tree) {
  return vv::json::fuzzing::check_type<T>(text, tree, typeid(T).name());
}

template <size_t... I>
constexpr auto make_checks(std::index_sequence<I...>) {
  return std::array<Check, sizeof...(I)>{check<std::tuple_element_t<I, ApiRecordTypes>>...};
}
constexpr auto kChecks = make_checks(std::make_index_sequence<std::tuple_size_v<ApiRecordTypes>>{});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto tree = vv::json::parse_json_value(text);
  vv::json::fuzzing::abort_on_failure(kChecks[data[0] % kChecks.size()](text, tree));
  return 0;
}
