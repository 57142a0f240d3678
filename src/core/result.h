#pragma once
// Error handling: results carry a display text on failure.
#include <expected>
#include <string>

namespace vv {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace vv
