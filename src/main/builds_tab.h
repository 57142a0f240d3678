#pragma once
// The Builds tab inside the frame: drawing it, carrying out its actions with the rest of the
// program, and the automated-run set-up.
#include <vector>

#include "src/main/app_state.h"
#include "src/platform/environment.h"
#include "src/ui/builds/builds_workbench.h"

namespace vv {

// In list order: SelectHero (select_hero, then a load without rescan), SaveStore (a SaveBuilds
// with the next generation), ReloadStore (a load with rescan), ScanBackups (ListBuildBackups),
// RequestImage, ShowStatus. Save and scan need a loaded store.
void apply_builds_tab_actions(AppState& state, const BuildsTabActions& actions,
                              const platform::Environment& env = platform::process_environment());

// The hero the Builds tab proposes when it has none: the showcase hero, else the roster's first.
std::optional<uint32_t> proposed_builds_hero(const AppState& state, const std::vector<ui::HeroPickerEntry>& roster);

// Draws the tab in the central panel and applies its actions.
void draw_builds_tab(AppState& state, platform::GuiContext& gui, float delta_seconds);

// The builds events of the result pump: the catalog and its failure, the account's hero builds
// file, a save's answer and the backups of the builds file.
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::BuildsCatalogLoaded& event);
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::BuildsCatalogFailed& event);
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::BuildsLoaded& event);
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::BuildsSaved& event);
void apply_result(AppState& state, platform::GuiContext& gui, backend_events::BuildBackups& event);

// Once, when the Builds tab is shown with a catalog: VELTRANE_QA_HERO, then
// VELTRANE_QA_BUILDS_MODE ("weapon", "spirit", "vitality" pick a shop tab; "edit", "edit_shop",
// "ability_order" open the editor; with VELTRANE_QA_ALLOW_READONLY_EDIT_PREVIEW a build that
// cannot be edited is shown anyway, without touching the store). Retried while no store is
// loaded for the editor modes.
void run_builds_qa_hooks(AppState& state, const platform::Environment& env);

}  // namespace vv
