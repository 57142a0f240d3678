#pragma once
// replay_models_tool's run-level subcommands (each answers its exit code; -1 is a bad command
// line).
//   load --data-dir D [--hero ID]... [--ability K]... [--deadlock-dir G --s2v EXE]
//        one LoadModels run; prints {event}={count} per event kind, in ascending kind number
//   fill-cache D   writes a placeholder under every non-hero cache file name of D
#include <span>

namespace vv::replay_models_tool {

int load(std::span<char* const> args);
int fill_cache(std::span<char* const> args);

}  // namespace vv::replay_models_tool
