/*
 * Checks where the particle name table comes from: the built-in names, joined by those in a cache
 * file or by a scan of the game archive, which also writes that cache. A cache belongs to an
 * archive through its length and last-write second, so the tests set the file time themselves and
 * put cache files together byte by byte. The last test covers the table kept in memory for the
 * process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "src/platform/environment.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/name_hash.h"
#include "src/replays/vpk_assets/particle_names.h"
#include "tests/support/vpk_assets_test_support.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace vv {
namespace {

using namespace vpktest;

// The one name in the test archive that is not built in. A table of 14 therefore means built-in
// names only, and 15 means this one was added.
constexpr const char* kFoo = "particles/abilities/x/foo.vpcf";

// Writes the lowest byte first: 0x0102 becomes 02 01 and six zero bytes.
void put_u64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// A cache file: header with the identity and count, then the entries.
std::string cache_file(FileStamp id, uint32_t count, const std::vector<std::string>& names) {
  // The header takes 8 + 8 + 8 + 4 = 28 bytes, which puts the count at offset 24. Each entry then
  // takes 10 bytes plus its name: 8 for the hash and 2 for the length.
  std::string out = "VTVP0001";
  put_u64(out, id.length);
  put_u64(out, id.mtime_secs);
  test::put_u32(out, count);
  for (const std::string& n : names) {
    put_u64(out, resource_name_hash(n));
    test::put_u16(out, uint16_t(n.size()));
    out += n;
  }
  return out;
}

class ParticleNameFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    steam_ = tmp_.path() / "home" / ".local" / "share" / "Steam";
    write_file(steam_ / "steam.sh", "");
    pak_ = game_pak_path(steam_ / "steamapps" / "common" / "Deadlock");
    data_ = tmp_.path() / "data";
  }
  void write_pak() {
    // Of these four only the first adds a name, once its case, slashes and _c are normalised. The
    // second is already built in, the third lies outside particles/ and the fourth is not
    // compiled.
    write_file(pak_, vpk_with({"Particles/Abilities/X/Foo.VPCF_C", "particles/abilities/nurse/nurse_jar_proj.vpcf_c",
                               "materials/particles/foo.vpcf_c", "particles/foo.vpcf"}));
    // Writing the file stamps it with the current time, so the fixed time has to be set
    // afterwards.
    set_mtime(1700000000);
  }
  void set_mtime(time_t t) {
    struct utimbuf times{t, t};
    ::utime(pak_.c_str(), &times);
  }
  fs::path cache() const { return particle_cache_path(data_); }
  // Call only after write_pak(), as the stamp is dereferenced without a check.
  FileStamp identity() const { return *file_stamp(pak_); }
  std::shared_ptr<const ParticleNameTable> load(bool with_pak = true) {
    return read_or_build_particle_names(data_, with_pak ? std::optional(pak_) : std::nullopt);
  }

  TempFolder tmp_;
  fs::path steam_, pak_, data_;
};

TEST_F(ParticleNameFiles, TheGameIsFoundThroughSteam) {
  platform::FakeEnvironment env({{"HOME", (tmp_.path() / "home").string()}});
  EXPECT_EQ(find_game_pak(env), std::nullopt);
  write_pak();
  EXPECT_EQ(find_game_pak(env), pak_);
}

TEST_F(ParticleNameFiles, NoGameNoCacheGivesTheBuiltinNamesOnly) {
  auto table = load(false);
  EXPECT_EQ(table->size(), 14u);
  for (std::string_view n : builtin_particle_names()) EXPECT_EQ(table->find(resource_name_hash(n)), n);
  EXPECT_FALSE(fs::exists(cache()));
}

TEST_F(ParticleNameFiles, ArchiveScanFillsAndWritesTheCache) {
  write_pak();
  auto table = load();
  EXPECT_EQ(table->size(), 15u);
  EXPECT_EQ(table->find(resource_name_hash(kFoo)), kFoo);
  EXPECT_EQ(table->find(resource_name_hash("materials/particles/foo.vpcf")), std::nullopt);
  EXPECT_EQ(table->find(resource_name_hash("particles/foo.vpcf")), std::nullopt);

  const std::string bytes = read_file(cache());
  ASSERT_GE(bytes.size(), 28u);
  EXPECT_EQ(bytes.substr(0, 8), "VTVP0001");
  EXPECT_EQ(test::get_u32(bytes, 24), 15u);
  // 28 header bytes, 15 times 10 for the entries and the names themselves. The exact size shows
  // that the built-in names are stored too and that nothing follows the last entry.
  EXPECT_EQ(bytes.size(), 28 + 15 * 10 + [&] {
    size_t n = 0;
    for (std::string_view b : builtin_particle_names()) n += b.size();
    return n + std::string_view(kFoo).size();
  }());
  // The file it wrote reads back as the same table, without touching the archive.
  fs::remove(pak_);
  EXPECT_EQ(load(false)->size(), 15u);
}

TEST_F(ParticleNameFiles, CacheFileCases) {
  write_pak();
  const std::string foo_only = cache_file(identity(), 1, {kFoo});
  FileStamp later = identity();
  later.mtime_secs += 1;
  struct Case {
    const char* label;
    std::string file;
    size_t table_size;
    // The table size cannot tell a reused cache from a new scan, since both give 15 here;
    // comparing the file's bytes can. The matching file with count 0 stays at 14, which shows that
    // no scan took place.
    bool rewritten;
  } cases[] = {
      {"28 bytes, count 0, matching", cache_file(identity(), 0, {}), 14, false},
      {"one entry, matching", foo_only, 15, false},
      {"count 200001", cache_file(identity(), 200001, {kFoo}), 15, true},
      {"count 200000, too short", cache_file(identity(), 200000, {kFoo}), 15, true},
      {"last entry cut", foo_only.substr(0, foo_only.size() - 1), 15, true},
      {"time one second off", cache_file(later, 1, {kFoo}), 15, true},
      {"wrong magic", "VTVP0002" + foo_only.substr(8), 15, true},
      {"shorter than a header", foo_only.substr(0, 27), 15, true},
      {"name not UTF-8", cache_file(identity(), 1, {"particles/\xFF.vpcf"}), 15, true},
  };
  for (const Case& c : cases) {
    write_file(cache(), c.file);
    EXPECT_EQ(load()->size(), c.table_size) << c.label;
    const std::string after = read_file(cache());
    EXPECT_EQ(after != c.file, c.rewritten) << c.label;
    if (c.rewritten) {
      EXPECT_EQ(test::get_u32(after, 24), 15u) << c.label;
    }
  }
}

TEST_F(ParticleNameFiles, StaleCacheIsUsedWhenTheArchiveIsGone) {
  // Length 1 and time 2 match no real archive. With no archive to compare against, the old names
  // are still used; with one that is present but unreadable, they are not, and the file is left as
  // it was.
  write_file(cache(), cache_file({1, 2}, 1, {kFoo}));
  EXPECT_EQ(load(false)->size(), 15u);
  write_pak();
  write_file(pak_, "not an archive");
  EXPECT_EQ(load()->size(), 14u);
  EXPECT_EQ(read_file(cache()), cache_file({1, 2}, 1, {kFoo}));
}

TEST_F(ParticleNameFiles, TheProcessKeepsTheFirstRichTable) {
  write_pak();
  platform::FakeEnvironment env({{"HOME", (tmp_.path() / "home").string()}});
  auto first = load_particle_names(data_, env);
  EXPECT_EQ(first->size(), 15u);
  // With both the cache and the archive gone, getting the same pointer back can only mean the
  // table was kept in memory.
  fs::remove(cache());
  fs::remove(pak_);
  EXPECT_EQ(load_particle_names(data_, env), first);
}

}  // namespace
}  // namespace vv
