#pragma once
// A stand-in for Source2Viewer-CLI: a small shell script that the tests write and hand to the
// code under test as the tool's path. Header-only.
//
// It checks its arguments as the released tool (20.0) does before doing anything, and refuses
// what that tool refuses, with its exit code 1 and its text on standard error:
//   an option it does not know (there is no "-q"):  "Argument '-q' is not recognized."
//   an option without its value:                      "Argument '-o' requires a value."
//   no "-i":                                          "Required argument 'input' was not specified."
//   an input or "--game" path that does not exist:    "Input ... does not exist." / "Game ... does not exist."
//   "--gltf_animation_list" without "--gltf_export_animations":
//                                                     "glTF animation filter is only valid when exporting animations."
//   any "--gltf_*" option without "-d":               "Exporting to glTF requires specifying -d argument."
// "--version" alone prints "Version: {version}" and the OS and web lines, and ends with 0 (a
// broken tool runs `version_prelude` first: a wait, a hang or a failure of its own).
// "-o -" is a file named "-" in the working folder, as the released tool treats it: nothing of
// an export reaches standard output. A refused run is logged like any other run and also gets a
// line "{text} | {arguments}" in `log` + ".refused"; a "--version" run only a line in `log` +
// ".version".
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/support/files.h"

namespace vv::testkit {

inline constexpr std::string_view kFakeToolVersion = "20.0.0+a06886f7d06049052d32a7381ec05523064a2ca0";

// What one run does when its "-f" value matches `f_pattern` (a shell case pattern such as
// "maps/*/world.vwrld_c") and, when `listing` is set, "-l" is present (true) or absent (false).
// The first matching rule decides the run in place of the script's own behaviour below.
struct FakeToolRule {
  std::string f_pattern{};
  std::optional<bool> listing{};
  int exit_code = 0;
  std::string stdout_text{};
  std::string stderr_text{};
  std::optional<std::filesystem::path> prepared{};  // copied below the folder after "-o"
  double sleep_seconds = 0;
  std::optional<std::filesystem::path> output_file{};  // copied to the path after "-o"
  std::optional<std::string> output_text{};            // written to the path after "-o"
};

// What the fake tool does once its arguments pass, in this order: sleeps, copies the files of
// `prepared` below the folder after "-o", copies `output_file` (or writes `output_text`) to the
// path after "-o", writes `stdout_text` and `stderr_text`, and ends with `exit_code`. A run that
// a rule matches does what the rule says instead. Every run first appends its arguments to
// `log` (one line per run, separated by spaces).
struct FakeToolScript {
  std::filesystem::path log{};
  std::optional<std::filesystem::path> prepared{};
  int exit_code = 0;
  std::string stderr_text{};
  double sleep_seconds = 0;
  std::string stdout_text{};
  std::vector<FakeToolRule> rules{};
  std::optional<std::filesystem::path> output_file{};
  std::optional<std::string> output_text{};
  std::string version{kFakeToolVersion};
  std::string version_prelude{};  // shell lines a "--version" run does after its log line
};

// Canned standard output: a physics block's bounds lines, and an entity lump of one block.
inline std::string fake_bounds_text(const std::array<float, 3>& min, const std::array<float, 3>& max) {
  return fmt::format("PHYS\n{{\n  m_vMinBounds = [ {}, {}, {} ]\n  m_vMaxBounds = [ {}, {}, {} ]\n}}\n", min[0],
                     min[1], min[2], max[0], max[1], max[2]);
}
inline constexpr std::string_view kFakeEntityText = "====\nclassname worldspawn\norigin 0 0 0\n";

// `text` as one single-quoted shell word.
inline std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// The refusals the fake logged (`log` + ".refused"), one line each; empty when there were none.
inline std::filesystem::path fake_refusal_log(const std::filesystem::path& log) {
  return std::filesystem::path(log.string() + ".refused");
}

// The gameinfo.gi a Deadlock install has in game/citadel, which "--game" names.
inline void write_fake_gameinfo(const std::filesystem::path& citadel) {
  write_file(citadel / "gameinfo.gi", "\"GameInfo\"\n{\n\tgame \"citadel\"\n}\n");
}

// The arguments of every logged run, one line each.
inline std::vector<std::string> fake_log_lines(const std::filesystem::path& log) {
  std::vector<std::string> out;
  const std::string text = std::filesystem::exists(log) ? read_file(log) : std::string();
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

namespace fake_s2v_detail {

// The released tool's argument check; sets o, f, l for the actions.
inline std::string argument_check(const std::filesystem::path& log, std::string_view version,
                                  std::string_view version_prelude) {
  const std::string refused = shell_quoted(fake_refusal_log(log).string());
  std::string s = "all=\"$*\"\n";
  s += "refuse() { printf '%s | %s\\n' \"$1\" \"$all\" >>" + refused + "; printf '%s\\n' \"$1\" >&2; exit 1; }\n";
  s += "if [ $# -eq 1 ] && [ \"$1\" = --version ]; then echo --version >>" +
       shell_quoted(log.string() + ".version") + "\n" + std::string(version_prelude) +
       "\nprintf 'Version: %s\\nOS: Linux (X64)\\nWebsite: " +
       "https://s2v.app\\nGitHub: https://github.com/ValveResourceFormat/ValveResourceFormat\\n' " +
       shell_quoted(version) + "; exit 0; fi\n";
  s += "echo \"$@\" >>" + shell_quoted(log.string()) + "\n";
  s += "i=; o=; f=; l=; d=; game=; gltf=; anims=; alist=\n";
  s += "while [ $# -gt 0 ]; do a=$1; shift\n"
       "  case \"$a\" in\n"
       "    -i|--input|-o|--output|-f|--vpk_filepath|-e|--vpk_extensions|-b|--block|--threads|--game|"
       "--gltf_export_format|--gltf_animation_list|--gltf_mesh_list|--texture_decode_flags|--vpk_search)\n"
       "      [ $# -gt 0 ] || refuse \"Argument '$a' requires a value.\"; v=$1; shift\n"
       "      case \"$a\" in\n"
       "        -i|--input) i=$v;; -o|--output) o=$v;; -f|--vpk_filepath) f=$v;; --game) game=$v;;\n"
       "        --threads) case \"$v\" in ''|*[!0-9]*) refuse \"Argument '$a' failed to parse, provided value: $v\";; "
       "esac;;\n"
       "        --gltf_animation_list) gltf=1; alist=1;; --gltf_*) gltf=1;;\n"
       "      esac;;\n"
       "    -d|--vpk_decompile|--decompile) d=1;;\n"
       "    -l|--vpk_list) l=1;;\n"
       "    --gltf_export_animations) gltf=1; anims=1;;\n"
       "    --gltf_export_materials|--gltf_textures_adapt|--gltf_export_extras) gltf=1;;\n"
       "    -a|--all|--recursive|--recursive_vpk|--vpk_dir|--vpk_verify|--vpk_cache|--kv_flatten|"
       "--skip_softbody_reconstruction|--tools_asset_info_short) ;;\n"
       "    *) refuse \"Argument '$a' is not recognized.\";;\n"
       "  esac\n"
       "done\n";
  s += "[ -n \"$i\" ] || refuse \"Required argument 'input' was not specified.\"\n";
  s += "[ -e \"$i\" ] || refuse \"Input \\\"$i\\\" does not exist.\"\n";
  s += "if [ -n \"$game\" ]; then [ -f \"$game\" ] || refuse \"Game \\\"$game\\\" does not exist.\"; fi\n";
  s += "[ -z \"$alist\" ] || [ -n \"$anims\" ] || refuse \"glTF animation filter is only valid when exporting "
       "animations.\"\n";
  s += "[ -z \"$gltf\" ] || [ -n \"$d\" ] || refuse \"Exporting to glTF requires specifying -d argument.\"\n";
  return s;
}

inline std::string actions(const std::optional<std::filesystem::path>& prepared,
                           const std::optional<std::filesystem::path>& output_file,
                           const std::optional<std::string>& output_text, double sleep_seconds,
                           std::string_view stdout_text, std::string_view stderr_text, int exit_code) {
  std::string body;
  if (sleep_seconds > 0) body += "sleep " + std::to_string(sleep_seconds) + "\n";
  if (prepared)
    body += "[ -n \"$o\" ] && mkdir -p -- \"$o\" && cp -r " + shell_quoted(prepared->string() + "/.") + " \"$o\"\n";
  if (output_file) body += "[ -n \"$o\" ] && cp -- " + shell_quoted(output_file->string()) + " \"$o\"\n";
  if (output_text) body += "[ -n \"$o\" ] && printf '%s' " + shell_quoted(*output_text) + " >\"$o\"\n";
  if (!stdout_text.empty()) body += "printf '%s' " + shell_quoted(stdout_text) + "\n";
  if (!stderr_text.empty()) body += "printf '%s' " + shell_quoted(stderr_text) + " >&2\n";
  return body + "exit " + std::to_string(exit_code) + "\n";
}

}  // namespace fake_s2v_detail

// Writes the script to `path` (executable) and returns `path`.
inline std::filesystem::path write_fake_tool(const std::filesystem::path& path, const FakeToolScript& s) {
  std::string body = "#!/bin/sh\n" + fake_s2v_detail::argument_check(s.log, s.version, s.version_prelude);
  for (const FakeToolRule& r : s.rules) {
    std::string cond = "case \"$f\" in " + r.f_pattern + ") true;; *) false;; esac";
    if (r.listing) cond += *r.listing ? " && [ -n \"$l\" ]" : " && [ -z \"$l\" ]";
    body += "if " + cond + "; then\n" +
            fake_s2v_detail::actions(r.prepared, r.output_file, r.output_text, r.sleep_seconds, r.stdout_text,
                                     r.stderr_text, r.exit_code) +
            "fi\n";
  }
  body += fake_s2v_detail::actions(s.prepared, s.output_file, s.output_text, s.sleep_seconds, s.stdout_text,
                                   s.stderr_text, s.exit_code);
  write_file(path, body);
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace vv::testkit
