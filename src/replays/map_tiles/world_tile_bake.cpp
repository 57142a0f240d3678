#include "src/replays/map_tiles/world_tile_bake.h"

namespace vv::map_tiles {

std::expected<std::optional<uint32_t>, std::string> bake_world_tiles(const std::filesystem::path&,
                                                                     const std::filesystem::path&,
                                                                     const std::filesystem::path&) {
  return std::unexpected(std::string("world tile bake is not built yet"));
}

}  // namespace vv::map_tiles
