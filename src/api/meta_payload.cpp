/*
 * Turns a downloaded .meta payload into a CachedMatchDetail in two separate steps.
 * decompress_meta_payload picks zstd or bzip2 by the leading bytes and limits the output size;
 * decode_match_metadata then reads the decompressed protobuf, with or without its outer message,
 * and match_detail_from_metadata builds the player rows. The stream helpers return an error text,
 * empty on success, which the callers wrap into a failed Result. No state is kept between calls.
 */
#include "src/api/meta_payload.h"

#include <bzlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

#include <fmt/format.h>

#include "src/core/protobuf_wire.h"
#include "src/core/text.h"

namespace vv {
namespace {

constexpr size_t kChunk = 8192;
constexpr std::string_view kZstdFailure = "Failed decompressing zstd .meta payload: {}";
constexpr std::string_view kBzip2Failure = "Failed decompressing .meta.bz2: {}";

std::string over_cap(uint64_t cap) { return fmt::format("output larger than {} bytes", cap); }

// The decoder's own error text, or empty on success.
std::string zstd_stream(std::span<const uint8_t> bytes, uint64_t cap, std::vector<uint8_t>& out) {
  // The deleter frees the context on every return below, the error ones included.
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!ctx) return "out of memory";
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  std::array<uint8_t, kChunk> buf;
  size_t hint = 1;
  for (;;) {
    ZSTD_outBuffer o{buf.data(), buf.size(), 0};
    hint = ZSTD_decompressStream(ctx.get(), &o, &in);
    if (ZSTD_isError(hint)) return ZSTD_getErrorName(hint);
    // Checked before the insert, so out never grows past the cap, however far a small payload
    // expands.
    if (out.size() + o.pos > cap) return over_cap(cap);
    out.insert(out.end(), buf.data(), buf.data() + o.pos);
    if (in.pos == in.size && o.pos < o.size) break;  // all input read and all output flushed
  }
  if (hint != 0) return "incomplete frame";
  return {};
}

// The first bzip2 stream; bytes after its end are ignored.
std::string bzip2_stream(std::span<const uint8_t> bytes, uint64_t cap, std::vector<uint8_t>& out) {
  // Zeroing also clears the allocator callbacks, which makes libbz2 use malloc and free.
  bz_stream s{};
  if (int r = BZ2_bzDecompressInit(&s, 0, 0); r != BZ_OK) return bzip2_error_text(r);
  // Declared only after a successful init, so each later return ends the stream and a failed init
  // does not.
  struct End {
    bz_stream* s;
    ~End() { BZ2_bzDecompressEnd(s); }
  } end{&s};
  size_t fed = 0;
  std::array<char, kChunk> buf;
  for (;;) {
    if (s.avail_in == 0 && fed < bytes.size()) {
      // avail_in is an unsigned int, so input longer than UINT_MAX is fed in several pieces.
      const size_t n = std::min<size_t>(bytes.size() - fed, UINT_MAX);
      // next_in is not const in the libbz2 interface; the decoder only reads through it.
      s.next_in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data() + fed));
      s.avail_in = static_cast<unsigned>(n);
      fed += n;
    }
    s.next_out = buf.data();
    s.avail_out = static_cast<unsigned>(buf.size());
    const int r = BZ2_bzDecompress(&s);
    const size_t produced = buf.size() - s.avail_out;
    if (r != BZ_OK && r != BZ_STREAM_END) return bzip2_error_text(r);
    if (out.size() + produced > cap) return over_cap(cap);
    out.insert(out.end(), reinterpret_cast<uint8_t*>(buf.data()), reinterpret_cast<uint8_t*>(buf.data()) + produced);
    if (r == BZ_STREAM_END) return {};
    // With all input fed and room left in the buffer, the decoder is waiting for bytes that do not
    // exist. Without this check a truncated stream would loop forever. A full buffer may mean more
    // output is pending, so then the loop goes round again.
    if (s.avail_in == 0 && fed == bytes.size() && s.avail_out > 0) return "unexpected end of bzip2 stream";
  }
}

