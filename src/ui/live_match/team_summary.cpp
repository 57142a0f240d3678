#include "src/ui/live_match/team_summary.h"

namespace vv {

TeamSummary summarize_match_teams(const LogWatcherState&, uint64_t revision) { return TeamSummary{revision, {}}; }

}  // namespace vv
