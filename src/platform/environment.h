#pragma once
// Process environment behind an interface, so tests can use a fake.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vv::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // An empty value counts as present.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The real process environment.
const Environment& process_environment();

class FakeEnvironment : public Environment {
 public:
  FakeEnvironment() = default;
  explicit FakeEnvironment(std::map<std::string, std::string, std::less<>> vars) : vars_(std::move(vars)) {}
  std::optional<std::string> get(std::string_view name) const override;
  void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
  void unset(std::string_view name);

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace vv::platform
