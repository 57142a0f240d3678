/*
 * Saves and loads the catalog through the shared JSON helpers, as a cache file or as plain text;
 * after loading, rebuild_catalog_indexes has to run before anything is looked up.
 */
#include "src/builds/catalog/catalog_file.h"

#include "src/records/json/cache_file.h"

namespace vv {

Status write_builds_catalog(const std::filesystem::path& path, const BuildsCatalog& catalog) {
  return json::write_cache_file(path, catalog);
}

Result<BuildsCatalog> read_builds_catalog(const std::filesystem::path& path) {
  return json::read_cache_file<BuildsCatalog>(path);
}

Result<BuildsCatalog> parse_builds_catalog(std::string_view text) { return json::read_json<BuildsCatalog>(text); }

std::string format_builds_catalog(const BuildsCatalog& catalog) { return json::write_json(catalog); }

}  // namespace vv
