/*
 * Turns an animation clip name into display text. An exact match in a small table wins; otherwise
 * the name is cut at underscores and the words are joined with single spaces. The position that
 * next_label_word moves forward is the only state between words, and the loop ends when it finds
 * none left.
 */
#include "src/studio/rig/clip_labels.h"

#include <array>
#include <utility>

#include "src/core/text.h"

namespace vv {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kFixedLabels{{
    {"ui_pose", "Signature Pose"},
    {"ui_shop", "Curiosity Shop"},
    {"shopping", "Shop Browse"},
    {"ui_pose_alt", "Alternate Pose"},
    {"reload_idle", "Weapon Inspect"},
    {"ui_main_menu", "Hideout Main"},
    {"ui_hero_info", "Hero Spotlight"},
    {"ui_hero_select", "Hero Select"},
    {"ui_matchmaking", "Ready for Queue"},
    {"here_emote_idle_01", "Hideout Emote"},
    {"primary_stand_idle", "Combat Stance"},
    {"outofcombat_stand_idle", "Relaxed Stance"},
    {"out_of_combat_stand_idle", "Relaxed Stance"},
}};

}  // namespace

std::optional<std::string> next_label_word(std::string_view name, size_t& pos) {
  while (pos < name.size() && name[pos] == '_') ++pos;
  if (pos >= name.size()) return std::nullopt;
  size_t end = name.find('_', pos);
  if (end == std::string_view::npos) end = name.size();
  const std::string_view piece = name.substr(pos, end - pos);
  // pos rests on the underscore itself and the next call skips the whole run: in "a__b" the first
  // call leaves pos at 1 and the second starts its word at 3.
  pos = end;
  size_t first_end = 0;
  next_code_point(piece, first_end);
  return upper_full(piece.substr(0, first_end)) + std::string(piece.substr(first_end));
}

std::string clip_display_label(std::string_view name) {
  for (const auto& [clip, label] : kFixedLabels)
    if (name == clip) return std::string(label);
  std::string out;
  size_t pos = 0;
  while (auto word = next_label_word(name, pos)) {
    if (!out.empty()) out += ' ';
    out += *word;
  }
  return out;
}

}  // namespace vv
