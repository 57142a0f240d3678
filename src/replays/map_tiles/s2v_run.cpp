/*
 * Checks the tool file first, then copies the run's limits into the spawn options and returns
 * whatever platform::run_process reports.
 */
#include "src/replays/map_tiles/s2v_run.h"

#include <fmt/format.h>

#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/vpk_assets/s2v_version.h"

namespace vv {

Result<platform::SpawnResult> run_s2v(const std::filesystem::path& tool, const std::vector<std::string>& args,
                                      const S2vRun& run) {
  if (!regular_file_present(tool)) return fail(fmt::format("not a regular file: {}", tool.string()));
  // The version check comes before the spawn, so a refused tool passes on its own error text and
  // no process starts.
  if (auto usable = s2v_tool_usable(tool); !usable) return fail(std::move(usable.error()));
  platform::SpawnOptions options;
  options.working_dir = run.working_dir;
  options.capture_stderr = run.capture_stderr;
  options.time_limit = run.time_limit;
  options.max_output_bytes = run.max_output_bytes;
  return platform::run_process(tool, args, options);
}

}  // namespace vv
