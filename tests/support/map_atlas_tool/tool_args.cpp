/*
 * Sorts a subcommand's words into positional ones and named options, and looks options up
 * afterwards. Option names are not checked here, so an unknown one is stored without an error.
 */
#include "tests/support/map_atlas_tool/tool_args.h"

#include <fmt/format.h>

#include <cstdio>

namespace vv::map_atlas_tool {

std::optional<std::string> ToolArgs::option(std::string_view name) const {
  if (auto it = options.find(name); it != options.end()) return it->second;
  return std::nullopt;
}

Result<std::string> ToolArgs::required(std::string_view name) const {
  if (auto v = option(name)) return *v;
  return fail(fmt::format("Missing --{}", name));
}

Result<ToolArgs> parse_tool_args(const std::vector<std::string>& words) {
  ToolArgs out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (!w.starts_with("--")) {
      out.positional.push_back(w);
      continue;
    }
    if (i + 1 >= words.size()) return fail(fmt::format("Missing value for {}", w));
    // The next word is taken even if it starts with "--"; a repeated option keeps its last value.
    out.options[w.substr(2)] = words[++i];
  }
  return out;
}

int fail_with(std::string_view message) {
  fmt::print(stderr, "{}\n", message);
  return 1;
}

}  // namespace vv::map_atlas_tool
