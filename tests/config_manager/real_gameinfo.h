#pragma once
// The game's own gameinfo.gi of three real client versions (from the public game-file tracker):
// 5576 and 5747 are one update apart (5747 adds the Game_Language search path, changes render
// modes and shadow sizes, drops an environment-map setting); 6395 is a later one.
#include <string>

#include "tests/support/files.h"

namespace vv::test {

inline std::string real_gameinfo(int client_version) {
  return testkit::read_file(std::string(VV_SOURCE_DIR) + "/tests/config_manager/data/gameinfo_" +
                            std::to_string(client_version) + ".gi");
}

}  // namespace vv::test
