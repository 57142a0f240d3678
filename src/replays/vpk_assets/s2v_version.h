#pragma once
// The version of the Source2Viewer-CLI a path names, asked once per tool file and run:
// "--version" answers "Version: {major}.{minor}.{build}[+commit]" (then OS and web lines); a
// released build and a main-branch build both start with the two numbers. The answer, a failure
// as much as a version (a tool that hangs costs one time-out of kS2vVersionTimeLimit), is kept
// beside the path with the file's length, times, device and inode, so that a reinstalled tool is
// asked again; forget_s2v_tool_versions drops every kept answer (a tool mended in place, or a
// time-out that may not come again). Callers of one file while it is asked wait for that one answer;
// another file is asked on its own meanwhile.
//
// Every call that exports, lists or extracts goes through s2v_tool_usable first: a tool older
// than kMinS2vVersion (the first with "--game") or one that does not tell its version is refused
// before it runs, with one text that the 3D views and the Info tab show as they are.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"

namespace vv {

struct S2vVersion {
  unsigned major = 0;
  unsigned minor = 0;
  auto operator<=>(const S2vVersion&) const = default;
};

inline constexpr S2vVersion kMinS2vVersion{20, 0};
inline constexpr std::chrono::seconds kS2vVersionTimeLimit{30};

// The two numbers after "Version:" (the first line that has it), else at the start of the
// trimmed text; none when there are none.
std::optional<S2vVersion> parse_s2v_version(std::string_view text);

struct S2vToolVersion {
  std::string text;  // the tool's answer, trimmed
  std::optional<S2vVersion> version;
};

// The tool's answer to "--version", from the run's memory when the file is unchanged. Errors:
// "Source2Viewer-CLI is not at {path}", "Failed starting Source2Viewer-CLI --version: {}" (not
// kept: the next call tries again), "Source2Viewer-CLI at {path} did not tell its version
// ({status}): {output excerpt}" (no ": " and excerpt when it said nothing).
Result<S2vToolVersion> s2v_tool_version(const std::filesystem::path& tool);

// Every kept answer goes (Try again, Rebuild 3D data): each tool file is asked again at its
// next use. A call asking meanwhile gives its own answer to its waiters and keeps none.
void forget_s2v_tool_versions();

// Ok for a tool at kMinS2vVersion or newer; otherwise s2v_tool_version's error, or
// "Source2Viewer-CLI {found} is too old: version 20.0 or newer is needed (Install
// Source2Viewer-CLI in Settings puts in the newest)", or "Source2Viewer-CLI at {path} answered
// --version without a version number: {answer}".
Status s2v_tool_usable(const std::filesystem::path& tool);

}  // namespace vv
