#pragma once
// builds_catalog_v2.json: the catalog as one compact JSON object {"items", "heroes", "tags"}.
// Written through write_cache_file (temporary name and rename, so a reader never sees half a
// file and the write time still marks freshness). Read strictly: duplicate or missing keys,
// wrong types and trailing text fail the whole file; unknown keys are skipped.
#include <filesystem>
#include <string_view>

#include "src/builds/catalog/catalog_records.h"
#include "src/core/result.h"

namespace vv {

inline constexpr std::string_view kBuildsCatalogFileName = "builds_catalog_v2.json";

// The error is the file error's text.
Status write_builds_catalog(const std::filesystem::path& path, const BuildsCatalog& catalog);
// The catalog with its indexes empty; "Failed reading cache {}: {}" or "Failed parsing cache {}: {}".
Result<BuildsCatalog> read_builds_catalog(const std::filesystem::path& path);
// The same from the file's text.
Result<BuildsCatalog> parse_builds_catalog(std::string_view text);
std::string format_builds_catalog(const BuildsCatalog& catalog);

}  // namespace vv
