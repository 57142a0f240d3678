/*
 * Sorts a hero into one of three groups and hands back the group's source tag and clip list from
 * fixed tables. The views in the result point at string literals, so they outlive the hero passed
 * in.
 */
#include "src/studio/hero_groups.h"

namespace vv {

namespace {

// Adjacent literals join into one argument, so each piece but the last must end with a comma, or
// two clip names fuse into one. A model whose tag still matches is kept, so a changed list reaches
// existing folders only with a new tag.
constexpr std::string_view kNurseClips =
    "ui_hero_select,ui_hero_info,ui_main_menu,ui_matchmaking,ui_pose,ui_pose_alt,ui_shop,shopping,hero_pose,"
    "here_emote_idle_01,outofcombat_stand_idle,primary_stand_idle,aim_weapon_idle,reload_idle,"
    "reload_healing_needles_idle,healing_needles_self_heal,ability_healing_needles_start,"
    "ability_healing_needles_end,leeches_start,leeches_loop,leeches_throw,ability_leeches_jump_ground,"
    "item_stand_idle,item_throw,ability_lurking_terror_start,ability_lurking_terror_channel_start,"
    "ability_lurking_terror,ability_lurking_terror_end,lurking_terror_throw,ability_ult_start,ability_ult_loop,"
    "parry_to_success,self_sleep,turn_90_l";

constexpr std::string_view kSolomonClips =
    "ui_hero_select,ui_hero_info,ui_main_menu,ui_matchmaking,ui_pose,ui_pose_alt,ui_shop,ability_queen_stand_idle,"
    "ability_queen_end,ability_bishop_stand_idle,ability_bishop_end,ability_knight_stand_idle,ability_knight_end,"
    "ability_rook,cast_channeling_loop,cast_end,parry,parry_success,reload_idle,throw,out_of_combat_stand_idle";

constexpr std::string_view kShowcaseClips =
    "ui_hero_select,ui_hero_info,ui_main_menu,ui_matchmaking,ui_pose,ui_pose_alt,ui_shop,shopping,"
    "outofcombat_stand_idle,out_of_combat_stand_idle,primary_stand_idle,here_emote_idle_01,reload_idle,idle";

}  // namespace

StudioHeroSource studio_hero_source(const HeroAsset& hero) {
  // Either field is enough, and the first match wins: id 87 with class_name "hero_chessmaster" is
  // still Nurse.
  if (hero.id == 87 || hero.class_name == "hero_nurse")
    return {StudioHeroGroup::Nurse, "local_vmdl_nurse_v4", kNurseClips};
  if (hero.id == 85 || hero.class_name == "hero_chessmaster")
    return {StudioHeroGroup::Solomon, "local_vmdl_solomon_v3", kSolomonClips};
  return {StudioHeroGroup::Showcase, "local_vmdl_showcase_v3", kShowcaseClips};
}

}  // namespace vv
