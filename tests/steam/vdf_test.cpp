/*
 * Runs VDF text through three readers: parse_vdf builds a tree of VdfNode, unescape_vdf_value
 * takes the quoted strings out of a line, and library_folders_from_vdf collects library paths.
 * Parsed trees are flattened by dump, so one string compares keys, values, nesting and order at
 * once. Malformed text is expected to parse with the bad piece dropped or marked; the refusals
 * tested here come from going over a VdfLimits cap.
 */
#include "src/steam/vdf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/steam/steam.h"

namespace vv {
namespace {

// A block's children as `key=value;` and `key{...}` (an unclosed block ends in "!").
std::string dump(const VdfNode& block) {
  // The parsed document is itself a block, so its top-level keys print without braces around them.
  // Keys and values are copied unescaped, and `closed` counts for blocks only.
  std::string out;
  for (const VdfNode& c : block.children) {
    if (c.is_block) out += c.key + "{" + dump(c) + "}" + (c.closed ? "" : "!");
    else out += c.key + "=" + c.value + ";";
  }
  return out;
}

// In the open-string row, "a" is the one complete string on its line; no brace follows it, so the
// waiting key is dropped and only b=2 remains.
TEST(Vdf, ReaderTable) {
  struct Case {
    const char* what;
    std::string text;
    std::string tree;
  } cases[] = {
      {"nested blocks as Steam writes them", "\"a\"\n{\n\t\"b\"\t\t\"1\"\n\t\"c\"\n\t{\n\t\t\"d\" \"2\"\n\t}\n}\n",
       "a{b=1;c{d=2;}}"},
      {"escaped quote, backslash and letter", "\"q\" \"say \\\"hi\\\"\"\n\"p\" \"C:\\\\Steam\"\n\"n\" \"a\\nb\"",
       "q=say \"hi\";p=C:\\Steam;n=anb;"},
      {"key and brace on one line", "\"a\" {\n\"b\" \"1\"\n}", "a{b=1;}"},
      {"a whole block on one line", "\"a\" { \"b\" \"1\" }\n\"c\" { \"d\" { } }", "a{b=1;}c{d{}}"},
      {"blank and comment lines keep a waiting key", "\"a\"\n\n// note \"x\" \"y\"\n{\n}", "a{}"},
      {"one or three strings add nothing", "\"a\"\n\"b\" \"c\" \"d\"\n\"e\" \"f\"", "e=f;"},
      {"an open string is dropped", "\"a\" \"open\n\"b\" \"2\"", "b=2;"},
      {"a brace without a key", "{\n\"a\" \"1\"\n}", "{a=1;}"},
      {"stray closing braces are ignored", "}\n}\n\"a\" \"1\"", "a=1;"},
      {"blocks left open are kept, marked", "\"a\"\n{\n\"b\"\n{\n\"c\" \"1\"\n", "a{b{c=1;}!}!"},
      {"carriage returns and unquoted words", "\"a\"\r\n{\r\n  word \"b\" \"1\"\r\n}\r\n", "a{b=1;}"},
      {"empty strings", "\"\" \"\"\n\"k\" \"\"", "=;k=;"},
      {"bytes pass through", "\"na\xC3\xAFve\" \"\xFF\"", "na\xC3\xAFve=\xFF;"},
  };
  for (const auto& c : cases) {
    auto doc = parse_vdf(c.text);
    // Stops the test at a refused text, since dump dereferences the document; error() is evaluated
    // only when the check fails.
    ASSERT_TRUE(doc) << c.what << ": " << doc.error();
    EXPECT_EQ(dump(*doc), c.tree) << c.what;
  }
}

TEST(Vdf, LookUpIgnoresAsciiCase) {
  auto doc = parse_vdf("\"Steam\"\n{\n\"SteamPath\" \"/s\"\n\"Apps\"\n{\n}\n\"steampath\" \"/later\"\n}");
  ASSERT_TRUE(doc);
  const VdfNode* steam = doc->child("STEAM");
  ASSERT_NE(steam, nullptr);
  EXPECT_EQ(steam->value_of("steamPATH"), "/s");  // the first of equal keys
  EXPECT_EQ(steam->value_of("apps"), std::nullopt);  // a block has no value
  EXPECT_EQ(steam->child("missing"), nullptr);
}

TEST(Vdf, CapsRefuseTheText) {
  // Each cap is inclusive: 64 bytes, two nested blocks and three keys still read. Blocks count as
  // keys just as values do, and braces without a key count towards depth. The depth and key rows
  // stay under 64 bytes so that the byte cap cannot answer first.
  const VdfLimits limits{.max_bytes = 64, .max_depth = 2, .max_nodes = 3};
  struct Case {
    std::string text;
    std::string error;  // empty: read
  } cases[] = {
      {std::string(64, ' '), ""},
      {std::string(65, ' '), "VDF text of 65 bytes is over the limit of 64"},
      {"\"a\" { \"b\" { } }", ""},
      {"\"a\" { \"b\" { \"c\" { } } }", "VDF blocks nested deeper than 2"},
      {"{\n{\n{\n", "VDF blocks nested deeper than 2"},
      {"\"a\" \"1\"\n\"b\" \"2\"\n\"c\" \"3\"", ""},
      {"\"a\" \"1\"\n\"b\" \"2\"\n\"c\" \"3\"\n\"d\" \"4\"", "VDF text with more than 3 keys"},
      {"\"a\" { } \"b\" { } \"c\" { } \"d\" { }", "VDF text with more than 3 keys"},
  };
  for (const auto& c : cases) {
    auto doc = parse_vdf(c.text, limits);
    if (c.error.empty()) EXPECT_TRUE(doc) << c.text << ": " << doc.error();
    else EXPECT_EQ(doc ? std::string("read") : doc.error(), c.error) << c.text;
  }
  // The default caps hold a registry.vdf of thousands of apps.
  std::string many = "\"Registry\"\n{\n\"Apps\"\n{\n";
  // With the two outer blocks this makes 10,002 nodes: 5000 app blocks holding one value each,
  // three blocks deep.
  for (int i = 0; i < 5000; ++i) many += "\"" + std::to_string(i) + "\"\n{\n\"Installed\" \"1\"\n}\n";
  EXPECT_TRUE(parse_vdf(many + "}\n}\n"));
}

// A backslash yields the next character as it stands, so \n gives the letter n. Raw literals show
// the text as stored: the UNC input starts with four backslashes, its expected token with two.
TEST(Vdf, UnescapeVdfValueTable) {
  struct Case {
    std::string line;
    std::vector<std::string> tokens;
  } cases[] = {
      {R"(	"path"		"/mnt/games")", {"path", "/mnt/games"}},
      {R"("a\"b" "open)", {"a\"b"}},                      // escaped quote kept, unterminated dropped
      {R"("")", {""}},                                     // two adjacent quotes: one empty string
      {"no quotes here", {}},
      {R"("C:\\Games\\Steam")", {"C:\\Games\\Steam"}},     // escaped backslash gives one
      {R"("\\\\server\\share")", {"\\\\server\\share"}},   // UNC path survives one unescaping
      {R"("\n" "x\)", {"n"}},                              // escaped n is the letter; pending escape dropped
      {"\"na\xC3\xAFve\"", {"na\xC3\xAFve"}},
      {R"("a" { "b" })", {"a", "b"}},                      // braces outside quotes are not strings
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_vdf_value(c.line), c.tokens) << c.line;
}

// A folder comes from a line of exactly two strings whose key is "path" in either case. Unlike
// parse_vdf, which passes the byte FF through, this reader turns it into U+FFFD (EF BF BD).
TEST(Vdf, LibraryFoldersTable) {
  using P = std::vector<std::filesystem::path>;
  struct Case {
    const char* what;
    std::string text;
    P paths;
  } cases[] = {
      {"path keys at any depth, in file order",
       "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/a\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"1422450\" \"1\"\n\t\t}\n\t}\n"
       "\t\"1\"\n\t{\n\t\t\"PATH\"\t\t\"D:\\\\Games\\\\Steam\"\n\t}\n}\n",
       P{"/a", "D:\\Games\\Steam"}},
      {"one or three strings add nothing", "\"0\"\n{\n\"path\" \"x\" \"y\"\n\"path\"\n}\n", P{}},
      {"a path block is not a folder", "\"path\"\n{\n\"path\" \"/in\"\n}\n", P{"/in"}},
      {"invalid UTF-8 is replaced", "\"path\" \"/g\xFF\"", P{"/g\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) EXPECT_EQ(library_folders_from_vdf(c.text), c.paths) << c.what;
}

}  // namespace
}  // namespace vv
