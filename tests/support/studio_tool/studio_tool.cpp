// studio_tool locate --data DIR [--s2v PATH] [--blender PATH]
//   prints "s2v=<path or none>" and "blender=<path or none>".
// studio_tool install-s2v --data DIR
//   installs Source2Viewer-CLI from the endpoints (VELTRANE_QA_S2V_RELEASES and
//   VELTRANE_QA_S2V_DOWNLOADS apply): one "progress <text>[ fraction=F]" line per report, then
//   "installed <path>" (exit 0) or "failed <text>" (exit 1).
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/text.h"
#include "src/studio/s2v_installer.h"
#include "src/studio/tool_locations.h"

namespace {

namespace fs = std::filesystem;

int usage() {
  std::fputs(
      "usage: studio_tool locate --data DIR [--s2v PATH] [--blender PATH]\n"
      "       studio_tool install-s2v --data DIR\n",
      stderr);
  return 2;
}

std::string shown(const std::optional<fs::path>& p) { return p ? vv::utf8_lossy(p->native()) : "none"; }

void line(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  std::map<std::string, std::string, std::less<>> options;
  for (int i = 2; i < argc; i += 2) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc || !name.starts_with("--")) return usage();
    options[std::string(name.substr(2))] = argv[i + 1];
  }
  auto option = [&](std::string_view name) -> std::optional<fs::path> {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return fs::path(it->second);
  };
  const auto data = option("data");
  if (!data) return usage();

  if (command == "locate") {
    for (const auto& [name, value] : options)
      if (name != "data" && name != "s2v" && name != "blender") return usage();
    line("s2v=" + shown(vv::locate_s2v_cli(*data, option("s2v"))));
    line("blender=" + shown(vv::locate_blender(*data, option("blender"))));
    return 0;
  }
  if (command == "install-s2v") {
    if (options.size() != 1) return usage();
    vv::S2vInstallContext ctx;
    ctx.data_dir = *data;
    ctx.config = vv::default_s2v_install_config();
    ctx.progress = [](std::string message, std::optional<float> fraction) {
      line(fraction ? fmt::format("progress {} fraction={:.2f}", message, *fraction) : "progress " + message);
    };
    auto installed = vv::install_s2v_cli(ctx);
    if (!installed) {
      line("failed " + installed.error());
      return 1;
    }
    line("installed " + shown(*installed));
    return 0;
  }
  return usage();
}
