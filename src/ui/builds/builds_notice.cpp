/*
 * Turns the load state held in BuildsState into the centre's text and into the reason a new build
 * is refused, without changing that state. Both functions test store, then load_error, then
 * loading, so the notice and the refusal agree on which state wins. The clock and the backups
 * folder come in as arguments.
 */
#include "src/ui/builds/builds_notice.h"

#include <fmt/format.h>

#include "src/core/player_message.h"
#include "src/core/text.h"
#include "src/ui/components/widget_math.h"

namespace vv {

BuildsCentreNotice builds_centre_notice(const BuildsState& vm, std::string_view hero_name,
                                        const std::filesystem::path& backups_dir, uint64_t now_unix) {
  BuildsCentreNotice n;
  // A store outranks an error: a load that fails during an edit sets load_error but keeps the
  // store, and the tab then still counts as loaded.
  if (vm.store) {
    n.title = fmt::format("No local or favorited builds found for {}.", hero_name);
    n.body = "Click '+ New' above to create a custom build.";
    return n;
  }
  if (vm.load_error) {
    const PlayerMessage said = split_player_message(*vm.load_error);
    n.title = "Your builds file could not be read";
    n.body = std::string(said.sentence);
    n.detail = std::string(said.detail);
    n.note = "Veltrane Vada leaves the file as it is and saves nothing over it, so + New and Edit wait until it reads.";
    // With neither a copy nor a backups folder, the note ends after its first sentence.
    if (vm.newest_copy)
      n.note += fmt::format(" It keeps a copy of the file before and after each of its saves; the newest, saved {}, "
                            "is {}.",
                            ui::format_build_age(vm.newest_copy->modified, now_unix),
                            utf8_lossy(vm.newest_copy->path.native()));
    else if (!backups_dir.empty())
      n.note += fmt::format(" It keeps a copy of the file before and after each of its saves in {}; there is none yet.",
                            utf8_lossy(backups_dir.native()));
    n.failed = true;
    // Exactly one of these two is set, so a reload under way shows the spinner and withdraws the
    // button.
    n.reading = vm.loading;
    n.read_again = !vm.loading;
    return n;
  }
  if (vm.loading) {
    n.title = "Reading your builds file\u2026";
    n.reading = true;
    return n;
  }
  n.title = "Your builds file is not read yet.";
  return n;
}

std::optional<std::string> new_build_refusal(const BuildsState& vm) {
  if (vm.store) return std::nullopt;
  if (vm.load_error)
    return "Your builds file does not read, so no new build can be saved into it. Mend it as the notice below says, "
           "then press Read Again.";
  if (vm.loading) return "Your builds file is still being read.";
  return "Local build store not loaded yet.";
}

}  // namespace vv
