#pragma once
#include <string>

#include "src/core/result.h"

namespace vv {

// The demo path must name a non-empty regular file:
// "Replay file not found: {}", "Replay path is not a file: {}", "Replay file is empty (0 bytes): {}".
Status check_replay_file_nonempty(const std::string& path);
// "Replay file is empty (0 bytes): {}".
std::string empty_replay_file_text(const std::string& path);

}  // namespace vv