Result<std::vector<uint8_t>> as_bzip2(std::span<const uint8_t> bytes, uint64_t cap) {
  std::vector<uint8_t> out;
  if (std::string e = bzip2_stream(bytes, cap, out); !e.empty()) return fail(fmt::format(kBzip2Failure, e));
  return out;
}

constexpr uint8_t kZstdMagic[] = {0x28, 0xB5, 0x2F, 0xFD};
constexpr uint8_t kBzip2Magic[] = {'B', 'Z', 'h'};

bool starts_with(std::span<const uint8_t> bytes, std::span<const uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// The side rule of the metadata: teams 1 and 3 are the second side.
uint8_t side_of(std::optional<uint32_t> team) { return team && (*team == 1 || *team == 3) ? 1 : 0; }

// match_details is a view into the payload given to read_outer, so it must not outlive that
// buffer. It stays empty when the field is absent.
struct OuterMessage {
  std::optional<std::span<const uint8_t>> match_details;
};

// CMsgMatchMetaData: version (1, varint), match_details (2, bytes), match_id (3, varint).
std::optional<OuterMessage> read_outer(std::span<const uint8_t> payload) {
  using proto::WireType;
  OuterMessage m;
  proto::Reader r(payload);
  while (!r.at_end()) {
    auto key = r.read_key();
    if (!key) return std::nullopt;
    // A known field with the wrong wire type fails the whole read; decode_match_metadata then
    // tries the payload as bare contents.
    if (key->number == 1 || key->number == 3) {
      if (key->wire != WireType::Varint || !r.read_varint()) return std::nullopt;
    } else if (key->number == 2) {
      if (key->wire != WireType::LengthDelimited) return std::nullopt;
      auto b = r.read_bytes();
      if (!b) return std::nullopt;
      // If the field is repeated, the last one wins.
      m.match_details = *b;
    } else if (!r.skip_field(key->wire, key->number, proto::kDefaultRecursionLimit)) {
      return std::nullopt;
    }
  }
  return m;
}

std::optional<CachedMatchDetail> detail_from_contents(uint64_t match_id, std::span<const uint8_t> bytes,
                                                      const ItemCatalog& items, const KnownPlayerNames& names) {
  // A failed parse and contents without players both end as nullopt, so the caller treats them
  // alike.
  auto contents = demo::decode_match_metadata_contents(bytes);
  if (!contents) return std::nullopt;
  return match_detail_from_metadata(match_id, *contents, items, names);
}

}  // namespace

std::string bzip2_error_text(int code) {
  switch (code) {
    case BZ_DATA_ERROR_MAGIC: return "invalid bzip2 stream header";
    case BZ_DATA_ERROR: return "corrupt bzip2 data";
    case BZ_MEM_ERROR: return "out of memory";
    case BZ_PARAM_ERROR: return "invalid bzip2 parameters";
    // Other codes show their number: BZ_SEQUENCE_ERROR gives "bzip2 error -1".
    default: return fmt::format("bzip2 error {}", code);
  }
}

Result<std::vector<uint8_t>> decompress_meta_payload(std::span<const uint8_t> bytes, uint64_t output_cap) {
  // A recognised signature settles the format: if that decoder fails, its error is returned and
  // the other one is not tried.
  if (starts_with(bytes, kZstdMagic)) {
    std::vector<uint8_t> out;
    if (std::string e = zstd_stream(bytes, output_cap, out); !e.empty()) return fail(fmt::format(kZstdFailure, e));
    return out;
  }
  if (starts_with(bytes, kBzip2Magic)) return as_bzip2(bytes, output_cap);
  std::vector<uint8_t> out;
  // Without a signature zstd is tried first, and success with no output does not count. After that
  // the bzip2 error is the one reported: an empty payload ends as "Failed decompressing .meta.bz2:
  // unexpected end of bzip2 stream".
  if (zstd_stream(bytes, output_cap, out).empty() && !out.empty()) return out;
  return as_bzip2(bytes, output_cap);
}

