/*
 * Applies backend answers to the tab in two layers: the apply_result overloads put an event's
 * payload into BuildsState, and the handle overloads add what touches the ports, namely the status
 * line, the failed-picture list and the follow-ups. Payloads such as the catalog and the loaded
 * store are moved out of the event, so whatever else is needed from them has to be read first.
 */
#include "src/ui/builds/builds_results.h"

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/ui/builds/builds_actions.h"
#include "src/ui/builds/builds_workbench.h"

namespace vv {

// An event without a catalog changes nothing, and the false return keeps handle from asking for
// pictures.
bool apply_result(BuildsState& builds, backend_events::BuildsCatalogLoaded& event) {
  if (!event.catalog) return false;
  apply_builds_catalog(builds, std::move(*event.catalog));
  return true;
}

void apply_result(BuildsState& builds, backend_events::BuildsCatalogFailed& event) {
  builds.catalog_error = std::move(event.message);
}

void apply_result(BuildsState& builds, uint32_t account_id, backend_events::BuildsLoaded& event) {
  apply_builds_loaded(builds, account_id, event.account_id, std::move(event.result));
}

void apply_result(BuildsState& builds, StatusLine& status, const std::optional<std::filesystem::path>& s2v_cli,
                  const Sender<BackendCommand>& commands, backend_events::BuildsSaved& event) {
  const Result<std::filesystem::path>& result = event.result;
  // Runs before the outcome is tested, because a failed save must also count as answered or the
  // tab would stay in its saving state.
  const bool scan = apply_builds_saved(builds, event.generation, result);
  if (!result) {
    status = StatusLine{0, result.error()};
    return;
  }
  // With three saves issued, answers 1 and 2 give false here and answer 3, arriving last, gives
  // true.
  if (scan) send_backups_scan(builds, s2v_cli, commands);
  status = StatusLine{1, fmt::format("Saved local builds to {}", utf8_lossy(result->string()))};
}

void apply_result(BuildsState& builds, backend_events::BuildBackups& event) { builds.backups = std::move(event.backups); }

FollowUps handle(BuildsState& builds, FeaturePorts& ports, uint32_t, const std::optional<std::filesystem::path>&,
                 backend_events::BuildsCatalogLoaded& event) {
  if (!apply_result(builds, event)) return {};
  ports.images.failed_images.clear();
  return FollowUps{.request_images = true};
}

FollowUps handle(BuildsState& builds, FeaturePorts&, uint32_t, const std::optional<std::filesystem::path>&,
                 backend_events::BuildsCatalogFailed& event) {
  apply_result(builds, event);
  return {};
}

FollowUps handle(BuildsState& builds, FeaturePorts& ports, uint32_t account_id, const std::optional<std::filesystem::path>&,
                 backend_events::BuildsLoaded& event) {
  // A builds file that does not read is said once on the status line, as it comes (the reader's
  // sentence, its technical text as the hover); the tab's centre keeps saying it. One that reads
  // again (Read Again, or a mended file) says so in its place.
  if (event.account_id == account_id) {
    // Must precede apply_result, which clears load_error on success and moves the result away;
    // afterwards neither the recovery nor the error text could be told.
    if (!event.result) ports.status = StatusLine{0, event.result.error()};
    else if (builds.load_error) ports.status = StatusLine{1, std::string(kBuildsFileReadsAgain)};
    // Replaced on success and failure alike, but not by an event of another account.
    builds.newest_copy = std::move(event.newest_copy);
  }
  apply_result(builds, account_id, event);
  return {};
}

FollowUps handle(BuildsState& builds, FeaturePorts& ports, uint32_t, const std::optional<std::filesystem::path>& s2v_cli,
                 backend_events::BuildsSaved& event) {
  apply_result(builds, ports.status, s2v_cli, ports.commands, event);
  return {};
}

FollowUps handle(BuildsState& builds, FeaturePorts&, uint32_t, const std::optional<std::filesystem::path>&,
                 backend_events::BuildBackups& event) {
  apply_result(builds, event);
  return {};
}

}  // namespace vv
