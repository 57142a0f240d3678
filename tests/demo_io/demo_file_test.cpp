/*
 * Builds small demo files in memory with DemoBuilder and runs them through the header, file-header
 * and file-info readers, mostly as tables of input and expected text. A result is turned into one
 * string, either the decoded values or the error text, so success and failure share one
 * comparison. The fixture tests add real files on disk, covering the size cap and what happens to
 * loaded data when its file shrinks. Offsets are counted from the start of the file, whose first
 * 16 bytes are the header.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "demo/io/reader.h"
#include "demo/stream/demo_stream.h"
#include "src/core/atomic_file.h"
#include "tests/support/files.h"
#include "tests/support/demo_testkit/demo_builder.h"
#include "tests/support/demo_testkit/proto_writer.h"
#include "tests/support/demo_testkit/sample_demo.h"

namespace vv::demo {
namespace {

using testkit::DemoBuilder;
using testkit::ProtoWriter;

// GoogleTest builds a new fixture for each test, so tests do not share a folder. dir_ must stay
// declared after temp_, because members are initialised in declaration order and it reads
// temp_.path().
class DemoFileTest : public ::testing::Test {
 protected:
  vv::testkit::TempDir temp_{"demo_file_test_"};
  const std::filesystem::path dir_ = temp_.path();
};

std::vector<uint8_t> header_body(std::string_view map) {
  ProtoWriter w;
  w.field_string(1, "PBDEMS2").field_string(5, map);
  return w.bytes();
}

TEST(DemoHeaderTest, OffsetsAndSizes) {
  // Cutting or zero-padding to len fixes where the command stream ends, and that is what the two
  // offsets are judged against.
  auto make = [](uint32_t fi, uint32_t sg, size_t len) {
    DemoBuilder b;
    b.file_info_offset(fi).spawn_groups_offset(sg);
    auto bytes = b.finish();
    bytes.resize(len, 0);
    return bytes;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;  // "" = passes
  };
  auto fifteen = make(0, 0, 16);
  fifteen.resize(15);
  // The range is half-open: in a 20-byte file offset 16 passes and 20 fails. Zero means no offset
  // and passes even when the stream is empty. With both offsets bad, the file-info one is
  // reported.
  const Case cases[] = {
      {fifteen, "parse error: file too small for demo header: expected at least 16 bytes, got 15"},
      {std::vector<uint8_t>(16, 0),
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [0, 0, 0, 0, 0, 0, 0, 0])"},
      {make(0, 0, 16), ""},
      {make(16, 0, 20), ""},
      {make(20, 0, 20), "parse error: file-info header offset 20 outside command stream 16..20"},
      {make(15, 0, 20), "parse error: file-info header offset 15 outside command stream 16..20"},
      {make(16, 99, 20), "parse error: spawn-groups header offset 99 outside command stream 16..20"},
      {make(99, 99, 20), "parse error: file-info header offset 99 outside command stream 16..20"},
  };
  for (const auto& c : cases) {
    auto h = parse_demo_header(c.bytes);
    EXPECT_EQ(h ? std::string() : h.error().display(), c.text);
  }
  auto empty = parse_demo_header(make(0, 0, 16)).value();
  // A stored zero comes back as an unset optional, not as the number 0.
  EXPECT_FALSE(empty.file_info_offset);
  EXPECT_FALSE(empty.spawn_groups_offset);
  EXPECT_EQ(parse_demo_header(make(16, 17, 20)).value().spawn_groups_offset, 17u);
}

TEST(DemoHeaderTest, FileHeaderReader) {
  const auto body = header_body("dl_midtown");
  const uint8_t other[] = {1, 2, 3};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string result;  // map name or error text
  };
  std::vector<Case> cases;
  {
    DemoBuilder b;
    b.command(1, 0, body);
    cases.push_back({"plain", b.finish(), "dl_midtown"});
  }
  {
    DemoBuilder b;
    b.command(1, 0, body, true);
    cases.push_back({"compressed", b.finish(), "dl_midtown"});
  }
  {
    DemoBuilder b;
    // The reader has to step over commands of other kinds until it meets the file header.
    b.command(7, 5, other);
    b.command(1, 0, body);
    cases.push_back({"behind another command", b.finish(), "dl_midtown"});
  }
  {
    DemoBuilder b;
    b.command(7, 5, other);
    cases.push_back({"ends after a command", b.finish(), "parse error: DEM_FileHeader not found"});
  }
  {
    DemoBuilder b;
    // 0x40 is the compression flag, so this is command 0 with the flag set. The search ends there,
    // and the header behind it is not found.
    b.command(0x40, 5, other);
    b.command(1, 0, body);
    cases.push_back({"compressed stop first", b.finish(), "parse error: DEM_FileHeader not found"});
  }
  {
    DemoBuilder b;
    // The command announces 10 bytes but carries three: 80 bits needed, 24 present.
    b.command_raw(7, 5, other, 10);
    cases.push_back({"body cut", b.finish(), "unexpected end of data: needed 80 bits, have 24"});
  }
  {
    DemoBuilder b;
    // 0x81 has its continuation bit set, so the varint asks for another byte that is not there.
    const uint8_t cut[] = {0x81};
    b.raw(cut);
    cases.push_back({"varint cut", b.finish(), "unexpected end of data: needed 8 bits, have 0"});
  }
  {
    DemoBuilder b;
    // 0x10 is a complete length of 16, so the failure comes from the data after it. In the next
    // case the length varint itself never ends, which gives a different error.
    const uint8_t garbage[] = {0x10, 0xFF, 0xFF};
    b.command_raw(65, 0, garbage);
    cases.push_back({"corrupt snappy", b.finish(),
                     "command 1 (file header) at byte 16, tick 0: decompression error: corrupt Snappy input"});
  }
  {
    DemoBuilder b;
    const uint8_t bad_header[] = {0xFF, 0xFF};
    b.command_raw(65, 0, bad_header);
    cases.push_back({"bad snappy header", b.finish(),
                     "command 1 (file header) at byte 16, tick 0: decompression error: invalid Snappy length header"});
  }
  {
    DemoBuilder b;
    // The fifth byte adds 0x10 << 28 = 4294967296, one more than 32 bits can hold.
    const uint8_t too_long[] = {0x80, 0x80, 0x80, 0x80, 0x10};
    b.command_raw(65, 0, too_long);
    cases.push_back({"snappy length above 32 bits", b.finish(),
                     "command 1 (file header) at byte 16, tick 0: decompression error: Snappy length 4294967296 "
                     "exceeds 4294967295"});
  }
  {
    DemoBuilder b;
    b.command(1, 0, ProtoWriter().field_string(5, "\xFF").bytes());
    cases.push_back({"bad text", b.finish(),
                     "command 1 (file header) at byte 16, tick 0: protobuf decode error: failed to decode Protobuf "
                     "message: CDemoFileHeader.map_name: "
                     "invalid string value: data is not UTF-8 encoded"});
  }
  {
    auto small = DemoBuilder().finish();
    // This reader words the short-file error without the sizes that parse_demo_header adds.
    small.resize(15);
    cases.push_back({"too small", small, "parse error: file too small for demo header"});
  }
  for (const auto& c : cases) {
    auto h = read_demo_file_header(c.bytes);
    EXPECT_EQ(h ? h->map_name.value_or("<none>") : h.error().display(), c.result) << c.name;
  }
}

TEST(DemoHeaderTest, FileInfoReader) {
  ProtoWriter info;
  info.field_float(1, 61.5f).field_int32(2, 3690);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string result;
  };
  std::vector<Case> cases;
  {
    DemoBuilder b;
    b.command(1, 0, header_body("m"));
    // file_info() is called right before the command the stored offset should point to; here that
    // is past the header command.
    b.file_info();
    b.command(2, 0, info.bytes(), true);
    cases.push_back({"compressed info", b.finish(), "61.5 3690"});
  }
  {
    DemoBuilder b;
    // Without file_info() the offset stays 0, and the reader looks at the first command, which is
    // the file header.
    b.command(1, 0, header_body("m"));
    cases.push_back({"offset 0 reads byte 16", b.finish(), "parse error: expected DEM_FileInfo at offset 0, found command 1"});
  }
  {
    DemoBuilder b;
    // The distance is counted from the end of the 16-byte header: (4000 - 16) * 8 = 31872 bits.
    // The stream has 15 bytes: three one-byte varints and a 12-byte body.
    b.file_info_offset(4000);
    b.command(1, 0, header_body("m"));
    cases.push_back({"offset past the end", b.finish(), "unexpected end of data: needed 31872 bits, have 120"});
  }
  {
    // A compressed body announcing one byte more than the decompressed-body limit.
    DemoBuilder b;
    std::vector<uint8_t> body;
    testkit::write_varint(body, 268435457);
    // Only one byte follows the announced length, so the refusal rests on the announcement and not
    // on data that was unpacked.
    body.push_back(0);
    b.file_info();
    b.command_raw(2 | 0x40, 0, body);
    cases.push_back({"announced size over the limit", b.finish(),
                     "command 2 (file info) at byte 16, tick 0: decompressed command body exceeds decode limit: "
                     "268435457 > 268435456"});
  }
  {
    DemoBuilder b;
    b.file_info();
    b.command(2, 0, ProtoWriter().field_varint(1, 5).bytes());
    cases.push_back({"wire type", b.finish(),
                     "command 2 (file info) at byte 16, tick 0: protobuf decode error: failed to decode Protobuf "
                     "message: CDemoFileInfo.playback_time: "
                     "invalid wire type: Varint (expected ThirtyTwoBit)"});
  }
  for (const auto& c : cases) {
    auto i = read_demo_file_info(c.bytes);
    // -1 marks an absent value, so a missing field cannot pass for a decoded one in these cases.
    std::string got = i ? fmt::format("{} {}", i->playback_time.value_or(-1), i->playback_ticks.value_or(-1))
                        : i.error().display();
    EXPECT_EQ(got, c.result) << c.name;
  }
}

TEST_F(DemoFileTest, ReadsFilesIncludingEmptyMissingAndOverTheCap) {
  auto path = DemoBuilder().write(dir_, "empty.dem");
  // Reading an empty file succeeds; it is the parsers that turn it down, each with its own
  // wording.
  std::filesystem::resize_file(path, 0);
  auto empty = read_demo_file(path);
  ASSERT_TRUE(empty) << empty.error().display();
  EXPECT_EQ((*empty)->bytes().size(), 0u);
  EXPECT_EQ(read_demo_file_header((*empty)->bytes()).error().display(),
            "parse error: file too small for demo header");
  EXPECT_EQ(open_demo_stream((*empty)->bytes()).error().display(),
            "parse error: file too small for demo header: expected at least 16 bytes, got 0");

  auto missing = read_demo_file(dir_ / "missing.dem");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<playback_err::Io>());
  EXPECT_EQ(missing.error().display(), "IO error: No such file or directory");

  const auto sample = DemoBuilder().write(dir_, "sample.dem");
  const auto size = std::filesystem::file_size(sample);
  // The cap is inclusive: a limit equal to the file size passes, and one byte less fails.
  EXPECT_TRUE(read_demo_file(sample, size));
  auto over = read_demo_file(sample, size - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), "IO error: " + file_too_large_text(size - 1));
  EXPECT_EQ(file_too_large_text(kMaxDemoFileBytes), "file larger than 2 GiB");
}

TEST_F(DemoFileTest, TruncationAfterOpeningDoesNotReachTheBuffer) {
  const auto bytes = testkit::sample_demo(true);
  auto path = dir_ / "sample.dem";
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  auto demo = read_demo_file(path);
  ASSERT_TRUE(demo);
  // The view must keep its full length and contents after this. A buffer mapped from the file
  // would lose its pages here, and touching them would crash the process.
  std::filesystem::resize_file(path, 0);
  auto view = (*demo)->bytes();
  ASSERT_EQ(view.size(), bytes.size());
  auto header = read_demo_file_header(view);
  ASSERT_TRUE(header) << header.error().display();
  EXPECT_EQ(header->map_name, "dl_midtown");
  auto stream = open_demo_stream(view);
  ASSERT_TRUE(stream);
  auto index = index_demo_stream(*stream);
  ASSERT_TRUE(index) << index.error().display();
  EXPECT_TRUE(index->signon_end);
  EXPECT_EQ(index->ticks, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // Byte 16 is the first command, right after the header.
  auto cursor = demo_stream_at(*stream, 16).value();
  ByteBuffer body;
  int commands = 0;
  // An empty optional marks the end of the stream. The same body buffer is handed to every
  // command_body call, so its contents are only good until the next one.
  while (auto next = next_demo_command(cursor).value()) {
    ASSERT_TRUE(command_body(*next, body));
    ++commands;
  }
  EXPECT_EQ(commands, 11);
}

}  // namespace
}  // namespace vv::demo
