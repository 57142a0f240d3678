#pragma once
// What the asset cache's tool runs made for one game build, so that a game update extracts each
// texture again once and an entry the archive does not hold is not asked for again until the
// next update: {cache}/extracted.txt, "v2 build {id}" then one line per entry, "+ {crc 8 hex}
// {length} {entry}" for one extracted (its PNG appeared, with the PNG's CRC-32 and length) and
// "- {entry}" for one the run left without a PNG. A PNG that no longer matches its line is
// damaged: it is extracted again, never decoded.
//
// A ledger of another build reads as empty; without a known build nothing is kept and every
// PNG that is there counts as current. Writes are whole-file and atomic, one at a time in the
// process.
#include <filesystem>
#include <optional>
#include <map>
#include <set>
#include <span>
#include <string>

#include "src/core/cache_checksum.h"

namespace vv {

inline constexpr std::string_view kExtractLedgerFile = "extracted.txt";

struct ExtractLedger {
  std::map<std::string, FileChecksum> extracted;
  std::set<std::string> absent;
};

ExtractLedger read_extract_ledger(const std::filesystem::path& cache_dir, const std::optional<std::string>& build);

// After a run over `entries`: each whose PNG (vpk_asset_png_path) is now a plain regular file
// is extracted, each other one absent. Nothing for an unknown build.
void note_extraction(const std::filesystem::path& cache_dir, const std::optional<std::string>& build,
                     std::span<const std::string> entries);

// The texture's PNG is there and was extracted for `build`, as it was then (any PNG while the
// build is unknown).
bool png_current(const ExtractLedger& ledger, const std::filesystem::path& png, std::string_view entry,
                 const std::optional<std::string>& build);

}  // namespace vv
