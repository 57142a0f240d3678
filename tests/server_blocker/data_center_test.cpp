/*
 * Checks how a console log is reduced to the last sighting of each data center, with a stamp, ping
 * and loss. A table feeds text straight to the parser; the other tests go through files to cover
 * the read limit, a missing log and a FIFO.
 */
#include <gtest/gtest.h>

#include "src/server_blocker/data_center.h"
#include "tests/support/fifo_kit.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

constexpr const char* kLine = "Remote host is in data center '";

// The leading word matters because the stamp is cut from the start of the line: "abcdefg x ..."
// gives "abcde".
std::string dc_line(std::string first_word, std::string code) { return first_word + " x " + kLine + code + "'"; }

// Values count up to ten lines after the marker, and unreadable ones are passed over, so Ping:12
// is taken after the oversized one. A new sighting of a code drops the old ping and loss. If
// cutting at five bytes would split a character, the whole first word is kept.
TEST(DataCenter, Sightings) {
  using S = DataCenterSighting;
  struct Case {
    const char* name;
    std::string log;
    DataCenterSightings want;
  } cases[] = {
      {"ping and loss within ten lines", dc_line("abcdefg", "SGP") + "\nfoo\nPing:45 ms\nDropped:1.5\n",
       {{"sgp", S{"sgp", "abcde", 45u, 1.5f}}}},
      {"CRLF lines", dc_line("ab", " hkg ") + "\r\nPing:7\r\nDropped:2\r\n", {{"hkg", S{"hkg", "ab", 7u, 2.0f}}}},
      {"a space after the colon is no value", dc_line("abcde", "sgp") + "\nPing: 45\nDropped: 1\n",
       {{"sgp", S{"sgp", "abcde", std::nullopt, std::nullopt}}}},
      {"eleven lines later is too far", dc_line("w", "sgp") + "\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\nPing:45 Dropped:1\n",
       {{"sgp", S{"sgp", "w", std::nullopt, std::nullopt}}}},
      {"the later sighting wins whole", dc_line("a", "sgp") + "\nPing:45\n" + dc_line("b", "sgp") + "\n",
       {{"sgp", S{"sgp", "b", std::nullopt, std::nullopt}}}},
      {"two centres by code", dc_line("a", "tyo") + "\n" + dc_line("b", "hkg") + "\n",
       {{"hkg", S{"hkg", "b", std::nullopt, std::nullopt}}, {"tyo", S{"tyo", "a", std::nullopt, std::nullopt}}}},
      {"no closing quote, empty code", std::string(kLine) + "sgp\n" + kLine + "  '\n", {}},
      {"line starting with the marker", std::string(kLine) + "sgp'\n", {{"sgp", S{"sgp", "Remot", std::nullopt, std::nullopt}}}},
      {"out-of-range ping skipped, bad loss skipped",
       dc_line("a", "sgp") + "\nPing:99999999999\nDropped:1.2.3\nPing:12\nDropped:.5\n",
       {{"sgp", S{"sgp", "a", 12u, 0.5f}}}},
      {"a stamp never cuts a character", dc_line("abcd\xC3\xA9xyz", "sgp") + "\n",
       {{"sgp", S{"sgp", "abcd\xC3\xA9xyz", std::nullopt, std::nullopt}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(data_center_sightings_of(c.log), c.want) << c.name;
}

TEST(DataCenter, OnlyTheLastTwoMegabytesAreRead) {
  testkit::TempDir dir;
  const auto log = dir.path() / "console.log";
  std::string text = dc_line("early", "hkg") + "\n";
  // Pads the file to 3 MiB, which pushes the early hkg line out of the last 2 MiB. The newline
  // added next keeps the filler out of the late line's stamp.
  text.resize(3u << 20, 'x');
  text += "\n" + dc_line("late", "sgp") + "\nPing:9\n";
  testkit::write_file(log, text);
  const DataCenterSightings got = detect_match_data_center(log);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.at("sgp").ping_ms, 9u);
  EXPECT_TRUE(detect_match_data_center(dir.path() / "missing.log").empty());
}

TEST(DataCenter, AFifoInPlaceOfTheLogIsNotWaitedFor) {
  testkit::TempDir dir;
  const auto log = dir.path() / "console.log";
  ASSERT_TRUE(testkit::make_fifo(log));
  // Opening a FIFO for reading normally blocks until a writer appears, hence the time limit around
  // the call.
  EXPECT_TRUE(testkit::returns_within(log, std::chrono::seconds(10), [&] {
    EXPECT_TRUE(detect_match_data_center(log).empty());
  }));
}

}  // namespace
}  // namespace vv
