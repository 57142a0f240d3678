/*
 * Makes ZIP files on disk for tests. One path lets libzip write a regular archive, whose declared
 * sizes can afterwards be patched in place while the contents stay as they are. The other emits
 * the records by hand, with its own CRC-32, to get a layout in which several directory entries
 * share one stored copy.
 */
#pragma once
// ZIP archives for the tests, written with libzip, and a patch of the sizes they declare.
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/records_test_util.h"

namespace vv::zip_test {

struct Entry {
  std::string name;
  std::string data;
  bool deflate = false;
  bool xz = false;  // XZ-compressed (when libzip has it)
};

inline void write_zip(const std::filesystem::path& path, const std::vector<Entry>& entries) {
  std::filesystem::create_directories(path.parent_path());
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // A failed ASSERT returns from this function only, so the caller carries on unless it checks for
  // the failure itself.
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    // libzip frees the copy with the archive.
    void* copy = std::malloc(e.data.size() ? e.data.size() : 1);
    std::memcpy(copy, e.data.data(), e.data.size());
    zip_source_t* src = zip_source_buffer(z, copy, e.data.size(), 1);
    // The name is stored as raw bytes without conversion, and a repeated name replaces the earlier
    // entry.
    const zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    ASSERT_GE(i, 0) << e.name;
    // XZ wins when both flags are set.
    const zip_int32_t method = e.xz ? ZIP_CM_XZ : e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), method, 0);
  }
  // libzip reads the sources and writes the file only here, which is why the entries were given as
  // heap copies. After a failed close the handle is still valid, so its error text can be read.
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// Sets the uncompressed size that the local and central headers of `name` declare.
inline void declare_size(const std::filesystem::path& path, const std::string& name, uint32_t size) {
  std::string b = testkit::read_file(path);
  const auto put = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  const auto get16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
  };
  const auto get32 = [&](size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + k]);
    return static_cast<size_t>(v);
  };
  // Walks the central directory records by signature. In each one the name length is at 28, the
  // name at 46, the uncompressed size at 24 and the local header's offset at 42; the local header
  // holds its own uncompressed size at 22.
  for (size_t j = b.find("PK\x01\x02"); j != std::string::npos; j = b.find("PK\x01\x02", j + 4)) {
    if (b.compare(j + 46, get16(j + 28), name) != 0 || get16(j + 28) != name.size()) continue;
    put(j + 24, size);
    put(get32(j + 42) + 22, size);
  }
  testkit::write_file(path, b);
}

inline uint32_t crc32_of(std::string_view data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    // Works bit by bit from the lowest bit, as the reflected polynomial requires. Empty data gives
    // 0.
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// A stored archive whose central directory names every one of `names` for the one copy of
// `data` at the start of the file: entries that overlap.
inline void write_overlapping_zip(const std::filesystem::path& path, const std::vector<std::string>& names,
                                  const std::string& data) {
  std::string b;
  const auto u16 = [&](uint32_t v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>((v >> 8) & 0xFF); };
  const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  const uint32_t crc = crc32_of(data), size = static_cast<uint32_t>(data.size());
  // Local and central headers share this run of fields, from the version needed to the extra-field
  // length. The central one has an extra version field before it, written separately.
  const auto common = [&](const std::string& name) {
    u16(20), u16(0), u16(0), u16(0), u16(0x21), u32(crc), u32(size), u32(size), u16(static_cast<uint32_t>(name.size())),
        u16(0);
  };
  u32(0x04034b50);
  // at() throws on an empty list, before the file is written.
  common(names.at(0));
  b += names[0] + data;
  const uint32_t dir_at = static_cast<uint32_t>(b.size());
  for (const auto& name : names) {
    u32(0x02014b50), u16(20);
    common(name);
    // The last zero is the local header's offset, so each name leads back to the single copy at
    // byte 0. Readers find the repeated local name there, which is names[0] whatever the directory
    // says.
    u16(0), u16(0), u16(0), u32(0), u32(0);
    b += name;
  }
  const uint32_t dir_size = static_cast<uint32_t>(b.size()) - dir_at;
  // The entry count is a 16-bit field, so the number of names must fit in it.
  u32(0x06054b50), u16(0), u16(0), u16(static_cast<uint32_t>(names.size())), u16(static_cast<uint32_t>(names.size()));
  u32(dir_size), u32(dir_at), u16(0);
  testkit::write_file(path, b);
}

}  // namespace vv::zip_test
