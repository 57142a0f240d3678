#pragma once
// Waiting for room on a full disk: a 3D job that failed for want of room (AssetFailureCause::
// DiskFull) is made again by itself once the folder it named has the room it needed. The room
// is looked at every kRoomCheckEvery of the window's monotonic clock, never in between. A job
// made again that ran out of room once more, though the room it asked for was there, waits for
// that much more room than at its last try, until the room falls short of what it needs: a
// tool that says the disk is full where it is not (a quota, a wrong size) is not run again and
// again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/records/asset_failure.h"

namespace vv {

// The room a disk has left for the user at a folder, as the system tells it; none when it cannot.
using FreeRoom = std::function<std::optional<uint64_t>(const std::string& folder)>;
inline constexpr std::chrono::seconds kRoomCheckEvery{5};
// With a room only estimated (DiskShortfall::estimated), the job is made again each time this
// much more room is there, rather than waiting for the whole estimate.
inline constexpr uint64_t kEstimatedRoomStep = uint64_t{1} << 20;

// When the room was last looked at for the failure waiting now, and the room at the last try.
struct RoomWatch {
  std::optional<std::chrono::steady_clock::time_point> checked_at;
  std::optional<uint64_t> room_at_retry;
};

struct RoomLook {
  bool returned = false;  // the room is there: make the job again (the watch has ended)
  std::optional<std::chrono::steady_clock::time_point> next;  // when to look again; none: nothing waits
};

// While `failure` is a full disk and the job is not under way again (`busy`): the first look
// comes kRoomCheckEvery after the failure was first seen, then one every kRoomCheckEvery.
RoomLook look_for_room(RoomWatch& watch, const std::optional<AssetFailure>& failure, bool busy,
                       std::chrono::steady_clock::time_point now, const FreeRoom& free_room);

}  // namespace vv
