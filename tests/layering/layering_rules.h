#pragma once
// The module table of docs/architecture.md checked against a source tree: every `#include "src/…"`
// and `#include "demo/…"` of src/, demo/, bench/ and tests/support/, and every vv_ library link of
// their CMake files, must be an edge the table lists; every listed edge must be used by one of
// them; the listed edges must be one-way; and the folders of one module must not include each
// other around a cycle. Inside one folder the units (the files of one stem, `x.h` and `x.cpp`)
// must not include each other around a loop either, but for the rings the table page lists as
// still allowed.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vv::layering {

inline constexpr std::string_view kTablePage = "docs/architecture.md";

// One line per fault, each naming the file and line (or the table page) it is about; empty when
// the tree under `root` follows its table. `allowed_rings`, when given, receives one line per
// ring the table still allows.
std::vector<std::string> check_tree(const std::filesystem::path& root,
                                    std::vector<std::string>* allowed_rings = nullptr);

}  // namespace vv::layering
