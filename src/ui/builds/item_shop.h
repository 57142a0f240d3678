#pragma once
// The shop pages' layout and card decisions: tier blocks, card sizes, search and badges.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/builds/proto/hero_build_proto.h"
#include "src/ui/builds/builds_draw.h"
#include "src/ui/builds/builds_edit_state.h"
#include "src/ui/builds/category_requests.h"
#include "src/ui/builds/stat_totals.h"
#include "src/ui/components/colors.h"

namespace vv {

struct ShopTabInfo {
  std::string_view glyph, hover;
  ui::Rgba colour;
};
inline constexpr std::array<ShopTabInfo, 4> kShopTabs{{
    {"★", "Build", {79, 180, 200}},
    {"\u2295", "Weapon", {255, 182, 66}},  // ⊕: in the fonts every platform ships (⌖ is not)
    {"✦", "Spirit", {206, 147, 255}},
    {"✚", "Vitality", {52, 217, 123}},
}};

// The page header of a slot ("FAIRFAX  •  ARTILLERY BOUGHT AND SOLD" for Weapon).
std::string_view shop_page_header(ItemSlot slot);
std::string_view slot_identity_name(ItemSlot slot);
// Cards per row of tier 1..4 (0 for other tiers).
size_t shop_tier_columns(ItemSlot slot, uint8_t tier);
// "I".."IV" for tiers 1..4, "" otherwise.
std::string_view tier_numeral(uint8_t tier);
// The block header's fixed price: 800, 1600, 3200, 6400.
uint32_t tier_block_price(uint8_t tier);
std::string tier_block_title(uint8_t tier);

struct ShopCardSize {
  float width = 0, height = 0;
  float name_size = 0;
  bool operator==(const ShopCardSize&) const = default;
};
ShopCardSize shop_card_size(float available_width);
float shop_block_width(size_t columns, float card_width);

// The search text as matched: trimmed, ASCII lower-cased.
std::string shop_filter(std::string_view search);
bool shop_item_matches(const ShopItem& item, std::string_view filter);
// The items of one block, by name, with the filter applied.
std::vector<const ShopItem*> shop_tier_items(const BuildsCatalog& catalog, ItemSlot slot, uint8_t tier,
                                             std::string_view filter);

// "OWNED", "IN\nUPGRADE", "Already\nin Build" or none. `build_set` is empty outside edit mode;
// category grids pass `for_grid` and never show the build badge.
std::optional<std::string_view> item_card_badge(uint32_t id, bool editing, const std::set<uint32_t>& owned,
                                                const std::unordered_map<uint32_t, std::string>& in_upgrade,
                                                const std::set<uint32_t>& build_set, bool for_grid);
ui::Rgba badge_colour(std::string_view badge);

}  // namespace vv

namespace vv {

enum class CardSense { Click, ClickAndDrag };
// One item card over `min`..`max`; returns the interaction of its invisible button.
ui::WidgetResponse draw_item_card(ImVec2 min, ImVec2 max, const std::string& identity, const ShopItem& item,
                                  const ui::TextureStore& textures, std::optional<std::string_view> badge,
                                  std::optional<std::string_view> annotation, CardSense sense);

// The four shop tabs; a click sets `shop_tab`.
void show_shop_tabs(uint8_t& shop_tab);

// What a shop page reads and changes.
struct ShopPageState {
  std::string& search;
  std::vector<uint32_t>& inventory;
  bool editing = false;
  std::optional<HeroBuild>& edit_buffer;
  size_t& target_category;
  const std::optional<BuildStatTotals>& totals;
  bool& inventory_changed;  // set when a click changed the inventory
};
// The page of one slot: header with search, the four tier blocks, and the click of this frame.
void show_shop_grid(ShopPageState& state, const BuildsCatalog& catalog, ItemSlot slot,
                    const ui::TextureStore& textures, float height, BuildsEditOutputs& out);

// A registered drop target of one category card.
struct CategoryDropTarget {
  ImVec2 card_min, card_max;
  size_t category = 0;
  ImVec2 origin;
  size_t columns = 1;
};

struct CategoryGridInputs {
  size_t category = 0;
  size_t columns = 1;
  ImVec2 card_min, card_max;
  float width = 0, height = 0;  // the grid area
  float cell = 0, row = 0, gap = 0;
  bool editing = false;
  const std::set<uint32_t>* owned = nullptr;
  const std::unordered_map<uint32_t, std::string>* in_upgrade = nullptr;
  const std::optional<BuildStatTotals>* totals = nullptr;
};
// The item grid of one category; drags, removals and toggles go to `drag` and `requests`.
void paint_category_item_grid(const CategoryGridInputs& in, const HeroBuildCategory& category,
                              const BuildsCatalog& catalog, const ui::TextureStore& textures,
                              std::vector<CategoryDropTarget>& targets, CategoryItemDrag& drag,
                              CategoryRequests& requests, BuildsEditOutputs& out);

}  // namespace vv
