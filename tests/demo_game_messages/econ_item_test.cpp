/*
 * Checks how an econ item decodes deep inside match metadata: its values and lists, items nested
 * in items, the nesting limit, and the context chain of errors. The helpers wrap one item in a
 * player's hero equips and pull it out again after decoding, so most cases run through the whole
 * metadata decoder. The last test calls decode_econ_item directly to see the state a failed field
 * leaves behind.
 */
#include "demo/messages/game/econ_item.h"

#include <gtest/gtest.h>

#include "tests/demo_game_messages/metadata_test_util.h"

namespace vv::demo {
namespace {

using test::contents_with_players;
using test::decode_failure;
using test::failed;
using test::ProtoWriter;

// The contents around one econ item element of a player's hero equips.
ProtoWriter contents_with_item(const ProtoWriter& item) {
  // Built from the inside out: the item is field 1 of the equips, those are field 2 of the hero
  // data, and that is field 25 of the player. A writer has to be complete before it goes into the
  // next, because its length precedes its bytes.
  ProtoWriter equips, hero, player;
  equips.field_message(1, item);
  hero.field_message(2, equips);
  player.field_message(25, hero);
  return contents_with_players({&player});
}

std::vector<CsoEconItem> decode_items(const ProtoWriter& item) {
  auto c = decode_match_metadata_contents(contents_with_item(item).span());
  EXPECT_TRUE(c) << c.error().display();
  // The failure is already recorded. The empty list makes the callers' size checks stop them
  // before they index it.
  if (!c) return {};
  return c->match_info->players.at(0).hero_data->hero_equips->items;
}

// Starts with the innermost item, marked by a 1 in field 4, and wraps it in field 13 once per
// level. With 2 levels, the marked item sits two steps below the outermost; with 0 it stands
// alone.
ProtoWriter nested_items(int levels) {
  ProtoWriter item;
  item.field_varint(4, 1);
  for (int i = 0; i < levels; ++i) {
    ProtoWriter outer;
    outer.field_message(13, item);
    item = outer;
  }
  return item;
}

TEST(EconItemTest, FieldsListsAndSkippedNumbers) {
  // An item without fields still counts as one list element.
  EXPECT_EQ(decode_items(ProtoWriter()), std::vector<CsoEconItem>{CsoEconItem{}});

  ProtoWriter item;
  item.field_varint(1, 0xFFFFFFFFFFFFFFFFull)
      .field_varint(2, 0x5'0000'0009ull)
      .field_varint(4, 1234)
      .field_varint(10, 1)
      .field_string(11, "x")
      .field_fixed32(14, 1)
      .field_fixed64(17, 1)
      .field_message(12, ProtoWriter().field_varint(1, 5).field_varint(2, 6).field_bytes(3, {}))
      .field_message(12, ProtoWriter().field_varint(1, 7))
      .field_varint(16, 0x8000000000000000ull)
      .field_message(18, ProtoWriter().field_varint(1, 3).field_varint(2, 4))
      .field_message(13, ProtoWriter());
  auto items = decode_items(item);
  ASSERT_EQ(items.size(), 1u);
  const CsoEconItem& e = items[0];
  EXPECT_EQ(e.id, 0xFFFFFFFFFFFFFFFFull);
  // 0x500000009 is cut to its low 32 bits, which are 9.
  EXPECT_EQ(e.account_id, 9u);
  EXPECT_EQ(e.def_index, 1234u);
  EXPECT_EQ(e.original_id, 0x8000000000000000ull);
  ASSERT_EQ(e.attribute.size(), 2u);
  // Empty bytes that were sent give an empty vector, while the next attribute sent none and stays
  // absent.
  EXPECT_EQ(e.attribute[0], (CsoEconItemAttribute{5u, 6u, std::vector<uint8_t>{}}));
  EXPECT_EQ(e.attribute[1], (CsoEconItemAttribute{7u, std::nullopt, std::nullopt}));
  EXPECT_EQ(e.equipped_state, (std::vector<CsoEconItemEquipped>{{3u, 4u}}));
  ASSERT_TRUE(e.interior_item);
  EXPECT_EQ(*e.interior_item, CsoEconItem{});
  EXPECT_FALSE(e.quantity.has_value());

  // A second interior item merges into the first; copies are deep.
  ProtoWriter twice;
  // Both occurrences fill the same interior item: field 4 keeps the 1 from the first, and field 5
  // goes from 2 to 3.
  twice.field_message(13, ProtoWriter().field_varint(4, 1).field_varint(5, 2));
  twice.field_message(13, ProtoWriter().field_varint(5, 3));
  auto merged = decode_items(twice);
  ASSERT_EQ(merged.size(), 1u);
  CsoEconItem copy = merged[0];
  EXPECT_EQ(copy.interior_item->def_index, 1u);
  EXPECT_EQ(copy.interior_item->quantity, 3u);
  // The copy owns a separate interior item, yet compares equal, so equality has to look at what
  // the pointers hold.
  EXPECT_NE(copy.interior_item.get(), merged[0].interior_item.get());
  EXPECT_EQ(copy, merged[0]);
}

TEST(EconItemTest, NestingBudgetAndErrorContexts) {
  const std::string outer =
      "CMsgEquippedItemList.items: CMsgPlayerHeroData.hero_equips: Players.hero_data: MatchInfo.players: "
      "CMsgMatchMetaDataContents.match_info: ";
  // The deepest nesting accepted at this place; one more level fails below.
  auto deep = decode_items(nested_items(95));
  ASSERT_EQ(deep.size(), 1u);
  const CsoEconItem* level = &deep[0];
  for (int i = 0; i < 95; ++i) level = level->interior_item.get();
  EXPECT_EQ(level->def_index, 1u);

  std::string chain;
  // Each level the error passes on its way out adds the same context, so 96 levels repeat it 96
  // times ahead of the outer chain.
  for (int i = 0; i < 96; ++i) chain += "CsoEconItem.interior_item: ";
  EXPECT_EQ(decode_failure(contents_with_item(nested_items(96))), failed(chain + outer + "recursion limit reached"));

  EXPECT_EQ(decode_failure(contents_with_item(ProtoWriter().field_varint(18, 1))),
            failed("CsoEconItem.equipped_state: " + outer + "invalid wire type: Varint (expected LengthDelimited)"));
  EXPECT_EQ(decode_failure(contents_with_item(ProtoWriter().field_message(12, ProtoWriter().field_varint(3, 1)))),
            failed("CsoEconItemAttribute.value_bytes: CsoEconItem.attribute: " + outer +
                   "invalid wire type: Varint (expected LengthDelimited)"));
  EXPECT_EQ(decode_failure(contents_with_item(
                ProtoWriter().field_message(13, ProtoWriter().field_message(18, ProtoWriter().field_fixed32(2, 1))))),
            failed("CsoEconItemEquipped.new_slot: CsoEconItem.equipped_state: CsoEconItem.interior_item: " + outer +
                   "invalid wire type: ThirtyTwoBit (expected Varint)"));
}

TEST(EconItemTest, InteriorItemIsAttachedBeforeItsWireTypeIsChecked) {
  ProtoWriter value;
  value.varint(1);
  proto::Reader r(value.span());
  CsoEconItem item;
  // Field 13 needs a length-delimited value, so the call fails, but by then an empty interior item
  // is in place. Whoever keeps the record after an error will see it.
  EXPECT_FALSE(decode_econ_item(item, 13, proto::WireType::Varint, r, 95));
  ASSERT_TRUE(item.interior_item);
  EXPECT_EQ(*item.interior_item, CsoEconItem{});
}

}  // namespace
}  // namespace vv::demo
