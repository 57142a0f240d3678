#pragma once
// The builds catalog, the hero-build file as read or edited, and one build-backup summary.
#include "src/builds/catalog/catalog_records.h"
#include "src/builds/kv3/hero_builds_file.h"

namespace vv {

struct BuildBackupSummary {};

}  // namespace vv
