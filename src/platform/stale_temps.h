#pragma once
// Temporaries the program leaves when it is killed: files and staging folders named as
// atomic_temp_path names them, and files named as create_owned_temp_file names them (the
// downloads' ".part" files), whose process is gone. A temporary of a running process (this
// one among them) is never touched.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace vv::platform {

struct SweptTemporaries {
  uint64_t count = 0;
  uint64_t bytes = 0;
};

// True for a name of the temporary naming whose process no longer runs.
bool is_stale_temporary(std::string_view file_name);

// Removes the stale temporaries of `dir` (and of its subfolders when `recursive`; links are
// never followed, a stale staging folder goes with its contents). Failures are skipped. The
// entries of `left_out` are not looked at (a folder that may be on a drive that does not answer).
SweptTemporaries sweep_stale_temporaries(const std::filesystem::path& dir, bool recursive,
                                         std::span<const std::filesystem::path> left_out = {});

}  // namespace vv::platform
