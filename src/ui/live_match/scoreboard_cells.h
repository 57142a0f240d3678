#pragma once
// Cells of the opened match's scoreboard rows: a value centred in a fixed box (with the
// match-top pill), the rank badge and the games count.
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "src/api/api_records.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/widgets.h"

namespace vv::ui {

// A text at `size` points in `font` (the current one when null), or in the strong face.
void paint_text(ImDrawList* painter, ImVec2 at, float size, Rgba colour, std::string_view text, bool strong = false,
                ImFont* font = nullptr);

// The value font: 11.5 pt when compact, else 12.5.
float stat_cell_text_size(bool compact);

// The rank badge's box height and icon side for a row height: row − 4 in 28..38, row − 8 in 24..32.
struct RankCellSizes {
  float box_height = 0, icon_side = 0;
  bool operator==(const RankCellSizes&) const = default;
};
RankCellSizes rank_cell_sizes(float row_height);

// The games cell: "—" without a profile, else the count with commas and "Games"; a failed
// history shows its reason (the player's sentence, the technical text beneath) as the hover,
// and "?" in place of a count it left unknown.
struct GamesCellModel {
  std::string text;
  float text_size = 10;
  Rgba colour;
  bool strong = false;
  std::optional<std::string> caption;  // "Games", 8.5 pt muted, 3 pt after the count
  std::optional<std::string> hover;
  bool operator==(const GamesCellModel&) const = default;
};
GamesCellModel games_cell_model(const RosterPlayerProfile* profile);
// "..." at 10 pt while a row has no profile.
inline constexpr const char* kRankCellLoading = "...";

// Takes exactly `size` at the cursor (hover only), with the hover text; the value centred, or
// in a pill of the highlight colour (green for #34D97B, else amber).
void draw_stat_cell(ImVec2 size, std::string_view value, Rgba plain, bool highlight, Rgba highlight_colour,
                    std::string_view hover, bool compact);
// The rank badge of a profile (box and icon from the row height) in the cell [min, max],
// vertically centred; "..." without one.
void draw_rank_cell(const RosterPlayerProfile* profile, ImVec2 min, ImVec2 max, float row_height,
                    const TextureStore& textures);
// The games line centred in [min, max]; true while the pointer is over it (the caller's hover card)
// and it shows no error text of its own.
bool draw_games_cell(const RosterPlayerProfile* profile, ImVec2 min, ImVec2 max);

}  // namespace vv::ui
