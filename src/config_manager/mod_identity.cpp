/*
 * Reduces a VPK's entry paths to a sorted list of distinct 64-bit hashes, keeps the smallest
 * kIdentitySketch of them, and estimates from two such lists how many entries two mods share.
 * identity_of_paths builds the list, the JSON reader and writer store it as hex text, and
 * shared_entries is the measure beneath version_verdict, overlap_of and likeness. All of it relies
 * on the hashes being ascending and made with the same key and path folding.
 */
#include "src/config_manager/mod_identity.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "src/core/siphash.h"
#include "src/core/text.h"
#include "src/records/json/record_descriptor.h"
#include "src/vpk_builder/bridge_vpk.h"
#include "src/vpk_builder/vpk_reader.h"

namespace vv {
namespace {

// A fixed key: the hashes are stored and compared across runs.
constexpr uint64_t kKey0 = 0x6d6f642d70617468, kKey1 = 0x6964656e74697479;

// Letter case and slash direction are folded first, so "Sound\A.wav" and "sound/a.wav" count as
// one entry.
uint64_t path_hash(std::string_view path) {
  std::string folded = ascii_lower(path);
  std::replace(folded.begin(), folded.end(), '\\', '/');
  return siphash_1_3(std::span(reinterpret_cast<const uint8_t*>(folded.data()), folded.size()), kKey0, kKey1);
}

Status read_hashes(json::JsonSource& s, std::vector<uint64_t>& hashes) {
  std::string text;
  if (auto r = json::JsonCodec<std::string>::read(s, text); !r) return r;
  // Each hash takes exactly 16 digits, so any other length means a cut text. An empty text passes
  // and gives no hashes.
  if (text.size() % 16 != 0 || text.size() / 16 > kIdentitySketch) return s.fail("a mod's identity is cut or too long");
  hashes.clear();
  for (size_t at = 0; at < text.size(); at += 16) {
    uint64_t v = 0;
    for (char c : std::string_view(text).substr(at, 16)) {
      // Only lower-case digits are accepted, which is the form write_hashes produces.
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return s.fail("a mod's identity holds a character that is no hex digit");
      v = v << 4 | static_cast<uint64_t>(d);
    }
    hashes.push_back(v);
  }
  // shared_entries walks two lists in step and would miscount on unsorted ones, so the order is
  // checked on reading.
  if (!std::is_sorted(hashes.begin(), hashes.end())) return s.fail("a mod's identity is out of order");
  return {};
}

void write_hashes(json::JsonWriter& w, const std::vector<uint64_t>& hashes) {
  std::string text;
  text.reserve(hashes.size() * 16);
  // Zero padding gives every hash the same width, which lets the reader split without separators:
  // 255 becomes "00000000000000ff".
  for (uint64_t h : hashes) text += fmt::format("{:016x}", h);
  w.string(text);
}

}  // namespace

const json::RecordDescriptor<ModIdentity>& json_descriptor(const ModIdentity*) {
  static const auto d = json::RecordDescriptor<ModIdentity>("ModIdentity")
                            .required("entries", &ModIdentity::entries)
                            .required("hashes", &ModIdentity::hashes)
                            .reader(read_hashes)
                            .writer(write_hashes);
  return d;
}

ModIdentity identity_of_paths(const std::vector<std::string>& paths) {
  std::vector<uint64_t> all;
  all.reserve(paths.size());
  for (const std::string& p : paths) all.push_back(path_hash(p));
  std::sort(all.begin(), all.end());
  // unique removes only neighbours, so it must follow the sort. The entry count taken next is
  // therefore that of distinct hashes, not of paths.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  ModIdentity out{all.size(), {}};
  // Cutting after the sort keeps the lowest hashes. Two mods thus sample the same end of the hash
  // range, which makes their lists comparable.
  all.resize(std::min(all.size(), kIdentitySketch));
  out.hashes = std::move(all);
  return out;
}

std::optional<ModIdentity> read_mod_identity(const std::filesystem::path& dir_file) {
  const std::optional<std::string> head = read_vpk_head(dir_file);
  if (!head) return std::nullopt;
  auto paths = parse_vpk_tree(*head);
  if (!paths) return std::nullopt;
  return identity_of_paths(*paths);
}

std::string describe_mod_entries(const std::filesystem::path& dir_file) {
  const std::optional<std::string> head = read_vpk_head(dir_file);
  if (!head) return {};
  auto paths = parse_vpk_tree(*head);
  return paths ? describe_entry_paths(*paths) : std::string();
}

std::string describe_entry_paths(const std::vector<std::string>& entry_paths) {
  const std::vector<std::string>* paths = &entry_paths;
  if (paths->empty()) return {};
  const auto folder_of = [](std::string p) {
    std::replace(p.begin(), p.end(), '\\', '/');
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  };
  // The common folder, cut back to whole folder names.
  std::string common = folder_of((*paths)[0]);
  for (const std::string& p : *paths) {
    const std::string f = folder_of(p);
    size_t n = 0;
    while (n < common.size() && n < f.size() && common[n] == f[n]) ++n;
    common.resize(n);
  }
  // The character match can stop inside a name: "materials/ui/" and "materials/unit/" share
  // "materials/u", which is cut back to "materials/".
  common.resize(common.rfind('/') == std::string::npos ? 0 : common.rfind('/') + 1);
  const std::string count = fmt::format("{} file{}", paths->size(), paths->size() == 1 ? "" : "s");
  if (!common.empty()) return utf8_lossy(common) + ", " + count;
  // Without a common folder, up to two different top folders are named: "materials/a" and
  // "sound/b" give "materials/, sound/, 2 files". Files outside any folder add no name but are
  // counted.
  std::vector<std::string> tops;
  for (const std::string& p : *paths) {
    const std::string f = folder_of(p);
    const std::string top = f.empty() ? std::string() : f.substr(0, f.find('/') + 1);
    if (!top.empty() && std::find(tops.begin(), tops.end(), top) == tops.end()) tops.push_back(top);
    if (tops.size() == 2) break;
  }
  std::string out;
  for (const std::string& t : tops) out += utf8_lossy(t) + ", ";
  return out + count;
}

double shared_entries(const ModIdentity& a, const ModIdentity& b) {
  if (a.entries == 0 || b.entries == 0) return 0;
  // The sketch of the union is the smallest of both sketches; a hash of it is one of a mod's
  // exactly when that mod's sketch holds it.
  const bool whole = a.hashes.size() == a.entries && b.hashes.size() == b.entries;
  // With both lists complete the walk covers the whole union and the count is exact. Otherwise it
  // stops at the sketch size, since past that a hash may be absent from a list only because it was
  // cut off.
  const size_t cap = whole ? a.hashes.size() + b.hashes.size() : kIdentitySketch;
  size_t i = 0, j = 0, in_union = 0, in_both = 0;
  while (in_union < cap && (i < a.hashes.size() || j < b.hashes.size())) {
    // The smaller head is taken, or the one left when the other list has ended. Equal heads are
    // taken together and count once in the union.
    const bool take_a = j == b.hashes.size() || (i < a.hashes.size() && a.hashes[i] <= b.hashes[j]);
    const bool take_b = i == a.hashes.size() || (j < b.hashes.size() && b.hashes[j] <= a.hashes[i]);
    if (take_a && take_b) ++in_both;
    i += take_a;
    j += take_b;
    ++in_union;
  }
  if (in_union == 0) return 0;
  const double jaccard = static_cast<double>(in_both) / static_cast<double>(in_union);
  // Turns the ratio of shared to union back into a number of entries. For hashes 1, 2, 3 and 2, 3,
  // 4 the ratio is 2/4, and 0.5 * 6 / 1.5 gives 2.
  return jaccard * static_cast<double>(a.entries + b.entries) / (1.0 + jaccard);
}

// The list must be exactly as long as the entry count calls for: 3 entries need 3 hashes, and
// counts above the sketch size need a full sketch.
bool trusted_identity(const ModIdentity& id) {
  return id.entries > 0 && id.hashes.size() == std::min<uint64_t>(id.entries, kIdentitySketch);
}

VersionVerdict version_verdict(const ModIdentity& found, const ModIdentity& listed, VersionFacts facts) {
  const double shared = shared_entries(found, listed);
  // Comes before the slot test, so a file sharing nothing is another mod even when over_slot is
  // set.
  if (shared <= 0) return VersionVerdict::OtherMod;
  if (facts.over_slot) return VersionVerdict::NewVersion;
  const double f = static_cast<double>(found.entries), l = static_cast<double>(listed.entries);
  const bool most_of_the_mods = shared * 2 > l;
  // Sharing over half of the listed mod is required, plus over half of the found file or the same
  // name. With 3 shared, 4 listed and 10 found, only the same name makes it a new version;
  // otherwise it is an overlap.
  if (most_of_the_mods && (shared * 2 > f || facts.same_name)) return VersionVerdict::NewVersion;
  return VersionVerdict::Overlap;
}

ModOverlap overlap_of(const ModIdentity& found, const ModIdentity& listed, std::string mod) {
  const bool sampled = found.hashes.size() < found.entries || listed.hashes.size() < listed.entries;
  // Adding 0.5 before the cast rounds to the nearest whole entry, so an estimate of 2.6 is shown
  // as 3.
  return ModOverlap{std::move(mod), static_cast<uint64_t>(shared_entries(found, listed) + 0.5), found.entries,
                    listed.entries, sampled};
}

std::string shared_files_text(const ModOverlap& overlap) {
  return fmt::format("{}{} of its {} file{}", overlap.estimated ? "about " : "", overlap.shared, overlap.entries,
                     overlap.entries == 1 ? "" : "s");
}

double likeness(const ModIdentity& a, const ModIdentity& b) {
  const uint64_t larger = std::max(a.entries, b.entries);
  // Dividing by the larger count keeps a small mod contained in a big one from looking alike: 5
  // shared of 5 and 20 entries gives 0.25.
  return larger == 0 ? 0 : shared_entries(a, b) / static_cast<double>(larger);
}

}  // namespace vv
