#pragma once
// The rope layer: climbable ropes ("citadel_trigger_climb_rope") and hanging decorative ropes
// ("path_particle_rope") of the map's entity lump as tubes in metres, written as "ropes.vtt".
//
// A climb rope is a trigger: only its model's physics bounds, asked of Source2Viewer-CLI
// ("-i {deadlock}/game/citadel/maps/{map}.vpk -f {model} --block PHYS", 120 s, 1 MiB of output,
// up to 8 runs at once), give its extent; the rope runs through the box's centre from its bottom
// face to its top face. Only model paths that vpk_entry_path_allowed accepts and that end
// ".vmdl_c" reach the tool; other ropes keep no bounds. A decorative rope carries its nodes in
// "pathnodes" and is drawn as sagging cubic Bezier spans.
//
// Output: the rope tubes (texture 0, metallic 0.08, roughness 0.78) then the end collars of the
// climb ropes (no texture, metallic 0.72, roughness 0.44), each only when it has triangles.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/replays/map_tiles/entity_lump.h"
#include "src/replays/map_tiles/map_records.h"

namespace vv {

// One entity block as the rope bake reads it.
struct RopeEntity {
  std::string classname;
  std::string model;      // normalised (normalise_rope_model)
  std::string pathnodes;  // a triple-quoted value's lines each end with "\n"
  std::optional<Vec3f> origin;
  std::optional<float> radius;
  std::optional<float> slack;
  std::optional<Vec3f> color_tint;
  Vec3f angles{0.0f, 0.0f, 0.0f};
  Vec3f scales{1.0f, 1.0f, 1.0f};
  std::optional<bool> startdisabled;
  std::optional<bool> start_active;
};

// Nodes in game world space, radius 1.5..10 game units, slack 0..3, colour 0..1 per channel.
struct ParticleRope {
  std::vector<RopeNode> nodes;
  float radius = 4.0f;
  float slack = 0.25f;
  Vec3f colour{};
};

struct ClimbRope {
  std::string model;
  Vec3f origin{};
  Vec3f angles{};
  Vec3f scales{1.0f, 1.0f, 1.0f};
};

// A physics box in the model's own game units.
struct PhysBounds {
  Vec3f min{};
  Vec3f max{};
  bool operator==(const PhysBounds&) const = default;
};

// A placed climb rope: end points in metres in the bake's frame.
struct ClimbSegment {
  Vec3f bottom{};
  Vec3f top{};
  float radius = 0.085f;
};

struct RopeEntities {
  std::vector<ClimbRope> climb;
  std::vector<ParticleRope> particle;
};

// The model value as a path: "resource_name:" prefix and surrounding quotes dropped, trimmed,
// "\" -> "/", ".vmdl" -> ".vmdl_c". None when nothing is left (the earlier value stays).
std::optional<std::string> normalise_rope_model(std::string_view raw);
// The tool's arguments that print the physics block of a rope's model.
std::vector<std::string> rope_bounds_args(const std::filesystem::path& archive, std::string_view model);

// The nodes of a "pathnodes" text: each bracketed group inside the outer bracket with at least
// nine numbers (position, incoming and outgoing tangent); numbers of deeper brackets join their
// group, groups with fewer numbers are dropped.
std::vector<RopeNode> parse_rope_pathnodes(std::string_view text);

// Appends a finished entity to one of the lists, or drops it (no origin, a disabled or empty
// rope, another class). Scales all below 0.0001 in magnitude count as (1, 1, 1).
void collect_rope_entities(const RopeEntity& entity, std::vector<ClimbRope>& climb,
                           std::vector<ParticleRope>& particle);

// The ropes of a lump in lump order.
RopeEntities parse_rope_entities(std::string_view lump);

// The model may be handed to the tool.
bool rope_model_allowed(std::string_view model);

// The box of the tool's "m_vMinBounds = ..." and "m_vMaxBounds = ..." lines (component-wise
// over all of them); none without both or when max z is not above min z.
std::optional<PhysBounds> parse_phys_bounds(std::string_view output);

// `bounds` has one slot per climb rope, in order: its bounds, or none when its model is refused
// or its run fails or prints no usable bounds; all none without a tool file or archive file.
// `answered` is false when a rope whose model may be asked about was not (no tool or archive, a
// run that could not start, timed out or was killed): what is built from it lacks that rope.
struct ClimbRopeBounds {
  std::vector<std::optional<PhysBounds>> bounds;
  bool answered = true;
};
// Runs on min(ropes, 8) threads and returns after all have ended; a thread that cannot start or
// that ends with an exception makes the call throw once every started thread has been joined.
ClimbRopeBounds query_climb_rope_bounds(const std::vector<ClimbRope>& ropes,
                                        const std::optional<std::filesystem::path>& s2v_cli,
                                        const std::optional<std::filesystem::path>& archive);

// The rope through the box's centre along its local up axis, rotated, moved and turned into metres.
ClimbSegment place_climb_rope(const ClimbRope& rope, const PhysBounds& bounds);

// The tube and collar meshes (0 to 2 of them, see above).
std::vector<MapMesh> build_rope_meshes(const std::vector<ClimbSegment>& climb,
                                       const std::vector<ParticleRope>& particle);

// Reads the lump (read_map_entity_lump), queries, places and builds the ropes, and writes
// atlas_dir/ropes.vtt when there is a mesh and every climb rope was answered (a failed write is
// not reported; an older file stays otherwise), so that a bake without the tool never leaves a
// layer short of its climb ropes. Nothing, and no file, without lump text.
std::optional<std::vector<MapMesh>> bake_ropes(std::string_view map, const std::filesystem::path& data_dir,
                                               const std::optional<std::filesystem::path>& game_dir,
                                               const std::optional<std::filesystem::path>& s2v_cli,
                                               const std::filesystem::path& atlas_dir);

}  // namespace vv
