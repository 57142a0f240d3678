/*
 * Keeps a text ledger of what tool runs produced for one game build and compares PNGs on disk with
 * it. A run's entries are merged into the ledger read back from disk, and the whole file is then
 * written anew. Reading and that read-merge-write cycle share one process-wide lock, so two runs
 * cannot lose each other's entries.
 */
#include "src/replays/vpk_assets/extract_ledger.h"

#include <fmt/format.h>

#include <mutex>
#include <string_view>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/replays/vpk_assets/asset_paths.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxLedgerBytes = uint64_t{16} << 20;


std::mutex& ledger_lock() {
  static std::mutex lock;
  return lock;
}

// Expects the caller to hold ledger_lock. A missing or unreadable file gives an empty ledger, and
// malformed lines are skipped.
ExtractLedger read_locked(const fs::path& cache_dir, const std::string& build) {
  ExtractLedger out;
  auto text = read_file_bytes(cache_dir / kExtractLedgerFile, kMaxLedgerBytes);
  if (!text) return out;
  std::string_view rest(*text);
  bool first = true;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    // The last line may lack a line feed; end is then the size, and the clamp keeps remove_prefix
    // within the view.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (first) {
      if (line != "v2 build " + build) return {};
      first = false;
      continue;
    }
    if (line.size() < 3 || line[1] != ' ') continue;
    if (line[0] == '+') {
      // "+ {crc} {length} {entry}"
      const std::string_view rest = line.substr(2);
      // For "0000abcd 120 a/b.vtex_c" a is 8 and b is 12, so the length is "120" and the entry is
      // everything after, spaces included.
      const size_t a = rest.find(' ');
      const size_t b = a == std::string_view::npos ? a : rest.find(' ', a + 1);
      if (b == std::string_view::npos) continue;
      const auto crc = parse_u32_hex(rest.substr(0, a));
      const auto length = parse_unsigned_decimal(rest.substr(a + 1, b - a - 1));
      if (!crc || !length) continue;
      const std::string entry(rest.substr(b + 1));
      // A later line overrides an earlier one for the same entry, which keeps each entry in at
      // most one of the two sets.
      out.absent.erase(entry);
      out.extracted[entry] = FileChecksum{*crc, *length};
    } else if (line[0] == '-') {
      const std::string entry(line.substr(2));
      out.extracted.erase(entry);
      out.absent.insert(entry);
    }
  }
  return out;
}

}  // namespace

ExtractLedger read_extract_ledger(const fs::path& cache_dir, const std::optional<std::string>& build) {
  if (!build) return {};
  std::lock_guard held(ledger_lock());
  return read_locked(cache_dir, *build);
}

void note_extraction(const fs::path& cache_dir, const std::optional<std::string>& build,
                     std::span<const std::string> entries) {
  if (!build || entries.empty()) return;
  std::lock_guard held(ledger_lock());
  // Uses read_locked because the lock is already held and std::mutex cannot be taken twice by one
  // thread.
  ExtractLedger ledger = read_locked(cache_dir, *build);
  for (const std::string& entry : entries) {
    // A line feed in the name would split its ledger line in two.
    if (entry.find('\n') != std::string::npos) continue;
    const fs::path png = vpk_asset_png_path(cache_dir, entry);
    const auto sum = is_plain_regular_file(png) ? file_checksum(png) : std::nullopt;
    if (sum) {
      ledger.absent.erase(entry);
      ledger.extracted[entry] = *sum;
    } else {
      ledger.extracted.erase(entry);
      ledger.absent.insert(entry);
    }
  }
  std::string text = "v2 build " + *build + "\n";
  for (const auto& [e, sum] : ledger.extracted) text += fmt::format("+ {:08x} {} {}\n", sum.crc, sum.length, e);
  for (const std::string& e : ledger.absent) text += "- " + e + "\n";
  (void)write_file_atomic(cache_dir / kExtractLedgerFile, text);
}

bool png_current(const ExtractLedger& ledger, const fs::path& png, std::string_view entry,
                 const std::optional<std::string>& build) {
  if (!is_plain_regular_file(png)) return false;
  if (!build) return true;
  const auto held = ledger.extracted.find(std::string(entry));
  // A PNG that cannot be read yields no checksum, which never equals the held one, so it counts as
  // not current.
  return held != ledger.extracted.end() && file_checksum(png) == held->second;
}

}  // namespace vv
