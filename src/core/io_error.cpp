/*
 * Turns I/O errors into text, with a private error category for the short read.
 */
#include "src/core/io_error.h"

#include <cerrno>

namespace vv {
namespace {

class ReadErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "vv.read"; }
  std::string message(int) const override { return std::string(kShortRead); }
};

// Error codes compare categories by address, so a single static object must serve them all for the
// equality test in io_error_to_string to hold.
const ReadErrorCategory& read_error_category() {
  static const ReadErrorCategory category;
  return category;
}

}  // namespace

std::error_code short_read_error() { return {1, read_error_category()}; }

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

bool is_disk_full_error(int err) { return err == ENOSPC || err == EDQUOT; }

std::string io_error_to_string(const std::error_code& ec) {
  if (ec == short_read_error()) return std::string(kShortRead);
  return ec.message();
}

}  // namespace vv
