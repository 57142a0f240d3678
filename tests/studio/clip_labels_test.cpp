// Display labels of animation clips.
#include "src/studio/rig/clip_labels.h"

#include <gtest/gtest.h>

namespace clip_labels_test {

// Names without a fixed label split at underscores, empty pieces vanish and first letters are
// raised: "__run__fast_" gives "Run Fast". The sharp s literal ends before "a_idle" because \x9f
// would otherwise take the "a" as another hex digit.
TEST(ClipLabels, FixedLabelsAndWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"ui_hero_select", "Hero Select"},
      {"out_of_combat_stand_idle", "Relaxed Stance"},
      {"outofcombat_stand_idle", "Relaxed Stance"},
      {"ui_matchmaking", "Ready for Queue"},
      {"run_forward", "Run Forward"},
      {"__run__fast_", "Run Fast"},
      {"", ""},
      {"___", ""},
      {"UI_POSE", "UI POSE"},  // the table is case-sensitive
      {"\xc3\xa9", "\xc3\x89"},    // é -> É
      {"\xc3\x9f" "a_idle", "SSa Idle"},
      {"idle_02", "Idle 02"},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(vv::clip_display_label(name), label) << name;
}

}  // namespace clip_labels_test
