/*
 * Builds the zipline cables of a map from its entity lump. The sink gathers each block into one
 * entity, and the collection files path nodes and paths separately by id, so they may come in any
 * order. Parsing then joins and sorts them, and the mesh builder sweeps a tube along the curve
 * between each pair of neighbouring nodes.
 */
#include "src/replays/map_tiles/zipline_layer.h"

#include <algorithm>

#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/entity_lump.h"
#include "src/replays/map_tiles/tile_layer.h"
#include "src/replays/map_tiles/tube_mesh.h"

namespace vv {
namespace {

// Eleven samples make ten steps, at t = 0, 0.1 and so on up to exactly 1.
constexpr int kSpanSamples = 11;
constexpr uint32_t kCableSides = 8;
constexpr float kCableRadius = 0.16f;
constexpr float kCableVScale = 0.55f;

// Values are only stored as they arrive and judged at the end of the block, as the classname may
// follow the other keys. The fresh entity at each start keeps values from leaking into the next
// block. The collection must outlive the sink.
class ZiplineSink final : public EntityBlockSink {
 public:
  explicit ZiplineSink(ZiplineCollection& out) : out_(out) {}
  void begin_block() override { entity_ = ZiplineEntity{}; }
  void end_block() override { collect_zipline_paths(entity_, out_); }
  void value(std::string_view key, std::string_view raw) override {
    ZiplineEntity& e = entity_;
    if (key == "classname") e.classname = entity_plain_value(raw);
    else if (key == "hammeruniqueid") e.hammeruniqueid = entity_plain_value(raw);
    else if (key == "path_uniqueid") e.path_uniqueid = entity_plain_value(raw);
    else if (key == "origin") e.origin = parse_entity_vector(raw);
    else if (key == "color_tint") e.color_tint = parse_entity_vector(raw);
    else if (key == "in_tangent_local") e.in_tangent_local = parse_entity_vector(raw);
    else if (key == "out_tangent_local") e.out_tangent_local = parse_entity_vector(raw);
    else if (key == "path_index") e.path_index = parse_entity_u32(raw);
    else if (key == "teamnumber") e.teamnumber = parse_entity_u8(raw);
    else if (key == "start_active") e.start_active = parse_entity_flag(raw);
    else if (key == "enabled") e.enabled = parse_entity_flag(raw);
  }

