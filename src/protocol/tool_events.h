#pragma once
// The tools channel's events (5 kinds): tool detection and install, and the update check.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "src/core/result.h"
#include "src/protocol/event_box.h"
#include "src/records/update_feed.h"

namespace vv {

namespace tool_events {

struct ToolsDetected {
  static constexpr uint8_t kKind = 0;
  std::optional<Path> s2v_cli_path;
  std::optional<Path> blender_path;
};
struct InstallProgress {
  static constexpr uint8_t kKind = 1;
  std::string text;
  std::optional<float> fraction;  // 0.0 to 1.0
};
struct ToolsInstalled {
  static constexpr uint8_t kKind = 2;
  std::string installed_path;
  std::optional<Path> s2v_cli_path;
  std::optional<Path> blender_path;
};
struct InstallFailed {
  static constexpr uint8_t kKind = 3;
  std::string message;
};
// The feed answered that no release is published.
struct NoRelease {
  bool operator==(const NoRelease&) const = default;
};
struct UpdateCheck {
  static constexpr uint8_t kKind = 4;
  bool manual = false;
  // The release found, the failure text, or no release.
  std::variant<UpdateFeedInfo, std::string, NoRelease> outcome;
};

using Variant = std::variant<ToolsDetected, InstallProgress, ToolsInstalled, InstallFailed, UpdateCheck>;

}  // namespace tool_events

using ToolEvent = detail::EventBox<tool_events::Variant>;
extern template struct detail::EventBox<tool_events::Variant>;

static_assert(std::variant_size_v<tool_events::Variant> == 5);

}  // namespace vv