std::optional<CachedMatchDetail> match_detail_from_metadata(uint64_t match_id,
                                                            const demo::CMsgMatchMetaDataContents& contents,
                                                            const ItemCatalog& items, const KnownPlayerNames& names) {
  if (!contents.match_info || contents.match_info->players.empty()) return std::nullopt;
  const demo::MatchInfo& info = *contents.match_info;
  CachedMatchDetail d;
  // A missing or zero id in the metadata takes the caller's match_id.
  d.match_id = info.match_id && *info.match_id != 0 ? *info.match_id : match_id;
  d.duration_s = info.duration_s.value_or(0);
  // A winning team of 3 is stored as 1; 0, 2 or a missing value is stored as 0.
  d.winning_team = side_of(info.winning_team);
  d.players.reserve(info.players.size());
  for (const demo::Players& p : info.players) {
    CachedMatchPlayer row;
    row.account_id = p.account_id.value_or(0);
    row.player_slot = p.player_slot.value_or(0);
    row.team = side_of(p.team);
    row.hero_id = p.hero_id.value_or(0);
    row.kills = p.kills.value_or(0);
    row.deaths = p.deaths.value_or(0);
    row.assists = p.assists.value_or(0);
    row.level = p.level.value_or(0);
    // A blank known name counts as unknown and leaves the row's name at its default.
    if (auto known = names.find(row.account_id); known != names.end() && !is_blank(known->second))
      row.name = known->second;
    const demo::PlayerStats* last = p.stats.empty() ? nullptr : &p.stats.back();
    const uint32_t own_worth = p.net_worth.value_or(0);
    // The player's own figure wins unless it is zero or missing. With 0 there and 12000 in the
    // last sample the row gets 12000; without samples it stays 0.
    row.net_worth = own_worth != 0 || !last ? own_worth : last->net_worth.value_or(0);
    if (last) {
      row.player_damage = last->player_damage.value_or(0);
      row.objective_damage = last->boss_damage.value_or(0);
      // The total is used when it is not zero, else its two parts. Total 0, self 300, teammate 200
      // and barriering 50 give 550; a total of 900 gives 950 and the parts are ignored.
      const uint32_t healing = last->player_healing.value_or(0) != 0
                                   ? *last->player_healing
                                   : saturating_add(last->self_healing.value_or(0), last->teammate_healing.value_or(0));
      row.healing_done = saturating_add(healing, last->player_barriering.value_or(0));
    }
    // Repacked into the API's purchase type so that set_detail_items fills these rows as it does
    // those of cached_player_from_api. Missing ids and times become 0.
    std::vector<RawMatchItemPurchase> purchases;
    purchases.reserve(p.items.size());
    for (const demo::Items& it : p.items)
      purchases.push_back(RawMatchItemPurchase{it.item_id.value_or(0), it.game_time_s.value_or(0), it.sold_time_s.value_or(0)});
    set_detail_items(row, purchases, items);
    d.players.push_back(std::move(row));
  }
  return d;
}

Result<CachedMatchDetail> decode_match_metadata(uint64_t match_id, std::span<const uint8_t> payload,
                                                const ItemCatalog& items, const KnownPlayerNames& names) {
  if (!payload.empty()) {
    // The outer message is tried first. If it does not read, lacks match_details, or its contents
    // give no detail, the whole payload is read as the contents themselves. The payload must
    // already be decompressed.
    if (auto outer = read_outer(payload); outer && outer->match_details) {
      if (auto d = detail_from_contents(match_id, *outer->match_details, items, names)) return std::move(*d);
    }
  }
  if (auto d = detail_from_contents(match_id, payload, items, names)) return std::move(*d);
  return fail(fmt::format("Unable to decode Valve match metadata protobuf for #{}", match_id));
}

}  // namespace vv
