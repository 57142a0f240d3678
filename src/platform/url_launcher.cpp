/*
 * Turns a URL into one run of xdg-open: check the text, locate the program afresh, start it, then
 * map the outcome to a Status.
 */
#include "src/platform/url_launcher.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "src/platform/spawn.h"

namespace vv::platform {

std::optional<std::filesystem::path> locate_xdg_open() {
  static const std::filesystem::path fixed = "/usr/bin/xdg-open";
  if (::access(fixed.c_str(), X_OK) == 0) return fixed;
  return find_program("xdg-open");
}

Status XdgOpenLauncher::open(std::string_view url) const {
  // An argument string ends at its first NUL, so the handler would get a cut-off URL.
  if (url.find('\0') != std::string_view::npos) return fail(std::strerror(EINVAL));
  // An empty std::function would throw when called, so it counts as nothing found.
  const auto program = locate_ ? locate_() : std::nullopt;
  if (!program) return fail(std::strerror(ENOENT));
  const WatchedStart run = spawn_detached_watched(*program, "xdg-open", {std::string(url)}, verdict_wait_);
  if (run.error != 0) return fail(std::strerror(run.error));
  if (run.ended && run.exit_code != 0) return fail(fmt::format("xdg-open could not open it (exit code {})", run.exit_code));
  return {};
}

const UrlLauncher& system_url_launcher() {
  // Built on the first call, then shared by every caller.
  static const XdgOpenLauncher launcher;
  return launcher;
}

}  // namespace vv::platform
