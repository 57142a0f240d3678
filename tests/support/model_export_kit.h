#pragma once
// Shared set-up of the export and bake tests: a game folder whose pak lists given entries, the
// box model a fake tool hands out, and the fake tool's log.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_s2v.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace vv::model_export_kit {

namespace fs = std::filesystem;

// root/game with game/citadel/pak01_dir.vpk listing `entries` (empty contents) and gameinfo.gi.
inline fs::path make_game_dir(const fs::path& root, const std::vector<std::string>& entries) {
  test::VpkFixture pak;
  for (const std::string& e : entries) pak.entries.push_back(test::vpk_file(e, ""));
  testkit::write_file(root / "game" / "game" / "citadel" / "pak01_dir.vpk", test::write_vpk_fixture(pak));
  testkit::write_fake_gameinfo(root / "game" / "game" / "citadel");
  return root / "game";
}

inline fs::path box_glb(const fs::path& dir) {
  const fs::path path = dir / "fixtures" / "box.glb";
  if (!fs::exists(path)) {
    fs::create_directories(path.parent_path());
    testkit::write_box_fixture(path);
  }
  return path;
}

// The tool's runs, one line of arguments each.
inline std::vector<std::string> log_lines(const fs::path& log) { return testkit::fake_log_lines(log); }

// The "-f" argument of every logged run.
inline std::vector<std::string> exported_paths(const fs::path& log) {
  std::vector<std::string> out;
  for (const std::string& line : log_lines(log)) {
    const size_t at = line.find(" -f ");
    if (at == std::string::npos) continue;
    const size_t begin = at + 4, end = line.find(' ', begin);
    out.push_back(line.substr(begin, end - begin));
  }
  return out;
}

}  // namespace vv::model_export_kit
