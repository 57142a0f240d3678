#pragma once
// The parts of the map a replay uses: the game's minimap box and where its bodies stand, in the
// timeline's frame (metres, replay axes; the horizontal axes are x and z).
#include <optional>

#include "src/replays/analytics/replay_timeline.h"

namespace vv {

// The recording's minimap box, widened to hold every objective that stands outside it (a
// map's base can lie past its box); none when the recording sends no box.
std::optional<TimelineBox> minimap_box_with_buildings(const ReplayTimeline& timeline);

// The smallest box that holds every spawned hero of every snapshot, every unit of every unit
// frame and every objective (finite positions only); none when there is none.
std::optional<TimelineBox> replay_units_extent(const ReplayTimeline& timeline);

}  // namespace vv
