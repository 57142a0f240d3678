#pragma once
// Error handling: results carry a display text on failure. Both types are [[nodiscard]]: a dropped result does
// not compile (the build turns unused-result into an error); `(void)` marks the rare deliberate drop.
#include <expected>
#include <string>
#include <utility>

namespace vv {

// std::expected that may not be dropped, with an error type of its own.
template <class T, class E>
class [[nodiscard]] ResultOf : public std::expected<T, E> {
 public:
  using Base = std::expected<T, E>;
  using Base::Base;
  ResultOf() = default;
  ResultOf(const Base& other) : Base(other) {}
  ResultOf(Base&& other) : Base(std::move(other)) {}
  // Exact on both sides, so it wins over std::expected's comparison with a value of type T.
  friend bool operator==(const ResultOf& a, const ResultOf& b) {
    return static_cast<const Base&>(a) == static_cast<const Base&>(b);
  }
};

template <class T>
class [[nodiscard]] Result : public ResultOf<T, std::string> {
 public:
  using ResultOf<T, std::string>::ResultOf;
  using Base = std::expected<T, std::string>;
  Result() = default;
  Result(const ResultOf<T, std::string>& other) : ResultOf<T, std::string>(other) {}
  Result(ResultOf<T, std::string>&& other) : ResultOf<T, std::string>(std::move(other)) {}
  friend bool operator==(const Result& a, const Result& b) {
    return static_cast<const Base&>(a) == static_cast<const Base&>(b);
  }
};

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace vv
