#pragma once
// Carrying out the Builds tab's actions after it has been drawn, the hero it proposes, and the
// automated run's set-up of the tab. What reaches the hideout (the hero) and the texture cache
// (the downloads) comes back as follow-ups.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "src/platform/environment.h"
#include "src/ui/builds/builds_state.h"
#include "src/ui/builds/builds_workbench.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/hideout/hideout_view_model.h"

namespace vv {

// In list order: SelectHero (the tab's hero, then a load without rescan; the hideout follows
// through select_hero), SaveStore (a SaveBuilds with the next generation), ReloadStore (a load
// with rescan), ScanBackups (ListBuildBackups), RequestImage (image_downloads), ShowStatus.
// Save and scan need a loaded store.
FollowUps run_builds_tab_actions(BuildsState& builds, const FeaturePorts& ports, uint32_t account_id,
                                 const std::optional<std::filesystem::path>& s2v_cli, const BuildsTabActions& actions);

// The hero the Builds tab proposes when it has none and the game's file names none: the
// hideout's hero, else the roster's first.
std::optional<uint32_t> proposed_builds_hero(std::optional<uint32_t> hideout_hero,
                                             const std::vector<ui::HeroPickerEntry>& roster);

// Once (`done` is set at the end), when the tab has a catalog: VELTRANE_QA_HERO, then
// VELTRANE_QA_BUILDS_MODE ("weapon", "spirit", "vitality" pick a shop tab; "edit", "edit_shop",
// "ability_order" open the editor; with VELTRANE_QA_ALLOW_READONLY_EDIT_PREVIEW a build that
// cannot be edited is shown anyway, without touching the store), then VELTRANE_QA_EQUIP. Retried
// while no store is loaded for the editor modes. The named hero goes to select_hero.
FollowUps run_builds_qa_hooks(BuildsState& builds, uint32_t account_id, const platform::Environment& env, bool& done);

}  // namespace vv
