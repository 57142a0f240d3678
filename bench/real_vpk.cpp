/*
 * Generates synthetic VPK archives whose contents depend only on each addon's seed and size, and
 * streams them to disk in bounded buffers. For one addon, a list of entries is drawn and sorted,
 * given part numbers and offsets, run through a CRC pass, and serialised into the tree before its
 * data is written. No payload is kept: an entry holds just a seed, and the same bytes are
 * generated again for the CRC and for the file. The tree, the offsets and the data therefore rely
 * on one shared entry order. Several addons are written in parallel by threads that share an index
 * and a byte total.
 */
#include "bench/real_vpk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "src/core/crc32.h"
#include "src/vpk_builder/checksums.h"

namespace vv::bench {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kPartBytes = uint64_t{200} << 20;  // the tool's chunk size
constexpr uint64_t kMd5Piece = uint64_t{1} << 20;     // one archive MD5 per MiB
// Archive index of an entry whose data sits in the directory file itself rather than in a numbered
// part.
constexpr uint16_t kInFile = 0x7FFF;

struct Entry {
  std::string ext, dir, name;
  uint64_t size = 0;
  uint64_t seed = 0;
  uint32_t crc = 0;
  uint16_t archive = kInFile;
  // Counted from the start of the entry's part, or from the end of the tree when the data is in
  // the directory file.
  uint32_t offset = 0;
};

// What mods ship, how large such files run, how often.
struct Kind {
  const char* ext;
  const char* dir;  // "{mod}", "{hero}" filled in
  uint64_t min, max;
  // Share of the draws, relative to the sum of the column; the rows add up to 100, so 34 means 34
  // % of the entries, not of the bytes.
  int weight;
};
constexpr Kind kKinds[] = {
    {"vtex_c", "materials/models/heroes/{hero}/{mod}", 256 << 10, 16 << 20, 26},
    {"vmat_c", "materials/models/heroes/{hero}/{mod}", 1 << 10, 8 << 10, 18},
    {"vmdl_c", "models/heroes_staging/{hero}/{mod}", 200 << 10, 6 << 20, 8},
    {"vsnd_c", "sounds/heroes/{hero}/{mod}", 40 << 10, 6 << 20, 34},
    {"vpcf_c", "particles/abilities/{hero}/{mod}", 8 << 10, 80 << 10, 10},
    {"vtex_c", "panorama/images/heroes/{mod}", 20 << 10, 400 << 10, 4},
};
constexpr const char* kHeroes[] = {"haze", "inferno", "lash", "wraith", "viscous", "dynamo", "kelvin", "seven"};

// The entry's bytes from `at` on, by its seed: pseudo-random, the same every time.
class Bytes {
 public:
  // The xorshift state must not be zero, or it would stay zero for good; setting the low bit rules
  // that out.
  explicit Bytes(uint64_t seed) : x_(seed | 1) {}
  // A tail shorter than 8 bytes still uses up a whole word, so the stream depends on how it is
  // cut. Passes that must agree have to ask for the same piece sizes, with every piece but the
  // last a multiple of 8.
  void fill(char* out, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const uint64_t v = next();
      std::memcpy(out + i, &v, 8);
    }
    if (i < n) {
      const uint64_t v = next();
      std::memcpy(out + i, &v, n - i);
    }
  }

 private:
  uint64_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 7;
    x_ ^= x_ << 17;
    return x_ * 0x2545F4914F6CDD1Dull;
  }
  uint64_t x_;
};

// Draws entries until their sizes add up to exactly `a.bytes`. The order of the random draws is
// part of the result: adding or moving one changes every later entry of the same seed.
std::vector<Entry> entries_of(const RealAddon& a) {
  std::mt19937_64 random(a.seed);
  int weights = 0;
  for (const Kind& k : kKinds) weights += k.weight;
  std::vector<Entry> out;
  uint64_t total = 0;
  std::map<std::string, int> numbered;
  const std::string mod = fmt::format("skin_{}", a.seed);
  while (total < a.bytes) {
    int pick = std::uniform_int_distribution<int>(0, weights - 1)(random);
    const Kind* kind = &kKinds[0];
    // Walks the weights until the pick turns negative. A pick of 30 becomes 4 after the first row
    // (26) and -14 after the second (18), which selects vmat_c.
    for (const Kind& k : kKinds)
      if ((pick -= k.weight) < 0) {
        kind = &k;
        break;
      }
    // Uniform in the logarithm, so small files are as likely as large ones per doubling: for 256
    // KiB to 16 MiB, half the draws fall below 2 MiB.
    const double lo = std::log(double(kind->min)), hi = std::log(double(kind->max));
    uint64_t size = uint64_t(std::exp(std::uniform_real_distribution<double>(lo, hi)(random)));
    // The last entry is cut to what remains, even below its kind's minimum; at least one byte
    // keeps the loop advancing.
    size = std::max<uint64_t>(1, std::min(size, a.bytes - total));
    std::string dir = kind->dir;
    const std::string hero = kHeroes[std::uniform_int_distribution<size_t>(0, std::size(kHeroes) - 1)(random)];
    if (const size_t h = dir.find("{hero}"); h != std::string::npos) dir.replace(h, 6, hero);
    // Unlike the hero, this placeholder is replaced without a check: a row of kKinds lacking it
    // would make replace throw.
    dir.replace(dir.find("{mod}"), 5, mod);
    // Counted per folder and across extensions, so textures and materials of one folder never
    // share a number.
    const int n = numbered[dir]++;
    Entry e{kind->ext, dir, fmt::format("{}_{:04}", kind->ext[1] == 's' ? "vo" : "part", n), size, random(), 0};
    total += size;
    out.push_back(std::move(e));
  }
  // Grouped by extension, then folder, as the tree lists them.
  std::stable_sort(out.begin(), out.end(), [](const Entry& x, const Entry& y) {
    return std::tie(x.ext, x.dir) < std::tie(y.ext, y.dir);
  });
  return out;
}

