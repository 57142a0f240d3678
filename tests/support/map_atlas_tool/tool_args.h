#pragma once
// Arguments of one map_atlas_tool subcommand: positional words and "--name value" options.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"

namespace vv::map_atlas_tool {

struct ToolArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string, std::less<>> options;  // by name without the dashes

  // The option's value, or none.
  std::optional<std::string> option(std::string_view name) const;
  // The option's value; "Missing --{name}" when absent.
  Result<std::string> required(std::string_view name) const;
};

// Splits the words after the subcommand. "--name value" takes the next word as its value;
// "Missing value for --{name}" when there is none.
Result<ToolArgs> parse_tool_args(const std::vector<std::string>& words);

// Writes "{message}" to standard error and answers exit code 1.
int fail_with(std::string_view message);

}  // namespace vv::map_atlas_tool
