/*
 * Tests reading the game's saved builds from KV3 text, first from strings in memory and then from
 * files, including binary files that an outside tool has to turn into text. The parser first
 * checks that brackets, strings and comments close, and only then looks for the sections by name
 * and decodes the hex blobs in them. A missing section reads as empty, but a cut or damaged file
 * must fail, since reading it as fewer builds would hide the loss. File errors carry a sentence
 * for the player and a technical detail, and both are compared. The tools are small shell scripts
 * written into a temporary directory.
 */
#include "src/builds/kv3/kv3_builds_reader.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include "src/builds/kv3/kv3_builds_writer.h"
#include "src/core/player_message.h"
#include "tests/builds/builds_test_util.h"
#include "tests/support/records_test_util.h"

namespace vv {
namespace {

using builds_test::hex;
using builds_test::kEmptyBuild;
using testkit::write_file;
using testkit::TempDir;

// Decodes to a default HeroBuildEntry, so tests can compare with `HeroBuildEntry{}` and need no
// build of their own.
const std::string kDefaultBlob = "#[ 0A 12 " + std::string(kEmptyBuild) + " ]";

HeroBuildEntry build_with_id(uint32_t id) {
  HeroBuildEntry e;
  e.build.hero_build_id = id;
  return e;
}

// Writes lower-case digits and a blank after every byte, while kDefaultBlob uses capitals, so the
// two together exercise both spellings.
std::string blob_text(uint32_t id) {
  std::string out;
  for (uint8_t b : encode_hero_build_blob(build_with_id(id))) out += fmt::format("{:02x} ", b);
  return "#[ " + out + "]";
}

// Puts a carriage return before every line feed; the input must not contain any already, or they
// would double.
std::string crlf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(Kv3Reader, Texts) {
  // The sections stand in an order of their own, with Favorites before Unpublished and an empty
  // SavedLastUsed last, as the reader finds them by name.
  const std::string game_file = std::string(kKv3TextHeader) +
                                "\n{\n\tLastUsedBuilds = \n\t{\n\t\thero_a = 5\n\t}\n\tFavorites = \n\t[\n\t\t" +
                                blob_text(3) + "\n\t]\n\tUnpublished = \n\t[\n\t\t" + blob_text(1) + ",\n\t\t" +
                                blob_text(2) + "\n\t]\n\tSavedLastUsed = \n\t[\n\t]\n}\n";
  HeroBuildsFile expected_game;
  expected_game.last_used_builds = {{"hero_a", 5}};
  expected_game.favorites = {build_with_id(3)};
  expected_game.unpublished = {build_with_id(1), build_with_id(2)};

  HeroBuildsFile one_favorite;
  one_favorite.favorites = {HeroBuildEntry{}};

  // A key counts only with a blank before it, a no-break space included, and with nothing but
  // blanks and `=` between it and the opening bracket. A brace or comma directly before the key
  // hides it. A rejected match such as `myFavorites` does not end the search, so the real key
  // further on is still found.
  const struct {
    const char* name;
    std::string text;
    HeroBuildsFile expected;
  } cases[] = {
      // The root span starts inside the header's GUID; everything is found by search anyway.
      {"game file", game_file, expected_game},
      {"crlf", crlf(game_file), expected_game},
      {"empty braces", "{}", {}},
      {"key glued to a brace", "{{Favorites = [" + kDefaultBlob + "]}}", {}},
      {"key after a comma", "{ x = 1,Favorites = [" + kDefaultBlob + "] }", {}},
      {"key run on", "{ FavoritesX = [" + kDefaultBlob + "] }", {}},
      {"no equals sign", "{ Favorites [" + kDefaultBlob + "] }", {}},
      {"later occurrence counts", "{ myFavorites = [] Favorites\n=\n\t[" + kDefaultBlob + "] }", one_favorite},
      {"equals right after the key", "{ Favorites=[" + kDefaultBlob + "] }", one_favorite},
      {"no-break space before the key", "{\u00A0Favorites = [" + kDefaultBlob + "] }", one_favorite},
      {"value is not an array", "{ Favorites = 5 [" + kDefaultBlob + "] }", {}},
      {"text between blobs ignored", "{ Favorites = [ junk " + kDefaultBlob + " more ] }", one_favorite},
      {"brackets in strings and comments", "{ \"a]\" = \"\"\"}\n\"\"\" // ]\n /* } */ Favorites = [" + kDefaultBlob + "] }\n\n",
       one_favorite},
  };
  for (const auto& c : cases) {
    auto r = parse_hero_builds_text(c.text);
    // Rows with a key that does not count still have to succeed, just with empty lists.
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

TEST(Kv3Reader, LastUsedLines) {
  // Each line stands alone, and one that does not fit is skipped without an error: a negative
  // number, text after the number, 2^64, which is one too large, a plus without digits, a comment,
  // and a line without `=`. Trailing commas, carriage returns and doubled quotes are stripped.
  const std::string text =
      "{ LastUsedBuilds = {\n"
      "  hero_a = +5,\n"
      "\t\"hero_b\" = 6,,\r\n"
      "  hero_c = -1\n"
      "  hero_d = 7 // note\n"
      "  hero_e = 18446744073709551616\n"
      "  hero_f = +\n"
      "  // hero_g = 8\n"
      "  no value here\n"
      "  hero_h = 18446744073709551615\n"
      "  \"\"hero_i\"\" = 0 \n"
      "  hero_a = 9\n"
      "} }";
  auto r = parse_hero_builds_text(text);
  ASSERT_TRUE(r) << r.error();
  // A repeated hero is kept twice, in file order; the reader does not merge them.
  const std::vector<LastUsedBuild> expected = {
      {"hero_a", 5}, {"hero_b", 6}, {"hero_h", UINT64_MAX}, {"hero_i", 0}, {"hero_a", 9}};
  EXPECT_EQ(r->last_used_builds, expected);
}

TEST(Kv3Reader, Failures) {
  // Structure is checked before content, so an open bracket is reported even when the sections
  // inside would read. A `}` ahead of the first `{` is ignored. The row with a NUL passes its
  // length explicitly, because the string would otherwise end before that byte and the trailing
  // NUL would not be tested.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"no braces", "Missing root '{' block in KV3 builds file"},
      {"only } then {", "KV3 builds file is cut short: the `{` at line 1 is not closed"},
      {"{ open", "KV3 builds file is cut short: the `{` at line 1 is not closed"},
      {"{ LastUsedBuilds = {\n a = 1 }", "KV3 builds file is cut short: the `{` at line 1 is not closed"},
      {"{ Favorites = [ [" + kDefaultBlob + " }", "KV3 builds file is damaged: the `}` at line 1 closes the `[` at line 1"},
      {"{\n a = \"open }", "KV3 builds file is cut short: the string at line 2 does not close"},
      {"{ /* } ", "KV3 builds file is cut short: the comment at line 1 does not close"},
      {"{ a = 1 // }", "KV3 builds file is cut short: the `{` at line 1 is not closed"},
      {std::string(kKv3TextHeader).substr(0, 70), "KV3 builds file is cut short: its header comment does not close"},
      {std::string(kKv3TextHeader) + "\n", "Missing root '{' block in KV3 builds file"},
      {"{ }\n}", "KV3 builds file is damaged: text follows the root block at line 2"},
      {std::string("{ }\0", 4), "KV3 builds file is damaged: text follows the root block at line 1"},
      {"{ Favorites = [ #[ 08 01 ] ] }",
       "Failed decoding build blob #0 in Favorites: Missing CMsgHeroBuild payload (field 1)"},
      {"{ SavedLastUsed = [ " + kDefaultBlob + ", #[ 0A 05 01 ] ] }",
       "Failed decoding build blob #1 in SavedLastUsed: Unexpected EOF reading length-delimited field 1 (5 bytes)"},
      {"{ Unpublished = [ #[ 0G ] ] }", "Unexpected character 'G' in KV3 hex blob"},
      // The first failing array in file-section order wins.
      {"{ SavedLastUsed = [ #[ zz ] ] Favorites = [ #[ 08 01 ] ] }",
       "Failed decoding build blob #0 in Favorites: Missing CMsgHeroBuild payload (field 1)"},
  };
  for (const auto& c : cases) {
    auto r = parse_hero_builds_text(c.text);
    ASSERT_FALSE(r) << c.text;
    // The whole text is compared, so the line numbers, counted from 1, and the blob indexes,
    // counted from 0, are checked too.
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  // Called directly, because in a whole file the bracket check would report the open `[` before
  // any blob is decoded.
  EXPECT_EQ(decode_build_blobs(kDefaultBlob + " #[ 0A", "Unpublished").error(), "Unterminated #[ hex block in Unpublished");
}

// A file as the game keeps it: the header, last-used lines and builds in every array.
HeroBuildsFile game_like_store() {
  HeroBuildsFile store;
  store.last_used_builds = {{"hero_inferno", 301}, {"hero_haze", 302}, {"hero_astro", 303}};
  uint32_t id = 300;
  // Unpublished is listed twice to give it two builds, so that losing one of several would show.
  // The id is raised before use, which makes the four ids 301 to 304.
  for (auto* list : {&store.favorites, &store.unpublished, &store.unpublished, &store.saved_last_used}) {
    HeroBuildEntry e;
    e.build.hero_build_id = ++id;
    e.build.hero_id = id % 7 + 1;
    e.build.author_account_id = 123456;
    e.build.last_updated_timestamp = 1714000000 + id;
    e.build.name = fmt::format("Build {} (Local)", id);
    e.build.version = 2;
    list->push_back(std::move(e));
  }
  return store;
}

// Cut at every length, with line feeds or carriage returns, the file reads as the same builds or
// fails; it never reads as fewer builds.
TEST(Kv3Reader, ACutFileFailsOrReadsWhole) {
  const HeroBuildsFile store = game_like_store();
  for (const std::string& text : {format_hero_builds_file(store), crlf(format_hero_builds_file(store))}) {
    // Asserted first, because the loop below proves nothing unless the uncut text reads back as
    // the store.
    ASSERT_EQ(parse_hero_builds_text(text).value(), store);
    size_t whole = 0;
    // Stops one short of the full length, which the assertion above has covered.
    for (size_t len = 0; len < text.size(); ++len) {
      auto r = parse_hero_builds_text(std::string_view(text).substr(0, len));
      // Failing is a right answer for a cut file; only a successful read with other contents is
      // wrong.
      if (!r) continue;
      EXPECT_EQ(*r, store) << "cut at " << len << " of " << text.size();
      ++whole;
    }
    // Only the cuts after the root's closing brace read, and they lose nothing.
    EXPECT_EQ(whole, text.ends_with("}\r\n") ? 2u : 1u) << text.size();
  }
}

TEST(Kv3Reader, HexBlobText) {
  // Digits pair up only while they touch; a blank or the end closes a byte early, and the lone
  // digit becomes the low half. So `ABC` gives AB 0C and `0a 1` gives 0A 01. A bad byte is shown
  // as the character with that code, which is why C3 appears as U+00C3.
  const struct {
    std::string_view in;
    std::string out;  // hex of the bytes, or the error
  } cases[] = {
      {" 0a 1 ", "0A 01"},
      {"ABC", "AB 0C"},
      {"a\tb\nc\fd\re", "0A 0B 0C 0D 0E"},
      {"0102 03", "01 02 03"},
      {"", ""},
      {"0G", "Unexpected character 'G' in KV3 hex blob"},
      {"0\v1", "Unexpected character '\v' in KV3 hex blob"},  // vertical tab is not a blank here
      {"\xC3", "Unexpected character '\u00C3' in KV3 hex blob"},
  };
  for (const auto& c : cases) {
    auto r = kv3_hex_bytes(c.in);
    // Bytes and error share one column, so a row fails as well when an error comes where bytes
    // were expected, or the reverse.
    EXPECT_EQ(r ? builds_test::to_hex(*r) : r.error(), c.out) << c.in;
  }
}

class Kv3ReaderFiles : public ::testing::Test {
 protected:
  // Writes a shell script that stands in for the decoder and returns its path. Without the
  // executable bit the file exists but cannot be started, which is a different failure from a
  // missing tool.
  std::filesystem::path tool(std::string_view name, std::string_view body, bool executable = true) {
    const auto p = dir.path() / name;
    write_file(p, "#!/bin/sh\n" + std::string(body));
    ::chmod(p.c_str(), executable ? 0755 : 0644);
    return p;
  }
  // Holds nothing but the four signature bytes. They alone send the read through the tool, and
  // whatever text results has to come from the tool's output.
  std::filesystem::path binary_file() {
    const auto p = dir.path() / "cfg" / "cached_hero_builds.kv3";
    write_file(p, std::string_view("\x05\x33\x56\x4B", 4));
    return p;
  }
  // GoogleTest builds a new fixture for each test, so files written by one test are not seen by
  // another.
  TempDir dir;
};

constexpr std::string_view kNoTool =
    "cached_hero_builds.kv3 is in binary KV3 v5 format; install or locate Source2Viewer-CLI in Settings \u2192 "
    "Paths & Launch to decode it.";

// A failed read as the player meets it: the sentence's opening words, and the technical text.
struct Said {
  std::string opening;
  std::string detail;
  bool operator==(const Said&) const = default;
};
// GoogleTest finds this by argument lookup and uses it to print both halves of a mismatch instead
// of raw bytes.
void PrintTo(const Said& s, std::ostream* os) { *os << "{" << s.opening << " | " << s.detail << "}"; }

// Reduces a result to what the tables compare. The sentence is kept up to its first comma; without
// a comma `find` returns npos and the whole sentence stays. The expected openings below therefore
// contain no comma.
Said said(const Result<HeroBuildsFile>& r) {
  // A read that should have failed gives a value no expectation holds, so the comparison reports
  // it without touching an error that is not there.
  if (r) return {"(read)", ""};
  const PlayerMessage m = split_player_message(r.error());
  return {std::string(m.sentence.substr(0, m.sentence.find(','))), std::string(m.detail)};
}

constexpr const char* kCut = "Your builds file ends early";
constexpr const char* kDamaged = "Your builds file is damaged";
constexpr const char* kUnopened = "Your builds file could not be opened. Check that it is there and that you may read it";
constexpr const char* kToolSaid = "Source2Viewer-CLI could not turn your builds file into text. Check the tool in Settings \u2192 Paths & Launch";

TEST_F(Kv3ReaderFiles, TextFiles) {
  const auto path = dir.path() / "cached_hero_builds.kv3";
  write_file(path, "{ LastUsedBuilds = { a = 1 } }");
  auto r = read_cached_hero_builds(path, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  // No tool is given, which is enough for text files.
  EXPECT_EQ(r->last_used_builds, (std::vector<LastUsedBuild>{{"a", 1}}));
  EXPECT_EQ(r->source_path, path);
  // Another binary KV3 signature is read as text.
  write_file(path, std::string_view("\x04\x33VK{}", 6));
  EXPECT_TRUE(read_cached_hero_builds(path, std::nullopt));

  // The sentence says what happened and what to do; a file's own damage names the file beneath it.
  const std::string failed = "Failed reading " + path.string() + ": ";
  const std::string header(kKv3TextHeader);
  // A file that simply stops, or holds at most the header, is said to end early; wrong content is
  // said to be damaged. The same missing-root detail appears under both: the empty file is cut,
  // while three bytes of the binary signature, one too few to be recognised, are read as text and
  // count as damage.
  const struct {
    std::string bytes;
    Said expected;
  } cases[] = {
      {"", {kCut, failed + "Missing root '{' block in KV3 builds file"}},
      {header + "\n\n", {kCut, failed + "Missing root '{' block in KV3 builds file"}},
      {"<!-- kv3 encoding", {kCut, failed + "KV3 builds file is cut short: its header comment does not close"}},
      {header + "\n{\n\tUnpublished = \n\t[\n\t\t#[ 0A 1",
       {kCut, failed + "KV3 builds file is cut short: the `[` at line 5 is not closed"}},
      {"{ a = \"half", {kCut, failed + "KV3 builds file is cut short: the string at line 1 does not close"}},
      {"{ ] }", {kDamaged, failed + "KV3 builds file is damaged: the `]` at line 1 closes the `{` at line 1"}},
      {"{ }\nmore", {kDamaged, failed + "KV3 builds file is damaged: text follows the root block at line 2"}},
      {std::string("\x05\x33V", 3), {kDamaged, failed + "Missing root '{' block in KV3 builds file"}},
      {"{ Unpublished = [ #[ 0A ZZ ] ] }", {kDamaged, failed + "Unexpected character 'Z' in KV3 hex blob"}},
      {"{ a\xFF }",
       {kDamaged, failed + "cached_hero_builds.kv3 is not valid UTF-8 text KV3: invalid utf-8 sequence of 1 bytes from index 3"}},
  };
  for (const auto& c : cases) {
    write_file(path, c.bytes);
    EXPECT_EQ(said(read_cached_hero_builds(path, std::nullopt)), c.expected) << c.bytes;
  }
  // Every sentence ends with what to do.
  write_file(path, "{");
  // Looks at the end of the sentence, which `said` cuts away.
  EXPECT_TRUE(split_player_message(read_cached_hero_builds(path, std::nullopt).error()).sentence.ends_with(
      "Put back a good copy of it, then read it again."));
  // The check before a save gives the technical text alone.
  EXPECT_EQ(check_hero_builds_file(path).error(), failed + "KV3 builds file is cut short: the `{` at line 1 is not closed");

  const auto missing = dir.path() / "nothing.kv3";
  EXPECT_EQ(said(read_cached_hero_builds(missing, std::nullopt)),
            (Said{kUnopened, "Failed reading " + missing.string() + ": No such file or directory"}));
  const auto big = dir.path() / "big.kv3";
  write_file(big, "{}");
  // One byte over the limit is the smallest size that must be refused. The error names the size
  // and not the padding after the root block, so the limit is applied before the text is parsed.
  std::filesystem::resize_file(big, kMaxHeroBuildsFileBytes + 1);
  EXPECT_EQ(said(read_cached_hero_builds(big, std::nullopt)),
            (Said{kUnopened, "Failed reading " + big.string() + ": file larger than 64 MiB"}));
}

TEST_F(Kv3ReaderFiles, BinaryWithoutUsableTool) {
  // Counted in bytes, so the arrow in the text makes up three of them.
  ASSERT_EQ(kNoTool.size(), 131u);
  const auto file = binary_file();
  EXPECT_EQ(read_cached_hero_builds(file, std::nullopt).error(), kNoTool);
  // A directory, a path that does not exist and an empty path are all treated as if no tool had
  // been set, with the advice to install one.
  EXPECT_EQ(read_cached_hero_builds(file, dir.path()).error(), kNoTool);
  EXPECT_EQ(read_cached_hero_builds(file, dir.path() / "no-such-tool").error(), kNoTool);
  EXPECT_EQ(read_cached_hero_builds(file, std::filesystem::path()).error(), kNoTool);
  // This file exists, so it is tried, and the system's own launch error becomes the detail.
  const auto plain = tool("not-executable", "exit 0\n", false);
  EXPECT_EQ(said(read_cached_hero_builds(file, plain)), (Said{kToolSaid, "Failed launching Source2Viewer-CLI: Permission denied"}));
}

TEST_F(Kv3ReaderFiles, BinaryThroughTool) {
  const auto file = binary_file();
  // The tool checks that it got exactly "-i" and the file's path.
  const auto printing = tool("s2v-print",
                             "[ \"$#\" = 2 ] && [ \"$1\" = -i ] && [ \"$2\" = '" + file.string() +
                                 "' ] || { echo \"bad arguments: $*\" >&2; exit 9; }\n"
                                 "cat <<'EOF'\n{\n\tLastUsedBuilds = \n\t{\n\t\thero_x = 44\n\t}\n\tUnpublished = \n\t[\n\t\t" +
                                 kDefaultBlob + "\n\t]\n}\nEOF\n");
  auto r = read_cached_hero_builds(file, printing);
  ASSERT_TRUE(r) << r.error();
  HeroBuildsFile expected;
  expected.last_used_builds = {{"hero_x", 44}};
  expected.unpublished = {HeroBuildEntry{}};
  // The source is the binary file the player has, not the tool or its output.
  expected.source_path = file;
  EXPECT_EQ(*r, expected);

  // A link to the tool is followed.
  const auto link = dir.path() / "s2v-link";
  std::filesystem::create_symlink(printing, link);
  EXPECT_TRUE(read_cached_hero_builds(file, link));

  // The detail after a failure is the tool's error output with outer blanks trimmed; its normal
  // output is ignored. A killed tool says nothing, so the text ends after the colon. Bad UTF-8 is
  // replaced in an error message, but in the decoded text it fails the read.
  const struct {
    const char* name;
    std::string body;
    std::string error;
  } failures[] = {
      {"s2v-fail", "echo '  boom  ' >&2\necho ignored\nexit 3\n",
       "Source2Viewer-CLI failed decoding cached_hero_builds.kv3: boom"},
      {"s2v-fail-bad-utf8", "printf 'bad \\377 text\\n' >&2\nexit 1\n",
       "Source2Viewer-CLI failed decoding cached_hero_builds.kv3: bad \uFFFD text"},
      {"s2v-killed", "kill -9 $$\n", "Source2Viewer-CLI failed decoding cached_hero_builds.kv3: "},
      {"s2v-bad-utf8", "printf '{ \\377 }'\n",
       "Source2Viewer-CLI produced non-UTF8 KV3 text: invalid utf-8 sequence of 1 bytes from index 2"},
      {"s2v-no-root", "echo text\n", "Failed reading " + file.string() + ": Missing root '{' block in KV3 builds file"},
  };
  for (const auto& c : failures) {
    auto f = read_cached_hero_builds(file, tool(c.name, c.body));
    ASSERT_FALSE(f) << c.name;
    // The missing root is blamed on the tool as well, although the same detail for a text file
    // would speak of the builds file.
    EXPECT_EQ(said(f), (Said{kToolSaid, c.error})) << c.name;
  }
}

TEST_F(Kv3ReaderFiles, ToolTimeLimit) {
  const auto file = binary_file();
  HeroBuildsReadOptions options;
  // One second keeps the test short while the script would sleep for thirty.
  options.tool_time_limit = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  auto r = read_cached_hero_builds(file, tool("s2v-sleep", "sleep 30\n"), options);
  ASSERT_FALSE(r);
  EXPECT_EQ(said(r), (Said{kToolSaid, "Source2Viewer-CLI failed decoding cached_hero_builds.kv3: timed out after 1 s"}));
  // Less than the script's 30 seconds, so passing means the read did not wait for the sleep to
  // finish. The wide margin over one second leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace vv
