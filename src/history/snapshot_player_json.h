#pragma once
// JSON form of the roster rows of the local and watched match stores.
#include <span>
#include <string_view>

#include "src/history/history_records.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

const json::RecordDescriptor<LocalSnapshotPlayer>& json_descriptor(const LocalSnapshotPlayer*);

// Writes one member at the writer's position: the key, then the array of player objects with
// their thirteen keys in order (`[]` when empty), in the writer's layout.
void write_snapshot_player(json::JsonWriter& w, std::string_view key, std::span<const LocalSnapshotPlayer> players);

}  // namespace vv
