/*
 * Paints the item cards of the shop pages and of a build's category grids with ImGui, and turns
 * clicks on them into changes or requests. The plain rules come first (tier tables, card sizes,
 * search, badges) and the painting code calls them. show_shop_grid gathers the frame's sets, lets
 * show_shop_tier_block paint four blocks, and handles the one noted click at the end.
 * paint_category_item_grid uses the same card and badge code but changes no build or inventory
 * itself: it reports through targets, drag and requests. Pictures not yet loaded are asked for
 * through BuildsEditOutputs.
 */
#include "src/ui/builds/item_shop.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/ui/builds/build_inventory.h"
#include "src/ui/builds/build_tooltips.h"
#include "src/ui/components/widget_math.h"

namespace vv {

std::string_view shop_page_header(ItemSlot slot) {
  switch (slot) {
    case ItemSlot::Weapon: return "FAIRFAX  •  ARTILLERY BOUGHT AND SOLD";
    case ItemSlot::Spirit: return "CURIOSITY CATALOG  •  ARCANE RELICS";
    default: return "MPS  •  MYSTIC PHARMACEUTICAL STORES";
  }
}

std::string_view slot_identity_name(ItemSlot slot) {
  switch (slot) {
    case ItemSlot::Weapon: return "weapon";
    case ItemSlot::Spirit: return "spirit";
    default: return "vitality";
  }
}

// Tiers 1 and 2 share a line of the page, as do 3 and 4, and in both tables such a pair adds up to
// 11 columns (5 + 6 or 7 + 4). shop_card_size divides by that 11, so a changed count here needs a
// change there.
size_t shop_tier_columns(ItemSlot slot, uint8_t tier) {
  static constexpr size_t kWeapon[4] = {5, 6, 7, 4};
  static constexpr size_t kOther[4] = {5, 6, 5, 6};
  if (tier < 1 || tier > 4) return 0;
  return slot == ItemSlot::Weapon ? kWeapon[tier - 1] : kOther[tier - 1];
}

std::string_view tier_numeral(uint8_t tier) {
  static constexpr std::string_view kNumerals[4] = {"I", "II", "III", "IV"};
  return tier >= 1 && tier <= 4 ? kNumerals[tier - 1] : "";
}

uint32_t tier_block_price(uint8_t tier) {
  static constexpr uint32_t kPrices[4] = {800, 1600, 3200, 6400};
  return tier >= 1 && tier <= 4 ? kPrices[tier - 1] : 0;
}

std::string tier_block_title(uint8_t tier) {
  return tier == 4 ? fmt::format("TIER {}  EXPERTS ONLY", tier) : fmt::format("TIER {}", tier);
}

// Solves one line of two blocks for the card width. The line holds 11 cards plus 87 fixed pixels:
// 2 x 16 padding, 9 gaps of 5 and the 10 between the blocks. With 700 available, w is 694 and (694
// - 87) / 11 = 55.2, so the card is 55 wide, 68 high and has 8.5 text.
ShopCardSize shop_card_size(float available_width) {
  const float w = std::max(available_width - 6, 460.0f);
  ShopCardSize out;
  // Rounding down keeps the pair of blocks within w. The lower limit wins over fitting: at 42 a
  // line takes 87 + 11 x 42 = 549 pixels, even if w is only 460.
  out.width = std::clamp(std::floor((w - 87) / 11), 42.0f, 64.0f);
  out.height = std::round(1.24f * out.width);
  out.name_size = out.width >= 54 ? 8.5f : 7.5f;
  return out;
}

// Padding of 8 on both sides, the cards and the gaps between them: 5 cards of 55 make 16 + 275 +
// 20 = 311. show_shop_tier_block places its cards with the same gap of 5, so the two must change
// together.
float shop_block_width(size_t columns, float card_width) {
  const float c = static_cast<float>(columns);
  return 16 + c * card_width + std::max(c - 1, 0.0f) * 5;
}

std::string shop_filter(std::string_view search) { return ascii_lower(trim_white_space(search)); }

// The filter has to come from shop_filter: only the item's text is lowered here, so a capital left
// in the filter would never match. Stat labels are searched as well as the name.
bool shop_item_matches(const ShopItem& item, std::string_view filter) {
  if (filter.empty()) return true;
  if (ascii_lower(item.name).find(filter) != std::string::npos) return true;
  return std::any_of(item.stats.begin(), item.stats.end(), [&](const ItemStatEntry& s) {
    return ascii_lower(s.label).find(filter) != std::string::npos;
  });
}

// The pointers lead into catalog.items and hold only while that vector is unchanged. Names compare
// byte by byte, so capitals sort before small letters, and equal names keep their catalog order.
std::vector<const ShopItem*> shop_tier_items(const BuildsCatalog& catalog, ItemSlot slot, uint8_t tier,
                                             std::string_view filter) {
  std::vector<const ShopItem*> out;
  if (tier < 1 || tier > 4) return out;
  for (const ShopItem& item : catalog.items)
    if (item.slot == slot && item.tier == tier && shop_item_matches(item, filter)) out.push_back(&item);
  std::stable_sort(out.begin(), out.end(), [](const ShopItem* a, const ShopItem* b) { return a->name < b->name; });
  return out;
}

// The order of the tests decides. Edit mode comes first, so owned and upgrade marks never show
// while a build is edited; after that, owned wins over being part of an upgrade. The views point
// at string literals and so outlive the call.
std::optional<std::string_view> item_card_badge(uint32_t id, bool editing, const std::set<uint32_t>& owned,
                                                const std::unordered_map<uint32_t, std::string>& in_upgrade,
                                                const std::set<uint32_t>& build_set, bool for_grid) {
  if (editing) {
    if (!for_grid && build_set.contains(id)) return "Already\nin Build";
    return std::nullopt;
  }
  if (owned.contains(id)) return "OWNED";
  if (in_upgrade.contains(id)) return "IN\nUPGRADE";
  return std::nullopt;
}

// Goes by the wording that item_card_badge returns, so a badge reworded there can fall through to
// white here, as "Already\nin Build" does.
ui::Rgba badge_colour(std::string_view badge) {
  if (badge == "OWNED") return {52, 217, 123};
  if (badge.find("UPGRADE") != std::string_view::npos) return {255, 209, 71};
  return {255, 255, 255};
}

namespace {

using namespace builds_draw;

std::string item_key(uint32_t id) { return fmt::format("item_{}", id); }

// Uses item_key because draw_item_card looks the texture up under the same key. The request is
// repeated on later frames until the store has the texture, so a reader of out.images can meet a
// key more than once.
void request_image(const ui::TextureStore& textures, const ShopItem& item, BuildsEditOutputs& out) {
  std::string key = item_key(item.id);
  if (!textures.contains(key) && !item.image_url.empty()) out.images.push_back({std::move(key), item.image_url});
}

}  // namespace

// The invisible button is the only ImGui item submitted here; the rest goes to the draw list.
// paint_category_item_grid relies on that, since its IsItemActive and IsItemDeactivated calls ask
// about the last item. Paint order counts too: the badge's veil covers picture and name, while the
// annotation dot and the border go on top of it.
ui::WidgetResponse draw_item_card(ImVec2 min, ImVec2 max, const std::string& identity, const ShopItem& item,
                                  const ui::TextureStore& textures, std::optional<std::string_view> badge,
                                  std::optional<std::string_view> annotation, CardSense sense) {
  const float w = max.x - min.x, h = max.y - min.y;
  ImGui::SetCursorScreenPos(min);
  // ImGui asserts on a button of zero size, so both sides are at least 1. The right button is
  // enabled for callers that test it; clicked reports the left one alone.
  ImGui::InvisibleButton(identity.c_str(), ImVec2(std::max(w, 1.0f), std::max(h, 1.0f)),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  ui::WidgetResponse r{ImGui::IsItemClicked(ImGuiMouseButton_Left), ImGui::IsItemHovered(), min, max};
  if (r.hovered) ImGui::SetMouseCursor(sense == CardSense::ClickAndDrag ? ImGuiMouseCursor_ResizeAll : ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ui::Rgba slot = slot_colour(item.slot);
  dl->AddRectFilled(min, max, ui::col(item.is_active ? ui::Rgba{56, 16, 22} : ui::Rgba{38, 10, 15}), 4);
  // The picture is 80% as high as the card is wide, unless that leaves less than 23 pixels for
  // margins and name: a 55 x 68 card gets min(44, 45) = 44, a 42 x 52 card min(33.6, 29) = 29.
  const ImVec2 icon_min(min.x + 2, min.y + 2), icon_max(max.x - 2, min.y + 2 + std::min(0.8f * w, h - 23));
  if (const auto tex = textures.find(item_key(item.id)); tex != textures.end()) {
    dl->AddImage(ui::texture_id(tex->second), icon_min, icon_max, ImVec2(0, 0), ImVec2(1, 1),
                 ui::col(badge ? ui::Rgba{110, 110, 110, 215} : kWhite));
  } else {
    centred_text(dl, icon_min, icon_max, ui::item_initials(item.name), 11, kMuted);
  }
  dl->AddRectFilled(ImVec2(max.x - 14, min.y + 2), ImVec2(max.x - 2, min.y + 13), ui::col(ui::premul(20, 4, 7, 230)), 2);
  centred_text(dl, ImVec2(max.x - 14, min.y + 2), ImVec2(max.x - 2, min.y + 13), tier_numeral(item.tier), 8, slot);
  if (item.imbue && !item.imbue->empty() && !badge) {
    const float mid = (icon_min.y + icon_max.y) * 0.5f;
    dl->AddRectFilled(ImVec2(icon_min.x, mid - 6), ImVec2(icon_max.x, mid + 6), ui::col({22, 10, 28, 220}));
    centred_text(dl, ImVec2(icon_min.x, mid - 6), ImVec2(icon_max.x, mid + 6), "IMBUE", 8, {206, 147, 255});
  }
  // Taken from the real width, with the same limit of 54 as in shop_card_size, because category
  // grids bring cell sizes of their own.
  const float name_size = w >= 54 ? 8.5f : 7.5f;
  const float wrap = std::max(w - 4, 1.0f);
  const ImVec2 ne = text_size(item.name, name_size, wrap);
  const float band_top = icon_max.y + 1, band_bottom = max.y - 2;
  // A name taller than its band starts at the band's top, so the clip rectangle cuts its last
  // lines and not its first. On a 55 x 68 card the band runs from 47 to 66.
  const ImVec2 at(std::max((icon_min.x + icon_max.x - ne.x) * 0.5f, min.x + 2),
                  std::max(band_top + (band_bottom - band_top - ne.y) * 0.5f, band_top));
  const ImVec4 clip(min.x + 2, band_top, max.x - 2, band_bottom);
  paint_text(dl, at, item.name, name_size, badge ? kMuted : kWhite, wrap, &clip);
  if (badge) {
    dl->AddRectFilled(min, max, ui::col({16, 6, 9, 170}), 4);
    const ui::Rgba c = badge_colour(*badge);
    // The newline counts in the length: "OWNED" has 5 characters and gets the larger text,
    // "IN\nUPGRADE" has 10 and gets the smaller.
    const float size = badge->size() < 8 ? 10.5f : 9.5f;
    // Each line centred on the card.
    const ImVec2 e = text_size(*badge, size);
    float y = (min.y + max.y - e.y) * 0.5f;
    size_t start = 0;
    // Cuts the badge at its newlines. In "IN\nUPGRADE" the pieces are 0 to 2 and 3 to 10; start
    // then becomes 11, past the size of 10, and the loop ends.
    while (start <= badge->size()) {
      size_t end = badge->find('\n', start);
      if (end == std::string_view::npos) end = badge->size();
      const std::string_view line = badge->substr(start, end - start);
      const ImVec2 le = text_size(line, size);
      paint_text(dl, ImVec2((min.x + max.x - le.x) * 0.5f, y), line, size, c);
      y += le.y;
      start = end + 1;
    }
  }
  if (annotation && !trim_white_space(*annotation).empty())
    dl->AddCircleFilled(ImVec2(min.x + 6, max.y - 6), 3.5f, ui::col(kGold));
  dl->AddRect(min, max, ui::col(r.hovered ? kWhite : slot), 4, 0, r.hovered ? 1.8f : 1.1f);
  return r;
}

void show_shop_tabs(uint8_t& shop_tab) {
  ui::space(46);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (uint8_t v = 0; v < kShopTabs.size(); ++v) {
    const ShopTabInfo& tab = kShopTabs[v];
    const ImVec2 size(36, v == 0 ? 60 : 56);
    // The tabs share one label, so the index on the ID stack is what keeps them apart.
    ImGui::PushID(v);
    ImGui::InvisibleButton("shop_tab", size);
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      // A string_view does not promise a terminating zero, so its length is passed along.
      ImGui::SetTooltip("%.*s", static_cast<int>(tab.hover.size()), tab.hover.data());
    }
    // Handled before selected is worked out, so a clicked tab is painted as selected in the same
    // frame.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) shop_tab = v;
    const bool selected = shop_tab == v;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImVec2 fmin(a.x + (selected ? 2 : 6), a.y + 3), fmax(b.x, b.y - 3);
    dl->AddRectFilled(fmin, fmax, ui::col(selected ? tab.colour : with_alpha(tab.colour, hovered ? 185 : 110)), 7,
                      ImDrawFlags_RoundCornersLeft);
    centred_text(dl, fmin, fmax, tab.glyph, 20, selected ? ui::Rgba{28, 7, 11} : kWhite);
  }
}

namespace {

// What show_shop_grid hands to its tier blocks. The references lead to its parameters and locals,
// so a ShopFrame must not outlive that call.
struct ShopFrame {
  const BuildsCatalog& catalog;
  ItemSlot slot;
  const ui::TextureStore& textures;
  const std::set<uint32_t>& owned;
  const std::unordered_map<uint32_t, std::string>& in_upgrade;
  const std::set<uint32_t>& build_set;
  bool editing;
  const std::optional<BuildStatTotals>& totals;
  BuildsEditOutputs& out;
  std::optional<uint32_t> clicked;
};

// The tier must be 1 to 4: for others shop_tier_columns gives 0, and the row count below divides
// by it. The height is known only after the contents are laid out, so these go on the upper of two
// draw channels and the background is added to the lower one afterwards.
void show_shop_tier_block(ShopFrame& f, uint8_t tier, const std::string& filter, ShopCardSize card) {
  const size_t columns = shop_tier_columns(f.slot, tier);
  const float width = shop_block_width(columns, card.width);
  const auto items = shop_tier_items(f.catalog, f.slot, tier, filter);
  const ui::Rgba slot = slot_colour(f.slot);
  ImGui::PushID(tier);
  ImGui::BeginGroup();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(top.x + 8, top.y + 8));
  ImGui::BeginGroup();
  // Header: price pill and title.
  const std::string price = fmt::format("{}", tier_block_price(tier));
  const ImVec2 pe = text_size(price, 11);
  const ImVec2 pill_min = ImGui::GetCursorScreenPos();
  const ImVec2 pill_max(pill_min.x + pe.x + 12, pill_min.y + pe.y + 2);
  dl->AddRectFilled(pill_min, pill_max, ui::col(ui::kBackground), 3);
  dl->AddRect(pill_min, pill_max, ui::col({106, 224, 198}), 3, 0, 1.0f);
  paint_text(dl, ImVec2(pill_min.x + 6, pill_min.y + 1), price, 11, {122, 240, 210});
  ImGui::Dummy(ImVec2(pill_max.x - pill_min.x, pill_max.y - pill_min.y));
  ImGui::SameLine(0, 6);
  ui::sized_label(tier_block_title(tier), 11, tier == 4 ? kWhite : kMuted);
  ui::space(6);
  const ImVec2 grid = ImGui::GetCursorScreenPos();
  for (size_t i = 0; i < items.size(); ++i) {
    const ShopItem& item = *items[i];
    // Fills row by row: with 5 columns, index 7 lands in column 2 of row 1, both counted from 0.
    const size_t c = i % columns, r = i / columns;
    const ImVec2 min(grid.x + static_cast<float>(c) * (card.width + 5), grid.y + static_cast<float>(r) * (card.height + 5));
    request_image(f.textures, item, f.out);
    const auto badge = item_card_badge(item.id, f.editing, f.owned, f.in_upgrade, f.build_set, false);
    const auto resp = draw_item_card(min, ImVec2(min.x + card.width, min.y + card.height),
                                     fmt::format("{}_{}_{}", slot_identity_name(f.slot), tier, item.id), item,
                                     f.textures, badge, std::nullopt, CardSense::Click);
    // Only noted here, so the build and the inventory stay as they are while the remaining cards
    // are painted.
    if (resp.clicked) f.clicked = item.id;
    if (resp.hovered) {
      ImGui::BeginTooltip();
      show_item_tooltip(item, f.totals);
      ImGui::EndTooltip();
    }
  }
  // Rounds up: 7 items in 5 columns give (7 + 4) / 5 = 2 rows, which take 2 x 73 - 5 = 141 pixels
  // with cards 68 high. Without a match there are 0 rows, and the block keeps its header and
  // width.
  const size_t rows = (items.size() + columns - 1) / columns;
  ImGui::SetCursorScreenPos(grid);
  ImGui::Dummy(ImVec2(std::max(width - 16, 120.0f),
                      rows == 0 ? 0.0f : static_cast<float>(rows) * (card.height + 5) - 5));
  ImGui::EndGroup();
  const ImVec2 inner_max = ImGui::GetItemRectMax();
  const ImVec2 bottom(top.x + width, inner_max.y + 8);
  // Channel 0 lies beneath channel 1, so this fill ends up behind the cards although it is added
  // last. The merge has to come before the next block, which splits the same draw list again.
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(top, bottom, ui::col(tier == 4 ? ui::Rgba{20, 6, 9} : ui::Rgba{42, 10, 16}), 7);
  // Scales alpha along with the three colours, so 255 becomes 115.
  auto dim = [](uint8_t v) { return static_cast<uint8_t>(std::lround(v * 0.45)); };
  dl->AddRect(top, bottom, ui::col(ui::premul(dim(slot.r), dim(slot.g), dim(slot.b), dim(255))), 7, 0, 1.0f);
  dl->ChannelsMerge();
  // Claims the block's outer size as one item, so that the caller's SameLine measures from the
  // edge of the background and not from the cards.
  ImGui::SetCursorScreenPos(top);
  ImGui::Dummy(ImVec2(width, bottom.y - top.y));
  ImGui::EndGroup();
  ImGui::PopID();
}

}  // namespace

void show_shop_grid(ShopPageState& state, const BuildsCatalog& catalog, ItemSlot slot,
                    const ui::TextureStore& textures, float height, BuildsEditOutputs& out) {
  const std::set<uint32_t> owned(state.inventory.begin(), state.inventory.end());
  const auto in_upgrade = in_upgrade_components(catalog, state.inventory);
  std::set<uint32_t> build_set;
  if (state.editing && state.edit_buffer)
    for (const HeroBuildCategory& c : state.edit_buffer->details.categories)
      for (const HeroBuildItem& e : c.items) build_set.insert(e.item_id);
  const std::optional<BuildStatTotals> totals = state.totals;

  ui::sized_label(shop_page_header(slot), 13.5f, slot_colour(slot));
  ImGui::SameLine();
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - 180, 0.0f));
  ImGui::SetNextItemWidth(180);
  {
    // ImGui edits a fixed buffer of 255 bytes and a terminator. A longer search is shown cut, but
    // state.search keeps its full text until the user edits it.
    char buffer[256] = {};
    const size_t n = std::min(state.search.size(), sizeof(buffer) - 1);
    std::copy_n(state.search.data(), n, buffer);
    if (ImGui::InputTextWithHint("##shop_search", "Search items...", buffer, sizeof(buffer))) state.search = buffer;
  }
  ui::space(6);
  // Comes after the input field, so a keystroke already filters this frame's cards.
  const std::string filter = shop_filter(state.search);
  ShopFrame f{catalog, slot, textures, owned, in_upgrade, build_set, state.editing, totals, out, std::nullopt};
  // The slot in the child's ID gives the slots scroll positions of their own.
  ImGui::BeginChild(fmt::format("shop_scroll_{}", slot_identity_name(slot)).c_str(),
                    ImVec2(0, std::max(height - 32, 200.0f)), ImGuiChildFlags_None);
  // Measured inside the child, where the width of a scrollbar is already taken off.
  const ShopCardSize card = shop_card_size(ImGui::GetContentRegionAvail().x);
  show_shop_tier_block(f, 1, filter, card);
  // This 10 is part of the 87 in shop_card_size.
  ImGui::SameLine(0, 10);
  show_shop_tier_block(f, 2, filter, card);
  ui::space(10);
  show_shop_tier_block(f, 3, filter, card);
  ImGui::SameLine(0, 10);
  show_shop_tier_block(f, 4, filter, card);
  ImGui::EndChild();

  if (!f.clicked) return;
  // In edit mode the click puts the item into the target category and reports the outcome either
  // way. Otherwise it toggles the item in the inventory, where only a failure gives a message.
  if (state.editing) {
    const PlacementStatus s = place_item_in_edited_build(state.edit_buffer, state.target_category, *f.clicked);
    out.statuses.push_back({s.text, s.success});
    return;
  }
  const auto r = toggle_inventory_item(&catalog, state.inventory, *f.clicked);
  if (r) state.inventory_changed = true;
  else out.statuses.push_back({r.error(), false});
}

