#pragma once
// The name the system lists the process under (ps, top, /proc/PID/comm): at most 15 bytes,
// taken by the threads started after it is set.
#include <string_view>

namespace vv::platform {

inline constexpr std::string_view kProcessName = "veltrane-vada";

// Sets the calling thread's name, which for the first thread is the process's; a longer name is
// cut to 15 bytes. Call before any thread starts.
void set_process_name(std::string_view name);

}  // namespace vv::platform
