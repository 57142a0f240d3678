/*
 * Bakes a map's ropes into tube and collar meshes. The entity lump is read block by block into two
 * lists: climb ropes, which name a model, and particle ropes, which carry their own curve nodes. A
 * climb rope's length comes from its model's physics bounds, asked of the command-line tool by a
 * few threads, and is then placed as a straight segment; a particle rope is sampled as a sagging
 * curve. Bounds are matched to climb ropes by index, so that list must not be reordered between
 * the query and the placing.
 */
#include "src/replays/map_tiles/rope_layer.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "src/core/text.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/s2v_run.h"
#include "src/replays/map_tiles/tile_layer.h"
#include "src/replays/map_tiles/tube_mesh.h"
#include "src/replays/vpk_assets/asset_cache.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxBoundsThreads = 8;
constexpr std::chrono::seconds kBoundsTimeLimit{120};
constexpr size_t kBoundsMaxOutputBytes = size_t{1} << 20;

constexpr float kClimbRadius = 0.085f;
constexpr Rgba kClimbColour{1.0f, 0.96f, 0.9f, 1.0f};
constexpr Rgba kCollarColour{0.22f, 0.23f, 0.25f, 1.0f};
// 13 samples cut a span into 12 steps, with t exactly 0 at the first and 1 at the last.
constexpr int kSpanSamples = 13;

// Gathers one entity at a time from the block reader's callbacks. Nothing is judged until the
// block ends, because the class name may come after the keys that depend on it.
class RopeSink final : public EntityBlockSink {
 public:
  explicit RopeSink(RopeEntities& out) : out_(out) {}
  void begin_block() override {
    // A fresh entity keeps keys of the previous block from leaking into one that lacks them.
    entity_ = RopeEntity{};
    collecting_ = false;
  }
  void end_block() override { collect_rope_entities(entity_, out_.climb, out_.particle); }
  void value(std::string_view key, std::string_view raw) override {
    // Angles and scales that do not parse keep their former value; origin, radius, slack and tint
    // take the parser's answer as it is, and the collector deals with gaps.
    RopeEntity& e = entity_;
    if (key == "classname") e.classname = entity_plain_value(raw);
    else if (key == "model") {
      if (auto m = normalise_rope_model(raw)) e.model = std::move(*m);
    } else if (key == "pathnodes") e.pathnodes = entity_plain_value(raw);
    else if (key == "origin") e.origin = parse_entity_vector(raw);
    else if (key == "radius") e.radius = parse_entity_float(raw);
    else if (key == "slack") e.slack = parse_entity_float(raw);
    else if (key == "color_tint") e.color_tint = parse_entity_vector(raw);
    else if (key == "angles") e.angles = parse_entity_vector(raw).value_or(e.angles);
    else if (key == "scales") e.scales = parse_entity_vector(raw).value_or(e.scales);
    else if (key == "startdisabled") e.startdisabled = parse_entity_flag(raw);
    else if (key == "start_active") e.start_active = parse_entity_flag(raw);
  }
  void quoted_one_line(std::string_view key, std::string_view content) override {
    if (key == "pathnodes") entity_.pathnodes = content;
  }
  void quoted_open(std::string_view key, std::string_view rest) override {
    // Text of other multi-line keys arrives through the same callbacks; this flag makes append
    // drop it.
    collecting_ = key == "pathnodes";
    append(rest);
  }
  void quoted_line(std::string_view line) override { append(line); }
  void quoted_close(std::string_view line) override {
    append(line);
    collecting_ = false;
  }

 private:
  void append(std::string_view line) {
    if (!collecting_) return;
    entity_.pathnodes.append(line);
    // The line break keeps the last number of one line apart from the first of the next; the
    // number splitter counts it as white space.
    entity_.pathnodes.push_back('\n');
  }
  RopeEntities& out_;
  RopeEntity entity_;
  bool collecting_ = false;
};