 private:
  ZiplineCollection& out_;
  ZiplineEntity entity_;
};

Vec3f plus(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// Teams 2 and 3 have fixed colours; any other number, including the default 4, shows the path's
// colour.
Rgba span_colour(uint8_t team, const Vec3f& path_colour) {
  if (team == 3) return {0.34f, 0.72f, 1.0f, 1.0f};
  if (team == 2) return {1.0f, 0.74f, 0.26f, 1.0f};
  return {path_colour[0], path_colour[1], path_colour[2], 1.0f};
}

}  // namespace

void collect_zipline_paths(const ZiplineEntity& e, ZiplineCollection& out) {
  if (e.classname == "citadel_zipline_path_node") {
    // Comparing the optional with false matches only an explicit false, so a node without the key
    // counts as enabled.
    if (e.enabled == false || e.path_uniqueid.empty() || !e.path_index || !e.origin) return;
    // A missing tangent becomes zero, which puts the control point on the node itself; with both
    // at zero the span is straight.
    out.nodes[e.path_uniqueid].push_back(ZiplineNode{*e.path_index, *e.origin, e.in_tangent_local.value_or(Vec3f{}),
                                                     e.out_tangent_local.value_or(Vec3f{}), e.teamnumber.value_or(4)});
  } else if (e.classname == "citadel_zipline_path") {
    if (e.start_active == false || e.hammeruniqueid.empty()) return;
    Vec3f colour = e.color_tint.value_or(Vec3f{200.0f, 200.0f, 220.0f});
    // A component above 1 marks a 0..255 colour. The default 200, 200, 220 becomes about 0.78,
    // 0.78, 0.86, while 1, 1, 1 stays white.
    if (std::max({colour[0], colour[1], colour[2]}) > 1.0f)
      for (float& c : colour) c /= 255.0f;
    // A repeated id keeps its first place in the order but takes the later colour.
    auto [it, added] = out.paths.try_emplace(e.hammeruniqueid);
    if (added) out.order.push_back(e.hammeruniqueid);
    it->second.colour = colour;
  }
}

std::vector<ZiplinePath> parse_zipline_paths(std::string_view lump) {
  ZiplineCollection collection;
  ZiplineSink sink(collection);
  read_entity_blocks(lump, sink);
  std::vector<ZiplinePath> paths;
  for (const std::string& id : collection.order) {
    ZiplinePath path = std::move(collection.paths[id]);
    auto nodes = collection.nodes.find(id);
    // A span needs two nodes. Nodes whose path was dropped or never declared are not reached, as
    // the loop follows the paths.
    if (nodes == collection.nodes.end() || nodes->second.size() < 2) continue;
    path.nodes = std::move(nodes->second);
    collection.nodes.erase(nodes);
    // Stable, so nodes with equal indices keep their lump order.
    std::stable_sort(path.nodes.begin(), path.nodes.end(),
                     [](const ZiplineNode& a, const ZiplineNode& b) { return a.path_index < b.path_index; });
    paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<MapMesh> build_zipline_meshes(const std::vector<ZiplinePath>& paths, std::optional<uint32_t> texture) {
  MapMesh cable;
  cable.texture = texture;
  cable.base_color = {1.12f, 1.12f, 1.15f, 1.0f};
  cable.metallic = 0.35f;
  cable.roughness = 0.32f;
  for (const ZiplinePath& path : paths) {
    // Lifts dark colours towards a pale grey: black becomes about 0.26, 0.27, 0.27 and white stays
    // just below 1. Team colours skip this mix.
    const Vec3f colour{path.colour[0] * 0.72f + 0.2632f, path.colour[1] * 0.72f + 0.266f,
                       path.colour[2] * 0.72f + 0.2744f};
    // Carried from span to span so the texture runs on along the cable; it restarts for each path.
    float arc = 0.0f;
    for (size_t i = 0; i + 1 < path.nodes.size(); ++i) {
      const ZiplineNode& a = path.nodes[i];
      const ZiplineNode& b = path.nodes[i + 1];
      // Tangents are offsets from their own node. Nodes at x = 0 and 30 with tangents 10 and -10
      // give control points 0, 10, 20, 30.
      const Vec3f p0 = a.origin, p1 = plus(a.origin, a.out_tangent), p2 = plus(b.origin, b.in_tangent), p3 = b.origin;
      Vec3f samples[kSpanSamples];
      for (int j = 0; j < kSpanSamples; ++j)
        samples[j] = game_to_bake(cubic_bezier(p0, p1, p2, p3, float(j) / float(kSpanSamples - 1)));
      // The span takes the team of its first node, so the last node's team colours nothing.
      TubeSweep sweep{kCableRadius, kCableVScale, kCableSides, span_colour(a.team, colour), {0.0f, 0.0f, 1.0f}, arc};
      arc = sweep_tube(samples, sweep, cable.vertices, cable.indices);
    }
  }
  if (cable.indices.empty()) return {};
  return {std::move(cable)};
}

// None means there was no lump; an empty list means a lump without a usable cable, and the layer
// is written for that too. The meshes are returned whatever the write's outcome.
std::optional<std::vector<MapMesh>> bake_ziplines(std::string_view map, const std::filesystem::path& data_dir,
                                                  const std::optional<std::filesystem::path>& game_dir,
                                                  const std::optional<std::filesystem::path>& s2v_cli,
                                                  const std::filesystem::path& atlas_dir,
                                                  std::optional<uint32_t> texture) {
  const std::optional<std::string> lump = read_map_entity_lump(data_dir, map, game_dir, s2v_cli);
  if (!lump) return std::nullopt;
  std::vector<MapMesh> meshes = build_zipline_meshes(parse_zipline_paths(*lump), texture);
  (void)write_tile_layer(atlas_dir / kZiplinesFile, meshes);
  return meshes;
}

}  // namespace vv
