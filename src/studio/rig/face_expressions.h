#pragma once
// Ten generated face expressions as morph targets, from the rest positions of the head, the
// two eyes and (when there is one) the jaw: brows, lids and mouth corners pushed along fixed
// directions with a smooth falloff, only where the skin is bound to the head. Sizes scale with
// the eye distance.
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "src/core/mat4.h"
#include "src/studio/rig/studio_records.h"

namespace vv {

inline constexpr std::array<std::string_view, 10> kFaceExpressionNames{
    "expr_brow_angry", "expr_brow_raise", "expr_eye_squint", "expr_eye_wide", "expr_blink_l",
    "expr_blink_r",    "expr_smile",      "expr_smirk_l",    "expr_smirk_r",  "expr_frown"};

// The anchors of one head, in rest world space.
struct FaceAnchors {
  float d = 0.03f;  // eye distance, at least 0.03
  Vec3f head{}, forward{0, 0, 1}, side{1, 0, 0};
  float eye_y = 0.0f;
  Vec3f brow_l{}, brow_r{}, lid_l{}, lid_r{}, mouth{}, corner_l{}, corner_r{};
};

// None unless "head", "eye_0_l" and "eye_0_r" are nodes of the model.
std::optional<FaceAnchors> face_anchors(const LoadedHeroModel& model, std::span<const Mat4> rest_world);

// Appends the touched expressions to every skinned part bound to "head", "jaw_0" or "neck_0"
// (a part keeps a target of the same name it already has), and the ten names to
// `morph_names`; sets `has_face_expressions`. Nothing happens without head and eyes.
void add_face_expressions(LoadedHeroModel& model, std::span<const Mat4> rest_world);

}  // namespace vv
