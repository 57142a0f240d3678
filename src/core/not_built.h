#pragma once
// Placeholders for work a later change fills in: the first call with a name writes one line
// "{name} is not built yet" to standard error; later calls with that name write nothing. Safe
// from any thread.
#include <string_view>

namespace vv {

// True when this call wrote the line.
bool report_not_built(std::string_view name);
// The same for a plural name: "{name} are not built yet".
bool report_not_built_plural(std::string_view name);

}  // namespace vv
