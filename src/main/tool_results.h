#pragma once
// Tool installation and detection results, and the update check's answer, applied to the state.
#include <optional>
#include <string>
#include <string_view>

namespace vv {

// The message, then " ({p}%)" with p = the fraction × 100 clamped to 0..100, no decimals.
std::string install_progress_text(std::string_view message, std::optional<float> fraction);

// The release's (major, minor, patch) is above the program's own version.
bool release_is_newer(std::string_view version);

}  // namespace vv
