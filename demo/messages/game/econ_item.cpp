/*
 * Describes an economy item as tables of protobuf fields and merges its encoded fields into a
 * record one at a time. The item schema refers to itself through the interior item, so items can
 * nest within the depth budget, and the order of the definitions below serves that cycle.
 */
#include "demo/messages/game/econ_item.h"

#include "demo/messages/game/field_context.h"

namespace vv::demo {

using proto::Kind;

namespace {

constexpr proto::FieldSpec kAttributeFields[] = {
    proto::field<Kind::UInt32, &CsoEconItemAttribute::def_index>(1, "def_index"),
    proto::field<Kind::UInt32, &CsoEconItemAttribute::value>(2, "value"),
    proto::field<Kind::Bytes, &CsoEconItemAttribute::value_bytes>(3, "value_bytes"),
};
constexpr proto::RecordSchema<CsoEconItemAttribute> kAttribute{"CsoEconItemAttribute", kAttributeFields};

constexpr proto::FieldSpec kEquippedFields[] = {
    proto::field<Kind::UInt32, &CsoEconItemEquipped::new_class>(1, "new_class"),
    proto::field<Kind::UInt32, &CsoEconItemEquipped::new_slot>(2, "new_slot"),
};
constexpr proto::RecordSchema<CsoEconItemEquipped> kEquipped{"CsoEconItemEquipped", kEquippedFields};

// The interior item is attached before its wire type is checked; a second one merges.
proto::ProtoStatus merge_interior_item(void* record, proto::Reader& r, proto::WireType wire, int depth,
                                       const proto::FieldSpec& spec) {
  auto& item = *static_cast<CsoEconItem*>(record);
  // Emplace would discard the item already held, so it runs only on an empty box. If one
  // occurrence sends id 5 and a later one level 2, the interior item ends with both.
  if (!item.interior_item) item.interior_item.emplace();
  return proto::merge_nested(*spec.sub, item.interior_item.get(), r, wire, depth);
}

}  // namespace

// Breaks a cycle: the schema needs the table and row 13 needs the address of the schema. The size
// is stated here so the schema can see it before the rows exist; a new row means raising both 14s.
extern const proto::FieldSpec kCsoEconItemFields[14];

constexpr proto::RecordSchema<CsoEconItem> kCsoEconItemSchema{"CsoEconItem", kCsoEconItemFields};

constexpr proto::FieldSpec kCsoEconItemFields[14] = {
    proto::field<Kind::UInt64, &CsoEconItem::id>(1, "id"),
    proto::field<Kind::UInt32, &CsoEconItem::account_id>(2, "account_id"),
    proto::field<Kind::UInt32, &CsoEconItem::inventory>(3, "inventory"),
    proto::field<Kind::UInt32, &CsoEconItem::def_index>(4, "def_index"),
    proto::field<Kind::UInt32, &CsoEconItem::quantity>(5, "quantity"),
    proto::field<Kind::UInt32, &CsoEconItem::level>(6, "level"),
    proto::field<Kind::UInt32, &CsoEconItem::quality>(7, "quality"),
    proto::field<Kind::UInt32, &CsoEconItem::flags>(8, "flags"),
    proto::field<Kind::UInt32, &CsoEconItem::origin>(9, "origin"),
    proto::message<&CsoEconItem::attribute>(12, "attribute", kAttribute),
    proto::FieldSpec{13, "interior_item", Kind::Message, false, &kCsoEconItemSchema, &merge_interior_item},
    proto::field<Kind::UInt32, &CsoEconItem::style>(15, "style"),
    proto::field<Kind::UInt64, &CsoEconItem::original_id>(16, "original_id"),
    proto::message<&CsoEconItem::equipped_state>(18, "equipped_state", kEquipped),
};

proto::ProtoStatus decode_econ_item(CsoEconItem& item, uint32_t number, proto::WireType wire, proto::Reader& r,
                                    int budget) {
  // Numbers between the rows, such as 10 or 14, find no entry and are skipped under the budget.
  return merge_record_field(kCsoEconItemSchema, item, number, wire, r, budget);
}

}  // namespace vv::demo
