#include "src/studio/tool_locations.h"

#include <algorithm>
#include <vector>

#include "src/platform/spawn.h"

namespace vv {
namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::optional<fs::path> locate_s2v_cli(const fs::path& data_dir, const std::optional<fs::path>& configured,
                                       const platform::Environment& env) {
  if (configured && !configured->empty() && is_file(*configured)) return *configured;
  const fs::path tools = data_dir / "tools" / "s2v";
  if (fs::path direct = tools / kS2vCliName; is_file(direct)) return direct;
  std::vector<fs::path> subfolders;
  std::error_code ec;
  for (fs::directory_iterator it(tools, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) subfolders.push_back(it->path());
  }
  std::sort(subfolders.begin(), subfolders.end());
  for (const fs::path& folder : subfolders)
    if (fs::path candidate = folder / kS2vCliName; is_file(candidate)) return candidate;
  return platform::find_program(kS2vCliName, env);
}

}  // namespace vv
