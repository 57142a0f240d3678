/*
 * Fills a settings record from an already parsed JSON object. Each member's key is looked up in a
 * fixed table, and its position there both marks the key as seen and selects the conversion. The
 * first wrong type, number out of range or repeated key ends the reading with an error, so a
 * partly filled record is not returned.
 */
#include "src/server_blocker/server_blocker_settings_reader.h"

#include <array>
#include <limits>

#include <fmt/format.h>

namespace vv {

using json::JsonKind;
using json::JsonValue;

Result<ServerBlockerSettings> read_server_blocker_settings(const JsonValue& value) {
  if (value.kind != JsonKind::Object) return fail("invalid type: expected struct ServerBlockerSettings");
  // The positions here are the case numbers of the switch below, so the two must change together.
  static constexpr std::array<std::string_view, 5> kKeys = {"enabled", "blocked_pops", "schedule_enabled",
                                                            "start_minute_local", "end_minute_local"};
  ServerBlockerSettings out;
  std::array<bool, kKeys.size()> seen{};
  auto read_bool = [](const JsonValue& v, bool& dst) -> Status {
    if (v.kind != JsonKind::Bool) return fail("invalid type: expected a boolean");
    dst = v.boolean;
    return {};
  };
  auto read_minute = [](const JsonValue& v, uint16_t& dst) -> Status {
    // The range test has to precede the cast, which would turn 65536 into 0.
    if (v.kind != JsonKind::Unsigned || v.unsigned_value > std::numeric_limits<uint16_t>::max())
      return fail("invalid value: expected u16");
    dst = static_cast<uint16_t>(v.unsigned_value);
    return {};
  };
  for (const auto& [key, v] : value.members) {
    size_t idx = kKeys.size();
    for (size_t i = 0; i < kKeys.size(); ++i)
      if (key == kKeys[i]) idx = i;
    if (idx == kKeys.size()) continue;
    if (seen[idx]) return fail(fmt::format("duplicate field `{}`", key));
    seen[idx] = true;
    Status st;
    switch (idx) {
      case 0: st = read_bool(v, out.enabled); break;
      case 1:
        if (v.kind != JsonKind::Array) return fail("invalid type: expected a sequence");
        out.blocked_pops.clear();
        for (const auto& item : v.items) {
          if (item.kind != JsonKind::String) return fail("invalid type: expected a string");
          out.blocked_pops.push_back(item.string);
        }
        break;
      case 2: st = read_bool(v, out.schedule_enabled); break;
      case 3: st = read_minute(v, out.start_minute_local); break;
      case 4: st = read_minute(v, out.end_minute_local); break;
    }
    // The blocked_pops case returns its own errors and leaves `st` at its default, which is
    // success.
    if (!st) return std::unexpected(st.error());
  }
  return out;
}

}  // namespace vv
