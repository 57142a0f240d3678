/*
 * Draws the opaque meshes of heroes, units, props, orbs and ability objects, and collects what
 * must wait for blending. The lit program runs first, for static heroes and objects, and the
 * skinned program follows for posed heroes. Both hero paths ask slot_drawn_skinned, which keeps a
 * hero from being drawn by both. Objects share one route: place, test against the frustum, look up
 * meshes, draw the opaque ones and remember the rest. Slot poses, bone textures and in-view flags
 * must be up to date before the pass starts.
 */
#include "src/render/object_pass.h"

#include <epoxy/gl.h>

#include "src/replays/viewport/model_lookup.h"

namespace vv {
namespace {

Vec3f times(const Vec3f& v, float k) { return {v[0] * k, v[1] * k, v[2] * k}; }

LitDraw mesh_draw(const GpuMesh& m, uint32_t white_texture, const Mat4& model, const Vec3f& rim, bool shadow) {
  LitDraw d;
  d.vertex_array = m.vao;
  d.index_count = m.index_count;
  // Texture 0 means the mesh has none; white takes its place.
  d.texture = m.texture != 0 ? m.texture : white_texture;
  d.base_color = m.base_color;
  d.team_rim = rim;
  d.model = model;
  d.model_is_identity = false;
  d.receive_shadow = shadow;
  d.has_vertex_color = m.has_vertex_color;
  d.alpha_mode = m.alpha_mode;
  d.alpha_cutoff = m.alpha_cutoff;
  d.double_sided = m.double_sided;
  return d;
}

// Skinning needs a slot below 12, a pose, the program, a rig and a bone texture; a hero lacking
// one takes the static path. The slot test comes first because it guards the array reads after it.
bool slot_drawn_skinned(const ViewportRendererState& s, const ViewportHero& h) {
  return h.slot < 12 && s.slot_poses[h.slot] && s.skinned_program != 0 && s.hero_rigs.contains(h.hero_id) &&
         s.bone_textures[h.slot] != 0;
}

void draw_static_heroes(const ViewportRendererState& s, const ReplayViewportScene& scene, const FrameView& view,
                        bool shadow_ran, LitPassState& pass, FrameCounters& counters, std::array<bool, 12>& drawn) {
  for (const ViewportHero& h : scene.heroes) {
    if (!h.alive || slot_drawn_skinned(s, h)) continue;
    // The sphere sits 1.2 above the hero's position: at height 10 its centre is 11.2 and it spans
    // 8.2 to 14.2.
    if (!sphere_in_frustum(view.planes, {h.position[0], h.position[1] + 1.2f, h.position[2]}, 3.0f)) continue;
    const Vec3f colour = hero_colour(h);
    const auto model = s.hero_models.find(h.hero_id);
    // A missing entry and an entry without meshes both count as 0. The Model case reads
    // model->second, so it may be chosen only for a count above 0.
    const size_t meshes = model == s.hero_models.end() ? 0 : model->second.meshes.size();
    switch (hero_look(meshes, s.hero_proxy_mesh.has_value())) {
      case HeroLook::Model: {
        // upload_hero_model gives its meshes the mask mode, so this loop has no blend meshes to
        // hold back.
        const Mat4 m = hero_model_matrix(h);
        for (const GpuMesh& mesh : model->second.meshes)
          draw_lit_mesh(pass, mesh_draw(mesh, s.white_texture, m, times(colour, 0.55f), shadow_ran), counters);
        // A hero with a slot past the array is still drawn, just not reported.
        if (h.slot < drawn.size()) drawn[h.slot] = true;
        break;
      }
      case HeroLook::Figure: {
        LitDraw d = mesh_draw(*s.hero_proxy_mesh, s.white_texture, hero_figure_matrix(h), {}, shadow_ran);
        // The figure shows its team by its whole colour, replacing the mesh's own, and gets no
        // rim; a model keeps its colours and gets a rim at 0.55 strength.
        d.base_color = {colour[0], colour[1], colour[2], 1.0f};
        draw_lit_mesh(pass, d, counters);
        if (h.slot < drawn.size()) drawn[h.slot] = true;
        break;
      }
      case HeroLook::Nothing: break;
    }
  }
}

// Draws the opaque meshes; true when some mesh waits for the blend pass.
bool draw_object(const ViewportRendererState& s, const MeshList& meshes, const ObjectPlacement& o, LitPassState& pass,
                 FrameCounters& counters) {
  bool blend = false;
  for (const GpuMesh& mesh : meshes) {
    if (mesh.alpha_mode == kAlphaBlend) {
      blend = true;
      continue;
    }
    LitDraw d = mesh_draw(mesh, s.white_texture, o.model, o.team_rim, o.receive_shadow);
    // The override replaces the mesh colour and forces alpha to 1; the rim stays as placed.
    if (o.colour_override) d.base_color = {(*o.colour_override)[0], (*o.colour_override)[1], (*o.colour_override)[2], 1};
    draw_lit_mesh(pass, d, counters);
  }
  return blend;
}

void draw_objects(const ViewportRendererState& s, const ReplayViewportScene& scene, const FrameView& view,
                  bool shadow_ran, std::span<const AbilityDrawItem> items, LitPassState& pass,
                  FrameBlendItems& blend, FrameCounters& counters) {
  using Family = ObjectBlendItem::Family;
  const auto visible = [&](const ObjectPlacement& o) { return sphere_in_frustum(view.planes, o.centre, o.radius); };
  // Keeps the placement along with the kind, so the object need not be placed again for blending.
  // Only units pass a real index and near flag; the other families pass 0 and false.
  const auto remember = [&](Family family, const ObjectPlacement& o, uint64_t index, uint8_t kind, bool near) {
    blend.objects.push_back({family, o.model, index, kind, o.team_rim, o.receive_shadow, near, o.colour_override});
  };
  if (scene.show_units) {
    for (size_t i = 0; i < scene.units.size(); ++i) {
      const ViewportUnit& u = scene.units[i];
      const auto o = place_unit(u, view.eye, shadow_ran);
      if (!o || !visible(*o)) continue;
      const MeshList* meshes = lookup_npc_meshes(s, u.neutral_kind, u.npc_kind, o->prefer_real);
      // The order matters: a null list skips the drawing, and the object is remembered only after
      // draw_object reports a blend mesh. The opaque meshes of a mixed object are therefore drawn
      // here and the others later.
      if (meshes && draw_object(s, *meshes, *o, pass, counters)) remember(Family::Unit, *o, i, u.npc_kind, o->prefer_real);
    }
    for (const ViewportWorldProp& p : scene.world_props) {
      const auto o = place_world_prop(p, view.eye, scene.time_s, shadow_ran);
      if (!o || !visible(*o)) continue;
      const MeshList* meshes = world_prop_model(s, p.kind);
      if (meshes && draw_object(s, *meshes, *o, pass, counters)) remember(Family::WorldProp, *o, 0, p.kind, false);
    }
    for (const ViewportOrb& orb : scene.orbs) {
      const ObjectPlacement o = place_orb(orb, scene.time_s);
      if (!visible(o)) continue;
      const MeshList* meshes = lookup_orb_meshes(s, orb.kind);
      if (meshes && draw_object(s, *meshes, o, pass, counters)) remember(Family::Orb, o, 0, orb.kind, false);
    }
  }
  if (scene.show_vfx) {
    for (const AbilityDrawItem& item : items) {
      const ObjectPlacement o = place_ability_item(item, view.eye, shadow_ran);
      if (!visible(o)) continue;
      const MeshList* meshes = ability_object_model(s, item.kind);
      if (meshes && draw_object(s, *meshes, o, pass, counters)) remember(Family::Ability, o, 0, item.kind, false);
    }
  }
}

void draw_skinned_heroes(const ViewportRendererState& s, const ReplayViewportScene& scene, const FrameView& view,
                         FrameBlendItems& blend, FrameCounters& counters, std::array<bool, 12>& drawn) {
  auto pass = begin_skinned_lit_pass(s, view.view_projection, view.light_view_projection, view.eye);
  if (!pass) return;
  const bool shadows = s.shadow_framebuffer != 0 && s.shadow_depth_texture != 0;
  for (const ViewportHero& h : scene.heroes) {
    // The slot range is tested before slot_in_view is indexed. A hero out of view is skipped
    // before its slot is marked, so it counts as not drawn.
    if (!h.alive || h.slot > 11 || !s.slot_in_view[h.slot] || !slot_drawn_skinned(s, h)) continue;
    drawn[h.slot] = true;
    // The lookup and the pose below cannot fail here, since slot_drawn_skinned has just checked
    // both.
    const GpuRig& rig = s.hero_rigs.at(h.hero_id);
    const Mat4& model = *s.slot_poses[h.slot];
    const Vec3f rim = times(hero_colour(h), 0.55f);
    // Set once per hero and shared by the meshes of its rig.
    set_skinned_instance_uniforms(*pass, s.bone_textures[h.slot], model, rim, shadows);
    bool blend_meshes = false;
    for (const GpuSkinnedMesh& mesh : rig.meshes) {
      if (mesh.alpha_mode == kAlphaBlend) {
        blend_meshes = true;
        continue;
      }
      draw_skinned_lit_mesh(*pass, mesh, counters);
    }
    // One entry per hero, however many blend meshes the rig has.
    if (blend_meshes) blend.skinned_heroes.push_back({model, h.slot, h.hero_id, rim});
  }
}

}  // namespace

void draw_opaque_heroes_units_objects(const ViewportRendererState& s, const ReplayViewportScene& scene,
                                      const FrameView& view, bool shadow_pass_ran,
                                      std::span<const AbilityDrawItem> ability_items, FrameBlendItems& blend_items,
                                      FrameCounters& counters, std::array<bool, 12>& drawn_bodies) {
  // Cleared first, so dead or unseen heroes read as false even when neither pass can begin.
  drawn_bodies.fill(false);
  // Wireframe is meant for the map alone; setting the mode here keeps bodies filled even if the
  // map pass returned early.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (auto pass = begin_lit_pass(s, view.view_projection, view.light_view_projection, view.eye)) {
    draw_static_heroes(s, scene, view, shadow_pass_ran, *pass, counters, drawn_bodies);
    draw_objects(s, scene, view, shadow_pass_ran, ability_items, *pass, blend_items, counters);
  }
  draw_skinned_heroes(s, scene, view, blend_items, counters, drawn_bodies);
}

}  // namespace vv