void paint_category_item_grid(const CategoryGridInputs& in, const HeroBuildCategory& category,
                              const BuildsCatalog& catalog, const ui::TextureStore& textures,
                              std::vector<CategoryDropTarget>& targets, CategoryItemDrag& drag,
                              CategoryRequests& requests, BuildsEditOutputs& out) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(std::max(in.width, 10.0f), std::max(in.height, 1.0f)));
  targets.push_back({in.card_min, in.card_max, in.category, origin, in.columns});
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Keeps a column count of 0 out of the modulo and the division below.
  const size_t n = std::max<size_t>(in.columns, 1);
  // Named empty objects let the conditionals below yield references; with temporaries they would
  // copy the caller's set and map for each card.
  static const std::set<uint32_t> kNone;
  static const std::unordered_map<uint32_t, std::string> kNoMap;
  for (size_t p = 0; p < category.items.size(); ++p) {
    const HeroBuildItem& entry = category.items[p];
    const size_t c = p % n, r = p / n;
    const ImVec2 min(origin.x + (in.cell + in.gap) * static_cast<float>(c),
                     origin.y + (in.row + in.gap) * static_cast<float>(r));
    const ImVec2 max(min.x + in.cell, min.y + in.row);
    const auto found = catalog.items_by_id.find(entry.item_id);
    if (found == catalog.items_by_id.end() || found->second >= catalog.items.size()) {
      // An item the catalog does not know: its id, a tooltip, and it can still be removed.
      ImGui::SetCursorScreenPos(min);
      const std::string id = fmt::format("cat_{}_{}_unknown", in.category, p);
      ImGui::InvisibleButton(id.c_str(), ImVec2(max.x - min.x, max.y - min.y),
                             ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
      const bool hovered = ImGui::IsItemHovered();
      dl->AddRectFilled(min, max, ui::col(ui::kBackground), 4);
      dl->AddRect(min, max, ui::col(ui::kDarkRedBorder), 4, 0, hovered ? 2.0f : 1.0f);
      centred_text(dl, min, max, fmt::format("#{}", entry.item_id), 9.5f, kMuted);
      if (hovered && !drag.active) ImGui::SetTooltip("Item #%u is not in the item catalog", entry.item_id);
      // A left press removes the item when it is released over the box, a right press at once.
      if (in.editing && hovered && (ImGui::IsItemClicked(ImGuiMouseButton_Right) || ImGui::IsItemDeactivated()))
        requests.remove_item = CategoryRequests::Remove{in.category, p};
      continue;
    }
    const ShopItem& item = catalog.items[found->second];
    request_image(textures, item, out);
    const auto badge = item_card_badge(item.id, in.editing, in.owned ? *in.owned : kNone,
                                       in.in_upgrade ? *in.in_upgrade : kNoMap, kNone, true);
    // The item id in the identity keeps a different item that moves into this place from taking
    // over its press.
    const auto resp = draw_item_card(
        min, max, fmt::format("cat_{}_{}_{}", in.category, p, item.id), item, textures, badge,
        entry.annotation ? std::optional<std::string_view>(*entry.annotation) : std::nullopt,
        in.editing ? CardSense::ClickAndDrag : CardSense::Click);
    // Compares the item id as well as the place, so another item that has moved there is not
    // dimmed.
    if (drag.active && drag.source_category == in.category && drag.source_index == p && drag.item_id == item.id)
      dl->AddRectFilled(min, max, ui::col(ui::premul(18, 4, 7, 165)), 4);
    if (in.editing) {
      // A left press turns into a drag after 4 pixels of movement. From then on drag.active blocks
      // the removal branch, so letting go of a dragged card does not delete it. Nothing in this
      // function clears drag.active.
      if (!drag.active && ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 4.0f)) {
        drag = {true, in.category, p, item.id};
        requests.select = in.category;
      } else if (!drag.active && ((ImGui::IsItemDeactivated() && resp.hovered) ||
                                  ImGui::IsItemClicked(ImGuiMouseButton_Right))) {
        requests.remove_item = CategoryRequests::Remove{in.category, p};
      }
    } else if (resp.clicked) {
      requests.toggle_inventory = item.id;
    }
    if (resp.hovered && !drag.active) {
      ImGui::BeginTooltip();
      show_item_tooltip(item, in.totals ? *in.totals : std::optional<BuildStatTotals>{});
      ImGui::EndTooltip();
    }
  }
  // The cards moved the cursor, so it is set back below the reserved area; the empty dummy makes
  // ImGui take the move into account.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + std::max(in.height, 1.0f)));
  ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace vv
