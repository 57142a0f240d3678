#include "src/studio/extractor.h"

#include "src/runtime/runtime.h"

namespace vv {

asio::awaitable<Result<AnimatedRig>> extract_replay_hero_model(BlockingPool&, std::optional<std::filesystem::path>,
                                                               std::optional<std::filesystem::path>,
                                                               std::filesystem::path, HeroAsset) {
  co_return fail("replay hero extraction is not built yet");
}

asio::awaitable<Result<std::filesystem::path>> extract_studio_hero_model(BlockingPool&,
                                                                         std::optional<std::filesystem::path>,
                                                                         std::optional<std::filesystem::path>,
                                                                         std::filesystem::path, HeroAsset) {
  co_return fail("studio hero extraction is not built yet");
}

}  // namespace vv
