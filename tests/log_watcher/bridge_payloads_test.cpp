/*
 * Checks how JSON text becomes live and roster payloads: which fields may be absent or null, which
 * number ranges are accepted, and how errors are worded. Accepted payloads are read back field by
 * field, while rejected ones run through a table of texts and expected message starts. Both the
 * object form and the positional array form are covered.
 */
#include "src/log_watcher/bridge_payloads.h"

#include <gtest/gtest.h>

namespace vv {
namespace {

using json::JsonKind;

TEST(BridgePayloads, LivePayloads) {
  // The place is where the gap is noticed, not where the object starts: on the second line the
  // closing brace is column 7, after a space, three characters of key, the colon and the digit.
  EXPECT_EQ(deserialize_raw_live_payload("{\n \"v\":2}").error(), "missing field `side` at line 2 column 7");
  {
    // A null clock reads as absent, and an empty list is as good as none.
    const auto p = deserialize_raw_live_payload(R"({"v":2,"side":"friendly","clock":null,"players":[]})");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->v, 2u);
    EXPECT_EQ(p->side, "friendly");
    EXPECT_FALSE(p->clock);
    EXPECT_TRUE(p->players.empty());
  }
  {
    // Keys in another order, extra keys (nested too), v 3, no players.
    const auto p = deserialize_raw_live_payload(R"({"x":{"y":[1,{"z":null}]},"clock":"1:05","side":"enemy","v":3})");
    // ASSERT stops the test here on failure, since the lines below dereference the result; the
    // message shows the parser's own error.
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->v, 3u);
    EXPECT_EQ(p->clock, "1:05");
    EXPECT_TRUE(p->players.empty());
  }
  {
    // An empty player object is valid: its optional fields stay unset, the flags are false and the
    // list is empty.
    const auto p = deserialize_raw_live_payload(R"({"v":2,"side":"x","players":[{}]})");
    ASSERT_TRUE(p) << p.error();
    ASSERT_EQ(p->players.size(), 1u);
    const RawLivePlayer& e = p->players[0];
    EXPECT_FALSE(e.n || e.hid || e.hn || e.s || e.l || e.k || e.d || e.a || e.o);
    EXPECT_FALSE(e.me || e.dead);
    EXPECT_TRUE(e.it.empty());
  }
  {
    const auto p = deserialize_raw_live_payload(
        R"({"v":2,"side":"friendly","players":[{"n":"<b>Ann</b>","hid":7,"hn":"Haze","s":"1.2k","l":-1,)"
        R"("k":2147483647,"d":0,"a":1,"o":null,"me":true,"dead":false,"it":[1234,"Item",{"a":1},"img/x.png"]}]})");
    ASSERT_TRUE(p) << p.error();
    const RawLivePlayer& e = p->players.at(0);
    EXPECT_EQ(e.n, "<b>Ann</b>");
    EXPECT_EQ(e.hid, 7u);
    EXPECT_EQ(e.l, -1);
    // The largest value an i32 holds; RejectedPayloads has 2147483648, one more, as an error.
    EXPECT_EQ(e.k, 2147483647);
    // The text gives null for this field, which must read the same as leaving it out.
    EXPECT_FALSE(e.o);
    EXPECT_TRUE(e.me);
    ASSERT_EQ(e.it.size(), 4u);
    // The list keeps mixed JSON values with their kinds, so numbers, strings and objects may stand
    // side by side.
    EXPECT_EQ(e.it[0].kind, JsonKind::Unsigned);
    EXPECT_EQ(e.it[1].kind, JsonKind::String);
    EXPECT_EQ(e.it[2].kind, JsonKind::Object);
    EXPECT_EQ(e.it[3].string, "img/x.png");
  }
}

TEST(BridgePayloads, RosterPayloads) {
  {
    // The version alone is enough for a roster; teams default to an empty list.
    const auto p = deserialize_raw_roster_payload(R"({"v":2})");
    ASSERT_TRUE(p) << p.error();
    EXPECT_TRUE(p->teams.empty());
  }
  {
    // An empty team and an empty player keep their places in the lists instead of being dropped.
    const auto p = deserialize_raw_roster_payload(R"({"v":2,"teams":[{},{"players":[{"n":"Ann","id":"12345"},{}]}]})");
    ASSERT_TRUE(p) << p.error();
    ASSERT_EQ(p->teams.size(), 2u);
    EXPECT_TRUE(p->teams[0].players.empty());
    ASSERT_EQ(p->teams[1].players.size(), 2u);
    EXPECT_EQ(p->teams[1].players[0].id, "12345");
    EXPECT_FALSE(p->teams[1].players[1].n);
  }
}

