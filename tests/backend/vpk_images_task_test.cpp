/*
 * Drives the task that finds images for a replay and checks, for each request, which source
 * supplied the picture. The sources are PNGs in the asset cache reached through an index file,
 * extraction from the game's pak by a fake tool, downloads from a loopback server and a
 * placeholder for the map. Each source gets a picture of a different width, so the width in Sent
 * tells where an image came from. The fixture's send runs one command to its end and turns the
 * events into a list of Sent in the order they arrived.
 */
#include <gtest/gtest.h>

#include <functional>

#include "src/backend/replays.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/ui_images.h"
#include "tests/support/loopback_http/loopback_server.h"
#include "tests/support/vpk_assets_test_support.h"

namespace vv {
namespace {

using namespace vpktest;
using Tag = ReplayImageKind::Tag;

// What the task sent for one request: the key, and the width of a ready image (0: unavailable).
struct Sent {
  std::string key;
  uint32_t width = 0;
  bool operator==(const Sent&) const = default;
};
// GoogleTest calls this when a comparison fails, so a ready hero image prints as hero_7:7 and an
// unavailable one as item_3:0.
void PrintTo(const Sent& s, std::ostream* os) { *os << s.key << ":" << s.width; }

class VpkImagesTask : public ::testing::Test {
 public:
  // Builds both contexts anew on the same folder, server and pool. Besides GoogleTest, the table
  // test calls it before each case, so it must stay repeatable.
  void SetUp() override {
    data_ = tmp_.path() / "data";
    vpk_ = std::make_shared<VpkAssetContext>();
    vpk_->data_dir = data_;
    vpk_->cache_dir = vpk_asset_cache_dir(data_);
    vpk_->blocking = pool_;
    auto client = http::HttpClient::build();
    // Has to stop the setup here, because the next statement dereferences the client.
    ASSERT_TRUE(client) << client.error();
    api_ = std::make_shared<ApiContext>(data_ / "cache", std::move(*client), pool_,
                                        ApiEndpoints{server_.base(), server_.base(), "localhost", server_.base()});
  }

  // Without a game and a tool nothing can be extracted, which leaves the cache, downloads and the
  // placeholder. Events other than the two image kinds are dropped.
  std::vector<Sent> send(std::vector<ReplayImageRequest> requests, std::optional<fs::path> game = std::nullopt,
                         std::optional<fs::path> tool = std::nullopt) {
    auto [tx, rx] = make_channel<AssetEvent>();
    run(vpk_images_task(replay_jobs::LoadMinimapImages{std::move(requests), std::move(game), std::move(tool)}, tx, vpk_,
                        api_, gui_));
    std::vector<Sent> out;
    while (auto e = rx.try_recv()) {
      if (auto* ready = std::get_if<asset_events::ImageReady>(&e->value)) {
        // Four bytes per pixel. The width is widened to size_t first, so the product is not
        // computed in 32 bits.
        EXPECT_EQ(ready->image.rgba.size(), size_t{ready->image.width} * ready->image.height * 4);
        out.push_back({ready->image.texture_key, ready->image.width});
      } else if (auto* gone = std::get_if<asset_events::ImageUnavailable>(&e->value)) {
        out.push_back({gone->texture_key, 0});
      }
    }
    return out;
  }
  fs::path png_of(std::string_view vtex) const { return vpk_asset_png_path(vpk_->cache_dir, vtex); }
  // Writes the index to disk before a command runs, so the task has to load it from there.
  void index_file(const VpkAssetIndex& index) const {
    write_file(vpk_->cache_dir / "vpk_index_v1.json", encode_vpk_asset_index(index));
  }
  std::string url(const std::string& path) const { return server_.base() + path; }

