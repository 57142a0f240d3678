/*
 * Runs a firewall program with fixed limits and turns the outcome into a FirewallRun, and finds
 * the path of such a program. A failed start and a time-out become errors, while a program that
 * ran and ended badly is still a result, with its exit code for the caller to judge.
 */
#include "src/platform/firewall/firewall_tool.h"

#include <fmt/format.h>
#include <unistd.h>

#include "src/platform/spawn.h"

namespace vv::platform {

Result<FirewallRun> run_firewall_tool(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      std::optional<std::string> stdin_data, std::chrono::seconds limit) {
  SpawnOptions options;
  options.env_overrides = {"LC_ALL=C"};
  options.stdin_data = std::move(stdin_data);
  options.time_limit = limit;
  options.max_output_bytes = 1u << 20;
  auto run = run_process(program, args, options);
  if (!run) return fail(run.error());
  if (run->timed_out) return fail(fmt::format("timed out after {} s", limit.count()));
  FirewallRun out;
  // A run without an exit code gets the shell's convention for a signal: signal 9 gives 137, which
  // is never mistaken for success.
  out.exit_code = run->exit_code ? *run->exit_code : 128 + run->signal;
  out.stdout_text = std::move(run->stdout_text);
  out.stderr_text = std::move(run->stderr_text);
  return out;
}

std::optional<std::filesystem::path> locate_tool(const std::optional<std::string>& configured,
                                                 std::initializer_list<const char*> candidates, const char* name) {
  // A configured path is returned unchecked, so a wrong one shows up only when it is run.
  if (configured) return std::filesystem::path(*configured);
  for (const char* c : candidates)
    if (::access(c, X_OK) == 0) return std::filesystem::path(c);
  return find_program(name);
}

}  // namespace vv::platform
