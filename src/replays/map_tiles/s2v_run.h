#pragma once
// One run of Source2Viewer-CLI for the map bake: the tool by the path it was given (never looked
// up on PATH; it must be a regular file), an argument vector, standard input from /dev/null, a
// time limit that kills the child's process group and a cap on each captured stream.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/platform/spawn.h"

namespace vv {

struct S2vRun {
  std::chrono::seconds time_limit{0};
  size_t max_output_bytes = 0;  // per stream
  std::optional<std::filesystem::path> working_dir;
  bool capture_stderr = true;
};

// The finished run (a time-out included: `timed_out`, no exit code), or the start failure:
// "not a regular file: {tool}", s2v_tool_usable's texts (a tool too old is never started) or the
// platform's text.
Result<platform::SpawnResult> run_s2v(const std::filesystem::path& tool, const std::vector<std::string>& args,
                                      const S2vRun& run);

}  // namespace vv
