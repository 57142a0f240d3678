#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "src/main/cli.h"

namespace vv {

// The process entry: parses the arguments and takes one of the three roads.
int app_main(int argc, char** argv);

// Runs a windowless action, writing its JSON or its error line to the given streams.
int run_dump_replay_state(const DumpReplayStateAction& action, std::FILE* out, std::FILE* err);
int run_dump_hideout_check(std::FILE* out, std::FILE* err);

}  // namespace vv
