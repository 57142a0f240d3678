#pragma once
// A second start on a data folder that another run holds: a small window says so and the
// process ends, having read or written no store.
#include <filesystem>
#include <string>

namespace vv {

inline constexpr const char* kAlreadyRunningTitle = "Veltrane Vada is already running";
// "Another Veltrane Vada is using {data folder}. Close it before starting a new one."
std::string already_running_text(const std::filesystem::path& data_dir);

// Shows the window until it is closed (Close, Escape or Enter); with VELTRANE_QA_SCREENSHOT set
// it writes the screenshot there and closes by itself. Returns 1, or 1 after "Error: {}" on
// standard error when the window does not open.
int run_already_running_window(const std::filesystem::path& data_dir);

}  // namespace vv
