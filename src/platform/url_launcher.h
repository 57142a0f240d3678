#pragma once
// Handing a URL or URI to the desktop's handler (xdg-open).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"

namespace vv::platform {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // Starts the handler with the URL as its one argument and does not wait for it.
  // The error is the system's description of why it could not be started.
  virtual Status open(std::string_view url) const = 0;
};

// /usr/bin/xdg-open when it is an executable file, else xdg-open found through PATH.
std::optional<std::filesystem::path> locate_xdg_open();

// Starts the located program with the argument vector ["xdg-open", url] through
// spawn_detached (no shell, its own session, the standard streams on /dev/null).
class XdgOpenLauncher : public UrlLauncher {
 public:
  using Locator = std::function<std::optional<std::filesystem::path>()>;
  explicit XdgOpenLauncher(Locator locate = locate_xdg_open) : locate_(std::move(locate)) {}
  Status open(std::string_view url) const override;

 private:
  Locator locate_;
};

const UrlLauncher& system_url_launcher();

}  // namespace vv::platform
