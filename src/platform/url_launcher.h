#pragma once
// Handing a URL or URI to the desktop's handler (xdg-open).
#include <chrono>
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
  // Starts the handler with the URL as its one argument and does not wait for it to finish. The
  // error is why it could not be started, or how it ended when it gave up at once: the system's
  // description, or "xdg-open could not open it (exit code {n})".
  virtual Status open(std::string_view url) const = 0;
};

// How long open() waits for xdg-open to give up (no handler for the kind of URL, none able to
// show it); one still running by then has handed the URL on, or shows it itself.
inline constexpr std::chrono::milliseconds kHandlerVerdictWait{1000};

// /usr/bin/xdg-open when it is an executable file, else xdg-open found through PATH.
std::optional<std::filesystem::path> locate_xdg_open();

// Starts the located program with the argument vector ["xdg-open", url] through
// spawn_detached_watched (no shell, its own session, the standard streams on /dev/null), and
// reports a non-zero exit within `verdict_wait`. None located: "No such file or directory".
class XdgOpenLauncher : public UrlLauncher {
 public:
  using Locator = std::function<std::optional<std::filesystem::path>()>;
  explicit XdgOpenLauncher(Locator locate = locate_xdg_open,
                           std::chrono::milliseconds verdict_wait = kHandlerVerdictWait)
      : locate_(std::move(locate)), verdict_wait_(verdict_wait) {}
  Status open(std::string_view url) const override;

 private:
  Locator locate_;
  std::chrono::milliseconds verdict_wait_;
};

const UrlLauncher& system_url_launcher();

}  // namespace vv::platform
