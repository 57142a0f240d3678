#pragma once
// Command-line parsing: the window road or one of the two windowless actions.
#include <string>
#include <variant>
#include <vector>

#include "src/core/result.h"

namespace vv {

struct WindowAction {
  bool operator==(const WindowAction&) const = default;
};
struct DumpReplayStateAction {
  std::string path;  // as given, surrounding blanks kept
  std::vector<float> times;
  bool operator==(const DumpReplayStateAction&) const = default;
};
struct DumpHideoutCheckAction {
  bool operator==(const DumpHideoutCheckAction&) const = default;
};

using CliAction = std::variant<WindowAction, DumpReplayStateAction, DumpHideoutCheckAction>;

inline const std::vector<float> kDefaultDumpTimes = {120.0f, 600.0f, 1200.0f, 1800.0f};

// `args` excludes the program path. The error is the line written to standard error.
Result<CliAction> parse_cli_arguments(const std::vector<std::string>& args);

}  // namespace vv
