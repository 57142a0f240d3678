#pragma once
// Display texts of I/O errors, and the one text of an exact read that met the end of its data.
#include <string>
#include <string_view>
#include <system_error>

namespace vv {

inline constexpr std::string_view kShortRead = "failed to fill whole buffer";

// The error of an exact read that met the end of the file; its text is kShortRead.
std::error_code short_read_error();

// The system's text of an errno value.
std::string errno_text(int err);

// An errno value that says the disk, or the user's quota on it, is full (ENOSPC, EDQUOT).
bool is_disk_full_error(int err);

// The display text of an I/O error: the system's text, kShortRead for short_read_error().
std::string io_error_to_string(const std::error_code& ec);

}  // namespace vv
