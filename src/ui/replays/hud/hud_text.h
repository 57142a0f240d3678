#pragma once
// The HUD's small text functions: clipping, cooldown, souls, counts and clock texts and item
// kinds (initials and hero names: hero_label.h). The portrait cards, the damage dropdown, the damage board and the
// side panel use them too. They live in vv::ui::hud, apart from the match panel's helpers.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/ui/replays/model/hero_label.h"

namespace vv::ui::hud {

// At most `max_chars` characters: the first max_chars - 1 and "…" when the text is longer.
std::string clip_with_ellipsis(std::string_view text, size_t max_chars);

// "0s" for zero, negative or non-finite; below 10 "3.3s" ("3.3" when short); from 10 the whole
// seconds rounded up, "13s".
std::string format_cooldown(float seconds, bool short_form);

// 999, "1.2k" up to 9,999, then whole thousands rounded down ("15k").
std::string format_souls_short(uint32_t n);

// 999, "1.5k", "12k" / "12.3k" up to 99,999, "250k", then "2.5M".
std::string format_compact_count(uint32_t n);

// "m:ss" of the floored time; negative times "-m:ss" of the magnitude rounded up; "0:00" when
// not finite. Seconds saturate at the u32 range.
std::string format_match_clock(float seconds);

// "weapon", "spirit" (also "tech"), "vitality" (also "armor") or "other", ASCII case ignored.
std::string_view normalize_item_slot(std::string_view kind);

// The catalog's item by id through its index; an index entry outside the list counts as absent
// (the heroes' names and lookups: hero_label.h).
const ShopItem* catalog_item(const BuildsCatalog* catalog, uint32_t item_id);

// Nearest integer, halves away from zero, as an unsigned count (negative and NaN give 0).
uint32_t round_to_u32(double x);

// Number of characters (code points) of a text.
size_t char_count(std::string_view text);

}  // namespace vv::ui::hud
