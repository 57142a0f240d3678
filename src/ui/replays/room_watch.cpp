#include "src/ui/replays/room_watch.h"

#include <algorithm>

namespace vv {

RoomLook look_for_room(RoomWatch& watch, const std::optional<AssetFailure>& failure, bool busy,
                       std::chrono::steady_clock::time_point now, const FreeRoom& free_room) {
  if (!failure || failure->cause != AssetFailureCause::DiskFull || !failure->disk || busy) {
    watch.checked_at.reset();
    return {};
  }
  if (!watch.checked_at) watch.checked_at = now;  // the first look waits its turn
  if (now - *watch.checked_at < kRoomCheckEvery) return {false, *watch.checked_at + kRoomCheckEvery};
  watch.checked_at = now;
  const std::optional<uint64_t> room = free_room(failure->disk->folder);
  // An estimated room is the most the job may take: it is tried again at each step of room made.
  const uint64_t needed =
      failure->disk->estimated ? std::min(failure->disk->needed_bytes, kEstimatedRoomStep) : failure->disk->needed_bytes;
  if (room && *room < needed) watch.room_at_retry.reset();
  const uint64_t bar = watch.room_at_retry ? *watch.room_at_retry + needed : needed;
  if (!room || *room < bar) return {false, now + kRoomCheckEvery};
  watch.checked_at.reset();
  watch.room_at_retry = room;
  return {true, std::nullopt};
}

}  // namespace vv
