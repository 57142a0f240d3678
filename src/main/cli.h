#pragma once
// Command-line parsing: the window road, one of the two windowless actions, or the help or
// the version text.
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

// -h or --help, and --version, anywhere among the arguments: printed on standard output, exit 0.
struct HelpAction {
  bool operator==(const HelpAction&) const = default;
};
struct VersionAction {
  bool operator==(const VersionAction&) const = default;
};

using CliAction = std::variant<WindowAction, DumpReplayStateAction, DumpHideoutCheckAction, HelpAction, VersionAction>;

inline const std::vector<float> kDefaultDumpTimes = {120.0f, 600.0f, 1200.0f, 1800.0f};

// `args` excludes the program path. The error is what is written to standard error (an unknown
// argument's line is followed by one that points at --help). A help request wins over
// everything else, a version request over all but help.
Result<CliAction> parse_cli_arguments(const std::vector<std::string>& args);

// The options, one block each, for --help.
std::string cli_help_text();
// "veltrane-vada {version}", for --version.
std::string cli_version_text();

}  // namespace vv
