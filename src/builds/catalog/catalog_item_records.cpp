// The shop items' records of the catalog file, and the item slot's names.
#include "src/builds/catalog/catalog_records.h"

namespace vv {

using json::RecordDescriptor;

namespace {

// One table serves both item_slot_name and the reader at the end, which keeps the two directions
// in step. A new slot needs an entry here; changing a word would stop existing files from loading.
constexpr std::pair<std::string_view, ItemSlot> kSlotNames[] = {
    {"Weapon", ItemSlot::Weapon}, {"Spirit", ItemSlot::Spirit}, {"Vitality", ItemSlot::Vitality}};

}  // namespace

// A value that is not in the table comes back as "Weapon", so the result is never empty.
std::string_view item_slot_name(ItemSlot slot) {
  for (const auto& [name, value] : kSlotNames)
    if (value == slot) return name;
  return "Weapon";
}

// All four keys must be present whenever a scale record is written out.
const RecordDescriptor<StatScaleSpec>& json_descriptor(const StatScaleSpec*) {
  using T = StatScaleSpec;
  static const auto d = RecordDescriptor<T>("StatScaleSpec")
                            .required("class_name", &T::class_name)
                            .required("specific_stat_scale_type", &T::specific_stat_scale_type)
                            .required("stat_scale", &T::stat_scale)
                            .required("scaling_stats", &T::scaling_stats);
  return d;
}

const RecordDescriptor<ItemStatEntry>& json_descriptor(const ItemStatEntry*) {
  using T = ItemStatEntry;
  // "scale" may be missing, since not every stat has one; the other six keys are required even
  // when their value is empty or false.
  static const auto d = RecordDescriptor<T>("ItemStatEntry")
                            .required("key", &T::key)
                            .required("label", &T::label)
                            .required("value", &T::value)
                            .required("postfix", &T::postfix)
                            .required("innate", &T::innate)
                            .required("important", &T::important)
                            .optional("scale", &T::scale);
  return d;
}

// Stores the finished shop item, so the filtering in shop_item is not repeated on reading.
const RecordDescriptor<ShopItem>& json_descriptor(const ShopItem*) {
  using T = ShopItem;
  // "imbue" is the one key that may be absent, matching shop_item, which sets it only when the API
  // gives a non-empty text. The tier and cost are read as stored and not checked against each
  // other.
  static const auto d = RecordDescriptor<T>("ShopItem")
                            .required("id", &T::id)
                            .required("class_name", &T::class_name)
                            .required("name", &T::name)
                            .required("slot", &T::slot)
                            .required("tier", &T::tier)
                            .required("cost", &T::cost)
                            .required("is_active", &T::is_active)
                            .optional("imbue", &T::imbue)
                            .required("image_url", &T::image_url)
                            .required("description", &T::description)
                            .required("stats", &T::stats)
                            .required("component_items", &T::component_items);
  return d;
}

}  // namespace vv

namespace vv::json {

// The slot is read as one of the table's words, and expected() supplies the description for the
// error when the text does not match.
vv::Status JsonCodec<ItemSlot>::read(JsonSource& s, ItemSlot& v) {
  return read_unit_variant<ItemSlot>(s, v, kSlotNames, expected());
}

}  // namespace vv::json
