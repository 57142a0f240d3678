/*
 * Gives the particle-manager message a plain value form: one record with an optional slot per
 * operation, each slot typed as that operation's own struct. A filled slot is how the record tells
 * which operation arrived; the type number travels beside the slots without being checked against
 * them. An empty optional means that the field was not on the wire, and the defaulted comparisons
 * keep this apart from a field sent as zero or false. A whole body enters through one of the two
 * decode functions, while a caller that walks the fields itself hands them to
 * merge_particle_manager one by one after reading each key.
 */
#pragma once
// The particle-manager user message: operations on one particle effect. Every sub-message is held
// inline in the record; only texts and the four value-context lists allocate.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "demo/messages/game/small_messages.h"
#include "src/core/protobuf_wire.h"

namespace vv::demo {

// The four parts are optional one by one and no default is filled in, so a quaternion can be
// present with a part missing, and the code that rotates by it must decide what an absent w means.
struct CMsgQuaternion {
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> z;
  std::optional<float> w;
  // Floats compare by the usual rules: 0.0 equals -0.0, and a quaternion with a NaN part is
  // unequal even to its own copy. Structs that contain such a value inherit this.
  bool operator==(const CMsgQuaternion&) const = default;
};

// With no fields to carry, the message is the filled slot itself, so test has_value() on it; any
// two instances compare equal.
struct ReleaseParticleIndex {
  bool operator==(const ReleaseParticleIndex&) const = default;
};

struct CreateParticle {
  // Keep this in 64 bits, here and in DestroyParticleNamed; a 32-bit variable would lose the upper
  // half.
  std::optional<uint64_t> particle_name_index;
  std::optional<uint32_t> attach_type;
  std::optional<uint32_t> entity_handle;
  // Neither handle stands in for the other: when only entity_handle was sent, this one stays
  // empty.
  std::optional<uint32_t> entity_handle_for_modifiers;
  std::optional<bool> apply_voice_ban_rules;
  std::optional<uint32_t> team_behavior;
  std::optional<std::string> control_point_configuration;
  std::optional<bool> cluster;
  std::optional<float> endcap_time;
  // An optional struct of optionals has three states: absent, present with no parts (a zero-length
  // sub-message), and present with some parts. A present but empty vector therefore does not equal
  // a missing one.
  std::optional<CMsgVector> aggregation_position;
  bool operator==(const CreateParticle&) const = default;
};

struct DestroyParticle {
  // Testing the optional asks only whether the flag was sent, so a sent false passes a bare if.
  // Use value_or(false), or compare the value, when the flag's meaning is wanted.
  std::optional<bool> destroy_immediately;
  bool operator==(const DestroyParticle&) const = default;
};

// The flag comes before the handle here, but after it in DestroyParticleNamed. Positional
// initialisation in the wrong order still compiles: {5u, true} gives the flag true and the handle
// 1.
struct DestroyParticleInvolving {
  std::optional<bool> destroy_immediately;
  std::optional<uint32_t> entity_handle;
  bool operator==(const DestroyParticleInvolving&) const = default;
};

struct UpdateParticleObsolete {
  std::optional<uint32_t> control_point;
  std::optional<CMsgVector> position;
  bool operator==(const UpdateParticleObsolete&) const = default;
};

struct UpdateParticleFwdObsolete {
  std::optional<uint32_t> control_point;
  std::optional<CMsgVector> forward;
  bool operator==(const UpdateParticleFwdObsolete&) const = default;
};

// A right and a left vector can both be present, and neither is derived from the other, so a
// consumer has to look at which one is filled.
struct UpdateParticleOrientObsolete {
  std::optional<uint32_t> control_point;
  std::optional<CMsgVector> forward;
  std::optional<CMsgVector> deprecated_right;
  std::optional<CMsgVector> up;
  std::optional<CMsgVector> left;
  bool operator==(const UpdateParticleOrientObsolete&) const = default;
};

// Has the same members as UpdateParticleObsolete but is a type of its own, so the compiler rejects
// one passed for the other.
struct UpdateParticleFallback {
  std::optional<uint32_t> control_point;
  std::optional<CMsgVector> position;
  bool operator==(const UpdateParticleFallback&) const = default;
};

struct UpdateParticleOffset {
  std::optional<uint32_t> control_point;
  std::optional<CMsgVector> origin_offset;
  std::optional<CMsgQAngle> angle_offset;
  bool operator==(const UpdateParticleOffset&) const = default;
};

// The fallback position and the two offsets fill independently of the handle, so an update may
// hold any mix of them. The attachment is a number here, whereas AddFan carries a text name.
struct UpdateParticleEnt {
  std::optional<uint32_t> control_point;
  std::optional<uint32_t> entity_handle;
  std::optional<uint32_t> attach_type;
  std::optional<uint32_t> attachment;
  std::optional<CMsgVector> fallback_position;
  std::optional<bool> include_wearables;
  std::optional<CMsgVector> offset_position;
  std::optional<CMsgQAngle> offset_angles;
  bool operator==(const UpdateParticleEnt&) const = default;
};

struct UpdateParticleShouldDraw {
  std::optional<bool> should_draw;
  bool operator==(const UpdateParticleShouldDraw&) const = default;
};

// FreezeParticleInvolving repeats these two members and adds an entity handle. A missing duration
// and a duration of 0 remain different values in both.
struct UpdateParticleSetFrozen {
  std::optional<bool> set_frozen;
  std::optional<float> transition_duration;
  bool operator==(const UpdateParticleSetFrozen&) const = default;
};

struct ChangeControlPointAttachment {
  std::optional<uint32_t> attachment_old;
  std::optional<uint32_t> attachment_new;
  std::optional<uint32_t> entity_handle;
  bool operator==(const ChangeControlPointAttachment&) const = default;
};

struct UpdateEntityPosition {
  std::optional<uint32_t> entity_handle;
  std::optional<CMsgVector> position;
  bool operator==(const UpdateEntityPosition&) const = default;
};

struct SetParticleFoWProperties {
  std::optional<uint32_t> fow_control_point;
  std::optional<uint32_t> fow_control_point2;
  std::optional<float> fow_radius;
  bool operator==(const SetParticleFoWProperties&) const = default;
};

// The flag only travels beside the text; nothing in this struct applies it, so the string must be
// read together with localize.
struct SetParticleText {
  std::optional<std::string> text;
  std::optional<bool> localize;
  bool operator==(const SetParticleText&) const = default;
};

struct SetParticleShouldCheckFoW {
  std::optional<bool> check_fow;
  bool operator==(const SetParticleShouldCheckFoW&) const = default;
};

struct SetControlPointModel {
  std::optional<uint32_t> control_point;
  std::optional<std::string> model_name;
  bool operator==(const SetControlPointModel&) const = default;
};

struct SetControlPointSnapshot {
  std::optional<uint32_t> control_point;
  std::optional<std::string> snapshot_name;
  bool operator==(const SetControlPointSnapshot&) const = default;
};

struct SetTextureAttribute {
  std::optional<std::string> attribute_name;
  std::optional<std::string> texture_name;
  bool operator==(const SetTextureAttribute&) const = default;
};

struct SetSceneObjectGenericFlag {
  std::optional<bool> flag_value;
  bool operator==(const SetSceneObjectGenericFlag&) const = default;
};

struct SetSceneObjectTintAndDesat {
  std::optional<uint32_t> tint;
  std::optional<float> desat;
  bool operator==(const SetSceneObjectTintAndDesat&) const = default;
};

struct DestroyParticleNamed {
  std::optional<uint64_t> particle_name_index;
  std::optional<uint32_t> entity_handle;
  std::optional<bool> destroy_immediately;
  std::optional<bool> play_endcap;
  bool operator==(const DestroyParticleNamed&) const = default;
};

struct ParticleSkipToTime {
  std::optional<float> skip_to_time;
  bool operator==(const ParticleSkipToTime&) const = default;
};

struct ParticleCanFreeze {
  std::optional<bool> can_freeze;
  bool operator==(const ParticleCanFreeze&) const = default;
};

// Entries are identified by hash alone, as in the three value types that follow. The name is not
// part of the record, so a consumer has to hash its own names to find a match.
struct FloatContextValue {
  std::optional<uint32_t> value_name_hash;
  std::optional<float> value;
  bool operator==(const FloatContextValue&) const = default;
};

struct VectorContextValue {
  std::optional<uint32_t> value_name_hash;
  std::optional<CMsgVector> value;
  bool operator==(const VectorContextValue&) const = default;
};

// Rotation is held as angles here but as a quaternion in UpdateParticleTransform, so a value
// cannot move between the two without conversion.
struct TransformContextValue {
  std::optional<uint32_t> value_name_hash;
  std::optional<CMsgQAngle> angles;
  std::optional<CMsgVector> translation;
  bool operator==(const TransformContextValue&) const = default;
};

// This member is an ent_index while other structs here hold an entity_handle. Both are plain
// uint32_t, so the compiler will not notice one used as the other.
struct EHandleContext {
  std::optional<uint32_t> value_name_hash;
  std::optional<uint32_t> ent_index;
  bool operator==(const EHandleContext&) const = default;
};

// Lists have no absent state: one that was never sent looks the same as an empty one. Equality
// depends on element order, and the struct does not prevent two entries with the same hash.
struct SetParticleNamedValueContext {
  std::vector<FloatContextValue> float_values;
  std::vector<VectorContextValue> vector_values;
  std::vector<TransformContextValue> transform_values;
  std::vector<EHandleContext> ehandle_values;
  bool operator==(const SetParticleNamedValueContext&) const = default;
};

struct UpdateParticleTransform {
  std::optional<uint32_t> control_point;
  std::optional<CMsgVector> position;
  std::optional<CMsgQuaternion> orientation;
  std::optional<float> interpolation_interval;
  bool operator==(const UpdateParticleTransform&) const = default;
};

struct ParticleFreezeTransitionOverride {
  std::optional<float> freeze_transition_override;
  bool operator==(const ParticleFreezeTransitionOverride&) const = default;
};

struct FreezeParticleInvolving {
  std::optional<bool> set_frozen;
  std::optional<float> transition_duration;
  std::optional<uint32_t> entity_handle;
  bool operator==(const FreezeParticleInvolving&) const = default;
};

// groupid is the member shared with ClearModellistOverride. In both, a missing group stays
// distinct from group 0, so do not fold the two together when matching them.
struct AddModellistOverrideElement {
  std::optional<std::string> model_name;
  std::optional<float> spawn_probability;
  std::optional<uint32_t> groupid;
  bool operator==(const AddModellistOverrideElement&) const = default;
};

struct ClearModellistOverride {
  std::optional<uint32_t> groupid;
  bool operator==(const ClearModellistOverride&) const = default;
};

struct CreatePhysicsSim {
  std::optional<std::string> prop_group_name;
  std::optional<bool> use_high_quality_simulation;
  std::optional<uint32_t> max_particle_count;
  bool operator==(const CreatePhysicsSim&) const = default;
};

// Empty like ReleaseParticleIndex: the filled destroy_physics_sim slot is the whole request.
struct DestroyPhysicsSim {
  bool operator==(const DestroyPhysicsSim&) const = default;
};

struct SetVData {
  std::optional<std::string> vdata_name;
  bool operator==(const SetVData&) const = default;
};

struct SetMaterialOverride {
  std::optional<std::string> material_name;
  std::optional<bool> include_children;
  bool operator==(const SetMaterialOverride&) const = default;
};

// Bounds, cone and curve values sit side by side with no check against fan_type, so a record may
// lack the values its type needs, or carry others.
struct AddFan {
  std::optional<bool> active;
  std::optional<CMsgVector> bounds_mins;
  std::optional<CMsgVector> bounds_maxs;
  std::optional<CMsgVector> fan_origin;
  std::optional<CMsgVector> fan_origin_offset;
  std::optional<CMsgVector> fan_direction;
  std::optional<float> force;
  std::optional<std::string> fan_force_curve;
  std::optional<bool> falloff;
  std::optional<bool> pull_towards_point;
  std::optional<float> curve_min_dist;
  std::optional<float> curve_max_dist;
  std::optional<uint32_t> fan_type;
  std::optional<float> cone_start_radius;
  std::optional<float> cone_end_radius;
  std::optional<float> cone_length;
  std::optional<uint32_t> entity_handle;
  std::optional<std::string> attachment_name;
  bool operator==(const AddFan&) const = default;
};

// Not a prefix of AddFan: the bounds follow fan_direction here but precede fan_origin there. All
// five are vectors, so a copy by position compiles and mixes them up; copy by member name.
struct UpdateFan {
  std::optional<bool> active;
  std::optional<CMsgVector> fan_origin;
  std::optional<CMsgVector> fan_origin_offset;
  std::optional<CMsgVector> fan_direction;
  std::optional<CMsgVector> bounds_mins;
  std::optional<CMsgVector> bounds_maxs;
  std::optional<float> fan_ramp_ratio;
  bool operator==(const UpdateFan&) const = default;
};

struct SetParticleClusterGrowth {
  std::optional<float> duration;
  std::optional<CMsgVector> origin;
  bool operator==(const SetParticleClusterGrowth&) const = default;
};

// Carries no fields, so which fan is meant cannot be read from this struct.
struct RemoveFan {
  bool operator==(const RemoveFan&) const = default;
};

struct CreateSmokeGrid {
  std::optional<std::string> vdata_name;
  bool operator==(const CreateSmokeGrid&) const = default;
};

struct SetOverrideTexture {
  std::optional<std::string> texture_name;
  bool operator==(const SetOverrideTexture&) const = default;
};

// The slots are separate optionals and not a variant, so one record can hold several operations
// and a consumer must test each slot it handles. Empty slots still take their full space, which
// makes passing by reference cheaper than copying or moving the record.
struct CUserMsgParticleManager {
  std::optional<uint32_t> type;  // kept, not interpreted
  std::optional<uint32_t> index;
  std::optional<ReleaseParticleIndex> release_particle_index;
  std::optional<CreateParticle> create_particle;
  std::optional<DestroyParticle> destroy_particle;
  std::optional<DestroyParticleInvolving> destroy_particle_involving;
  std::optional<UpdateParticleObsolete> update_particle;
  std::optional<UpdateParticleFwdObsolete> update_particle_fwd;
  std::optional<UpdateParticleOrientObsolete> update_particle_orient;
  std::optional<UpdateParticleFallback> update_particle_fallback;
  std::optional<UpdateParticleOffset> update_particle_offset;
  std::optional<UpdateParticleEnt> update_particle_ent;
  std::optional<UpdateParticleShouldDraw> update_particle_should_draw;
  std::optional<UpdateParticleSetFrozen> update_particle_set_frozen;
  std::optional<ChangeControlPointAttachment> change_control_point_attachment;
  std::optional<UpdateEntityPosition> update_entity_position;
  std::optional<SetParticleFoWProperties> set_particle_fow_properties;
  std::optional<SetParticleText> set_particle_text;
  std::optional<SetParticleShouldCheckFoW> set_particle_should_check_fow;
  std::optional<SetControlPointModel> set_control_point_model;
  std::optional<SetControlPointSnapshot> set_control_point_snapshot;
  std::optional<SetTextureAttribute> set_texture_attribute;
  std::optional<SetSceneObjectGenericFlag> set_scene_object_generic_flag;
  std::optional<SetSceneObjectTintAndDesat> set_scene_object_tint_and_desat;
  std::optional<DestroyParticleNamed> destroy_particle_named;
  std::optional<ParticleSkipToTime> particle_skip_to_time;
  std::optional<ParticleCanFreeze> particle_can_freeze;
  // The slot is optional although its lists are not: a filled slot with four empty lists differs
  // from an empty slot.
  std::optional<SetParticleNamedValueContext> set_named_value_context;
  std::optional<UpdateParticleTransform> update_particle_transform;
  std::optional<ParticleFreezeTransitionOverride> particle_freeze_transition_override;
  std::optional<FreezeParticleInvolving> freeze_particle_involving;
  std::optional<AddModellistOverrideElement> add_modellist_override_element;
  std::optional<ClearModellistOverride> clear_modellist_override;
  std::optional<CreatePhysicsSim> create_physics_sim;
  std::optional<DestroyPhysicsSim> destroy_physics_sim;
  std::optional<SetVData> set_vdata;
  std::optional<SetMaterialOverride> set_material_override;
  std::optional<AddFan> add_fan;
  std::optional<UpdateFan> update_fan;
  std::optional<SetParticleClusterGrowth> set_particle_cluster_growth;
  std::optional<RemoveFan> remove_fan;
  std::optional<CreateSmokeGrid> create_smoke_grid;
  std::optional<SetOverrideTexture> set_override_texture;
  // Covers type and index as well as the slots, so the same operation on another index is unequal.
  // Members added later join the comparison automatically.
  bool operator==(const CUserMsgParticleManager&) const = default;
};

// A const at namespace scope is internal to its file by default. The defining file has to see this
// extern declaration, or other files will not link against the schema.
extern const proto::RecordSchema<CUserMsgParticleManager> kCUserMsgParticleManagerSchema;

// Merges one field whose key has just been read; unlisted numbers (13, above 44) are skipped.
// `depth` is the budget of the message body (sub-messages get one less).
proto::ProtoStatus merge_particle_manager(CUserMsgParticleManager& record, uint32_t number, proto::WireType wire,
                                          proto::Reader& r, int depth = proto::kDefaultRecursionLimit);

// Decodes the body of user message 145.
proto::ProtoResult<CUserMsgParticleManager> decode_particle_manager(std::span<const uint8_t> payload);
// The same into a record the caller keeps (reset first); after an error its contents are unspecified.
proto::ProtoStatus decode_particle_manager_into(CUserMsgParticleManager& out, std::span<const uint8_t> payload);

}  // namespace vv::demo
