#pragma once
#include "src/core/result.h"
#include "src/records/json/json_value.h"
#include "src/server_blocker/server_blocker_settings.h"

namespace vv {

// Reads the `server_blocker` object of settings.json: known keys exactly, unknown keys skipped,
// a known key twice fails, missing keys take their defaults.
Result<ServerBlockerSettings> read_server_blocker_settings(const json::JsonValue& value);

}  // namespace vv
