/*
 * Pins the words, chips and badges of the preset cards and the header's mode text. The card model
 * is a plain function of the card's mode, the chosen mode, the applied mode, a flag for the hit
 * sounds chip and an optional check of the game folder. No window is drawn, so each test calls it
 * and compares the result.
 */
#include <gtest/gtest.h>

#include "src/ui/settings/preset_cards.h"

namespace vv::ui {
namespace {

using C = ConfigMode;

// The texts are compared in full, so a change of wording has to be made here too. For Competitive
// the flag decides a chip: false leaves the hit sounds out, true puts them second.
TEST(PresetCards, CardTableExactly) {
  const auto d = preset_card_model(C::Default, C::Stats, C::Stats, true);
  EXPECT_EQ(d.title, "Default (Vanilla)");
  EXPECT_EQ(d.description,
            "Restores stock Deadlock gameinfo.gi and vanilla video.txt. No mods or live stats VPK mounted.");
  EXPECT_EQ(d.chips, (std::vector<std::string_view>{"Stock gameinfo.gi", "Stock Video", "-condebug"}));

  const auto c = preset_card_model(C::Competitive, C::Stats, C::Stats, false);
  EXPECT_EQ(c.title, "Competitive (Trimcore + Hit Sounds)");
  EXPECT_EQ(c.description,
            "Applies Trimcore-pack (low detail map, pruned particles, sound cap, bright lighting, HP bars, gameinfo.gi) "
            "+ Vessly's hit sounds (pak10) + live stats VPK.");
  EXPECT_EQ(c.chips, (std::vector<std::string_view>{"Trimcore Pack", "Vada Bridge VPK", "-condebug"}));
  EXPECT_EQ(preset_card_model(C::Competitive, C::Stats, C::Stats, true).chips,
            (std::vector<std::string_view>{"Trimcore Pack", "Vessly Hit Sounds (pak10)", "Vada Bridge VPK", "-condebug"}));

  const auto s = preset_card_model(C::Stats, C::Stats, C::Stats, true);
  EXPECT_EQ(s.title, "STATS (Bridge Only)");
  EXPECT_EQ(s.description,
            "Leaves all graphical settings and video.txt completely untouched. Mounts only the live stats VPK and "
            "launches with -condebug.");
  EXPECT_EQ(s.chips, (std::vector<std::string_view>{"Untouched Video", "Vada Bridge VPK", "Auto -condebug"}));
  EXPECT_EQ(kPresetCardModes, (std::array<C, 3>{C::Default, C::Competitive, C::Stats}));
}

// The applied mode gets Active, even when it is also the chosen one; a mode that is only chosen
// gets Selected. The frame follows the choice alone, so in the third case Stats is Active without
// a frame while Default is chosen.
TEST(PresetCards, BadgesAndChoice) {
  struct Case {
    C mode, chosen, applied;
    PresetBadge badge;
    bool chosen_frame;
  } cases[] = {
      {C::Stats, C::Stats, C::Stats, PresetBadge::Active, true},  // ACTIVE over SELECTED
      {C::Default, C::Default, C::Stats, PresetBadge::Selected, true},
      {C::Stats, C::Default, C::Stats, PresetBadge::Active, false},  // ACTIVE stays on the applied mode
      {C::Competitive, C::Default, C::Stats, PresetBadge::None, false},
  };
  for (const auto& k : cases) {
    const auto m = preset_card_model(k.mode, k.chosen, k.applied, false);
    EXPECT_EQ(m.badge, k.badge) << static_cast<int>(k.mode);
    EXPECT_EQ(m.chosen, k.chosen_frame) << static_cast<int>(k.mode);
  }
}

// The applied mode the game folder no longer holds: "NOT IN PLACE" with why on its card, and in
// the header; a check of another mode (the folder changed since) or one in place says nothing.
TEST(PresetCards, AnAppliedModeNoLongerInPlace) {
  const ModeInPlace undone{C::Competitive, false, false, "The game loads none of the mods: ..."};
  const ModeInPlace held{C::Competitive, true, true, ""};
  const auto card = preset_card_model(C::Competitive, C::Competitive, C::Competitive, false, &undone);
  EXPECT_EQ(card.badge, PresetBadge::Undone);
  EXPECT_EQ(card.undone, undone.why);
  // A failed check marks only the card of the applied mode it was made for. This card is neither
  // chosen nor applied, so it has no badge.
  EXPECT_EQ(preset_card_model(C::Stats, C::Competitive, C::Competitive, false, &undone).badge, PresetBadge::None);
  EXPECT_EQ(preset_card_model(C::Competitive, C::Stats, C::Competitive, false, &held).badge, PresetBadge::Active);
  // Stats is applied but the check is about Competitive, so it is out of date and Active stays.
  EXPECT_EQ(preset_card_model(C::Stats, C::Stats, C::Stats, false, &undone).badge, PresetBadge::Active);
  struct Case {
    std::optional<C> mode;
    const ModeInPlace* check;
    const char* text;
  } cases[] = {
      {C::Competitive, &undone, "COMPETITIVE NOT IN PLACE"},
      {C::Competitive, &held, "COMPETITIVE"},
      {C::Competitive, nullptr, "COMPETITIVE"},
      {C::Stats, &undone, "STATS"},
      {std::nullopt, &undone, "NO PRESET"},
  };
  // A null check means nothing is known yet and reads like a mode in place. With no mode the text
  // is "NO PRESET", whatever the check says.
  for (const Case& c : cases) EXPECT_EQ(folder_mode_badge_text(c.mode, c.check), c.text);
}

}  // namespace
}  // namespace vv::ui
