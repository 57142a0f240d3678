#pragma once
// The records of the JSON record framework that the api_records target reads, in the order of
// the target's first byte: the community-API documents and the caches, single records and lists.
#include <tuple>
#include <vector>

#include "src/history/snapshot_player_json.h"
#include "src/history/watched_matches.h"
#include "src/log_watcher/bridge_payloads.h"
#include "src/log_watcher/roster_archive.h"
#include "src/ingest/ingest_store.h"
#include "src/records/asset_records.h"
#include "src/records/builds_inputs.h"
#include "src/records/match_detail_cache.h"
#include "src/records/match_history_entry.h"
#include "src/records/match_metadata.h"
#include "src/records/match_salts.h"
#include "src/records/profile_records.h"

namespace vv::json::fuzzing {

using ApiRecordTypes = std::tuple<
    vv::RawHeroImages,
    vv::RawStatBox,
    vv::RawHeroLevelInfo,
    vv::RawHeroScalingStat,
    std::vector<vv::RawApiHero>,
    vv::RawApiBuildTag,
    vv::RawScaleFunction,
    vv::RawItemProp,
    vv::RawItemDescription,
    vv::RawTooltipAttr,
    vv::RawTooltipSection,
    vv::RawPropertyUpgrade,
    vv::RawAbilityUpgradeTier,
    vv::RawWeaponInfo,
    std::vector<vv::RawApiItem>,
    vv::MatchSaltsInfo,
    vv::HeroImages,
    std::vector<vv::HeroAsset>,
    std::vector<vv::ItemAsset>,
    std::vector<vv::RankAsset>,
    vv::CachedMatchPlayer,
    vv::CachedMatchDetail,
    vv::MatchRosterPlayer,
    vv::MatchRowExtra,
    vv::RawMatchPlayerStat,
    vv::RawMatchItemPurchase,
    vv::RawMatchMetaPlayer,
    vv::RawMatchInfo,
    vv::RawMatchMetadataWrapped,
    vv::MatchItemsPlayer,
    vv::MatchItemsMeta,
    vv::RawActivePlayer,
    std::vector<vv::RawActiveMatch>,
    vv::PreMmMatchMeta,
    std::vector<vv::PlayerSteamInfo>,
    std::vector<vv::PlayerRankInfo>,
    std::vector<vv::PlayerHeroStat>,
    vv::HeroProfileStat,
    vv::LocalProfileSummary,
    std::vector<vv::MatchHistoryEntry>,
    vv::LocalSnapshotPlayer,
    vv::WatchedMatchRecord,
    vv::WatchedMatchesStore,
    vv::RawLivePlayer,
    vv::RawLivePayload,
    vv::RawRosterPlayer,
    vv::RawRosterTeam,
    vv::RawRosterPayload,
    std::vector<vv::ArchivedRoster>,
    vv::IngestStore>;

}  // namespace vv::json::fuzzing
