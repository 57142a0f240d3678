/*
 * Reads the basic field types (bool, string, f32, f64) from a JsonSource, words the error for an
 * unknown variant name and looks up records in a fixed table. The readers share one pattern: peek
 * at the kind, reject a wrong one through invalid_type(), then read the value and store it. They
 * work on text and on trees alike, since they use only the JsonSource interface. Errors from the
 * source are passed up with their text unchanged, as it may already hold a position.
 */
#include "src/records/json/record_descriptor.h"

#include <charconv>

namespace vv::json {

namespace detail {

// Accepts integers as well as floats. The kind is tested before anything is read because
// invalid_type() itself consumes the next value in order to name it; calling it after
// read_number() would describe the value that follows. `out` is written only on success, so a
// caller's default survives a failure.
vv::Status read_f64(JsonSource& src, double& out) {
  auto t = src.peek();
  if (!t) return std::unexpected(std::move(t.error()));
  if (*t != JsonToken::Number) return src.invalid_type("f64");
  auto n = src.read_number();
  if (!n) return std::unexpected(std::move(n.error()));
  switch (n->kind) {
    // The text `5` arrives as Unsigned and is stored as 5.0; integers beyond 2^53 may lose their
    // lowest digits.
    case JsonKind::Unsigned: out = static_cast<double>(n->unsigned_value); break;
    case JsonKind::Negative: out = static_cast<double>(n->negative_value); break;
    default: out = n->float_value; break;
  }
  return {};
}

// Works like read_f64, but prefers the number's own text to the parsed double when the source
// supplies it.
vv::Status read_f32(JsonSource& src, float& out) {
  auto t = src.peek();
  if (!t) return std::unexpected(std::move(t.error()));
  if (*t != JsonToken::Number) return src.invalid_type("f32");
  auto n = src.read_number();
  if (!n) return std::unexpected(std::move(n.error()));
  // Going through double would round twice and can end on the neighbouring float.
  // 1.0000000596046447754 lies just above the midpoint between 1 and the next float, so it should
  // round up; as a double it lands exactly on that midpoint, and the second rounding goes down to
  // 1.
  if (!n->literal.empty()) {
    // Rounded once, from the literal.
    float f = 0;
    auto r = std::from_chars(n->literal.data(), n->literal.data() + n->literal.size(), f);
    // A literal outside the range of float, such as 1e39, is reported as an error by from_chars,
    // and the parsed number below is used instead.
    if (r.ec == std::errc()) {
      out = f;
      return {};
    }
  }
  // Also the path for numbers from a tree, which carry no literal.
  switch (n->kind) {
    case JsonKind::Unsigned: out = static_cast<float>(n->unsigned_value); break;
    case JsonKind::Negative: out = static_cast<float>(n->negative_value); break;
    default: out = static_cast<float>(n->float_value); break;
  }
  return {};
}

// The wording depends on how many names there are, and they appear in the order given. For `x`
// against a and b it ends with "expected `a` or `b`"; with c added it ends with "expected one of
// `a`, `b`, `c`".
std::string unknown_variant_text(std::string_view found, std::span<const std::string_view> names) {
  std::string out = fmt::format("unknown variant `{}`, ", found);
  if (names.empty()) return out + "there are no variants";
  if (names.size() == 1) return out + fmt::format("expected `{}`", names[0]);
  if (names.size() == 2) return out + fmt::format("expected `{}` or `{}`", names[0], names[1]);
  out += "expected one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

}  // namespace detail

vv::Status JsonCodec<bool>::read(JsonSource& s, bool& v) {
  auto t = s.peek();
  if (!t) return std::unexpected(std::move(t.error()));
  // Nothing is converted: the number 1, the string "true" and null all fail here, and `v` keeps
  // its old value.
  if (*t != JsonToken::Bool) return s.invalid_type("a boolean");
  auto b = s.read_bool();
  if (!b) return std::unexpected(std::move(b.error()));
  v = *b;
  return {};
}

vv::Status JsonCodec<std::string>::read(JsonSource& s, std::string& v) {
  auto t = s.peek();
  if (!t) return std::unexpected(std::move(t.error()));
  // Null is refused too, so a field that may be null has to deal with that before it calls this
  // reader.
  if (*t != JsonToken::String) return s.invalid_type("a string");
  return s.read_string(v);
}

namespace {

// Each entry is found by its name, so names have to be unique: the lookup stops at the first match
// and would never reach a second entry. A nested type is listed under its qualified name, as in
// "RawMatchMetadataEnvelope::Wrapped". The last text says where the record's JSON occurs, either a
// file, an answer or the record that contains it, and needs updating when a file name or its
// version changes.
constexpr RegisteredRecord kRegistry[] = {
    {"HeroAsset", 7, false, "heroes_v2.json (array) in the folder cache; answer of the assets service's /v2/heroes"},
    {"HeroImages", 3, false, "inside HeroAsset"},
    {"ItemAsset", 9, false, "items_v1.json (array) in the folder cache; answer of the assets service's /v2/items"},
    {"RankAsset", 4, false, "ranks_v1.json (array) in the folder cache; answer of the assets service's /v2/ranks"},
    {"RawApiHero", 14, false, "answer of the assets service's /v2/heroes, read for the builds catalog"},
    {"RawHeroImages", 6, true, "inside RawApiHero"},
    {"RawStatBox", 1, true, "map values inside RawApiHero"},
    {"RawHeroLevelInfo", 1, true, "inside RawApiHero"},
    {"RawHeroScalingStat", 2, true, "inside RawApiHero"},
    {"RawApiBuildTag", 4, false, "answer of the assets service's /v2/build-tags"},
    {"RawApiItem", 21, false, "answer of the assets service's /v2/items, read for the builds catalog"},
    {"RawTooltipSection", 2, true, "inside RawApiItem"},
    {"RawTooltipAttr", 4, true, "inside RawTooltipSection"},
    {"RawAbilityUpgradeTier", 1, true, "inside RawApiItem"},
    {"RawPropertyUpgrade", 4, true, "inside RawAbilityUpgradeTier"},
    {"RawWeaponInfo", 4, true, "inside RawApiItem"},
    {"RawItemProp", 4, true, "map values inside RawApiItem"},
    {"RawScaleFunction", 4, true, "inside RawItemProp"},
    {"RawItemDescription", 4, true, "inside RawApiItem"},
    {"MatchHistoryEntry", 20, false, "answer of /v1/players/{account}/match-history; history_v2_{account}.json"},
    {"RawMatchMetadataEnvelope", -1, false, "answer of /v1/matches/{match}/metadata"},
    {"RawMatchMetadataEnvelope::Wrapped", 1, false, "alternative of RawMatchMetadataEnvelope"},
    {"RawMatchInfo", 4, false, "inside RawMatchMetadataEnvelope"},
    {"RawMatchMetaPlayer", 11, false, "inside RawMatchInfo"},
    {"RawMatchPlayerStat", 7, true, "inside RawMatchMetaPlayer"},
    {"RawMatchItemPurchase", 3, false, "inside RawMatchMetaPlayer and MatchItemsPlayer"},
    {"MatchItemsMeta", 4, false, "answer of /v1/matches/metadata?match_ids= with &include_player_items=true"},
    {"MatchItemsPlayer", 5, false, "inside MatchItemsMeta"},
    {"RawActiveMatch", 7, false, "answer of /v1/matches/active"},
    {"RawActivePlayer", 3, true, "inside RawActiveMatch"},
    {"PreMmMatchMeta", 4, false, "answer of /v1/matches/metadata?match_ids= with &include_info=true"},
    {"MatchSaltsEnvelope", -1, false, "answer of /v1/matches/{match}/salts"},
    {"MatchSaltsInfo", 5, true, "alternative of MatchSaltsEnvelope; salts_{match}.json"},
    {"CachedMatchDetail", 4, false, "detail_v2_{match}.json in the folder cache\\matches"},
    {"CachedMatchPlayer", 14, false, "inside CachedMatchDetail"},
    {"MatchRowExtra", 4, false, "row_extra_v1_{match}_{account}.json in the folder cache\\matches"},
    {"MatchRosterPlayer", 5, false, "inside MatchRowExtra"},
    {"PlayerSteamInfo", 6, false, "answer of /v1/players/steam?account_ids="},
    {"PlayerRankInfo", 4, false, "answer of /v1/players/mmr?account_ids="},
    {"PlayerHeroStat", 9, false, "answer of /v1/players/hero-stats?account_ids="},
    {"LocalProfileSummary", 19, true, "profile_v1_{account}.json"},
    {"HeroProfileStat", 5, false, "inside LocalProfileSummary"},
    {"RawLivePayload", 4, false, "payload of a \"[VT-LIVE] \" or \"[HLX-LIVE] \" console line"},
    {"RawLivePlayer", 12, false, "inside RawLivePayload"},
    {"RawRosterPayload", 2, false, "payload of a \"[VT-ROSTER] \" or \"[HLX-LIVE-ROSTER] \" console line"},
    {"RawRosterTeam", 1, true, "inside RawRosterPayload"},
    {"RawRosterPlayer", 2, false, "inside RawRosterTeam"},
    {"ArchivedRoster", 3, false, "recent_rosters.json"},
    {"WatchedMatchesStore", 1, false, "watched_matches_v1.json"},
    {"WatchedMatchRecord", 10, false, "inside WatchedMatchesStore"},
    {"LocalMatchesStore", 1, false, "local_matches_v1.json"},
    {"LocalMatchSnapshot", 17, false, "inside LocalMatchesStore"},
    {"LocalSnapshotPlayer", 13, false, "inside LocalMatchSnapshot and WatchedMatchRecord"},
    {"AppSettings", 13, false, "settings.json"},
    {"ServerBlockerSettings", 5, true, "inside AppSettings"},
    {"SdrPopInfo", 4, false, "the relay list sdr_pops_{appid}.json and the Steam Web API answer"},
    {"UpdateFeedInfo", 3, false, "the update feed's /releases/latest.json"},
    {"IngestStore", 1, false, "ingested_salts_v1.json"},
    {"ReplayLabelsStore", 1, false, "replay_labels_v1.json"},
    {"ReplayBookmarksStore", 1, false, "replay_bookmarks_v1.json"},
    {"ReplayBookmark", 4, false, "inside ReplayBookmarksStore"},
    {"CameraBookmark", 5, false, "inside ReplayBookmark"},
    {"ReplayAnnotations", 3, false, "one annotations file per match"},
    {"DrawingAnnotation", 8, false, "inside ReplayAnnotations"},
    {"DrawingStroke", 3, false, "inside DrawingAnnotation"},
    {"TextNoteAnnotation", 9, false, "inside ReplayAnnotations"},
    {"ModsManifest", 1, false, "mods_manifest.json"},
    {"ManagedMod", 7, false, "inside ModsManifest"},
    {"VpkAssetIndex", 6, false, "vpk_index_v1.json"},
    {"HeroVpkIcons", 4, false, "inside VpkAssetIndex"},
    {"AbilityVpkIcons", 2, false, "inside VpkAssetIndex"},
    {"BuildsCatalog", 3, false, "builds_catalog_v2.json"},
    {"HeroCatalogEntry", 25, false, "inside BuildsCatalog"},
    {"HeroAbility", 7, false, "inside HeroCatalogEntry"},
    {"AbilityTierUpgrade", 3, false, "inside HeroAbility"},
    {"ShopItem", 12, false, "inside BuildsCatalog"},
    {"ItemStatEntry", 7, false, "inside ShopItem"},
    {"StatScaleSpec", 4, false, "inside ItemStatEntry"},
    {"BuildTagAsset", 4, false, "inside BuildsCatalog"},
    {"ExtractedMapLight", 8, false, "lights.json (array)"},
    {"GitHubRelease", 1, true, "the Source2Viewer-CLI project's release listing"},
    {"GitHubAsset", 3, false, "inside GitHubRelease"},
};

}  // namespace

// Scans the table from the top and compares whole names, case included, so "heroasset" finds
// nothing. The result is null for an unknown name; otherwise it points into the constant table,
// stays valid for the whole run and must not be freed.
const RegisteredRecord* find_registered_record(std::string_view name) {
  for (const auto& r : kRegistry)
    if (r.name == name) return &r;
  return nullptr;
}

}  // namespace vv::json
