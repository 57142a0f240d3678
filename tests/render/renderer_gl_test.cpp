// The renderer on Mesa: set-up, the sky, the lit map, the tile cache's effect on the overview,
// object deletion, GL errors and the upload limits, read back from an offscreen target. Colours
// are checked as ranges, never against stored images.
#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "src/render/replay_renderer.h"
#include "src/replays/viewport/projection.h"
#include "src/replays/viewport/renderer_state.h"
#include "src/replays/viewport/viewport_camera.h"
#include "src/ui/replays/viewport_overlay.h"
#include "tests/render/viewport_gl_kit.h"
#include "tests/support/gl_kit/gl_kit.h"
#include "tests/support/map_atlas_tool/ground_atlas.h"

namespace vv::replay_viewport_gl_test {
namespace {

using glkit::Rgba;
using replay_viewport_gl_kit::free_camera;
using replay_viewport_gl_kit::pixel_of;
using replay_viewport_gl_kit::whole;

// Painted in before a test that must prove pixels were left alone; an exact match afterwards means
// no draw touched them.
constexpr Rgba kMarker{255, 0, 255, 255};
constexpr std::array<float, 4> kRed{1, 0, 0, 1};
constexpr std::array<float, 4> kWhite{1, 1, 1, 1};
// 12 x 12 cells over 760 by 720 units, so a cell is about 63.33 wide in x and 60 deep in z. Cell
// (6, 6) starts at the origin: -380 + 6 * 63.33 = 0 and -360 + 6 * 60 = 0.
const MapGrid kGrid{{-380, 380, -360, 360}, {12, 12}};

class ReplayViewportGl : public replay_viewport_gl_kit::GlContextSuite {};

// Takes the paint info from the caller, so a test can give a viewport or clip smaller than the
// target.
void paint(ViewportRendererState& s, const glkit::OffscreenTarget& t, const PaintInfo& info,
           const ReplayRendererOptions& options = {}) {
  t.bind();
  replay_viewport_paint(s, info, options);
}

// Compares the three colour channels with an inclusive tolerance and ignores alpha.
bool near(const Rgba& c, int r, int g, int b, int tolerance) {
  return std::abs(c[0] - r) <= tolerance && std::abs(c[1] - g) <= tolerance && std::abs(c[2] - b) <= tolerance;
}
// A lead of 60 over both other channels rules out greys and the bluish sky, so lighting may change
// the brightness without changing the answer.
bool green_dominant(const Rgba& c) { return c[1] >= c[0] + 60 && c[1] >= c[2] + 60; }
bool red_dominant(const Rgba& c) { return c[0] >= c[1] + 60 && c[0] >= c[2] + 60; }

// Fills in the overview and the grid only. Textures, sky, ziplines and ropes stay at their
// defaults unless a test adds them.
MapUpload map_of(std::vector<MapMesh> overview) {
  MapUpload m;
  m.overview = std::move(overview);
  m.grid = kGrid;
  return m;
}

TEST_F(ReplayViewportGl, SetsUpOnMesaAndCountsTheSky) {
  glkit::OffscreenTarget t(64, 48);
  ASSERT_TRUE(t.complete());
  ViewportRendererState s;
  // No scene is set here: the first paint must still build everything and draw.
  paint(s, t, whole(t));
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  for (uint32_t program : {s.lit_program, s.skinned_program, s.depth_program, s.skinned_depth_program, s.sky_program,
                           s.effects_program})
    EXPECT_NE(program, 0u);
  ASSERT_TRUE(s.lit_uniforms && s.sky_uniforms && s.skinned_uniforms && s.effects_uniforms);
  EXPECT_TRUE(s.lit_uniforms->vp && s.lit_uniforms->shadow_map && s.lit_uniforms->alpha_cutoff);
  EXPECT_TRUE(s.skinned_uniforms->bone_tex && s.skinned_depth_uniforms->bone_offset);
  EXPECT_TRUE(s.sky_uniforms->has_sky && s.effects_uniforms->has_glow_tex);
  EXPECT_NE(s.white_texture, 0u);
  EXPECT_NE(s.sky_quad.vao, 0u);
  EXPECT_NE(s.effects_buffers.vbo, 0u);
  EXPECT_NE(s.shadow_framebuffer, 0u);
  EXPECT_NE(s.shadow_depth_texture, 0u);
  EXPECT_EQ(s.frame_counter, 1u);
  // One paint has no earlier one to be timed against, yet the figures are fixed: 16.67 ms, and
  // 1000 / 16.67 = 59.99 frames per second.
  EXPECT_NEAR(s.stats.ms, 16.67f, 1e-3);
  EXPECT_NEAR(s.stats.avg_fps, 59.99f, 0.01);
  EXPECT_EQ(s.stats.draws, 2u) << "the sky and the ground grid";
  EXPECT_EQ(s.stats.tris, 4u);
  // Kept to show that the second paint reuses the program, while the frame counter goes on to 2.
  const uint32_t lit = s.lit_program;
  paint(s, t, whole(t));
  EXPECT_EQ(s.lit_program, lit) << "set up once";
  EXPECT_EQ(s.frame_counter, 2u);
}

TEST_F(ReplayViewportGl, BrokenLitShaderStopsTheViewport) {
  glkit::OffscreenTarget t(32, 32);
  t.clear(kMarker);
  const ViewportRenderer r = std::make_shared<ViewportRendererState>();
  // The paint function carries the options, so the state reaches the broken shader through
  // run_viewport_paint, the same route a widget would use.
  r->paint = make_replay_viewport_paint({.break_lit_shader = true});
  // run_viewport_paint is called directly here, so the target has to be bound by hand.
  t.bind();
  run_viewport_paint(r, whole(t));
  const auto error = viewport_error(r);
  ASSERT_TRUE(error);
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this prefix.
  EXPECT_EQ(error->rfind("VS compile error: ", 0), 0u) << *error;
  RecordProperty("viewport_error_text", ui::viewport_error_text(*error));
  EXPECT_EQ(ui::viewport_error_text(*error).rfind("OpenGL viewport error: VS compile error: ", 0), 0u);
  EXPECT_EQ(r->lit_program, 0u);
  EXPECT_EQ(r->skinned_program, 0u);
  EXPECT_EQ(r->effects_program, 0u);
  EXPECT_EQ(r->white_texture, 0u);
  // The second run meets the stored error and stops before the frame counter, so the statistics
  // keep their default values.
  run_viewport_paint(r, whole(t));
  const ViewportFrameStats stats = read_viewport_shared_state(r);
  EXPECT_EQ(stats, ViewportFrameStats{});
  RecordProperty("stats", fmt::format("draws={} tris={}", stats.draws, stats.tris));
  EXPECT_EQ(r->frame_counter, 0u);
  for (const Rgba& c : t.read()) ASSERT_EQ(c, kMarker) << "nothing drawn";
}

TEST_F(ReplayViewportGl, EmptySceneSkyStaysInsideTheClip) {
  glkit::OffscreenTarget t(64, 48);
  t.clear(kMarker);
  ViewportRendererState s;
  s.scene = free_camera({0, 2, 0}, 0, 60);
  // The top 32 rows; the clip leaves four columns free on each side.
  paint(s, t, {{0, 0, 64, 32}, {4, 0, 60, 32}, 1.0f, 64, 48});
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  const auto img = t.read();
  // Rows count from the top of the picture, so y 0 is the upper edge and y 31 the last row of the
  // viewport.
  const auto at = [&](int x, int y) { return glkit::pixel(img, 64, x, y); };
  // The sky is a gradient: about (46, 54, 74) in the top row, falling to about (31, 31, 38) in the
  // viewport's bottom row.
  EXPECT_TRUE(near(at(32, 0), 46, 54, 74, 3)) << int(at(32, 0)[0]) << " " << int(at(32, 0)[1]) << " " << int(at(32, 0)[2]);
  EXPECT_TRUE(near(at(32, 31), 31, 31, 38, 3)) << int(at(32, 31)[0]) << " " << int(at(32, 31)[1]);
  EXPECT_EQ(at(32, 32), kMarker) << "below the viewport";
  // The clip covers columns 4 to 59, so 2 and 61 lie in the free strips on either side.
  EXPECT_EQ(at(2, 10), kMarker) << "left of the clip";
  EXPECT_EQ(at(61, 10), kMarker) << "right of the clip";
  EXPECT_EQ(s.stats.draws, 2u) << "the sky and the ground grid, seen from below and culled";
}

TEST_F(ReplayViewportGl, GreenGroundWithALitBoxAndWireframe) {
  glkit::OffscreenTarget t(96, 64);
  ViewportRendererState s;
  s.pending_map = map_of({testkit::ground_quad_mesh(-60, -60, 60, 60, 0, testkit::kGroundGreen),
                          testkit::box_mesh({0, 0, 0}, {4, 6, 4}, kWhite)});
  s.scene = free_camera({0, 6, 18}, 0, -12);
  paint(s, t, whole(t));
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  EXPECT_EQ(s.stats.draws, 2u + 3u) << "both meshes cast shadows first";
  // In order: ground and box in the shadow pass, 2 + 12, then the sky with 2, the ground with 2
  // and the box with 12, 30 in all. The ground grid of the empty scene is not counted once a map
  // is loaded.
  EXPECT_EQ(s.stats.tris, 2u + 12u + 2u + 2u + 12u);
  auto img = t.read();
  const Rgba box = pixel_of(img, t, *s.scene, {0, 3, 2});
  // The spread between the strongest and weakest channel tells grey from a tint; the weakest alone
  // then tells how bright the face is.
  const int lo = std::min({box[0], box[1], box[2]}), hi = std::max({box[0], box[1], box[2]});
  EXPECT_LE(hi - lo, 30) << "grey";
  EXPECT_GE(lo, 150) << "lit by the key light, not only the ambient";
  EXPECT_TRUE(green_dominant(pixel_of(img, t, *s.scene, {-6, 0, 8})));
  const auto greens = [](const std::vector<Rgba>& image) { return std::count_if(image.begin(), image.end(), green_dominant); };
  const auto filled = greens(img);
  // A quarter of the picture is 1536 pixels. This floor gives the wireframe comparison a
  // meaningful number to halve.
  EXPECT_GT(filled, 96 * 64 / 4);

  // Changes the stored scene in place. The map was uploaded by the first paint and needs no second
  // deposit.
  s.scene->wireframe = true;
  paint(s, t, whole(t));
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  EXPECT_LE(greens(t.read()), filled / 2);
  // GL may write two values for this query, front and back, so the array must have room for both.
  GLint mode[2] = {0, 0};
  glGetIntegerv(GL_POLYGON_MODE, mode);
  EXPECT_EQ(mode[0], GL_FILL) << "lines hold for the map only";
}

TEST_F(ReplayViewportGl, WantedTileHidesTheOverviewItCovers) {
  glkit::OffscreenTarget t(96, 64);
  ViewportRendererState s;
  constexpr float kCellX = 760.0f / 12;
  // The overview spans cells (6, 6) and (7, 6); a red tile arrives for each in turn.
  s.pending_map = map_of({testkit::ground_quad_mesh(0, 0, 2 * kCellX, 60, 0, testkit::kGroundGreen)});
  s.pending_tiles.push_back({{6, 6}, {testkit::ground_quad_mesh(0, 0, kCellX, 60, 0, kRed)}});
  // The eye is 150 above the border between the two cells. At 89 degrees down the view centre
  // moves 150 * tan(1°), about 2.6, from z 32 to about 29.4, so both cell centres are in the
  // picture.
  s.scene = free_camera({kCellX, 150, 32}, 0, -89);
  // Cell centres in x are about 31.7 and 95; z 30 is the middle of the 60 deep row.
  const Vec3f cell6{kCellX / 2, 0, 30}, cell7{kCellX * 1.5f, 0, 30};
  struct Step {
    std::vector<TileCell> wanted;
    bool red6, red7;
    uint32_t draws;
  };
  // The steps share one state and must run in this order. Draws are one shadow and one sky plus
  // what shows: overview and tile make 4, two tiles without the overview make 4, the overview
  // alone makes 3.
  const Step steps[] = {
      // The overview casts a shadow in every step; tiles cast none.
      {{{6, 6}}, true, false, 4},           // the overview still shows beside the one tile
      {{{6, 6}, {7, 6}}, true, true, 4},    // both loaded and wanted: the overview is hidden
      {{{6, 6}}, true, false, 4},           // (7, 6) not wanted: the overview is back
      {{}, false, false, 3},                // nothing wanted: overview only
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    // Queued once, before the second step. The tile stays loaded afterwards, so step three tests a
    // tile that is present but not wanted.
    if (i == 1) s.pending_tiles.push_back({{7, 6}, {testkit::ground_quad_mesh(kCellX, 0, 2 * kCellX, 60, 0, kRed)}});
    s.scene->wanted_tiles = steps[i].wanted;
    paint(s, t, whole(t));
    ASSERT_FALSE(s.setup_error) << *s.setup_error;
    const auto img = t.read();
    SCOPED_TRACE(i);
    // Tile and overview lie at the same height, so red in a covered cell also shows that the tile
    // wins where both are drawn.
    EXPECT_EQ(red_dominant(pixel_of(img, t, *s.scene, cell6)), steps[i].red6);
    EXPECT_EQ(green_dominant(pixel_of(img, t, *s.scene, cell6)), !steps[i].red6);
    EXPECT_EQ(red_dominant(pixel_of(img, t, *s.scene, cell7)), steps[i].red7);
    EXPECT_EQ(green_dominant(pixel_of(img, t, *s.scene, cell7)), !steps[i].red7);
    EXPECT_EQ(s.stats.draws, steps[i].draws);
  }
}

TEST_F(ReplayViewportGl, SecondMapDeletesTheFirstOnesObjects) {
  glkit::OffscreenTarget t(32, 32);
  ViewportRendererState s;
  // Widening w to size_t before multiplying keeps the byte count from overflowing 32 bits.
  const auto image = [](uint32_t w, uint32_t h) {
    return platform::RgbaImage{w, h, std::vector<uint8_t>(size_t{w} * h * 4, 200)};
  };
  MapUpload a = map_of({testkit::ground_quad_mesh(0, 0, 1, 1, 0, kWhite)});
  // An index into the map's texture list, here its only entry.
  a.overview[0].texture = 0;
  a.textures = {std::make_shared<const platform::RgbaImage>(image(2, 2))};
  a.ziplines = {testkit::ground_quad_mesh(0, 0, 1, 1, 1, kWhite)};
  a.ropes = {testkit::ground_quad_mesh(0, 0, 1, 1, 2, kWhite)};
  a.sky = image(4, 2);
  a.rope_image = image(2, 2);
  s.pending_map = std::move(a);
  s.pending_tiles.push_back({{1, 1}, {testkit::ground_quad_mesh(0, 0, 1, 1, 0, kWhite)}});
  // This list is not the paint's to empty: the entry must still be there after both maps.
  s.evicted_tiles = {{9, 9}};
  paint(s, t, whole(t));
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  ASSERT_EQ(s.tile_meshes.size(), 1u);
  std::vector<uint32_t> buffers, arrays;
  // Notes the names of the vertex array and both buffers, because the state forgets them when the
  // second map arrives.
  const auto collect = [&](const GpuMapMesh& m) {
    arrays.push_back(m.vao);
    buffers.insert(buffers.end(), {m.vbo, m.ebo});
  };
  for (const auto* layer : {&s.overview_meshes, &s.zipline_meshes, &s.rope_meshes})
    for (const GpuMapMesh& m : *layer) collect(m);
  for (const GpuMapMesh& m : s.tile_meshes.begin()->second.meshes) collect(m);
  const std::vector<uint32_t> textures{s.map_textures.at(0), s.sky_texture, s.rope_texture};
  // One each from the overview, the ziplines, the ropes and the tile.
  ASSERT_EQ(arrays.size(), 4u);
  for (uint32_t b : buffers) EXPECT_TRUE(glIsBuffer(b));
  for (uint32_t v : arrays) EXPECT_TRUE(glIsVertexArray(v));
  for (uint32_t x : textures) EXPECT_TRUE(glIsTexture(x));

  // A map with no meshes is still a map, so it replaces the first one. As it uploads no geometry
  // or images of its own, it has nothing that could take over the freed names checked next.
  s.pending_map = map_of({});
  paint(s, t, whole(t));
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  for (uint32_t b : buffers) EXPECT_FALSE(glIsBuffer(b));
  for (uint32_t v : arrays) EXPECT_FALSE(glIsVertexArray(v));
  for (uint32_t x : textures) EXPECT_FALSE(glIsTexture(x));
  EXPECT_TRUE(s.tile_meshes.empty());
  EXPECT_TRUE(s.overview_meshes.empty() && s.zipline_meshes.empty() && s.rope_meshes.empty());
  EXPECT_TRUE(s.map_textures.empty());
  EXPECT_EQ(s.sky_texture, 0u);
  EXPECT_EQ(s.rope_texture, 0u);
  EXPECT_EQ(s.evicted_tiles, (std::vector<TileCell>{{9, 9}}));
}

TEST_F(ReplayViewportGl, NeverMadeVertexArrayBecomesTheViewportError) {
  glkit::OffscreenTarget t(32, 32);
  ViewportRendererState s;
  s.scene = free_camera({0, 5, 10}, 0, -20);
  paint(s, t, whole(t));
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  // Copied before the failing paint, to show later that neither that paint nor the next one
  // changes these statistics.
  const ViewportFrameStats before = s.stats;
  // Put straight into the uploaded meshes. Binding a vertex array name that was never generated
  // raises GL_INVALID_OPERATION; the six indices and the bounds in front of the camera keep the
  // mesh from being passed over before that.
  GpuMapMesh ghost;
  ghost.vao = 4'000'000;
  ghost.index_count = 6;
  ghost.bounds_min = {-1, 0, -1};
  ghost.bounds_max = {1, 0, 1};
  s.overview_meshes.push_back(ghost);
  paint(s, t, whole(t));
  ASSERT_TRUE(s.setup_error);
  // The shadow pass meets the overview mesh first.
  EXPECT_EQ(*s.setup_error, "OpenGL error GL_INVALID_OPERATION (0x0502) in shadow pass");
  // The failing paint may have drawn something, so the target is cleared again before checking
  // that the next one leaves it alone.
  t.clear(kMarker);
  paint(s, t, whole(t));
  for (const Rgba& c : t.read()) ASSERT_EQ(c, kMarker) << "nothing drawn after the error";
  EXPECT_EQ(s.stats.draws, before.draws);
  EXPECT_EQ(s.stats.ms, before.ms);
  EXPECT_EQ(s.stats.cpu_ms, before.cpu_ms);
}

TEST_F(ReplayViewportGl, FourPixelHighViewportUploadsButDrawsNothing) {
  glkit::OffscreenTarget t(64, 16);
  t.clear(kMarker);
  ViewportRendererState s;
  s.pending_map = map_of({testkit::ground_quad_mesh(-10, -10, 10, 10, 0, kWhite)});
  // The viewport is 64 x 4 in a 64 x 16 target. Pending uploads are still taken and the frame
  // counted, but no pass runs, so draws and ms stay at zero.
  paint(s, t, {{0, 0, 64, 4}, {0, 0, 64, 4}, 1.0f, 64, 16});
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  EXPECT_FALSE(s.pending_map);
  EXPECT_EQ(s.overview_meshes.size(), 1u);
  EXPECT_EQ(s.frame_counter, 1u);
  EXPECT_GT(s.stats.avg_fps, 0.0f);
  EXPECT_EQ(s.stats.draws, 0u);
  EXPECT_EQ(s.stats.ms, 0.0f);
  for (const Rgba& c : t.read()) ASSERT_EQ(c, kMarker);
}

TEST_F(ReplayViewportGl, UploadLimitsLeaveItemsOut) {
  glkit::OffscreenTarget t(16, 16);
  ViewportRendererState s;
  MapMesh bad_index = testkit::ground_quad_mesh(0, 0, 1, 1, 0, kWhite);
  bad_index.indices.back() = 4;  // four vertices: 0..3
  MapMesh partial_vertex = testkit::ground_quad_mesh(0, 0, 1, 1, 0, kWhite);
  // One float short, so the array no longer holds a whole number of vertices.
  partial_vertex.vertices.pop_back();
  // Only the first of the four can be uploaded; the last has no vertices or indices at all.
  MapUpload m = map_of({testkit::ground_quad_mesh(0, 0, 1, 1, 0, kWhite), bad_index, partial_vertex, MapMesh{}});
  // The first image has the 2 * 2 * 4 = 16 bytes it needs and the second is one short. The third
  // has the right number of bytes but is 4097 wide, so only its size can rule it out.
  m.textures = {std::make_shared<const platform::RgbaImage>(platform::RgbaImage{2, 2, std::vector<uint8_t>(16, 9)}),
                std::make_shared<const platform::RgbaImage>(platform::RgbaImage{2, 2, std::vector<uint8_t>(15, 9)}),
                std::make_shared<const platform::RgbaImage>(platform::RgbaImage{4097, 1, std::vector<uint8_t>(4097 * 4, 9)})};
  m.sky = platform::RgbaImage{0, 0, {}};
  s.pending_map = std::move(m);
  // Cells run from 0 to 11 on both axes of the 12 x 12 grid: column 200 is far outside, row 12
  // just past the end, and (2, 2) is kept.
  s.pending_tiles.push_back({{200, 3}, {testkit::ground_quad_mesh(0, 0, 1, 1, 0, kWhite)}});
  s.pending_tiles.push_back({{2, 12}, {testkit::ground_quad_mesh(0, 0, 1, 1, 0, kWhite)}});
  s.pending_tiles.push_back({{2, 2}, {testkit::ground_quad_mesh(0, 0, 1, 1, 0, kWhite)}});
  paint(s, t, whole(t));
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  // A refused image keeps its place with the name 0; dropping it would shift the texture indices
  // stored in the meshes.
  ASSERT_EQ(s.map_textures.size(), 3u) << "indices keep their meaning";
  EXPECT_NE(s.map_textures[0], 0u);
  EXPECT_EQ(s.map_textures[1], 0u);
  EXPECT_EQ(s.map_textures[2], 0u);
  EXPECT_EQ(s.sky_texture, 0u);
  EXPECT_EQ(s.overview_meshes.size(), 1u);
  ASSERT_EQ(s.tile_meshes.size(), 1u);
  EXPECT_TRUE(s.tile_meshes.contains(TileCell{2, 2}));
}

}  // namespace
}  // namespace vv::replay_viewport_gl_test
