/*
 * Builds the commands behind the page's controls and carries them out: settings a command brings
 * along are stored and saved first, then the command goes to the backend.
 */
#include "src/ui/server_blocker/server_blocker_requests.h"

#include <filesystem>
#include <utility>

#include "src/steam/steam.h"

namespace vv {

BlockerRequest sync_now_request(const ServerBlockerSettings& settings) {
  return commands::SetServerBlock{settings, true};
}

BlockerRequest settings_changed_request(const ServerBlockerSettings& settings) {
  return commands::SetServerBlock{settings, false};
}

BlockerRequest clear_rules_request(const ServerBlockerSettings& settings) {
  commands::DisableServerBlock off{settings};
  // Only the request is switched off here; the app's settings follow when it runs.
  off.settings.enabled = false;
  return off;
}

void run_blocker_request(const BlockerRequestTargets& t, BlockerRequest request) {
  AppSettings& s = t.settings;
  std::visit(
      [&](auto& command) {
        using C = std::decay_t<decltype(command)>;
        // The relay refresh reads the console log's data centres again on the backend.
        if constexpr (!std::is_same_v<C, commands::FetchSdrConfig>) {
          // Must come before the send below, which moves the command away.
          s.server_blocker = command.settings;
          t.save();
        }
        (void)t.commands.send(BackendCommand(std::move(command)));
      },
      request);
}

void run_blocker_requests(const BlockerRequestTargets& targets, std::vector<BlockerRequest>& requests) {
  // The list is emptied before the first request runs, so one added meanwhile is kept for the next
  // call.
  std::vector<BlockerRequest> queued = std::exchange(requests, {});
  for (BlockerRequest& r : queued) run_blocker_request(targets, std::move(r));
}

}  // namespace vv