void put_u16(std::string& out, uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); }
void put_u32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// Nests extension, folder and name, each level closed by an empty string. Expects sorted entries
// with CRC, archive and offset already filled in.
std::string tree_of(const std::vector<Entry>& entries) {
  std::string t;
  for (size_t i = 0; i < entries.size();) {
    const std::string& ext = entries[i].ext;
    t += ext;
    t += '\0';
    while (i < entries.size() && entries[i].ext == ext) {
      const std::string& dir = entries[i].dir;
      t += dir;
      t += '\0';
      for (; i < entries.size() && entries[i].ext == ext && entries[i].dir == dir; ++i) {
        const Entry& e = entries[i];
        t += e.name;
        t += '\0';
        put_u32(t, e.crc);
        put_u16(t, 0);  // no preload
        put_u16(t, e.archive);
        put_u32(t, e.offset);
        put_u32(t, static_cast<uint32_t>(e.size));
        put_u16(t, 0xFFFF);
      }
      t += '\0';
    }
    t += '\0';
  }
  t += '\0';
  return t;
}

// A file written front to back in large pieces, its MD5 kept.
class Out {
 public:
  explicit Out(const fs::path& p) : path_(p), fd_(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot write " + p.string());
  }
  ~Out() {
    if (fd_ >= 0) ::close(fd_);
  }
  void write(const char* data, size_t n) {
    if (hashing_) md5_update(md5_, std::string_view(data, n));
    // write may take only part of the data, so the loop goes on from where it stopped.
    for (size_t done = 0; done < n;) {
      const ssize_t w = ::write(fd_, data + done, n - done);
      if (w <= 0) throw std::runtime_error("cannot write " + path_.string());
      done += static_cast<size_t>(w);
    }
    written_ += n;
  }
  void write(const std::string& s) { write(s.data(), s.size()); }
  // The MD5 of what was written so far; what follows is written unhashed.
  Md5Digest md5() {
    hashing_ = false;
    return md5_finalize(md5_);
  }
  uint64_t written() const { return written_; }
  void close() {
    ::fdatasync(fd_);
    ::close(fd_);
    // Keeps the destructor, which otherwise closes the file when an exception skips this call,
    // from closing the descriptor twice.
    fd_ = -1;
    forget_pages(path_);
  }

 private:
  fs::path path_;
  int fd_;
  Md5Context md5_;
  bool hashing_ = true;
  uint64_t written_ = 0;
};

std::string digest_bytes(const Md5Digest& d) { return std::string(reinterpret_cast<const char*>(d.data()), d.size()); }

}  // namespace

std::vector<RealAddon> player_mods(uint64_t total_mb) {
  const std::vector<std::pair<uint64_t, bool>> sizes_mb = {
      {2000, true}, {1200, true}, {500, false}, {480, false}, {260, false}, {250, false}, {240, false}, {230, false},
      {130, false}, {125, false}, {120, false}, {118, false}, {115, false}, {112, false}};
  std::vector<RealAddon> out;
  uint32_t n = 1;
  for (const auto& [mb, parts] : sizes_mb) out.push_back({fmt::format("pak{:02}_dir.vpk", n), mb << 20, parts, n}), ++n;
  // Fills up to 30 mods with sizes from 60 to 100 MiB: n = 15 gives 60 + 105 % 41 = 83. The number
  // also serves as the seed.
  for (; n <= 30; ++n) out.push_back({fmt::format("pak{:02}_dir.vpk", n), (uint64_t{60} + (n * 7) % 41) << 20, false, n});
  uint64_t sum = 0;
  for (const RealAddon& m : out) sum += m.bytes;
  // Multiplies before dividing to keep precision. The listed sizes add up to 7187 MiB, so at the
  // default total the 2000 MiB mod shrinks to about 1959 MiB.
  for (RealAddon& m : out) m.bytes = std::max<uint64_t>(uint64_t{1} << 20, m.bytes * (total_mb << 20) / sum);
  return out;
}

