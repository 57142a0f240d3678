/*
 * Covers the parts that decide which messages a playback keeps and what they are called: name
 * lookups by id, the set of wanted types, and the filter that holds both the settings and the
 * collected messages. It also checks the copies made of these parts and of the serializer map,
 * where a change to the copy must leave the source alone. A cloned filter takes over the settings
 * but none of the messages gathered so far.
 */
#include "demo/parser/playback/message_filter.h"

#include <gtest/gtest.h>

#include "demo/entity/serializer_bindings.h"
#include "demo/parser/playback/message_names.h"
#include "tests/demo_playback/playback_fixture.h"

namespace vv::demo {
namespace {

// The two lookups treat an unknown id differently: a user message gets a made-up name with the
// signed id in it, a packet message gets no name. The same id can also differ between them: 145 is
// UserMessage_145 in one and UM_ParticleManager in the other.
TEST(message_filter, NameLookups) {
  const struct {
    int32_t id;
    const char* name;
  } user[] = {
      {300, "k_EUserMsg_Damage"},
      {301, "UserMessage_301"},
      {145, "UserMessage_145"},
      {-5, "UserMessage_-5"},
      {373, "k_EUserMsg_HeroReleaseVote"},
      {374, "UserMessage_374"},
      {359, "UserMessage_359"},
      {365, "k_EUserMsg_ImportantAbilityUsed"},
      {2147483647, "UserMessage_2147483647"},
      {-2147483647 - 1, "UserMessage_-2147483648"},
  };
  // Starts with a longer text than the names assigned, so leftover characters would show if the
  // assignment didn't replace the whole string.
  std::string reused = "a name left from an earlier message";
  for (const auto& c : user) {
    EXPECT_EQ(user_message_type_name(c.id), c.name) << c.id;
    assign_user_message_type_name(reused, c.id);
    EXPECT_EQ(reused, c.name) << c.id;
  }

  const struct {
    uint32_t id;
    std::optional<std::string_view> name;
  } packet[] = {
      {145, "UM_ParticleManager"}, {450, "GE_FireBullets"},     {200, "UM_MAX_BASE"},
      {452, std::nullopt},         {301, std::nullopt},         {101, "UM_AchievementEvent"},
      {100, std::nullopt},         {466, "GE_RemoveBullet"},    {316, "k_EUserMsg_PostMatchDetails"},
      {40, std::nullopt},          {4294967295u, std::nullopt},
  };
  for (const auto& c : packet) EXPECT_EQ(packet_message_type_name(c.id), c.name) << c.id;

  // The tables hold exactly their listed names.
  int citadel = 0, base = 0, events = 0;
  // Counts the named ids by trying a range that starts below zero, so adding or removing a name in
  // this range means changing the totals below.
  for (int64_t id = -10; id < 600; ++id) {
    citadel += !citadel_user_message_unnamed(id);
    base += !base_user_message_unnamed(id);
    events += game_event_message_name(id).has_value();
  }
  EXPECT_EQ(citadel, 67);
  EXPECT_EQ(base, 53);
  EXPECT_EQ(events, 10);
}

TEST(message_filter, CopiesAreIndependent) {
  MessageTypeSet types{300, 145};
  MessageTypeSet types_copy = clone_message_type_set(types);
  types_copy.insert(450);
  EXPECT_EQ(types, (MessageTypeSet{300, 145}));

  EventDescriptorMap descriptors;
  descriptors[7] = GameEventDescriptor{"player_death", {"userid"}};
  EventDescriptorMap descriptors_copy = clone_entry_map(descriptors);
  descriptors_copy[7].key_names.push_back("attacker");
  descriptors_copy[7].name = "changed";
  EXPECT_EQ(descriptors[7].name, "player_death");
  EXPECT_EQ(descriptors[7].key_names.size(), 1u);

  MessageFilter filter;
  set_wanted_message_types(filter, {300});
  set_wanted_message_types(filter, {145, 450});  // replaces, not merges
  EXPECT_TRUE(filter.filter_on);
  EXPECT_EQ(*filter.wanted_types, (MessageTypeSet{145, 450}));
  filter.collected.push_back(WantedMessage{"x", {}, {1}, 3, 300});
  filter.event_descriptors = descriptors;

  // The clone is made from the three settings alone, so the message pushed above and the scratch
  // bytes can't come along.
  MessageFilter clone = clone_message_filter({filter.event_descriptors, filter.wanted_types, filter.filter_on});
  EXPECT_TRUE(clone.collected.empty());
  EXPECT_EQ(clone.payload_scratch.size(), 0u);
  EXPECT_TRUE(clone.filter_on);
  EXPECT_EQ(*clone.wanted_types, (MessageTypeSet{145, 450}));
  EXPECT_EQ(clone.event_descriptors.at(7).name, "player_death");
  clone.wanted_types->clear();
  EXPECT_EQ(filter.wanted_types->size(), 2u);

  // A default part gives a filter that is off and has no set at all, which is not the same as an
  // empty set: an empty set wants nothing.
  MessageFilter off = clone_message_filter(MessageFilterPart{});
  EXPECT_FALSE(off.filter_on);
  EXPECT_FALSE(off.wanted_types.has_value());
}

// Small ids are answered from bits, the rest from the set: both must agree with what was put in
// and taken out, at the word edges and at the edge between the two.
TEST(message_filter, TypeSetAnswersAlikeForSmallAndLargeIds) {
  const uint32_t ids[] = {0, 1, 63, 64, 65, 127, 128, 207, 300, 450, 510, 511, 512, 513, 576, 100000, 4294967295u};
  MessageTypeSet set;
  for (uint32_t id : ids) {
    set.insert(id);
    set.insert(id);  // twice: still one
  }
  EXPECT_EQ(set.size(), std::size(ids));
  for (uint32_t id : ids) {
    EXPECT_TRUE(set.contains(id)) << id;
    EXPECT_EQ(set.count(id), 1u) << id;
  }
  // Near neighbours of the ids put in, on both sides of the edges, to catch an id that lands on
  // another's bit.
  for (uint32_t id : {2u, 62u, 66u, 129u, 301u, 509u, 514u, 1024u, 4294967294u}) EXPECT_FALSE(set.contains(id)) << id;

  // Takes out both sides of the 63/64 and 511/512 edges. Their neighbours 65 and 513 must stay,
  // and 17 ids less 4 leaves 13.
  for (uint32_t id : {63u, 64u, 511u, 512u}) {
    set.erase(id);
    EXPECT_FALSE(set.contains(id)) << id;
  }
  EXPECT_TRUE(set.contains(65));
  EXPECT_TRUE(set.contains(513));
  EXPECT_EQ(set.size(), std::size(ids) - 4);

  MessageTypeSet copy = set;
  EXPECT_EQ(copy, set);
  // Clearing has to empty both the bits and the set of large ids, which is why the loop below asks
  // for each id again.
  copy.clear();
  EXPECT_TRUE(copy.empty());
  for (uint32_t id : ids) EXPECT_FALSE(copy.contains(id)) << id;
  EXPECT_TRUE(set.contains(0));
  copy.insert(0);
  EXPECT_NE(copy, set);

  // Assigned whole, as the playback options and tests do.
  std::optional<MessageTypeSet> wanted;
  wanted = MessageTypeSet{450};
  MessageFilter filter;
  filter.filter_on = true;
  filter.wanted_types = wanted;
  EXPECT_TRUE(filter.wants(450));
  EXPECT_FALSE(filter.wants(300));
  filter.wanted_types = MessageTypeSet{300};
  EXPECT_FALSE(filter.wants(450));
  EXPECT_TRUE(filter.wants(300));
}

// The clone has a map of its own with equal entries and the same schema, so emptying the clone's
// map leaves the source's entry in place.
TEST(message_filter, SerializerMapSharesSerializers) {
  auto state = *new_entity_state(kFreshTickInterval);
  ASSERT_TRUE(install_serializers(state, DecodeLimits{}, test::thing_schema().message(), builtin_serializer_options()));
  SerializerSet copy = clone_serializer_map(*state.serializers);
  EXPECT_EQ(copy.schema, state.serializers->schema);
  ASSERT_EQ(copy.by_name.size(), 1u);
  EXPECT_EQ(copy.by_name.at("CThing"), state.serializers->by_name.at("CThing"));
  copy.by_name.clear();
  EXPECT_EQ(state.serializers->by_name.size(), 1u);
}

}  // namespace
}  // namespace vv::demo
