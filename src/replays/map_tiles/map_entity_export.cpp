/*
 * Answers each extraction request with one fixed error text after reporting the step as not built;
 * no argument is read and no file is looked up or made.
 */
#include "src/replays/map_tiles/map_entity_export.h"

#include "src/core/not_built.h"

namespace vv {

Result<std::optional<std::filesystem::path>> extract_map_entities(std::string_view, const std::filesystem::path&,
                                                                  const std::filesystem::path&,
                                                                  const std::filesystem::path&) {
  report_not_built("map entity export");
  return fail("map entity export is not built yet");
}

}  // namespace vv
