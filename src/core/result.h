#pragma once
// Error handling: results carry a display text on failure. Both types are [[nodiscard]]: a dropped result does
// not compile (the build turns unused-result into an error); `(void)` marks the rare deliberate drop.
#include <expected>
#include <string>
#include <utility>

namespace vv {

template <class T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
 public:
  using Base = std::expected<T, std::string>;
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace vv
