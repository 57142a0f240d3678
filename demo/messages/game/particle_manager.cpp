// Sections:
//   Schemas
//   Merging and decoding
//   The direct reader
//   Decoding into a record

#include "demo/messages/game/particle_manager.h"

#include "demo/messages/game/direct_reader.h"
#include "demo/messages/game/field_context.h"

namespace vv::demo {

using proto::Kind;

// ---- Schemas ----

namespace {

// Each record here is described by a table of rows, where a row ties a wire number and a Kind to
// one struct member, and a RecordSchema joins the table to a name. The tables serve two decoders:
// the schema-driven merge walks them to place each field, and the direct reader further down takes
// its set of listed numbers from the same arrays. A change to a row therefore has to be matched in
// the hand-written switch for that record, where there is one.
constexpr proto::FieldSpec kCMsgQuaternionFields[] = {
    present_field<Kind::Float, &CMsgQuaternion::x>(1, "x"),
    present_field<Kind::Float, &CMsgQuaternion::y>(2, "y"),
    present_field<Kind::Float, &CMsgQuaternion::z>(3, "z"),
    present_field<Kind::Float, &CMsgQuaternion::w>(4, "w"),
};
// Defined before the tables that nest it, since a constexpr row can only refer to a schema already
// declared. Among the records here only the orientation of UpdateParticleTransform uses it.
constexpr proto::RecordSchema<CMsgQuaternion> kCMsgQuaternion{"CMsgQuaternion", kCMsgQuaternionFields};

// No fields: everything inside is skipped.
constexpr proto::RecordSchema<ReleaseParticleIndex> kReleaseParticleIndex{"ReleaseParticleIndex", kNoFields};

// The numbers are the wire contract and the row order follows them; create_field repeats all ten
// by hand, with the same kinds. particle_name_index is Fixed64, so it travels as eight raw bytes,
// while the handles are UInt32 varints of one to five bytes. Swapping one kind for the other
// changes the wire type, and the field would no longer be recognised.
constexpr proto::FieldSpec kCreateParticleFields[] = {
    present_field<Kind::Fixed64, &CreateParticle::particle_name_index>(1, "particle_name_index"),
    present_field<Kind::UInt32, &CreateParticle::attach_type>(2, "attach_type"),
    present_field<Kind::UInt32, &CreateParticle::entity_handle>(3, "entity_handle"),
    present_field<Kind::UInt32, &CreateParticle::entity_handle_for_modifiers>(4, "entity_handle_for_modifiers"),
    present_field<Kind::Bool, &CreateParticle::apply_voice_ban_rules>(5, "apply_voice_ban_rules"),
    present_field<Kind::UInt32, &CreateParticle::team_behavior>(6, "team_behavior"),
    present_field<Kind::String, &CreateParticle::control_point_configuration>(7, "control_point_configuration"),
    present_field<Kind::Bool, &CreateParticle::cluster>(8, "cluster"),
    present_field<Kind::Float, &CreateParticle::endcap_time>(9, "endcap_time"),
    present_message<&CreateParticle::aggregation_position>(10, "aggregation_position", kCMsgVectorSchema),
};
// Pairs the table with its record type. The direct reader does not go through this object: it
// names kCreateParticleFields itself, so both paths still rest on one list of numbers.
constexpr proto::RecordSchema<CreateParticle> kCreateParticle{"CreateParticle", kCreateParticleFields};

// A single flag, held with presence: a message that omits it leaves the member absent, which a
// reader of the record can tell from an explicit false.
constexpr proto::FieldSpec kDestroyParticleFields[] = {
    present_field<Kind::Bool, &DestroyParticle::destroy_immediately>(1, "destroy_immediately"),
};
constexpr proto::RecordSchema<DestroyParticle> kDestroyParticle{"DestroyParticle", kDestroyParticleFields};

// The numbers go from 1 to 3 with no row for 2. Keep the gap: renumbering entity_handle to 2 would
// make the decoder miss the handle that arrives as field 3.
constexpr proto::FieldSpec kDestroyParticleInvolvingFields[] = {
    present_field<Kind::Bool, &DestroyParticleInvolving::destroy_immediately>(1, "destroy_immediately"),
    present_field<Kind::UInt32, &DestroyParticleInvolving::entity_handle>(3, "entity_handle"),
};
constexpr proto::RecordSchema<DestroyParticleInvolving> kDestroyParticleInvolving{"DestroyParticleInvolving",
                                                                                  kDestroyParticleInvolvingFields};

// A control point at 1 and a vector at 2. UpdateParticleFwdObsolete and UpdateParticleFallback
// share this layout, and point_field reads all three; a new field in one of them means that record
// needs a reader of its own.
constexpr proto::FieldSpec kUpdateParticleObsoleteFields[] = {
    present_field<Kind::UInt32, &UpdateParticleObsolete::control_point>(1, "control_point"),
    present_message<&UpdateParticleObsolete::position>(2, "position", kCMsgVectorSchema),
};
constexpr proto::RecordSchema<UpdateParticleObsolete> kUpdateParticleObsolete{"UpdateParticleObsolete",
                                                                              kUpdateParticleObsoleteFields};

// Field 2 is the forward vector here, not a position, although it looks the same on the wire. Only
// the member pointer in the row keeps the two meanings apart.
constexpr proto::FieldSpec kUpdateParticleFwdObsoleteFields[] = {
    present_field<Kind::UInt32, &UpdateParticleFwdObsolete::control_point>(1, "control_point"),
    present_message<&UpdateParticleFwdObsolete::forward>(2, "forward", kCMsgVectorSchema),
};
constexpr proto::RecordSchema<UpdateParticleFwdObsolete> kUpdateParticleFwdObsolete{"UpdateParticleFwdObsolete",
                                                                                    kUpdateParticleFwdObsoleteFields};

// Four vectors with the same schema sit side by side at 2 to 5, so a swapped number would still
// decode without an error and merely put the values in the wrong member. orient_field has to keep
// the same order: forward, deprecated_right, up, left.
constexpr proto::FieldSpec kUpdateParticleOrientObsoleteFields[] = {
    present_field<Kind::UInt32, &UpdateParticleOrientObsolete::control_point>(1, "control_point"),
    present_message<&UpdateParticleOrientObsolete::forward>(2, "forward", kCMsgVectorSchema),
    present_message<&UpdateParticleOrientObsolete::deprecated_right>(3, "deprecated_right", kCMsgVectorSchema),
    present_message<&UpdateParticleOrientObsolete::up>(4, "up", kCMsgVectorSchema),
    present_message<&UpdateParticleOrientObsolete::left>(5, "left", kCMsgVectorSchema),
};
constexpr proto::RecordSchema<UpdateParticleOrientObsolete> kUpdateParticleOrientObsolete{
    "UpdateParticleOrientObsolete", kUpdateParticleOrientObsoleteFields};

// Same numbers and kinds as UpdateParticleObsolete, yet a table of its own, because each row holds
// a pointer to a member of one particular struct and cannot be shared between record types.
constexpr proto::FieldSpec kUpdateParticleFallbackFields[] = {
    present_field<Kind::UInt32, &UpdateParticleFallback::control_point>(1, "control_point"),
    present_message<&UpdateParticleFallback::position>(2, "position", kCMsgVectorSchema),
};
constexpr proto::RecordSchema<UpdateParticleFallback> kUpdateParticleFallback{"UpdateParticleFallback",
                                                                              kUpdateParticleFallbackFields};

// The two offsets use different schemas: origin_offset is a vector and angle_offset a QAngle. This
// operation has no case in the direct reader, so a payload holding it is decoded through this
// table.
constexpr proto::FieldSpec kUpdateParticleOffsetFields[] = {
    present_field<Kind::UInt32, &UpdateParticleOffset::control_point>(1, "control_point"),
    present_message<&UpdateParticleOffset::origin_offset>(2, "origin_offset", kCMsgVectorSchema),
    present_message<&UpdateParticleOffset::angle_offset>(3, "angle_offset", kCMsgQAngleSchema),
};
constexpr proto::RecordSchema<UpdateParticleOffset> kUpdateParticleOffset{"UpdateParticleOffset",
                                                                          kUpdateParticleOffsetFields};

// Scalars and sub-messages are interleaved: the vector at 5 and the flag at 6 come before the
// offsets at 7 and 8. Fields 5 and 7 are both vectors and 8 is a QAngle, a difference ent_field
// mirrors by calling direct::vector for the first two and direct::qangle for the last.
constexpr proto::FieldSpec kUpdateParticleEntFields[] = {
    present_field<Kind::UInt32, &UpdateParticleEnt::control_point>(1, "control_point"),
    present_field<Kind::UInt32, &UpdateParticleEnt::entity_handle>(2, "entity_handle"),
    present_field<Kind::UInt32, &UpdateParticleEnt::attach_type>(3, "attach_type"),
    present_field<Kind::UInt32, &UpdateParticleEnt::attachment>(4, "attachment"),
    present_message<&UpdateParticleEnt::fallback_position>(5, "fallback_position", kCMsgVectorSchema),
    present_field<Kind::Bool, &UpdateParticleEnt::include_wearables>(6, "include_wearables"),
    present_message<&UpdateParticleEnt::offset_position>(7, "offset_position", kCMsgVectorSchema),
    present_message<&UpdateParticleEnt::offset_angles>(8, "offset_angles", kCMsgQAngleSchema),
};
constexpr proto::RecordSchema<UpdateParticleEnt> kUpdateParticleEnt{"UpdateParticleEnt", kUpdateParticleEntFields};

constexpr proto::FieldSpec kUpdateParticleShouldDrawFields[] = {
    present_field<Kind::Bool, &UpdateParticleShouldDraw::should_draw>(1, "should_draw"),
};
constexpr proto::RecordSchema<UpdateParticleShouldDraw> kUpdateParticleShouldDraw{"UpdateParticleShouldDraw",
                                                                                  kUpdateParticleShouldDrawFields};

// Numbers 1 and 2 match those of FreezeParticleInvolving, which adds an entity handle at 3. The
// transition duration has its own presence, so a message that gives none can be told from one that
// asks for 0.
constexpr proto::FieldSpec kUpdateParticleSetFrozenFields[] = {
    present_field<Kind::Bool, &UpdateParticleSetFrozen::set_frozen>(1, "set_frozen"),
    present_field<Kind::Float, &UpdateParticleSetFrozen::transition_duration>(2, "transition_duration"),
};
constexpr proto::RecordSchema<UpdateParticleSetFrozen> kUpdateParticleSetFrozen{"UpdateParticleSetFrozen",
                                                                                kUpdateParticleSetFrozenFields};

// Three UInt32 fields in a row share one wire type, so nothing in the data would reveal a mix-up:
// the old attachment is 1, the new one 2 and the entity handle 3.
constexpr proto::FieldSpec kChangeControlPointAttachmentFields[] = {
    present_field<Kind::UInt32, &ChangeControlPointAttachment::attachment_old>(1, "attachment_old"),
    present_field<Kind::UInt32, &ChangeControlPointAttachment::attachment_new>(2, "attachment_new"),
    present_field<Kind::UInt32, &ChangeControlPointAttachment::entity_handle>(3, "entity_handle"),
};
constexpr proto::RecordSchema<ChangeControlPointAttachment> kChangeControlPointAttachment{
    "ChangeControlPointAttachment", kChangeControlPointAttachmentFields};

// Field 1 is an entity handle, not a control point as in the update messages of similar shape.
// That is why the direct reader has entity_position_field for it instead of another use of
// point_field.
constexpr proto::FieldSpec kUpdateEntityPositionFields[] = {
    present_field<Kind::UInt32, &UpdateEntityPosition::entity_handle>(1, "entity_handle"),
    present_message<&UpdateEntityPosition::position>(2, "position", kCMsgVectorSchema),
};
constexpr proto::RecordSchema<UpdateEntityPosition> kUpdateEntityPosition{"UpdateEntityPosition",
                                                                          kUpdateEntityPositionFields};

// Both control points are separate optional values, so a message may carry one without the other;
// whoever uses the record should test each for presence before reading it.
constexpr proto::FieldSpec kSetParticleFoWPropertiesFields[] = {
    present_field<Kind::UInt32, &SetParticleFoWProperties::fow_control_point>(1, "fow_control_point"),
    present_field<Kind::UInt32, &SetParticleFoWProperties::fow_control_point2>(2, "fow_control_point2"),
    present_field<Kind::Float, &SetParticleFoWProperties::fow_radius>(3, "fow_radius"),
};
constexpr proto::RecordSchema<SetParticleFoWProperties> kSetParticleFoWProperties{"SetParticleFoWProperties",
                                                                                  kSetParticleFoWPropertiesFields};

constexpr proto::FieldSpec kSetParticleTextFields[] = {
    present_field<Kind::String, &SetParticleText::text>(1, "text"),
    present_field<Kind::Bool, &SetParticleText::localize>(2, "localize"),
};
constexpr proto::RecordSchema<SetParticleText> kSetParticleText{"SetParticleText", kSetParticleTextFields};

constexpr proto::FieldSpec kSetParticleShouldCheckFoWFields[] = {
    present_field<Kind::Bool, &SetParticleShouldCheckFoW::check_fow>(1, "check_fow"),
};
constexpr proto::RecordSchema<SetParticleShouldCheckFoW> kSetParticleShouldCheckFoW{"SetParticleShouldCheckFoW",
                                                                                    kSetParticleShouldCheckFoWFields};

constexpr proto::FieldSpec kSetControlPointModelFields[] = {
    present_field<Kind::UInt32, &SetControlPointModel::control_point>(1, "control_point"),
    present_field<Kind::String, &SetControlPointModel::model_name>(2, "model_name"),
};
constexpr proto::RecordSchema<SetControlPointModel> kSetControlPointModel{"SetControlPointModel",
                                                                          kSetControlPointModelFields};

constexpr proto::FieldSpec kSetControlPointSnapshotFields[] = {
    present_field<Kind::UInt32, &SetControlPointSnapshot::control_point>(1, "control_point"),
    present_field<Kind::String, &SetControlPointSnapshot::snapshot_name>(2, "snapshot_name"),
};
constexpr proto::RecordSchema<SetControlPointSnapshot> kSetControlPointSnapshot{"SetControlPointSnapshot",
                                                                                kSetControlPointSnapshotFields};

constexpr proto::FieldSpec kSetTextureAttributeFields[] = {
    present_field<Kind::String, &SetTextureAttribute::attribute_name>(1, "attribute_name"),
    present_field<Kind::String, &SetTextureAttribute::texture_name>(2, "texture_name"),
};
constexpr proto::RecordSchema<SetTextureAttribute> kSetTextureAttribute{"SetTextureAttribute",
                                                                        kSetTextureAttributeFields};

constexpr proto::FieldSpec kSetSceneObjectGenericFlagFields[] = {
    present_field<Kind::Bool, &SetSceneObjectGenericFlag::flag_value>(1, "flag_value"),
};
constexpr proto::RecordSchema<SetSceneObjectGenericFlag> kSetSceneObjectGenericFlag{"SetSceneObjectGenericFlag",
                                                                                    kSetSceneObjectGenericFlagFields};

// tint is Fixed32, not UInt32: it occupies exactly four little-endian bytes with wire type 5,
// whatever its value. Declared as UInt32 it would be expected as a varint with wire type 0, and a
// real tint would not match. desat, a Float, also has wire type 5, so only the field number tells
// the two apart.
constexpr proto::FieldSpec kSetSceneObjectTintAndDesatFields[] = {
    present_field<Kind::Fixed32, &SetSceneObjectTintAndDesat::tint>(1, "tint"),
    present_field<Kind::Float, &SetSceneObjectTintAndDesat::desat>(2, "desat"),
};
constexpr proto::RecordSchema<SetSceneObjectTintAndDesat> kSetSceneObjectTintAndDesat{
    "SetSceneObjectTintAndDesat", kSetSceneObjectTintAndDesatFields};

// Carries the same Fixed64 name index as CreateParticle, again at number 1, but the entity handle
// is at 2 here and at 3 there. destroy_named_field covers all four rows.
constexpr proto::FieldSpec kDestroyParticleNamedFields[] = {
    present_field<Kind::Fixed64, &DestroyParticleNamed::particle_name_index>(1, "particle_name_index"),
    present_field<Kind::UInt32, &DestroyParticleNamed::entity_handle>(2, "entity_handle"),
    present_field<Kind::Bool, &DestroyParticleNamed::destroy_immediately>(3, "destroy_immediately"),
    present_field<Kind::Bool, &DestroyParticleNamed::play_endcap>(4, "play_endcap"),
};
constexpr proto::RecordSchema<DestroyParticleNamed> kDestroyParticleNamed{"DestroyParticleNamed",
                                                                          kDestroyParticleNamedFields};

constexpr proto::FieldSpec kParticleSkipToTimeFields[] = {
    present_field<Kind::Float, &ParticleSkipToTime::skip_to_time>(1, "skip_to_time"),
};
constexpr proto::RecordSchema<ParticleSkipToTime> kParticleSkipToTime{"ParticleSkipToTime", kParticleSkipToTimeFields};

constexpr proto::FieldSpec kParticleCanFreezeFields[] = {
    present_field<Kind::Bool, &ParticleCanFreeze::can_freeze>(1, "can_freeze"),
};
constexpr proto::RecordSchema<ParticleCanFreeze> kParticleCanFreeze{"ParticleCanFreeze", kParticleCanFreezeFields};

// The first of four small entry types that are collected by SetParticleNamedValueContext. Each
// starts with a UInt32 hash of the value's name at field 1; what follows differs by type, here one
// float.
constexpr proto::FieldSpec kFloatContextValueFields[] = {
    present_field<Kind::UInt32, &FloatContextValue::value_name_hash>(1, "value_name_hash"),
    present_field<Kind::Float, &FloatContextValue::value>(2, "value"),
};
constexpr proto::RecordSchema<FloatContextValue> kFloatContextValue{"FloatContextValue", kFloatContextValueFields};

constexpr proto::FieldSpec kVectorContextValueFields[] = {
    present_field<Kind::UInt32, &VectorContextValue::value_name_hash>(1, "value_name_hash"),
    present_message<&VectorContextValue::value>(2, "value", kCMsgVectorSchema),
};
constexpr proto::RecordSchema<VectorContextValue> kVectorContextValue{"VectorContextValue", kVectorContextValueFields};

// Angles come before the translation, at 2 and 3. They use different schemas, so reversing the
// numbers would parse a translation as angles.
constexpr proto::FieldSpec kTransformContextValueFields[] = {
    present_field<Kind::UInt32, &TransformContextValue::value_name_hash>(1, "value_name_hash"),
    present_message<&TransformContextValue::angles>(2, "angles", kCMsgQAngleSchema),
    present_message<&TransformContextValue::translation>(3, "translation", kCMsgVectorSchema),
};
constexpr proto::RecordSchema<TransformContextValue> kTransformContextValue{"TransformContextValue",
                                                                            kTransformContextValueFields};

constexpr proto::FieldSpec kEHandleContextFields[] = {
    present_field<Kind::UInt32, &EHandleContext::value_name_hash>(1, "value_name_hash"),
    present_field<Kind::UInt32, &EHandleContext::ent_index>(2, "ent_index"),
};
constexpr proto::RecordSchema<EHandleContext> kEHandleContext{"EHandleContext", kEHandleContextFields};

// These rows use proto::message and not present_message, unlike the other nested records in these
// tables: the members hold collections of entries, one collection per value type. The four entry
// schemas above must stay declared before this table. The direct reader has no case for this
// operation.
constexpr proto::FieldSpec kSetParticleNamedValueContextFields[] = {
    proto::message<&SetParticleNamedValueContext::float_values>(1, "float_values", kFloatContextValue),
    proto::message<&SetParticleNamedValueContext::vector_values>(2, "vector_values", kVectorContextValue),
    proto::message<&SetParticleNamedValueContext::transform_values>(3, "transform_values", kTransformContextValue),
    proto::message<&SetParticleNamedValueContext::ehandle_values>(4, "ehandle_values", kEHandleContext),
};
constexpr proto::RecordSchema<SetParticleNamedValueContext> kSetParticleNamedValueContext{
    "SetParticleNamedValueContext", kSetParticleNamedValueContextFields};

// The orientation is a quaternion of four floats, where other records here use QAngles for
// rotation. transform_field reads it through sub with the quaternion's own table, so adding a
// field to CMsgQuaternion affects that reader too.
constexpr proto::FieldSpec kUpdateParticleTransformFields[] = {
    present_field<Kind::UInt32, &UpdateParticleTransform::control_point>(1, "control_point"),
    present_message<&UpdateParticleTransform::position>(2, "position", kCMsgVectorSchema),
    present_message<&UpdateParticleTransform::orientation>(3, "orientation", kCMsgQuaternion),
    present_field<Kind::Float, &UpdateParticleTransform::interpolation_interval>(4, "interpolation_interval"),
};
constexpr proto::RecordSchema<UpdateParticleTransform> kUpdateParticleTransform{"UpdateParticleTransform",
                                                                                kUpdateParticleTransformFields};

constexpr proto::FieldSpec kParticleFreezeTransitionOverrideFields[] = {
    present_field<Kind::Float, &ParticleFreezeTransitionOverride::freeze_transition_override>(
        1, "freeze_transition_override"),
};
constexpr proto::RecordSchema<ParticleFreezeTransitionOverride> kParticleFreezeTransitionOverride{
    "ParticleFreezeTransitionOverride", kParticleFreezeTransitionOverrideFields};

// The set_frozen and transition_duration pair of UpdateParticleSetFrozen, plus the entity handle.
// The handle is at 3 here, as in DestroyParticleInvolving, but it is at 1 or 2 in some other
// records, so check the number before copying a row.
constexpr proto::FieldSpec kFreezeParticleInvolvingFields[] = {
    present_field<Kind::Bool, &FreezeParticleInvolving::set_frozen>(1, "set_frozen"),
    present_field<Kind::Float, &FreezeParticleInvolving::transition_duration>(2, "transition_duration"),
    present_field<Kind::UInt32, &FreezeParticleInvolving::entity_handle>(3, "entity_handle"),
};
constexpr proto::RecordSchema<FreezeParticleInvolving> kFreezeParticleInvolving{"FreezeParticleInvolving",
                                                                                kFreezeParticleInvolvingFields};

// The groupid at 3 is the same kind of value that ClearModellistOverride carries as its only field
// at 1. The numbers are local to each message, so the two need not agree.
constexpr proto::FieldSpec kAddModellistOverrideElementFields[] = {
    present_field<Kind::String, &AddModellistOverrideElement::model_name>(1, "model_name"),
    present_field<Kind::Float, &AddModellistOverrideElement::spawn_probability>(2, "spawn_probability"),
    present_field<Kind::UInt32, &AddModellistOverrideElement::groupid>(3, "groupid"),
};
constexpr proto::RecordSchema<AddModellistOverrideElement> kAddModellistOverrideElement{
    "AddModellistOverrideElement", kAddModellistOverrideElementFields};

constexpr proto::FieldSpec kClearModellistOverrideFields[] = {
    present_field<Kind::UInt32, &ClearModellistOverride::groupid>(1, "groupid"),
};
constexpr proto::RecordSchema<ClearModellistOverride> kClearModellistOverride{"ClearModellistOverride",
                                                                              kClearModellistOverrideFields};

constexpr proto::FieldSpec kCreatePhysicsSimFields[] = {
    present_field<Kind::String, &CreatePhysicsSim::prop_group_name>(1, "prop_group_name"),
    present_field<Kind::Bool, &CreatePhysicsSim::use_high_quality_simulation>(2, "use_high_quality_simulation"),
    present_field<Kind::UInt32, &CreatePhysicsSim::max_particle_count>(3, "max_particle_count"),
};
constexpr proto::RecordSchema<CreatePhysicsSim> kCreatePhysicsSim{"CreatePhysicsSim", kCreatePhysicsSimFields};

// No fields: everything inside is skipped.
constexpr proto::RecordSchema<DestroyPhysicsSim> kDestroyPhysicsSim{"DestroyPhysicsSim", kNoFields};

constexpr proto::FieldSpec kSetVDataFields[] = {
    present_field<Kind::String, &SetVData::vdata_name>(1, "vdata_name"),
};
constexpr proto::RecordSchema<SetVData> kSetVData{"SetVData", kSetVDataFields};

constexpr proto::FieldSpec kSetMaterialOverrideFields[] = {
    present_field<Kind::String, &SetMaterialOverride::material_name>(1, "material_name"),
    present_field<Kind::Bool, &SetMaterialOverride::include_children>(2, "include_children"),
};
constexpr proto::RecordSchema<SetMaterialOverride> kSetMaterialOverride{"SetMaterialOverride",
                                                                        kSetMaterialOverrideFields};

// Numbers 16 to 18 need a two-byte tag on the wire, as a tag is the number shifted left by three
// plus the wire type. cone_end_radius at 15 gives 15 * 8 + 5 = 125, which fits in one varint byte;
// cone_length at 16 gives 16 * 8 + 5 = 133, encoded as 0x85 0x01. New fields take new numbers;
// existing ones must not move to shorten a tag.
constexpr proto::FieldSpec kAddFanFields[] = {
    present_field<Kind::Bool, &AddFan::active>(1, "active"),
    present_message<&AddFan::bounds_mins>(2, "bounds_mins", kCMsgVectorSchema),
    present_message<&AddFan::bounds_maxs>(3, "bounds_maxs", kCMsgVectorSchema),
    present_message<&AddFan::fan_origin>(4, "fan_origin", kCMsgVectorSchema),
    present_message<&AddFan::fan_origin_offset>(5, "fan_origin_offset", kCMsgVectorSchema),
    present_message<&AddFan::fan_direction>(6, "fan_direction", kCMsgVectorSchema),
    present_field<Kind::Float, &AddFan::force>(7, "force"),
    present_field<Kind::String, &AddFan::fan_force_curve>(8, "fan_force_curve"),
    present_field<Kind::Bool, &AddFan::falloff>(9, "falloff"),
    present_field<Kind::Bool, &AddFan::pull_towards_point>(10, "pull_towards_point"),
    present_field<Kind::Float, &AddFan::curve_min_dist>(11, "curve_min_dist"),
    present_field<Kind::Float, &AddFan::curve_max_dist>(12, "curve_max_dist"),
    present_field<Kind::UInt32, &AddFan::fan_type>(13, "fan_type"),
    present_field<Kind::Float, &AddFan::cone_start_radius>(14, "cone_start_radius"),
    present_field<Kind::Float, &AddFan::cone_end_radius>(15, "cone_end_radius"),
    present_field<Kind::Float, &AddFan::cone_length>(16, "cone_length"),
    present_field<Kind::UInt32, &AddFan::entity_handle>(17, "entity_handle"),
    present_field<Kind::String, &AddFan::attachment_name>(18, "attachment_name"),
};
constexpr proto::RecordSchema<AddFan> kAddFan{"AddFan", kAddFanFields};

// Shares many member names with AddFan but not their numbers: fan_origin is 2 here and 4 there,
// bounds_mins is 5 here and 2 there. The fields involved are all vectors, so rows copied across
// from AddFan would decode without complaint into the wrong members.
constexpr proto::FieldSpec kUpdateFanFields[] = {
    present_field<Kind::Bool, &UpdateFan::active>(1, "active"),
    present_message<&UpdateFan::fan_origin>(2, "fan_origin", kCMsgVectorSchema),
    present_message<&UpdateFan::fan_origin_offset>(3, "fan_origin_offset", kCMsgVectorSchema),
    present_message<&UpdateFan::fan_direction>(4, "fan_direction", kCMsgVectorSchema),
    present_message<&UpdateFan::bounds_mins>(5, "bounds_mins", kCMsgVectorSchema),
    present_message<&UpdateFan::bounds_maxs>(6, "bounds_maxs", kCMsgVectorSchema),
    present_field<Kind::Float, &UpdateFan::fan_ramp_ratio>(7, "fan_ramp_ratio"),
};
constexpr proto::RecordSchema<UpdateFan> kUpdateFan{"UpdateFan", kUpdateFanFields};

// The duration comes first and the origin second, each with its own presence, so growth data
// without an origin leaves that member absent and does not yield a zero vector.
constexpr proto::FieldSpec kSetParticleClusterGrowthFields[] = {
    present_field<Kind::Float, &SetParticleClusterGrowth::duration>(1, "duration"),
    present_message<&SetParticleClusterGrowth::origin>(2, "origin", kCMsgVectorSchema),
};
constexpr proto::RecordSchema<SetParticleClusterGrowth> kSetParticleClusterGrowth{"SetParticleClusterGrowth",
                                                                                  kSetParticleClusterGrowthFields};

// No fields: everything inside is skipped.
constexpr proto::RecordSchema<RemoveFan> kRemoveFan{"RemoveFan", kNoFields};

constexpr proto::FieldSpec kCreateSmokeGridFields[] = {
    present_field<Kind::String, &CreateSmokeGrid::vdata_name>(1, "vdata_name"),
};
constexpr proto::RecordSchema<CreateSmokeGrid> kCreateSmokeGrid{"CreateSmokeGrid", kCreateSmokeGridFields};

constexpr proto::FieldSpec kSetOverrideTextureFields[] = {
    present_field<Kind::String, &SetOverrideTexture::texture_name>(1, "texture_name"),
};
constexpr proto::RecordSchema<SetOverrideTexture> kSetOverrideTexture{"SetOverrideTexture", kSetOverrideTextureFields};

}  // namespace

// The outer message: a type, an index and one optional sub-message for each operation. Number 13
// has no row, so it is unknown to the schema. The type is stored as read and is not checked
// against the sub-message that arrives; which member gets filled depends on the field number
// alone. A new row here also needs its member added to reset_particle_manager, or a reused record
// would keep the old value.
constexpr proto::FieldSpec kParticleManagerFields[] = {
    present_field<Kind::UInt32, &CUserMsgParticleManager::type>(1, "type"),
    present_field<Kind::UInt32, &CUserMsgParticleManager::index>(2, "index"),
    present_message<&CUserMsgParticleManager::release_particle_index>(3, "release_particle_index",
                                                                      kReleaseParticleIndex),
    present_message<&CUserMsgParticleManager::create_particle>(4, "create_particle", kCreateParticle),
    present_message<&CUserMsgParticleManager::destroy_particle>(5, "destroy_particle", kDestroyParticle),
    present_message<&CUserMsgParticleManager::destroy_particle_involving>(6, "destroy_particle_involving",
                                                                          kDestroyParticleInvolving),
    present_message<&CUserMsgParticleManager::update_particle>(7, "update_particle", kUpdateParticleObsolete),
    present_message<&CUserMsgParticleManager::update_particle_fwd>(8, "update_particle_fwd",
                                                                   kUpdateParticleFwdObsolete),
    present_message<&CUserMsgParticleManager::update_particle_orient>(9, "update_particle_orient",
                                                                      kUpdateParticleOrientObsolete),
    present_message<&CUserMsgParticleManager::update_particle_fallback>(10, "update_particle_fallback",
                                                                        kUpdateParticleFallback),
    present_message<&CUserMsgParticleManager::update_particle_offset>(11, "update_particle_offset",
                                                                      kUpdateParticleOffset),
    present_message<&CUserMsgParticleManager::update_particle_ent>(12, "update_particle_ent", kUpdateParticleEnt),
    present_message<&CUserMsgParticleManager::update_particle_should_draw>(14, "update_particle_should_draw",
                                                                           kUpdateParticleShouldDraw),
    present_message<&CUserMsgParticleManager::update_particle_set_frozen>(15, "update_particle_set_frozen",
                                                                          kUpdateParticleSetFrozen),
    present_message<&CUserMsgParticleManager::change_control_point_attachment>(16, "change_control_point_attachment",
                                                                               kChangeControlPointAttachment),
    present_message<&CUserMsgParticleManager::update_entity_position>(17, "update_entity_position",
                                                                      kUpdateEntityPosition),
    present_message<&CUserMsgParticleManager::set_particle_fow_properties>(18, "set_particle_fow_properties",
                                                                           kSetParticleFoWProperties),
    present_message<&CUserMsgParticleManager::set_particle_text>(19, "set_particle_text", kSetParticleText),
    present_message<&CUserMsgParticleManager::set_particle_should_check_fow>(20, "set_particle_should_check_fow",
                                                                             kSetParticleShouldCheckFoW),
    present_message<&CUserMsgParticleManager::set_control_point_model>(21, "set_control_point_model",
                                                                       kSetControlPointModel),
    present_message<&CUserMsgParticleManager::set_control_point_snapshot>(22, "set_control_point_snapshot",
                                                                          kSetControlPointSnapshot),
    present_message<&CUserMsgParticleManager::set_texture_attribute>(23, "set_texture_attribute", kSetTextureAttribute),
    present_message<&CUserMsgParticleManager::set_scene_object_generic_flag>(24, "set_scene_object_generic_flag",
                                                                             kSetSceneObjectGenericFlag),
    present_message<&CUserMsgParticleManager::set_scene_object_tint_and_desat>(25, "set_scene_object_tint_and_desat",
                                                                               kSetSceneObjectTintAndDesat),
    present_message<&CUserMsgParticleManager::destroy_particle_named>(26, "destroy_particle_named",
                                                                      kDestroyParticleNamed),
    present_message<&CUserMsgParticleManager::particle_skip_to_time>(27, "particle_skip_to_time", kParticleSkipToTime),
    present_message<&CUserMsgParticleManager::particle_can_freeze>(28, "particle_can_freeze", kParticleCanFreeze),
    present_message<&CUserMsgParticleManager::set_named_value_context>(29, "set_named_value_context",
                                                                       kSetParticleNamedValueContext),
    present_message<&CUserMsgParticleManager::update_particle_transform>(30, "update_particle_transform",
                                                                         kUpdateParticleTransform),
    present_message<&CUserMsgParticleManager::particle_freeze_transition_override>(
        31, "particle_freeze_transition_override", kParticleFreezeTransitionOverride),
    present_message<&CUserMsgParticleManager::freeze_particle_involving>(32, "freeze_particle_involving",
                                                                         kFreezeParticleInvolving),
    present_message<&CUserMsgParticleManager::add_modellist_override_element>(33, "add_modellist_override_element",
                                                                              kAddModellistOverrideElement),
    present_message<&CUserMsgParticleManager::clear_modellist_override>(34, "clear_modellist_override",
                                                                        kClearModellistOverride),
    present_message<&CUserMsgParticleManager::create_physics_sim>(35, "create_physics_sim", kCreatePhysicsSim),
    present_message<&CUserMsgParticleManager::destroy_physics_sim>(36, "destroy_physics_sim", kDestroyPhysicsSim),
    present_message<&CUserMsgParticleManager::set_vdata>(37, "set_vdata", kSetVData),
    present_message<&CUserMsgParticleManager::set_material_override>(38, "set_material_override", kSetMaterialOverride),
    present_message<&CUserMsgParticleManager::add_fan>(39, "add_fan", kAddFan),
    present_message<&CUserMsgParticleManager::update_fan>(40, "update_fan", kUpdateFan),
    present_message<&CUserMsgParticleManager::set_particle_cluster_growth>(41, "set_particle_cluster_growth",
                                                                           kSetParticleClusterGrowth),
    present_message<&CUserMsgParticleManager::remove_fan>(42, "remove_fan", kRemoveFan),
    present_message<&CUserMsgParticleManager::create_smoke_grid>(43, "create_smoke_grid", kCreateSmokeGrid),
    present_message<&CUserMsgParticleManager::set_override_texture>(44, "set_override_texture", kSetOverrideTexture),
};
// The entry point for the three schema-driven functions below: the field-wise merge, the decode
// that returns a new record, and the second pass of decode_particle_manager_into.
constexpr proto::RecordSchema<CUserMsgParticleManager> kCUserMsgParticleManagerSchema{"CUserMsgParticleManager",
                                                                                      kParticleManagerFields};

// ---- Merging and decoding ----

proto::ProtoStatus merge_particle_manager(CUserMsgParticleManager& record, uint32_t number, proto::WireType wire,
                                          proto::Reader& r, int depth) {
  // Handles one field whose tag the caller has already read, hence number and wire as arguments
  // while r stands at the value. depth is handed on unchanged, so nesting is counted from where
  // the caller is and not restarted at zero.
  return merge_record_field(kCUserMsgParticleManagerSchema, record, number, wire, r, depth);
}

// Always takes the schema path and returns the record, or the error, by value. Use
// decode_particle_manager_into to reuse an existing record and to try the direct reader first.
proto::ProtoResult<CUserMsgParticleManager> decode_particle_manager(std::span<const uint8_t> payload) {
  return proto::decode_message(kCUserMsgParticleManagerSchema, payload);
}

// ---- The direct reader ----

namespace {

// The direct reader (see direct_reader.h) of the particle operations, positions and ends; the
// rarer operations with texts and lists are left to the merge.
using direct::key;
using direct::value;

// A sub-message of the schema `Fields`, its fields read by `Field`.
template <const auto& Fields, auto Field, class R>
bool sub(direct::Cursor& in, std::optional<R>& m) {
  // Computed at compile time, once for each table, from the very array the schema uses. The array
  // is passed as a reference template argument, which works because the tables have static
  // storage.
  constexpr uint64_t kListed = direct::listed(Fields);
  // The optional itself is handed over, not a record inside it, so the callee can tell a first
  // occurrence from a later one. Protobuf asks for a sub-message that occurs twice to be merged
  // field by field, so the second must not simply replace the first. Field is a template argument,
  // so the call to it can be resolved at compile time.
  return direct::merged<Field>(in, m, kListed);
}

// The model for the field readers below: k is the key just read, the matching case reads the value
// into its member, and the result is 1 for a value read, 0 for one that could not be read and -1
// for a key with no case. Because the Kind is part of the key, field 1 arriving with some other
// wire type does not match the Fixed64 case and also ends at -1.
int create_field(direct::Cursor& in, CreateParticle& c, uint32_t k) {
  switch (k) {
    case key<Kind::Fixed64>(1): return value<Kind::Fixed64>(in, c.particle_name_index);
    case key<Kind::UInt32>(2): return value<Kind::UInt32>(in, c.attach_type);
    case key<Kind::UInt32>(3): return value<Kind::UInt32>(in, c.entity_handle);
    case key<Kind::UInt32>(4): return value<Kind::UInt32>(in, c.entity_handle_for_modifiers);
    case key<Kind::Bool>(5): return value<Kind::Bool>(in, c.apply_voice_ban_rules);
    case key<Kind::UInt32>(6): return value<Kind::UInt32>(in, c.team_behavior);
    case key<Kind::String>(7): return value<Kind::String>(in, c.control_point_configuration);
    case key<Kind::Bool>(8): return value<Kind::Bool>(in, c.cluster);
    case key<Kind::Float>(9): return value<Kind::Float>(in, c.endcap_time);
    // On the wire this is a length-delimited message: field 10 has the tag 10 * 8 + 2 = 82,
    // followed by a length and then the floats. direct::vector deals with that whole inner part,
    // so the case needs no sub call.
    case key<Kind::Message>(10): return direct::vector(in, c.aggregation_position);
    default: return -1;
  }
}

// A control point and one position: the layout of three update messages.
template <class R, std::optional<CMsgVector> R::*Position>
int point_field(direct::Cursor& in, R& u, uint32_t k) {
  // Position picks the member that field 2 goes to: for UpdateParticleFwdObsolete it is forward,
  // for the other two it is position. control_point is reached by name, so a record type can use
  // this template only if it has a member called that.
  switch (k) {
    case key<Kind::UInt32>(1): return value<Kind::UInt32>(in, u.control_point);
    case key<Kind::Message>(2): return direct::vector(in, u.*Position);
    default: return -1;
  }
}

// Cases 2 to 5 differ only in number and target, and must agree with
// kUpdateParticleOrientObsoleteFields. No mismatch would be caught by the compiler, since the four
// members have the same type.
int orient_field(direct::Cursor& in, UpdateParticleOrientObsolete& u, uint32_t k) {
  switch (k) {
    case key<Kind::UInt32>(1): return value<Kind::UInt32>(in, u.control_point);
    case key<Kind::Message>(2): return direct::vector(in, u.forward);
    case key<Kind::Message>(3): return direct::vector(in, u.deprecated_right);
    case key<Kind::Message>(4): return direct::vector(in, u.up);
    case key<Kind::Message>(5): return direct::vector(in, u.left);
    default: return -1;
  }
}

int ent_field(direct::Cursor& in, UpdateParticleEnt& u, uint32_t k) {
  switch (k) {
    case key<Kind::UInt32>(1): return value<Kind::UInt32>(in, u.control_point);
    case key<Kind::UInt32>(2): return value<Kind::UInt32>(in, u.entity_handle);
    case key<Kind::UInt32>(3): return value<Kind::UInt32>(in, u.attach_type);
    case key<Kind::UInt32>(4): return value<Kind::UInt32>(in, u.attachment);
    case key<Kind::Message>(5): return direct::vector(in, u.fallback_position);
    case key<Kind::Bool>(6): return value<Kind::Bool>(in, u.include_wearables);
    case key<Kind::Message>(7): return direct::vector(in, u.offset_position);
    // The angles need direct::qangle because the member is of a different record type from the two
    // vectors above, just as its row in the table names the QAngle schema.
    case key<Kind::Message>(8): return direct::qangle(in, u.offset_angles);
    default: return -1;
  }
}

int transform_field(direct::Cursor& in, UpdateParticleTransform& u, uint32_t k) {
  switch (k) {
    case key<Kind::UInt32>(1): return value<Kind::UInt32>(in, u.control_point);
    case key<Kind::Message>(2): return direct::vector(in, u.position);
    case key<Kind::Message>(3):
      // The quaternion goes through sub with a generic float reader instead of a dedicated helper,
      // which is enough because all four of its fields are floats. A field of another kind in
      // kCMsgQuaternionFields would call for a reader of its own here.
      return sub<kCMsgQuaternionFields, direct::float_field<CMsgQuaternion>>(in, u.orientation);
    case key<Kind::Float>(4): return value<Kind::Float>(in, u.interpolation_interval);
    default: return -1;
  }
}

// Covers every row of kDestroyParticleNamedFields. If a row is added there without a case here,
// its key falls to -1, and the schema pass has to take over for the data to be kept.
int destroy_named_field(direct::Cursor& in, DestroyParticleNamed& d, uint32_t k) {
  switch (k) {
    case key<Kind::Fixed64>(1): return value<Kind::Fixed64>(in, d.particle_name_index);
    case key<Kind::UInt32>(2): return value<Kind::UInt32>(in, d.entity_handle);
    case key<Kind::Bool>(3): return value<Kind::Bool>(in, d.destroy_immediately);
    case key<Kind::Bool>(4): return value<Kind::Bool>(in, d.play_endcap);
    default: return -1;
  }
}

int destroy_field(direct::Cursor& in, DestroyParticle& d, uint32_t k) {
  // With a single field a comparison does the work of the switch. The conversion to int keeps the
  // three outcomes distinct: 0 or 1 from the read, -1 for a key that is not this field.
  return k == key<Kind::Bool>(1) ? int(value<Kind::Bool>(in, d.destroy_immediately)) : -1;
}

int should_draw_field(direct::Cursor& in, UpdateParticleShouldDraw& u, uint32_t k) {
  return k == key<Kind::Bool>(1) ? int(value<Kind::Bool>(in, u.should_draw)) : -1;
}

// Like point_field in shape, but field 1 fills entity_handle, a member the template does not know.
int entity_position_field(direct::Cursor& in, UpdateEntityPosition& u, uint32_t k) {
  switch (k) {
    case key<Kind::UInt32>(1): return value<Kind::UInt32>(in, u.entity_handle);
    case key<Kind::Message>(2): return direct::vector(in, u.position);
    default: return -1;
  }
}

template <class R>
int no_field(direct::Cursor&, R&, uint32_t) {
  // For records without fields no key can match, so each one gets the not-handled answer. What
  // such an operation tells lies in the presence of its optional, not in any content.
  return -1;
}


// Fills m from the payload in one pass and returns false when it cannot vouch for the result,
// which may leave m partly filled. As an example, the bytes 08 05 10 09 2A 02 08 01 hold type 5,
// then index 9, then tag 0x2A = 5 * 8 + 2, a sub-message of two bytes in which field 1 is true;
// that gives destroy_particle with destroy_immediately set. The caller must pass a record already
// reset, since members missing from the payload are not touched.
bool read_particle_manager(CUserMsgParticleManager& m, std::span<const uint8_t> payload) {
  using K = Kind;
  // Taken from the full outer table, not from the cases below, so it also includes operations this
  // reader has no case for, such as 6, 11 or 19. That is what separates them from a number the
  // schema does not know, such as 13: an operation the schema lists must not be dropped while the
  // read still reports success.
  constexpr uint64_t kListed = direct::listed(kParticleManagerFields);
  direct::Cursor c(payload);
  // The return type is spelled out because the cases return bool from sub and the default returns
  // an int; without it the lambda's return type could not be deduced. The lambda writes to m by
  // reference and so must not outlive this call.
  return direct::fields(c, kListed, [&](direct::Cursor& in, uint32_t k) -> int {
    switch (k) {
      case key<K::UInt32>(1): return value<K::UInt32>(in, m.type);
      case key<K::UInt32>(2): return value<K::UInt32>(in, m.index);
      case key<K::Message>(3):
        // The table and the reader are both empty here, so sub only has to get past the message
        // and record that it was there.
        return sub<kNoFields, no_field<ReleaseParticleIndex>>(in, m.release_particle_index);
      case key<K::Message>(4): return sub<kCreateParticleFields, create_field>(in, m.create_particle);
      case key<K::Message>(5): return sub<kDestroyParticleFields, destroy_field>(in, m.destroy_particle);
      case key<K::Message>(7):
        // The template arguments belong together: the table, the record type and the member
        // pointer must all name the same struct. The pointer's type enforces this for the record,
        // but a table of another record would compile, as the table is taken as const auto&.
        return sub<kUpdateParticleObsoleteFields,
                   point_field<UpdateParticleObsolete, &UpdateParticleObsolete::position>>(in, m.update_particle);
      case key<K::Message>(8):
        return sub<kUpdateParticleFwdObsoleteFields,
                   point_field<UpdateParticleFwdObsolete, &UpdateParticleFwdObsolete::forward>>(in,
                                                                                             m.update_particle_fwd);
      case key<K::Message>(9):
        return sub<kUpdateParticleOrientObsoleteFields, orient_field>(in, m.update_particle_orient);
      case key<K::Message>(10):
        return sub<kUpdateParticleFallbackFields,
                   point_field<UpdateParticleFallback, &UpdateParticleFallback::position>>(in,
                                                                                          m.update_particle_fallback);
      case key<K::Message>(12): return sub<kUpdateParticleEntFields, ent_field>(in, m.update_particle_ent);
      case key<K::Message>(14):
        return sub<kUpdateParticleShouldDrawFields, should_draw_field>(in, m.update_particle_should_draw);
      case key<K::Message>(17):
        return sub<kUpdateEntityPositionFields, entity_position_field>(in, m.update_entity_position);
      case key<K::Message>(26):
        return sub<kDestroyParticleNamedFields, destroy_named_field>(in, m.destroy_particle_named);
      case key<K::Message>(30):
        return sub<kUpdateParticleTransformFields, transform_field>(in, m.update_particle_transform);
      // Operations without a case end here, among them 15, 16, 18 to 25 and 31 to 44. To read one
      // of them directly, add a field reader and a case; until then the schema pass decodes it, so
      // leaving one out costs time and not data.
      default: return -1;
    }
  });
}

// ---- Decoding into a record ----

// Every member absent, as a fresh record has them (cheaper than assigning one: most are absent).
void reset_particle_manager(CUserMsgParticleManager& m) {
  // A fold over the comma operator calls reset() on each argument in turn. Taking the members by
  // reference is essential, as copies would be reset and the record left as it was.
  auto reset = [](auto&... members) { (members.reset(), ...); };
  // All 43 members of the outer table are listed: numbers 1 to 12 and 14 to 44. The compiler
  // cannot tell if one is missing. A forgotten member would survive from the previous message when
  // the record is reused, and would look like an operation the new payload contained.
  reset(m.type, m.index, m.release_particle_index, m.create_particle, m.destroy_particle, m.destroy_particle_involving,
        m.update_particle, m.update_particle_fwd, m.update_particle_orient, m.update_particle_fallback,
        m.update_particle_offset, m.update_particle_ent, m.update_particle_should_draw, m.update_particle_set_frozen,
        m.change_control_point_attachment, m.update_entity_position, m.set_particle_fow_properties,
        m.set_particle_text, m.set_particle_should_check_fow, m.set_control_point_model, m.set_control_point_snapshot,
        m.set_texture_attribute, m.set_scene_object_generic_flag, m.set_scene_object_tint_and_desat,
        m.destroy_particle_named, m.particle_skip_to_time, m.particle_can_freeze, m.set_named_value_context,
        m.update_particle_transform, m.particle_freeze_transition_override, m.freeze_particle_involving,
        m.add_modellist_override_element, m.clear_modellist_override, m.create_physics_sim, m.destroy_physics_sim,
        m.set_vdata, m.set_material_override, m.add_fan, m.update_fan, m.set_particle_cluster_growth, m.remove_fan,
        m.create_smoke_grid, m.set_override_texture);
}

}  // namespace

// Decodes into a record the caller can keep using from one message to the next. The direct reader
// goes first, and whatever it declines is decoded again from the first byte by the schema, so the
// status of an unusual or malformed payload comes from the schema pass alone.
proto::ProtoStatus decode_particle_manager_into(CUserMsgParticleManager& out, std::span<const uint8_t> payload) {
  // The direct reader writes only what the payload contains, so the values of the previous message
  // have to be cleared before it starts.
  reset_particle_manager(out);
  // The empty status stands for success. The first pass gives no reason when it returns false:
  // malformed data and an operation it has no case for look alike here, and the second pass sorts
  // them out.
  if (read_particle_manager(out, payload)) return {};
  // The first pass may have stored some fields before it gave up. With type, index and then
  // set_particle_text, for instance, the first two are already in place when number 19 finds no
  // case. Clearing them lets the second pass start from the same empty state as a new record, with
  // nothing merged on top of leftovers.
  reset_particle_manager(out);
  return proto::decode_message_into(kCUserMsgParticleManagerSchema, out, payload);
}

}  // namespace vv::demo
