#pragma once
// Wraps player and match-information bodies into the contents message the decoders open.
#include "demo/messages/game/match_metadata.h"
#include "tests/demo_game_messages/message_test_util.h"

namespace vv::demo::test {

inline ProtoWriter contents_with_info(const ProtoWriter& match_info) {
  ProtoWriter w;
  w.field_message(2, match_info);
  return w;
}

inline ProtoWriter contents_with_players(std::initializer_list<const ProtoWriter*> players) {
  ProtoWriter info;
  for (const ProtoWriter* p : players) info.field_message(4, *p);
  return contents_with_info(info);
}

inline std::string decode_failure(const ProtoWriter& contents) {
  return outcome(decode_match_metadata_contents(contents.span()));
}

}  // namespace vv::demo::test