uint64_t write_real_addons(const fs::path& folder, const std::vector<RealAddon>& addons) {
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> total{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&] {
      // The atomic increment hands each index to a single thread, and a thread that finishes a
      // small addon simply takes the next.
      for (size_t i = next++; i < addons.size(); i = next++) total += write_real_addon(folder, addons[i]);
    });
  for (std::thread& w : writers) w.join();
  return total;
}

// Best effort: a file that cannot be opened is skipped silently. The flush comes first because
// dirty pages are not dropped by the advice.
void forget_pages(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

uint64_t write_real_addon(const fs::path& folder, const RealAddon& a) {
  fs::create_directories(folder);
  std::vector<Entry> entries = entries_of(a);
  // Where each entry's bytes go, then their CRCs (a first pass over the same bytes).
  uint64_t at = 0;
  uint16_t part = 0;
  for (Entry& e : entries) {
    if (a.parts) {
      // An entry is never split across parts. At 190 MiB, a 16 MiB entry would reach 206, so it
      // opens the next part at offset 0. The check on `at` avoids leaving an empty part behind.
      if (at + e.size > kPartBytes && at > 0) {
        ++part;
        at = 0;
      }
      e.archive = part;
    }
    e.offset = static_cast<uint32_t>(at);
    at += e.size;
  }
  std::vector<char> buf(size_t{4} << 20);
  // The CRCs have to be known before any data is written, since the tree that stores them precedes
  // the data in the directory file.
  for (Entry& e : entries) {
    Bytes bytes(e.seed);
    uint32_t crc = 0;
    for (uint64_t done = 0; done < e.size;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), e.size - done));
      bytes.fill(buf.data(), n);
      crc = crc32_update(crc, buf.data(), n);
      done += n;
    }
    e.crc = crc;
  }
  const std::string tree = tree_of(entries);
  // Writes the entries of one archive in the order that assigned their offsets, so each lands at
  // its offset without seeking. The piece sizes match those of the CRC pass.
  const auto write_data = [&](Out& out, uint16_t archive) {
    for (const Entry& e : entries) {
      if (e.archive != archive) continue;
      Bytes bytes(e.seed);
      for (uint64_t done = 0; done < e.size;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), e.size - done));
        bytes.fill(buf.data(), n);
        out.write(buf.data(), n);
        done += n;
      }
    }
  };
  uint64_t total = 0;
  std::string archive_md5s;  // {archive, offset, length, MD5} per MiB of each part
  uint64_t in_file = 0;
  if (a.parts) {
    // The name must end in "_dir.vpk"; "pak05_dir.vpk" gives the stem "pak05" and the first part
    // "pak05_000.vpk".
    const std::string stem = a.name.substr(0, a.name.size() - std::string("_dir.vpk").size());
    for (uint16_t p = 0; p <= part; ++p) {
      const fs::path file = folder / fmt::format("{}_{:03}.vpk", stem, p);
      Out out(file);
      write_data(out, p);
      out.close();
      total += out.written();
      // The MD5s of its pieces, read back as the tool hashes what it wrote.
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      // One 28-byte record per piece, the last piece possibly shorter; a part of exactly 200 MiB
      // yields 200 records. The buffer must hold at least one piece.
      for (uint64_t off = 0; off < out.written(); off += kMd5Piece) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kMd5Piece, out.written() - off));
        (void)::pread(fd, buf.data(), n, static_cast<off_t>(off));
        put_u32(archive_md5s, p);
        put_u32(archive_md5s, static_cast<uint32_t>(off));
        put_u32(archive_md5s, static_cast<uint32_t>(n));
        archive_md5s += digest_bytes(md5_digest(std::string_view(buf.data(), n)));
      }
      ::close(fd);
      // Reading the part back filled the page cache again, so its pages are dropped a second time.
      forget_pages(file);
    }
  } else {
    for (const Entry& e : entries) in_file += e.size;
  }
  Out out(folder / a.name);
  std::string header;
  put_u32(header, 0x55AA1234);
  put_u32(header, 2);
  put_u32(header, static_cast<uint32_t>(tree.size()));
  // Stays 0 for an addon in parts, whose directory file carries no entry data.
  put_u32(header, static_cast<uint32_t>(in_file));
  put_u32(header, static_cast<uint32_t>(archive_md5s.size()));
  // Size of the closing section: three MD5s of 16 bytes, matching what `others` holds.
  put_u32(header, 48);
  put_u32(header, 0);
  out.write(header);
  out.write(tree);
  if (!a.parts) write_data(out, kInFile);
  out.write(archive_md5s);
  std::string others = digest_bytes(md5_digest(tree)) + digest_bytes(md5_digest(archive_md5s));
  others += digest_bytes(out.md5());  // everything before it
  out.write(others);
  out.close();
  return total + out.written();
}

}  // namespace vv::bench
