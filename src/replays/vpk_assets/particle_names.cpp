/*
 * Maps 64-bit resource hashes back to particle paths, taking the paths from a binary cache file
 * when its stamp matches the game archive and from the archive's own file tree otherwise.
 * load_particle_names first tries the table held for the process, then finds the archive and calls
 * read_or_build_particle_names, which reads the cache or builds the table and writes the cache
 * back. The fixed names go into a table before cached or archive entries, so a missing archive or
 * a malformed cache still gives a table. Finished tables are immutable and shared by pointer.
 */
#include "src/replays/vpk_assets/particle_names.h"

#include <atomic>

#include "src/core/atomic_file.h"
#include "src/core/binary_io.h"
#include "src/core/text.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/name_hash.h"
#include "src/steam/steam.h"
#include "src/vpk_builder/vpk_reader.h"

namespace vv {
namespace fs = std::filesystem;

namespace {

using NameMap = std::unordered_map<uint64_t, std::string>;

// Eight bytes of magic, two u64 stamp fields and a u32 count: 8 + 8 + 8 + 4 = 28, where the first
// entry starts.
constexpr size_t kHeaderBytes = 28;
// Only a reservation that spares rehashing; the map still grows past it.
constexpr size_t kRebuildCapacity = 14336;

// Set once, by the first table with more than the built-in names.
std::atomic<std::shared_ptr<const ParticleNameTable>> particle_name_cache;

void add_builtin_names(NameMap& names) {
  for (std::string_view n : builtin_particle_names()) names.insert_or_assign(resource_name_hash(n), std::string(n));
}

// Little-endian unsigned of `width` bytes at `at`; the caller checked the bounds.
uint64_t le(std::string_view b, size_t at, size_t width) {
  uint64_t v = 0;
  // Byte i lands at bit 8 * i, so the bytes 34 12 give 0x1234. The cast to unsigned char keeps a
  // byte of 0x80 or more from spreading its sign over the higher bits.
  for (size_t i = 0; i < width; ++i) v |= uint64_t(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

// The cache's names, or none when the file is missing, stale or malformed.
std::optional<NameMap> read_cache(const fs::path& path, const std::optional<FileStamp>& identity) {
  Result<std::string> file = read_file_bytes(path, kMaxStoredFileBytes);
  if (!file || file->size() < kHeaderBytes) return std::nullopt;
  std::string_view b = *file;
  if (b.substr(0, 8) != kParticleCacheMagic) return std::nullopt;
  if (identity && (le(b, 8, 8) != identity->length || le(b, 16, 8) != identity->mtime_secs)) return std::nullopt;
  const uint32_t count = static_cast<uint32_t>(le(b, 24, 4));
  // Checked before the count sizes the reservation below, so a damaged header cannot ask for a
  // huge allocation.
  if (count > kMaxParticleCacheEntries) return std::nullopt;
  NameMap names;
  names.reserve(size_t{count} + 14);
  add_builtin_names(names);
  size_t at = kHeaderBytes;
  for (uint32_t i = 0; i < count; ++i) {
    // `at` never passes b.size(), so the subtraction cannot wrap. Ten bytes are the u64 hash and
    // the u16 length that open an entry.
    if (b.size() - at < 10) return std::nullopt;
    const uint64_t hash = le(b, at, 8);
    const uint16_t n = static_cast<uint16_t>(le(b, at + 8, 2));
    at += 10;
    if (b.size() - at < n) return std::nullopt;
    std::string_view name = b.substr(at, n);
    // One bad name discards the whole file, and the caller then builds from the archive.
    if (!is_valid_utf8(name)) return std::nullopt;
    names.insert_or_assign(hash, std::string(name));
    at += n;
  }
  return names;
}

void write_cache(const fs::path& path, const FileStamp& identity, const NameMap& names) {
  BinaryWriter w;
  w.magic(kParticleCacheMagic);
  w.u64(identity.length);
  w.u64(identity.mtime_secs);
  // The count stands before the entries, so it is worked out first. Its length test must agree
  // with the one in the writing loop, or the reader would stop short or run out of bytes.
  uint32_t written = 0;
  for (const auto& [hash, name] : names)
    if (name.size() <= 0xFFFF) ++written;
  w.u32(written);
  for (const auto& [hash, name] : names) {
    if (name.size() > 0xFFFF) continue;
    w.u64(hash);
    w.u16(static_cast<uint16_t>(name.size()));
    w.raw(name);
  }
  (void)write_file_atomic(path, std::span<const std::byte>(w.data()));
}

}  // namespace

const std::array<std::string_view, 14>& builtin_particle_names() {
  static constexpr std::array<std::string_view, 14> kNames = {
      "particles/abilities/nurse/nurse_cone_cast.vpcf",
      "particles/abilities/nurse/nurse_cursed_cape.vpcf",
      "particles/abilities/nurse/nurse_fear_cone.vpcf",
      "particles/abilities/nurse/nurse_healing_needles_proj.vpcf",
      "particles/abilities/nurse/nurse_healing_needles_cast.vpcf",
      "particles/abilities/nurse/nurse_jar_explosion.vpcf",
      "particles/abilities/nurse/nurse_jar_proj.vpcf",
      "particles/abilities/nurse/nurse_leech_beam.vpcf",
      "particles/abilities/nurse/nurse_leech_tether.vpcf",
      "particles/abilities/nurse/nurse_ult_terror.vpcf",
      "particles/abilities/nurse/nurse_ult_terror_aoe.vpcf",
      "particles/abilities/nurse/nurse_ult_terror_ring.vpcf",
      "particles/abilities/nurse/nurse_ult_windup.vpcf",
      "particles/abilities/nurse/nurse_vile_vapors_aura.vpcf",
  };
  return kNames;
}

fs::path particle_cache_path(const fs::path& data_dir) { return data_dir / "replays" / "cache" / "vpcf_hashes_v1.bin"; }

std::optional<fs::path> find_game_pak(const platform::Environment& env) {
  std::optional<fs::path> root = find_steam_root(env);
  std::optional<fs::path> game = find_deadlock_dir(root, env);
  if (!game) return std::nullopt;
  fs::path pak = game_pak_path(*game);
  if (!is_plain_regular_file(pak)) return std::nullopt;
  return pak;
}

std::shared_ptr<const ParticleNameTable> read_or_build_particle_names(const fs::path& data_dir,
                                                                      const std::optional<fs::path>& pak) {
  std::optional<FileStamp> identity;
  // Stamped before the archive is read: if the archive changes during the read, the cache carries
  // the old stamp and does not match next time.
  if (pak) identity = file_stamp(*pak);
  const fs::path cache = particle_cache_path(data_dir);
  if (std::optional<NameMap> cached = read_cache(cache, identity))
    return std::make_shared<const ParticleNameTable>(std::move(*cached));

  NameMap names;
  names.reserve(kRebuildCapacity);
  add_builtin_names(names);
  if (pak) {
    Result<std::string> bytes = read_file_bytes(*pak, kMaxCopiedFileBytes);
    // A failed read is passed on as an error, so the one test below covers reading and parsing.
    // Either failure leaves the built-in names alone and writes no cache.
    Result<std::vector<std::string>> entries =
        bytes ? parse_vpk_tree(*bytes) : Result<std::vector<std::string>>(fail(bytes.error()));
    if (entries) {
      for (std::string& entry : *entries) {
        std::replace(entry.begin(), entry.end(), '\\', '/');
        std::string path = ascii_lower(entry);
        if (path.size() < 10 || !path.starts_with("particles/") || !path.ends_with(".vpcf_c")) continue;
        // Cuts the "_c", so "particles/a.vpcf_c" is stored as "particles/a.vpcf".
        path.resize(path.size() - 2);
        // Computed in a statement of its own because the next one moves `path` away.
        const uint64_t hash = resource_name_hash(path);
        names.insert_or_assign(hash, std::move(path));
      }
      if (identity) write_cache(cache, *identity, names);
    }
  }
  return std::make_shared<const ParticleNameTable>(std::move(names));
}

std::shared_ptr<const ParticleNameTable> load_particle_names(const fs::path& data_dir, const platform::Environment& env) {
  if (auto held = particle_name_cache.load()) return held;
  auto table = read_or_build_particle_names(data_dir, find_game_pak(env));
  // A table of just the built-in names is returned but not held, so a later call can still find
  // the archive.
  if (table->size() > builtin_particle_names().size()) {
    std::shared_ptr<const ParticleNameTable> empty;
    // Callers may build at the same time; the exchange succeeds only while the pointer is null. A
    // caller that loses still returns the table it built.
    particle_name_cache.compare_exchange_strong(empty, table);
  }
  return table;
}

std::shared_ptr<const ParticleNameTable> load_particle_names(const fs::path& data_dir) {
  return load_particle_names(data_dir, platform::process_environment());
}

}  // namespace vv
