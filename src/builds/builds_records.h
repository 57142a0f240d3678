#pragma once
// The builds catalog, the hero-build file as read or edited, and one build-backup summary.
#include "src/builds/kv3/hero_builds_file.h"

namespace vv {

struct BuildsCatalog {};
struct BuildBackupSummary {};

}  // namespace vv
