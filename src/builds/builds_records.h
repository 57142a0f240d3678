#pragma once
// The builds catalog, the hero-build file as read or edited, and one build-backup summary.
// Their fields come with the hero builds data.
namespace vv {

struct BuildsCatalog {};
struct HeroBuildsFile {};
struct BuildBackupSummary {};

}  // namespace vv
