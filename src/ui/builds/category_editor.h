#pragma once
// The build editor's category cards: their flowing layout, the per-frame edit requests and the
// order in which they are applied to the edited build after drawing.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/builds/proto/hero_build_proto.h"
#include "src/ui/builds/builds_draw.h"
#include "src/ui/builds/builds_edit_state.h"
#include "src/ui/builds/category_requests.h"
#include "src/ui/builds/stat_totals.h"

namespace vv {

struct CategoryMetrics {
  float usable = 0, scale = 0, gap = 0, cell = 0, row = 0, inset = 0, spacing = 0, header = 0, narrowest = 0,
        pitch = 0;
};
CategoryMetrics category_metrics(float available_width);

struct CategoryCardLayout {
  float x = 0, y = 0, w = 0, h = 0;
  size_t columns = 1;  // n
  size_t rows = 1;     // k
  bool operator==(const CategoryCardLayout&) const = default;
};
struct CategoryLayout {
  CategoryMetrics m;
  std::vector<CategoryCardLayout> cards;
  float width = 0, height = 0;
};
CategoryLayout layout_categories(const std::vector<HeroBuildCategory>& categories, float available_width);

// Rows a category shows from its stored height: 1..5.
size_t category_rows(const std::optional<float>& row_height);

// Width and height while the resize handle moves by (dx, dy).
struct CategorySize {
  float width = 0, row_height = 0;
};
CategorySize resized_category(const HeroBuildCategory& c, float dx, float dy, float pitch);
// Rounds the stored size to 2..13 columns and 1..5 rows; one row clears the height.
void snap_category_size(HeroBuildCategory& c);

// Insertion position for a pointer at (px, py) over a card whose grid starts at (ox, oy).
struct DropSlot {
  size_t position = 0;
  size_t marker_row = 0, marker_column = 0;
};
DropSlot drop_slot(float px, float py, float ox, float oy, float cell, float row, float gap, size_t columns,
                   size_t item_count);

// Where each category card's parts go, measured (in the current ImGui font) and placed before
// anything is drawn, in screen coordinates: the card and its header, the title with its OPTIONAL
// badge and note (clipped short of the header buttons), the header buttons from the right
// (delete, forward, back) while editing, and the body that holds the item grid.
struct CategoryHeaderButton {
  enum class Kind { Delete, Forward, Back };
  Kind kind = Kind::Delete;
  const char* label = "";
  float size = 12;
  ui::Rgba colour;
  const char* hover = "";
  ImVec2 at;
};
struct CategoryCardParts {
  ImVec2 min, max;
  float width = 0, height = 0;
  bool optional = false;  // drawn blue
  bool target = false;    // the category edits go to: a dashed outline
  ImVec4 title_clip;
  std::string label;
  ImVec2 label_at;
  std::optional<ImVec2> badge_min, badge_max;  // OPTIONAL
  ImVec2 badge_text_at;
  std::optional<std::string> note;
  ImVec2 note_at;
  std::vector<CategoryHeaderButton> buttons;
  ImVec2 body_min, body_max;
  size_t columns = 1;
  float grid_height = 0;
  bool scrolls = false;  // more rows of items than the card shows
};
struct CategoryCardsLayout {
  CategoryLayout flow;
  ImVec2 origin;
  std::vector<CategoryCardParts> cards;
};
CategoryCardsLayout category_cards_layout(const std::vector<HeroBuildCategory>& categories, ImVec2 origin,
                                          float available_width, bool editing, size_t target_category);

// Where a dragged item would go while the pointer is at `pointer` (none: not over the window):
// the card under it with the slot and its marker, else nowhere, and the item is removed when let
// go. The drag image follows the pointer, with "Remove" beneath it over no card.
struct CategoryDropView {
  std::optional<size_t> over;  // an index into the drop targets
  DropSlot slot;
  ImVec2 marker_top;
  float marker_height = 0;
  ImVec2 image_min, image_max;
  ImVec2 remove_min, remove_max;
};
struct CategoryDropTarget;
CategoryDropView category_drop_view(const std::vector<CategoryDropTarget>& targets, std::optional<ImVec2> pointer,
                                    const std::vector<HeroBuildCategory>& categories, const CategoryMetrics& metrics);

// Applies the requests in their fixed order (select, resize, move item, remove item, move
// category, delete category); out-of-range indexes are ignored. The inventory toggle is the
// caller's. Returns nothing; `target_category` follows selection, moves and deletion.
void apply_category_requests(std::vector<HeroBuildCategory>& categories, size_t& target_category,
                             const CategoryRequests& requests);

}  // namespace vv

namespace vv {

struct BuildEditorState {
  bool editing = false;
  std::optional<HeroBuild>& edit_buffer;
  const HeroBuild* viewed = nullptr;  // the selected build in view mode
  size_t& target_category;
  std::vector<uint32_t>& inventory;
  CategoryItemDrag& item_drag;
  const std::optional<BuildStatTotals>& totals;
  bool& inventory_changed;
};
// The category cards of the shown build for one frame, then the edits; nothing without a build.
void show_build_categories_area(BuildEditorState& state, const BuildsCatalog& catalog,
                                const ui::TextureStore& textures, float width,
                                float height, BuildsEditOutputs& out);

}  // namespace vv
