// layering_check <source root>: checks the tree against the module table of docs/architecture.md
// (see layering_rules.h). First proves on a temporary tree with the real table that an upward
// include, a folder cycle and an include ring inside a folder are reported. Prints one line per
// fault and exits 1 when there is any; prints the rings the table still allows as a reminder.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/layering/layering_rules.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// The table page, one file of src/api that includes src/main, two folders of src/api that
// include each other and two units of one folder that do: those three faults, and of the probe
// files nothing else, must be reported.
bool probe_faults_reported(const fs::path& root) {
  const std::string page = vv::testkit::read_file(root / vv::layering::kTablePage);
  if (page.empty()) return false;
  vv::testkit::TempDir tmp("vv_layering_");
  vv::testkit::write_file(tmp / vv::layering::kTablePage, page);
  vv::testkit::write_file(tmp / "src/api/upward_probe.h", "#pragma once\n#include \"src/main/app_state.h\"\n");
  vv::testkit::write_file(tmp / "src/api/probe_a/a.h", "#pragma once\n#include \"src/api/probe_b/b.h\"\n");
  vv::testkit::write_file(tmp / "src/api/probe_b/b.h", "#pragma once\n#include \"src/core/result.h\"\n");
  vv::testkit::write_file(tmp / "src/api/probe_b/b.cpp", "#include \"src/api/probe_a/a.h\"\n");
  vv::testkit::write_file(tmp / "src/api/probe_c/x.h", "#pragma once\n#include \"src/api/probe_c/y.h\"\n");
  vv::testkit::write_file(tmp / "src/api/probe_c/y.h", "#pragma once\n");
  vv::testkit::write_file(tmp / "src/api/probe_c/y.cpp",
                          "#include \"src/api/probe_c/y.h\"\n#include \"src/api/probe_c/x.h\"\n");
  std::vector<std::string> got;
  for (auto& e : vv::layering::check_tree(tmp.path()))
    if (e.find("probe") != std::string::npos) got.push_back(std::move(e));
  const bool ok = got.size() == 3 && got[0].starts_with("src/api/upward_probe.h:2: ") &&
                  got[1].find("src/api/probe_a -> src/api/probe_b -> src/api/probe_a") != std::string::npos &&
                  got[2].starts_with("src/api/probe_c: its files include each other around a ring, x -> y -> x");
  if (!ok) {
    std::fprintf(stderr, "layering: the faults planted in the probe tree were not reported as expected; got:\n");
    for (const auto& e : got) std::fprintf(stderr, "  %s\n", e.c_str());
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: layering_check <source root>\n");
    return 2;
  }
  const fs::path root = argv[1];
  if (!probe_faults_reported(root)) return 1;
  std::vector<std::string> allowed_rings;
  const std::vector<std::string> errors = vv::layering::check_tree(root, &allowed_rings);
  if (!allowed_rings.empty()) {
    std::printf("layering: %zu include ring(s) inside a folder still allowed by %s, to be broken:\n",
                allowed_rings.size(), std::string(vv::layering::kTablePage).c_str());
    for (const auto& r : allowed_rings) std::printf("  %s\n", r.c_str());
  }
  for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
  if (!errors.empty()) {
    std::fprintf(stderr, "layering: %zu fault(s); the allowed edges are the table of %s\n", errors.size(),
                 std::string(vv::layering::kTablePage).c_str());
    return 1;
  }
  std::printf("layering: every include and library link follows %s, and every edge it lists is used\n",
              std::string(vv::layering::kTablePage).c_str());
  return 0;
}
