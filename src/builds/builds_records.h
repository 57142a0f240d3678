#pragma once
// The builds catalog, the hero-build file as read or edited, and one restorable backup build.
#include "src/builds/catalog/catalog_records.h"
#include "src/builds/kv3/build_backups.h"
#include "src/builds/kv3/hero_builds_file.h"