  TempFolder tmp_;
  fs::path data_;
  testkit::LoopbackServer server_;
  std::shared_ptr<BlockingPool> pool_ = std::make_shared<BlockingPool>();
  std::shared_ptr<VpkAssetContext> vpk_;
  std::shared_ptr<ApiContext> api_;
  std::shared_ptr<platform::FakeGuiContext> gui_ = std::make_shared<platform::FakeGuiContext>();
};

ReplayImageRequest request(std::string key, Tag tag, int32_t id, std::optional<std::string> url = std::nullopt) {
  return ReplayImageRequest{std::move(key), std::move(url), ReplayImageKind{tag, id}};
}

// kMap is the texture key that comes back in the events; kMapVtex is the path of the same picture
// inside the pak and the index.
const std::string kMap = "minimap_dl_midtown";
const std::string kMapVtex(kMinimapBaseVtexPath);

TEST_F(VpkImagesTask, EachRequestFromItsFirstSource) {
  struct Case {
    const char* label;
    // Takes the fixture as an argument and runs after the folder was emptied and SetUp called
    // again, so files written here survive until the command.
    std::function<void(VpkImagesTask&)> prepare;
    std::function<std::vector<ReplayImageRequest>(VpkImagesTask&)> requests;
    std::vector<Sent> sent;
    size_t downloads = 0;
  } cases[] = {
      {"no game, no tool: download, placeholder, nothing",
       [](VpkImagesTask& t) { t.server_.script("/h7.png", {{200, png_bytes(7, 7)}}); },
       [](VpkImagesTask& t) {
         // Three ways to end without a game: the map becomes the 512 wide placeholder, the hero
         // comes from its URL at width 7, and the item without a URL is unavailable.
         return std::vector{request(kMap, Tag::MapMinimap, 0), request("hero_7", Tag::HeroIcon, 7, t.url("/h7.png")),
                            request("item_3", Tag::ItemIcon, 3)};
       },
       {{kMap, 512}, {"hero_7", 7}, {"item_3", 0}},
       1},
      {"empty list", [](VpkImagesTask&) {}, [](VpkImagesTask&) { return std::vector<ReplayImageRequest>{}; }, {}},
      {"index without the map entry: placeholder",
       [](VpkImagesTask& t) {
         // A PNG for the map lies in the cache, but the index does not list its path. The 9 wide
         // picture is therefore not used and the placeholder is sent.
         VpkAssetIndex index;
         index.vtex_paths = {"panorama/images/other_psd.vtex_c"};
         t.index_file(index);
         write_file(t.png_of(kMapVtex), png_bytes(9, 9));
       },
       [](VpkImagesTask&) { return std::vector{request(kMap, Tag::MapMinimap, 0)}; }, {{kMap, 512}}},
      {"hero card when the small icon is absent; negative id matches nothing",
       [](VpkImagesTask& t) {
         VpkAssetIndex index;
         index.vtex_paths = {"panorama/images/heroes/x_card_psd.vtex_c"};
         // Only the card is set, so the hero's icon falls back to it and arrives 3 wide. The
         // request for -7 finds neither an icon nor a URL and ends as 0.
         index.hero_icons[7] = HeroVpkIcons{std::nullopt, std::nullopt, std::nullopt, "panorama/images/heroes/x_card_psd.vtex_c"};
         t.index_file(index);
         write_file(t.png_of("panorama/images/heroes/x_card_psd.vtex_c"), png_bytes(3, 3));
       },
       [](VpkImagesTask&) {
         return std::vector{request("hero_7", Tag::HeroIcon, 7), request("hero_-7", Tag::HeroIcon, -7)};
       },
       {{"hero_7", 3}, {"hero_-7", 0}}},
      {"ability missing from the index: URL candidates, hud folder first",
       [](VpkImagesTask& t) {
         // The index has no entry for ability 5, so the file name in the URL, hook, leads to the
         // candidates. Both folders are listed, but only the hud one has a cached PNG; width 6 and
         // no downloads show that it was used.
         VpkAssetIndex index;
         index.vtex_paths = {"panorama/images/abilities/hook_psd.vtex_c", "panorama/images/hud/abilities/hook_png.vtex_c"};
         t.index_file(index);
         write_file(t.png_of("panorama/images/hud/abilities/hook_png.vtex_c"), png_bytes(6, 6));
       },
       [](VpkImagesTask& t) {
         return std::vector{request("ability_5", Tag::AbilityIcon, 5, t.url("/images/abilities/hook.png"))};
       },
       {{"ability_5", 6}}},
      {"blank URL is not downloaded", [](VpkImagesTask&) {},
       [](VpkImagesTask&) { return std::vector{request("item_4", Tag::ItemIcon, 4, " \t")}; }, {{"item_4", 0}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both steps are needed for a fresh start: the first removes the index and PNGs of the
    // previous case, the second replaces the contexts that may still hold them in memory.
    fs::remove_all(data_);
    SetUp();
    // The server lives through all cases, so its log is emptied for the download count below.
    server_.clear_log();
    const int repaints = gui_->repaint_requests.load();
    c.prepare(*this);
    EXPECT_EQ(send(c.requests(*this)), c.sent);
    // One repaint for the whole command, whether it carried three requests or none.
    EXPECT_EQ(gui_->repaint_requests.load() - repaints, 1);
    EXPECT_EQ(server_.requests().size(), c.downloads);
  }
}

TEST_F(VpkImagesTask, BrokenCachedPngIsExtractedAgainInTheSameCommand) {
  const fs::path game = tmp_.path() / "Deadlock";
  write_file(game_pak_path(game), vpk_with({kMapVtex}));
  // The tool's output folder mirrors the cache's layout, hence the path relative to the cache
  // folder. Its picture is 5 wide and the broken one was 8, so the width shows which was read.
  write_file(tmp_.path() / "out" / png_of(kMapVtex).lexically_relative(vpk_->cache_dir), png_bytes(5, 5));
  const fs::path tool = write_fake_tool(tmp_.path() / "s2v", {tmp_.path() / "s2v.log", tmp_.path() / "out"});
  VpkAssetIndex index;
  // The index carries the length and time of the pak just written, so it describes this very file.
  const FileStamp id = *file_stamp(game_pak_path(game));
  index.pak_len = id.length;
  index.pak_mtime_secs = id.mtime_secs;
  index.vdata_parsed = true;
  index.vtex_paths = {kMapVtex};
  index_file(index);
  // Cut to 30 bytes, the file keeps the 8 byte signature but ends inside the first chunk, which
  // alone takes 25 bytes. It exists and looks like a PNG, yet cannot be decoded.
  write_file(png_of(kMapVtex), png_bytes(8, 8).substr(0, 30));

  EXPECT_EQ(send({request(kMap, Tag::MapMinimap, 0), request("map_again", Tag::MapMinimap, 0)}, game, tool),
            (std::vector<Sent>{{kMap, 5}, {"map_again", 5}}));
  // Two requests for the same picture cost one run of the tool: the second uses what the first
  // extracted.
  const auto runs = read_lines(tmp_.path() / "s2v.log");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0].find("-f " + kMapVtex + " -d"), std::string::npos) << runs[0];
}

TEST_F(VpkImagesTask, DownloadsRunFourAtATime) {
  std::vector<ReplayImageRequest> requests;
  for (int i = 0; i < 9; ++i) {
    const std::string path = "/i" + std::to_string(i) + ".png";
    // The delay keeps each answer open long enough for the downloads to overlap; with instant
    // answers the highest count could stay below four.
    server_.script(path, {{200, png_bytes(2, 2), {}, std::chrono::milliseconds(150)}});
    requests.push_back(request("item_" + std::to_string(i), Tag::ItemIcon, i, url(path)));
  }
  const std::vector<Sent> sent = send(requests);
  ASSERT_EQ(sent.size(), 9u);
  for (const Sent& s : sent) EXPECT_EQ(s.width, 2u) << s.key;
  // Equality checks both sides: no more than four at once, and the nine downloads do reach four.
  EXPECT_EQ(server_.max_in_flight(), 4);
}

}  // namespace
}  // namespace vv