TEST(BridgePayloads, RejectedPayloads) {
  // `live` picks the parser. `error_start` is a prefix, so the position at the end of a message
  // need not be spelled out.
  struct Case {
    bool live;
    const char* text;
    const char* error_start;
  };
  // Null is refused for flags and lists, though optional fields accept it, and a number is not
  // turned into a string.
  const Case cases[] = {
      {true, R"({"v":2})", "missing field `side`"},
      {true, R"({"side":"friendly"})", "missing field `v`"},
      {true, "{}", "missing field `v`"},
      {true, R"({"v":2,"side":"f","players":[{"hid":-1}]})", "invalid value: integer `-1`, expected u32"},
      {true, R"({"v":2,"side":"f","players":[{"l":2147483648}]})", "invalid value: integer `2147483648`, expected i32"},
      {true, R"({"v":1.5,"side":"f"})", "invalid type: floating point `1.5`, expected u32"},
      {true, R"({"v":-2,"side":"f"})", "invalid value: integer `-2`, expected u32"},
      {true, R"({"v":2,"side":"f","players":[{"me":null}]})", "invalid type: null, expected a boolean"},
      {true, R"({"v":2,"side":"f","players":null})", "invalid type: null, expected a sequence"},
      {true, R"({"v":2,"side":"f","players":[{"it":null}]})", "invalid type: null, expected a sequence"},
      {true, R"({"v":2,"side":7})", "invalid type: integer `7`, expected a string"},
      {true, R"({"v":2,"v":2,"side":"f"})", "duplicate field `v`"},
      {true, R"({"v":2,"side":"f"} {})", ""},
      {true, R"([2])", "invalid length 1, expected struct RawLivePayload with 4 elements"},
      {true, R"("live")", "invalid type: string \"live\", expected struct RawLivePayload"},
      {false, R"({"teams":[]})", "missing field `v`"},
      {false, R"({"v":2,"teams":[{"players":[{"n":"Ann","id":12345}]}]})",
       "invalid type: integer `12345`, expected a string"},
      {false, R"({"v":2,"teams":null})", "invalid type: null, expected a sequence"},
  };
  for (const Case& c : cases) {
    // Adds the payload to any failure message, as all cases share the same checks.
    SCOPED_TRACE(c.text);
    // A default Result fills in for the parser that is not run; picking the error below relies on
    // it counting as a success.
    const auto live = c.live ? deserialize_raw_live_payload(c.text) : Result<RawLivePayload>();
    const auto roster = c.live ? Result<RawRosterPayload>() : deserialize_raw_roster_payload(c.text);
    const std::string error = !live ? live.error() : !roster ? roster.error() : "";
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
  }
}

TEST(BridgePayloads, ArrayFormReadsFieldsInOrder) {
  const auto p = deserialize_raw_live_payload(R"([2,"enemy","0:30",[]])");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->side, "enemy");
  EXPECT_EQ(p->clock, "0:30");
  // Optional fields are not defaulted: the short form must still list them.
  EXPECT_EQ(deserialize_raw_live_payload(R"([2,"enemy"])").error(),
            "invalid length 2, expected struct RawLivePayload with 4 elements at line 1 column 11");
  // Column 20 is the extra fifth element, so the array is refused where it goes on instead of
  // being cut to four.
  EXPECT_EQ(deserialize_raw_live_payload(R"([2,"enemy",null,[],1])").error(), "trailing characters at line 1 column 20");
  // Each level is positional too: the payload holds 2 and the teams, a team holds its players, and
  // a player starts with name and id.
  const auto r = deserialize_raw_roster_payload(R"([2,[[[["Ann","5"]]]]])");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->teams.at(0).players.at(0).id, "5");
}

}  // namespace
}  // namespace vv
