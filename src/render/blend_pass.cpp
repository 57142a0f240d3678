/*
 * Draws the translucent meshes in three stages: map pieces, then units, props, orbs and ability
 * objects, then skinned heroes. draw_blend_pass sets the blend and depth state that the stages
 * share. The first two stages run inside one static lit pass; the heroes need another program and
 * so begin a pass of their own. Models are looked up per item, and whatever cannot be resolved is
 * skipped.
 */
#include <epoxy/gl.h>

#include "src/render/frame_passes.h"
#include "src/render/main_pass.h"
#include "src/replays/viewport/model_lookup.h"

namespace vv {
namespace {

void draw_map_blend(const ViewportRendererState& s, const FrameView& view, bool shadow_ran, LitPassState& pass,
                    FrameCounters& counters) {
  for (const MapDrawItem& item : plan_blend_map(map_pass_input(s), view, shadow_ran))
    draw_lit_mesh(pass, map_item_draw(item), counters);
}

// Finds the model for one item, or null, which the caller treats as nothing to draw. Units are
// resolved through the scene by index, the other families by the item's kind.
const MeshList* item_meshes(const ViewportRendererState& s, const ReplayViewportScene& scene,
                            const ObjectBlendItem& item) {
  using Family = ObjectBlendItem::Family;
  switch (item.family) {
    case Family::Unit: {
      // The index comes from the item list, so it is checked before it is used on the scene's
      // units.
      if (item.index >= scene.units.size()) return nullptr;
      const ViewportUnit& u = scene.units[item.index];
      return lookup_npc_meshes(s, u.neutral_kind, u.npc_kind, item.near);
    }
    case Family::WorldProp: return world_prop_model(s, item.kind);
    case Family::Orb: return lookup_orb_meshes(s, item.kind);
    case Family::Ability: return ability_object_model(s, item.kind);
  }
  return nullptr;
}

void draw_object_blend(const ViewportRendererState& s, const ReplayViewportScene& scene,
                       std::span<const ObjectBlendItem> items, LitPassState& pass, FrameCounters& counters) {
  using Family = ObjectBlendItem::Family;
  // Walking the whole list once per family fixes the family order while keeping the list order
  // inside a family: Orb, Unit, Orb is drawn as Unit, Orb, Orb.
  for (const Family family : {Family::Unit, Family::WorldProp, Family::Orb, Family::Ability}) {
    for (const ObjectBlendItem& item : items) {
      if (item.family != family) continue;
      const MeshList* meshes = item_meshes(s, scene, item);
      if (!meshes) continue;
      for (const GpuMesh& m : *meshes) {
        // A model can mix alpha modes; its other meshes do not belong in this pass.
        if (m.alpha_mode != kAlphaBlend) continue;
        LitDraw d;
        d.vertex_array = m.vao;
        d.index_count = m.index_count;
        d.texture = m.texture != 0 ? m.texture : s.white_texture;
        d.base_color = m.base_color;
        // The override replaces red, green and blue only; the mesh keeps its own alpha.
        if (item.family == Family::Orb && item.colour_override)
          d.base_color = {(*item.colour_override)[0], (*item.colour_override)[1], (*item.colour_override)[2],
                          m.base_color[3]};
        d.team_rim = item.team_rim;
        d.model = item.model;
        // Must be false, or draw_lit_mesh could skip the upload and reuse an identity matrix sent
        // earlier.
        d.model_is_identity = false;
        d.receive_shadow = item.family != Family::Orb && item.receive_shadow;
        d.has_vertex_color = m.has_vertex_color;
        d.alpha_mode = m.alpha_mode;
        d.alpha_cutoff = m.alpha_cutoff;
        d.double_sided = m.double_sided;
        draw_lit_mesh(pass, d, counters);
      }
    }
  }
}

void draw_skinned_blend(const ViewportRendererState& s, const FrameView& view,
                        std::span<const SkinnedHeroBlendItem> items, FrameCounters& counters) {
  if (items.empty()) return;
  auto pass = begin_skinned_lit_pass(s, view.view_projection, view.light_view_projection, view.eye);
  if (!pass) return;
  // The wireframe mode is still set here if the static pass could not begin.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  const bool shadows = s.shadow_framebuffer != 0 && s.shadow_depth_texture != 0;
  for (const SkinnedHeroBlendItem& item : items) {
    const auto rig = s.hero_rigs.find(item.hero_id);
    // The slot is tested against the array size before it is used as an index.
    if (rig == s.hero_rigs.end() || item.slot >= s.bone_textures.size() || s.bone_textures[item.slot] == 0) continue;
    set_skinned_instance_uniforms(*pass, s.bone_textures[item.slot], item.model, item.team_rim, shadows);
    for (const GpuSkinnedMesh& m : rig->second.meshes)
      if (m.alpha_mode == kAlphaBlend) draw_skinned_lit_mesh(*pass, m, counters);
  }
}

}  // namespace

void draw_blend_pass(const ViewportRendererState& s, const ReplayViewportScene& scene, const FrameView& view,
                     bool shadow_pass_ran, const FrameBlendItems& items, FrameCounters& counters) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  // Wireframe applies to the map stage only; filled polygons return before the objects.
  glPolygonMode(GL_FRONT_AND_BACK, view.wireframe ? GL_LINE : GL_FILL);
  if (auto pass = begin_lit_pass(s, view.view_projection, view.light_view_projection, view.eye)) {
    draw_map_blend(s, view, shadow_pass_ran, *pass, counters);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    draw_object_blend(s, scene, items.objects, *pass, counters);
  }
  // Outside the condition above, so heroes are drawn even when the static lit program is missing.
  draw_skinned_blend(s, view, items.skinned_heroes, counters);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

}  // namespace vv
