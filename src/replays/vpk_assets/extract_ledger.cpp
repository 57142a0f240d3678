#include "src/replays/vpk_assets/extract_ledger.h"

#include <mutex>
#include <string_view>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/replays/vpk_assets/asset_cache.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxLedgerBytes = uint64_t{16} << 20;

std::mutex& ledger_lock() {
  static std::mutex lock;
  return lock;
}

ExtractLedger read_locked(const fs::path& cache_dir, const std::string& build) {
  ExtractLedger out;
  auto text = read_file_bytes(cache_dir / kExtractLedgerFile, kMaxLedgerBytes);
  if (!text) return out;
  std::string_view rest(*text);
  bool first = true;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (first) {
      if (line != "build " + build) return {};
      first = false;
      continue;
    }
    if (line.size() < 3 || line[1] != ' ') continue;
    const std::string entry(line.substr(2));
    if (line[0] == '+') {
      out.absent.erase(entry);
      out.extracted.insert(entry);
    } else if (line[0] == '-') {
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
  ExtractLedger ledger = read_locked(cache_dir, *build);
  for (const std::string& entry : entries) {
    if (entry.find('\n') != std::string::npos) continue;
    if (is_plain_regular_file(vpk_asset_png_path(cache_dir, entry))) {
      ledger.absent.erase(entry);
      ledger.extracted.insert(entry);
    } else {
      ledger.extracted.erase(entry);
      ledger.absent.insert(entry);
    }
  }
  std::string text = "build " + *build + "\n";
  for (const std::string& e : ledger.extracted) text += "+ " + e + "\n";
  for (const std::string& e : ledger.absent) text += "- " + e + "\n";
  (void)write_file_atomic(cache_dir / kExtractLedgerFile, text);
}

bool png_current(const ExtractLedger& ledger, const fs::path& png, std::string_view entry,
                 const std::optional<std::string>& build) {
  if (!is_plain_regular_file(png)) return false;
  return !build || ledger.extracted.contains(std::string(entry));
}

}  // namespace vv
