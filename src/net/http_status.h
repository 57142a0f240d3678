#pragma once
// HTTP status codes as text: the standard reason phrase, and "503 Service Unavailable".
#include <string>
#include <string_view>

namespace vv {

// The standard reason phrase of an HTTP status code, or empty.
std::string_view http_reason_phrase(unsigned status);
// "404 Not Found", "599 <unknown status code>".
std::string http_status_text(unsigned status);

}  // namespace vv
