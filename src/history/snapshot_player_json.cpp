/*
 * Maps one roster row to and from JSON through a single field table, and writes a whole roster as
 * one named array member for the stores that embed it.
 */
#include "src/history/snapshot_player_json.h"

namespace vv {

// The pointer argument is never read; its type alone selects this overload.
const json::RecordDescriptor<LocalSnapshotPlayer>& json_descriptor(const LocalSnapshotPlayer*) {
  using T = LocalSnapshotPlayer;
  // A function-local static is built on the first call only, so the reference handed out stays
  // valid for later callers.
  static const auto d = json::RecordDescriptor<T>("LocalSnapshotPlayer")
                            .defaulted("account_id", &T::account_id)
                            .defaulted("steam_id_64", &T::steam_id_64)
                            .required("name", &T::name)
                            .defaulted("hero_id", &T::hero_id)
                            .required("hero_name", &T::hero_name)
                            .required("level", &T::level)
                            .required("kills", &T::kills)
                            .required("deaths", &T::deaths)
                            .required("assists", &T::assists)
                            .required("souls_value", &T::souls_value)
                            .required("objective_damage", &T::objective_damage)
                            .defaulted("end_items", &T::end_items)
                            .required("is_me", &T::is_me);
  return d;
}

// Call it only while an object is open in `w`, since it starts with a key. It closes the array it
// opens but leaves the enclosing object to the caller.
void write_snapshot_player(json::JsonWriter& w, std::string_view key, std::span<const LocalSnapshotPlayer> players) {
  w.key(key);
  w.begin_array();
  for (const auto& p : players) json::json_write(w, p);
  w.end_array();
}

}  // namespace vv