// The numbers of one node group, split at Unicode white space and ",".
std::vector<float> group_numbers(std::string_view text) {
  // Pieces that are empty or not a number are skipped: "1, 2" gives 1 and 2, since the blank after
  // the comma starts a piece of length zero.
  std::vector<float> out;
  size_t start = 0;
  const auto flush = [&](size_t end) {
    if (end > start)
      if (auto v = parse_f32(text.substr(start, end - start))) out.push_back(*v);
  };
  for (size_t pos = 0; pos < text.size();) {
    // Keeps the separator's first byte, while pos moves past its last, so a separator of several
    // bytes ends up in neither number.
    const size_t at = pos;
    const char32_t c = next_code_point(text, pos);
    if (c == U',' || is_unicode_white_space(c)) {
      flush(at);
      start = pos;
    }
  }
  flush(text.size());
  return out;
}

Vec3f add(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f scaled(const Vec3f& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float length(const Vec3f& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// One worker: takes the next rope from `next` until none is left and stores what it found; a
// run that did not end by itself (no start, a time-out, a signal) leaves the set unanswered.
void query_rope_phys_bounds(const std::vector<ClimbRope>& ropes, const fs::path& tool, const fs::path& archive,
                            std::atomic<size_t>& next, ClimbRopeBounds& out, std::mutex& out_mutex) {
  // The atomic increment hands each index to exactly one worker; an index past the end tells that
  // worker to stop.
  for (size_t i = next++; i < ropes.size(); i = next++) {
    const std::string& model = ropes[i].model;
    // A refused model never reaches the tool's command line, and leaves the answered flag alone
    // because asking again would not help.
    if (!rope_model_allowed(model)) continue;
    auto run = run_s2v(tool, rope_bounds_args(archive, model),
                       {kBoundsTimeLimit, kBoundsMaxOutputBytes, std::nullopt, false});
    if (!run || !run->exit_code) {
      std::lock_guard lock(out_mutex);
      out.answered = false;
      continue;
    }
    // A non-zero exit still counts as an answer: this rope stays without bounds, yet the layer may
    // be written.
    if (*run->exit_code != 0) continue;
    if (auto bounds = parse_phys_bounds(utf8_lossy(run->stdout_text))) {
      std::lock_guard lock(out_mutex);
      out.bounds[i] = *bounds;
    }
  }
}

}  // namespace

std::vector<std::string> rope_bounds_args(const fs::path& archive, std::string_view model) {
  return {"-i", archive.string(), "-f", std::string(model), "--block", "PHYS"};
}

// Brings the spellings of a model reference to the archive's form:
// resource_name:"models\rope.vmdl" becomes models/rope.vmdl_c. A reference that is empty after
// trimming gives nothing.
std::optional<std::string> normalise_rope_model(std::string_view raw) {
  std::string_view s = trim_white_space(raw);
  if (s.starts_with("resource_name:")) s.remove_prefix(14);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  // Trimmed a second time for white space that stood inside the quotes.
  s = trim_white_space(s);
  if (s.empty()) return std::nullopt;
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  if (out.ends_with(".vmdl")) out += "_c";
  return out;
}

// Bracket depth 1 is the list and depth 2 a node. Deeper brackets are dropped but their text is
// kept, so [[[1,2,3],[4,5,6],[7,8,9]]] yields one node just as [[1,2,3,4,5,6,7,8,9]] does.
std::vector<RopeNode> parse_rope_pathnodes(std::string_view text) {
  std::vector<RopeNode> nodes;
  int depth = 0;
  std::string group;
  for (const char c : text) {
    if (c == '[') {
      if (depth == 1) {
        group.clear();
        depth = 2;
      } else {
        ++depth;
      }
    } else if (c == ']') {
      if (depth == 2) {
        const std::vector<float> n = group_numbers(group);
        // A node needs nine numbers, three vectors; a shorter group is left out and surplus
        // numbers are ignored.
        if (n.size() >= 9) nodes.push_back({{n[0], n[1], n[2]}, {n[3], n[4], n[5]}, {n[6], n[7], n[8]}});
      }
      // A stray closing bracket stops at 0 instead of pushing later groups to the wrong depth.
      depth = std::max(depth - 1, 0);
    } else if (depth > 1) {
      group.push_back(c);
    }
  }
  return nodes;
}

void collect_rope_entities(const RopeEntity& e, std::vector<ClimbRope>& climb, std::vector<ParticleRope>& particle) {
  if (!e.origin) return;
  Vec3f scales = e.scales;
  // Three scales near zero would shrink the rope to a point, so they are read as no scaling; one
  // larger axis keeps all three as given.
  if (std::all_of(scales.begin(), scales.end(), [](float s) { return std::abs(s) < 0.0001f; })) scales = {1, 1, 1};
  if (e.classname == "path_particle_rope") {
    // Only a flag equal to false bars the rope here.
    if (e.start_active == false || e.pathnodes.empty()) return;
    const std::vector<RopeNode> local = parse_rope_pathnodes(e.pathnodes);
    // A curve needs a span between two nodes.
    if (local.size() < 2) return;
    ParticleRope rope;
    rope.nodes = entity_transform(*e.origin, e.angles, scales, local);
    rope.radius = std::clamp(e.radius.value_or(4.0f), 1.5f, 10.0f);
    rope.slack = std::clamp(e.slack.value_or(0.25f), 0.0f, 3.0f);
    Vec3f colour = e.color_tint.value_or(Vec3f{0.0f, 0.0f, 0.0f});
    // One channel above 1 marks the tint as 0 to 255: (255, 128, 0) becomes about (1, 0.5, 0).
    // Otherwise it is taken as 0 to 1 already.
    if (std::max({colour[0], colour[1], colour[2]}) > 1.0f)
      for (float& c : colour) c /= 255.0f;
    // A missing tint starts as black and so lands here too, getting a grey-brown instead of an
    // invisible dark rope.
    if (colour[0] + colour[1] + colour[2] < 0.05f) colour = {0.42f, 0.40f, 0.37f};
    rope.colour = colour;
    particle.push_back(std::move(rope));
  } else if (e.classname == "citadel_trigger_climb_rope") {
    if (e.startdisabled == true || e.model.empty()) return;
    climb.push_back({e.model, *e.origin, e.angles, scales});
  }
}

RopeEntities parse_rope_entities(std::string_view lump) {
  RopeEntities out;
  RopeSink sink(out);
  read_entity_blocks(lump, sink);
  return out;
}

// Used both before a run and to decide whether a missing tool left anything unasked, so the two
// always agree.
bool rope_model_allowed(std::string_view model) {
  return model.ends_with(".vmdl_c") && vpk_entry_path_allowed(model);
}

std::optional<PhysBounds> parse_phys_bounds(std::string_view output) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Starting at opposite infinities lets the first real number win on each axis; several bounds in
  // the output merge into one box around them all.
  PhysBounds b{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
  bool have_min = false, have_max = false;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    const bool is_min = line.starts_with("m_vMinBounds"), is_max = line.starts_with("m_vMaxBounds");
    if (line.size() < 12 || (!is_min && !is_max)) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const auto v = parse_entity_vector(line.substr(eq + 1));
    if (!v) continue;
    for (int k = 0; k < 3; ++k) {
      // A NaN never replaces the running value.
      if (is_min && (*v)[k] < b.min[k]) b.min[k] = (*v)[k];
      if (is_max && (*v)[k] > b.max[k]) b.max[k] = (*v)[k];
    }
    (is_min ? have_min : have_max) = true;
  }
  // The rope runs along z, so a box without height is no use. The comparison also fails while z
  // still holds its starting infinities.
  if (!have_min || !have_max || !(b.max[2] > b.min[2])) return std::nullopt;
  return b;
}

ClimbRopeBounds query_climb_rope_bounds(const std::vector<ClimbRope>& ropes, const std::optional<fs::path>& s2v_cli,
                                        const std::optional<fs::path>& archive) {
  ClimbRopeBounds out;
  // One slot per rope, empty until its bounds are found.
  out.bounds.resize(ropes.size());
  if (ropes.empty()) return out;
  if (!s2v_cli || !archive || !regular_file_present(*s2v_cli) || !regular_file_present(*archive)) {
    // Without tool or archive the set is still answered if no rope has a model that would have
    // been asked about.
    out.answered = std::none_of(ropes.begin(), ropes.end(),
                                [](const ClimbRope& rope) { return rope_model_allowed(rope.model); });
    return out;
  }
  std::atomic<size_t> next{0};
  std::mutex out_mutex;
  // An exception leaving a thread would end the process, so the first one is kept and rethrown in
  // the caller.
  std::exception_ptr failure;
  std::mutex failure_mutex;
  std::vector<std::thread> workers;
  const size_t count = std::min(ropes.size(), kMaxBoundsThreads);
  try {
    for (size_t t = 0; t < count; ++t)
      workers.emplace_back([&] {
        try {
          query_rope_phys_bounds(ropes, *s2v_cli, *archive, next, out, out_mutex);
        } catch (...) {
          std::lock_guard lock(failure_mutex);
          if (!failure) failure = std::current_exception();
        }
      });
  } catch (...) {
    // When a thread cannot start, those already running finish the queue before the failure is
    // passed on.
    std::lock_guard lock(failure_mutex);
    if (!failure) failure = std::current_exception();
  }
  // Joining comes before the rethrow: destroying a joinable thread terminates the program, and the
  // workers refer to locals of this function.
  for (std::thread& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);
  return out;
}

// The segment follows the box's centre line from lowest to highest z. With x from -2 to 4 and a
// scale of 2, the line stands at (-2 + 4) / 2 × 2 = 2.
ClimbSegment place_climb_rope(const ClimbRope& rope, const PhysBounds& b) {
  const float cx = (b.min[0] + b.max[0]) / 2.0f * rope.scales[0];
  const float cy = (b.min[1] + b.max[1]) / 2.0f * rope.scales[1];
  const auto place = [&](float z) {
    // The scale is already in the point, so the rotation gets ones; passing the rope's scales
    // would apply them twice.
    return game_to_bake(add(rotate_entity_vector({cx, cy, z}, rope.angles, {1.0f, 1.0f, 1.0f}), rope.origin));
  };
  return {place(b.min[2] * rope.scales[2]), place(b.max[2] * rope.scales[2]), kClimbRadius};
}

std::vector<MapMesh> build_rope_meshes(const std::vector<ClimbSegment>& climb,
                                       const std::vector<ParticleRope>& particle) {
  MapMesh tubes;
  tubes.texture = 0;
  tubes.metallic = 0.08f;
  tubes.roughness = 0.78f;
  MapMesh collars;
  collars.metallic = 0.72f;
  collars.roughness = 0.44f;

  for (const ClimbSegment& s : climb) {
    const Vec3f span = sub(s.top, s.bottom);
    const float len = length(span);
    // Written as a negation so that a NaN length is dropped too. The limit also keeps the division
    // below away from zero.
    if (!(len >= 0.2f)) continue;
    const Vec3f d = scaled(span, 1.0f / len);
    // About one piece per 3 m: 10 m gives 4 pieces and 5 points, a short rope gets 2 pieces, and
    // from 36 m on it stays at 12.
    const int n = std::clamp(static_cast<int>(std::ceil(len / 3.0f)), 2, 12);
    std::vector<Vec3f> points;
    for (int i = 0; i <= n; ++i) points.push_back(add(s.bottom, scaled(span, float(i) / float(n))));
    build_tube_mesh(points, kClimbRadius, 1.4f, 10, kClimbColour, tubes.vertices, tubes.indices);
    // Collars sit 0.08 m inside each end, so on the shortest rope of 0.2 m their centres are still
    // 0.04 m apart. Their radius of about 0.126 m stands out from the tube.
    build_rope_collar(sub(s.top, scaled(d, 0.08f)), d, 1.48f * kClimbRadius, kCollarColour, collars.vertices,
                      collars.indices);
    build_rope_collar(add(s.bottom, scaled(d, 0.08f)), d, 1.48f * kClimbRadius, kCollarColour, collars.vertices,
                      collars.indices);
  }

  for (const ParticleRope& rope : particle) {
    // Clamped again after the change to metres, so a thin rope stays visible at 4 cm and a thick
    // one ends at 14 cm.
    const float radius = std::clamp(rope.radius * kMetresPerGameUnit, 0.04f, 0.14f);
    const Rgba colour{rope.colour[0], rope.colour[1], rope.colour[2], 1.0f};
    for (size_t i = 0; i + 1 < rope.nodes.size(); ++i) {
      const RopeNode& a = rope.nodes[i];
      const RopeNode& b = rope.nodes[i + 1];
      // Tangents are offsets from their node, so adding them gives the two inner control points of
      // the cubic.
      const Vec3f p1 = add(a.position, a.out_tangent), p2 = add(b.position, b.in_tangent);
      Vec3f samples[kSpanSamples];
      for (int j = 0; j < kSpanSamples; ++j) {
        const float t = float(j) / float(kSpanSamples - 1);
        samples[j] = game_to_bake(cubic_bezier(a.position, p1, p2, b.position, t));
        // The sag factor 4t(1 - t) is 0 at both ends and 1 in the middle, so neighbouring spans
        // still meet at their node. A slack of 0.25 lowers the middle by 0.275 along y, which is
        // up once converted.
        samples[j][1] -= 4.0f * t * (1.0f - t) * rope.slack * 1.1f;
      }
      build_tube_mesh(samples, radius, 1.2f, 8, colour, tubes.vertices, tubes.indices);
    }
  }

  std::vector<MapMesh> out;
  // A mesh without triangles is left out, so a map without ropes gives an empty list, while an
  // unread lump gives no list at all.
  if (!tubes.indices.empty()) out.push_back(std::move(tubes));
  if (!collars.indices.empty()) out.push_back(std::move(collars));
  return out;
}

std::optional<std::vector<MapMesh>> bake_ropes(std::string_view map, const fs::path& data_dir,
                                               const std::optional<fs::path>& game_dir,
                                               const std::optional<fs::path>& s2v_cli, const fs::path& atlas_dir) {
  const auto lump = read_map_entity_lump(data_dir, map, game_dir, s2v_cli);
  if (!lump) return std::nullopt;
  const RopeEntities ropes = parse_rope_entities(*lump);
  std::optional<fs::path> archive;
  if (game_dir) archive = *game_dir / "game" / "citadel" / "maps" / fmt::format("{}.vpk", map);
  const ClimbRopeBounds bounds = query_climb_rope_bounds(ropes.climb, s2v_cli, archive);
  std::vector<ClimbSegment> segments;
  // A climb rope without bounds has no known length and is skipped; the others keep their order.
  for (size_t i = 0; i < ropes.climb.size(); ++i)
    if (bounds.bounds[i]) segments.push_back(place_climb_rope(ropes.climb[i], *bounds.bounds[i]));
  std::vector<MapMesh> meshes = build_rope_meshes(segments, ropes.particle);
  // Ropes that could not be asked about would be missing from the file for good: the layer is
  // written only whole, and made again by a bake that can ask.
  if (!meshes.empty() && bounds.answered) (void)write_tile_layer(atlas_dir / kRopesFile, meshes);
  // The meshes are returned even when the layer was held back or its write failed, so this bake
  // can still use them.
  return meshes;
}

}  // namespace vv
